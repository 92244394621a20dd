#pragma once
// The finance dialogs: the actions that open them, the dialog type that
// holds what each shows and builds it and runs its buttons, and the
// shareholder votes they offer. The finance rules and quotes are the
// simulation's (World::finance_*).

#include "vesk-game/screen/action_id.hpp"
#include "vesk-sim/commands.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

class App;
struct FinanceContent;

// The kinds of finance dialog, as the dialog stores them.
enum class FinanceDialogKind : std::uint8_t {
  BondOffer = 0,
  StockOffer = 1,
  BuyBackOffer = 2,
  Dividend = 3,
  Merger = 4,
  Bankruptcy = 5,
  RepayBond = 6,
  Resign = 7,
  AssumeChairmanship = 8,
  SpecialElection = 9,
  Managers = 10,
  TradeShares = 11,
  TradeConfirm = 12,
  Vote = 13,
  None = 255,  // its buttons do nothing
};

// The finance action menu's entries; the row of action k carries the id
// `FinanceMenuAction::FirstAction` + k.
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

// The finance page's action menu, one id per `FinanceAction`.
enum class FinanceMenuAction : std::uint32_t {
  FirstAction = 6100,
  LastAction = 6111,  // Trade Shares
};
static_assert(action_id(FinanceMenuAction::LastAction) - action_id(FinanceMenuAction::FirstAction) ==
              static_cast<std::uint32_t>(FinanceAction::TradeShares));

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

// A finance dialog on the game's dialog stack: which offer or question it
// shows, for which company, and the few values its buttons change. The
// quotes it shows are asked afresh at each build.
struct FinanceDialog {
  FinanceDialogKind kind = FinanceDialogKind::None;
  std::uint8_t short_sell = 0;  // TradeConfirm: 1 short sale, 0 buy on margin
  std::int32_t company = 0;     // Vote: the ballot
  // Merger: the target company; RepayBond: the bond shown; Managers: the
  // candidate shown (0 or 1); Vote: the voter.
  std::int32_t target = 0;
  // Merger: the offer per share in whole dollars; Managers: a candidate is
  // shown only while it is 0.
  std::int32_t offer = 0;
  float dividend = 0;         // Dividend: the rate proposed, per share
  sim::BallotRow proposal{};  // Vote: what is put to the vote
  bool operator==(const FinanceDialog&) const = default;

  // Checks the action for the company and pushes its dialog, or shows the
  // refusal.
  static void open(App& app, FinanceAction action, std::int32_t company);
  // The off-screen mode's "fin-NAME"; true when a dialog was asked for.
  static bool open_named(App& app, std::string_view name);
  // Pushes the human player's Vote on the first ballot that waits for it
  // without one on the stack.
  static void show_pending_votes(App& app);

  // What the dialog shows; none when it cannot be shown now (no game or
  // human player, or a quote with nothing to show).
  std::optional<FinanceContent> content(App& app) const;
  // A press of one of its buttons while it is on top of the stack: its
  // kind's step, or the command its confirmation sends. The press may
  // replace or close the dialog, so it is called on a copy.
  void press(App& app, FinanceButton button) const;
};

// The kind of dialog an action opens.
FinanceDialogKind finance_dialog_kind(FinanceAction action);
// The action of a "fin-" page suffix ("bond", "trade", ...); None otherwise.
FinanceAction finance_action_from_name(std::string_view name);

struct FinanceActionRow {
  std::string label;
  std::uint32_t action = 0;
};
// One menu row per action, in the list's order: its label and its
// `FinanceMenuAction` id.
std::vector<FinanceActionRow> collect_finance_actions(const App& app, std::span<const FinanceAction> actions);

// The other active companies, in the company list's order.
std::vector<std::int32_t> merger_candidates(const App& app, std::int32_t company);

// One step of the dividend from d (dollars per share) down, or up towards
// the board's limit; none when the board refuses the raise.
std::optional<float> dividend_step(float d, float limit, bool up);
// a mod b in 0 .. |b| - 1; 0 for b = 0.
std::int32_t rem_euclid_i32(std::int32_t a, std::int32_t b);

}  // namespace kelvo::game
