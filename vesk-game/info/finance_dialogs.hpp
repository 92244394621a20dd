#pragma once
// The finance dialogs: the actions that open them, what each kind shows,
// the commands their buttons send, and the shareholder votes they offer.
// The finance rules and quotes are the simulation's (World::finance_*).

#include "vesk-game/screen/action_id.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/dialogs.hpp"
#include "vesk-sim/commands.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::sim {
class World;
}

namespace kelvo::game {

class App;

// The finance action menu's entries; row k carries the action id 6100 + k.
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
  None = 255,
};
inline constexpr std::uint32_t FINANCE_ACTION_BASE = 6100;

// The buttons of the finance dialogs.
enum class FinanceButton : std::uint32_t {
  Confirm = 6000,  // also "Yes" of a vote
  No = 6001,
  Down = 6002,
  Up = 6003,
  Down10 = 6004,
  Up10 = 6005,
  Previous = 6006,
  Next = 6007,
  Buy = 6008,
  BuyOnMargin = 6009,
  Sell = 6010,
  ShortSell = 6011,
};

// A button of the finance dialog on top: its kind's step, or the command
// its confirmation sends; false for an id that is no finance button.
bool finance_dialog_click(App& app, std::uint32_t id);

// The kind of dialog an action opens.
FinanceDialogKind finance_dialog_kind(FinanceAction action);
// The action of a "fin-" page suffix ("bond", "trade", ...); None otherwise.
FinanceAction finance_action_from_name(std::string_view name);

struct FinanceActionRow {
  std::string label;
  std::uint32_t action = 0;
};
// One menu row per action, in the list's order: its label and 6100 + the
// action.
std::vector<FinanceActionRow> collect_finance_actions(const App& app, std::span<const FinanceAction> actions);

// The other active companies, in the company list's order.
std::vector<std::int32_t> merger_candidates(const App& app, std::int32_t company);
// The company's bonds; 0 without a world.
std::size_t finance_entry_count(sim::World* world, std::int32_t company);

// The dialog's content; none when it cannot be shown now (no game or human
// player, or a quote with nothing to show).
std::optional<FinanceContent> finance_dialog_ui(App& app, const Dialog::Finance& dialog);
// The label as the confirmation beside Cancel.
std::vector<ButtonSpec> confirm_cancel_buttons(const App& app, std::string label);

// One step of the dividend from d (dollars per share) down, or up towards
// the board's limit; none when the board refuses the raise.
std::optional<float> dividend_step(float d, float limit, bool up);
// a mod b in 0 .. |b| - 1; 0 for b = 0.
std::int32_t rem_euclid_i32(std::int32_t a, std::int32_t b);

}  // namespace kelvo::game
