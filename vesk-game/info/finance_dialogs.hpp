#pragma once
// The finance dialogs: their content, their buttons, and the shareholder
// votes they open.

#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/dialogs.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelvo::game {

class App;

// The actions of a company's finance menu; a menu button carries 6100 + the
// action.
enum class FinanceAction : std::uint8_t {
  IssueBonds = 0,
  RepayBond = 1,
  IssueStock = 2,
  BuyBackStock = 3,
  ChangeDividend = 4,
  AttemptMerger = 5,
  DeclareBankruptcy = 6,
  ViewHireManager = 7,
  ResignChairman = 8,
  AssumeChairmanship = 9,
  SpecialElection = 10,
  TradeShares = 11,
};
inline constexpr std::uint32_t FINANCE_ACTION_BASE = 6100;

struct FinanceActionRow {
  std::string label;
  std::uint32_t action = 0;
};
// One menu row per action, in the list's order: its label and 6100 + the
// action.
std::vector<FinanceActionRow> collect_finance_actions(const App& app, std::span<const FinanceAction> actions);

// A finance dialog's content; none when its company or other object has gone.
std::optional<FinanceContent> finance_dialog_ui(const App& app, const Dialog::Finance& dialog);

}  // namespace kelvo::game
