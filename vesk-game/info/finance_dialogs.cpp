/*
 * Runs the company finance dialogs, from bond and stock offers to mergers, share trades and
 * ballots. An action is found in one table, checked against the world and pushed on the dialog
 * stack as a small value holding a kind and a few numbers; texts and buttons are then built from
 * fresh quotes each time the content is asked for. A press goes first to the steps of its own
 * kind, and a confirmation that no step claims becomes a simulation command, a report and a closed
 * dialog. The stack is the shared state: a command that succeeds can push a vote on top, so the
 * place of the pressed dialog is noted before the command runs.
 */
#include "vesk-game/info/finance_dialogs.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/field.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/player.hpp"

#include "vesk-core/exact.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace kelvo::game {
namespace {

using formats::PoolKind;
using Kind = FinanceDialogKind;
namespace co = formats::company_record;

constexpr std::size_t ACTIVE_RECORD_MIN = 370;  // a record reaching past the in-play field
// Bounds the slots that have texts. Each slot takes two text ids, so the names and descriptions
// run from 1456 to 1535.
constexpr std::int32_t MANAGER_SLOTS = 40;
constexpr std::uint32_t FIRST_MANAGER_TEXT = 1456;
constexpr std::int32_t SAMPLE_BALLOT = 1;
constexpr std::int32_t SAMPLE_MERGER_PRICE = 80;
// Highest merger offer when the target gives no quote. It equals what merger_click works out for a
// price of 1: 3 * 1 + 10.
constexpr std::int32_t NO_QUOTE_MAX_OFFER = 13;

// Holds a 64-bit amount at the ends of the 32-bit range instead of letting it wrap: 3,000,000,000
// becomes 2,147,483,647.
std::int32_t held_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// ---- record reads ----

std::optional<std::int32_t> human_person(const App& app) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return std::nullopt;
  return human_player_id(g->world);
}

// Gives an empty string until both a world state and the data tables are there. A negative id is
// looked up as 0, since the cast would otherwise turn it into a huge one.
std::string company_name_text(const App& app, std::int32_t company) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state || !app.data_tables) return {};
  return company_name(g->world, static_cast<std::uint64_t>(std::max(company, 0)));
}

std::string person_name_text(const App& app, std::int32_t person) {
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state || !app.data_tables) return {};
  return person_name(g->world, static_cast<std::uint64_t>(std::max(person, 0)));
}

// A field of the company's record; 0 where the record is missing or short.
template <class T>
T company_field(const App& app, std::int32_t company, formats::Field<T> field) {
  const formats::PoolRecord* r = app.company_record(company);
  return r == nullptr ? T{0} : formats::get_padded(core::Bytes(r->bytes), field);
}

double company_cash(const App& app, std::int32_t company) {
  return company_field(app, company, co::CASH);
}

// What every finance step needs: the game, its world with a state, and the
// human player's person id.
struct FinanceCtx {
  // These are references into the running session. The value is made afresh for each call and must
  // not be kept past it, because the session can end in between.
  GameSession& g;
  sim::World& world;
  std::int32_t person;
};

// The common gate of content, open and press: if any of the three parts is missing, none of them
// goes further.
std::optional<FinanceCtx> finance_ctx(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return std::nullopt;
  const std::optional<std::int32_t> person = human_person(app);
  if (!person) return std::nullopt;
  return FinanceCtx{*g, g->world, *person};
}

// With no player company the optional is empty and compares unequal to any number, so the answer
// is false.
bool is_player_company(const GameSession& g, std::int32_t company) {
  return g.world.state && player_company(*g.world.state) == company;
}

// Ties a menu action to its text, to the name used after "fin-" and to the dialog it opens.
struct ActionInfo {
  std::uint32_t text_id = 0;  // 0: a program text
  std::string_view label;
  std::string_view name;
  Kind kind;
};
// Indexed by the numeric value of FinanceAction, so the rows must stay in the order of that enum.
// A row put in the middle would make the actions after it open the wrong dialogs.
constexpr std::array<ActionInfo, 12> ACTIONS{{
    {313, "Issue Bonds", "bond", Kind::BondOffer},
    {0, "Repay Bond", "repay", Kind::RepayBond},
    {315, "Issue Stock", "stock", Kind::StockOffer},
    {317, "Buy Back Stock", "buyback", Kind::BuyBackOffer},
    {319, "Change Dividend", "dividend", Kind::Dividend},
    {321, "Attempt Merger", "merger", Kind::Merger},
    {323, "Declare Bankruptcy", "bankrupt", Kind::Bankruptcy},
    {325, "View/Hire Other Manager", "manager", Kind::Managers},
    {327, "Resign as chairman", "resign", Kind::Resign},
    {329, "Assume chairmanship", "assume", Kind::AssumeChairmanship},
    {331, "Call for special chairman election", "election", Kind::SpecialElection},
    {0, "Trade Shares", "trade", Kind::TradeShares},
}};

// Null for a value past the table. The callers take that as an action without a dialog.
const ActionInfo* action_info(FinanceAction a) {
  const auto i = static_cast<std::size_t>(a);
  return i < ACTIONS.size() ? &ACTIONS[i] : nullptr;
}

// ---- text helpers ----

std::string game_line(const App& app, std::uint32_t id, std::string_view english) {
  // Game texts can hold escaped line breaks, which are turned into real ones before display.
  return unescape_newlines(app.lang.text(id, english));
}
std::string labelled(const App& app, std::uint32_t id, std::string_view english, std::string_view value) {
  return game_line(app, id, english) + ": " + std::string(value);
}
std::string filled(std::string_view text, std::initializer_list<std::string_view> args) {
  return fill_placeholders(text, std::span<const std::string_view>(args.begin(), args.size()));
}
std::string game_filled(const App& app, std::uint32_t id, std::string_view english,
                        std::initializer_list<std::string_view> args) {
  return filled(game_line(app, id, english), args);
}
// Some game labels end in a colon of their own, such as "Price per share:". The merger screen
// strips it before adding its own, so a translation with or without the colon prints just one.
std::string without_colons(std::string text) {
  while (!text.empty() && text.back() == ':') text.pop_back();
  return text;
}
std::string of_text(const App& app, std::int64_t n, std::int64_t m) {
  return app.lang.app_fmt("%1 of %2", {std::to_string(n), std::to_string(m)});
}
// The name of manager slot s (and with `describe` its description); empty
// for a slot outside the table.
std::string manager_text(const App& app, std::int32_t slot, bool describe) {
  if (slot < 0 || slot >= MANAGER_SLOTS) return {};
  // Names and descriptions alternate: slot 3 has its name at 1456 + 6 = 1462 and its description
  // at 1463.
  const auto id = FIRST_MANAGER_TEXT + 2 * static_cast<std::uint32_t>(slot) + (describe ? 1 : 0);
  return unescape_newlines(app.lang.text(id, ""));
}
std::int32_t current_year(const sim::World& w) {
  // Whole-number division, so the year changes exactly when the clock reaches a multiple of
  // MINUTES_PER_YEAR.
  return w.clock / sim::MINUTES_PER_YEAR;
}
// The quote signals that there is nothing to trade through its short_sale field. Test this before
// using other fields or reading short_sale as a yes or no.
bool no_trade_quote(const sim::ShareTradeQuote& q) {
  return q.short_sale == sim::QUOTE_NOTHING;
}

ButtonSpec button(std::string label, FinanceButton action, bool enabled = true) {
  return ButtonSpec{std::move(label), action_id(action), enabled};
}
ButtonSpec cancel_button(const App& app) {
  return ButtonSpec{app.lang.text(454, "Cancel"), action_id(DialogAction::Close), true};
}

// The company's bonds; 0 without a world.
std::size_t finance_entry_count(sim::World* world, std::int32_t company) {
  // Counts the rows of the same list that the repay screen indexes, so a target below this number
  // is valid there.
  return world == nullptr ? 0 : world->bond_repay_quote_list(company).size();
}

// The label as the confirmation beside Cancel.
std::vector<ButtonSpec> confirm_cancel_buttons(const App& app, std::string label) {
  return {button(std::move(label), FinanceButton::Confirm), cancel_button(app)};
}

// ---- messages and the commands the buttons send ----

// A message with one OK button that only closes it.
void finance_message(App& app, std::string text) {
  app.push_dialog(Dialog{Dialog::Message{{}, std::move(text), {DialogButton{app.lang.text(451, "OK")}}}});
}

// Checks and runs the command; a refusal is shown and gives none.
std::optional<sim::FinanceOutcome> run_finance_command(App& app, const sim::FinanceCommand& command) {
  GameSession* g = app.game();
  if (g == nullptr) return std::nullopt;
  sim::Outcome outcome = g->world.run(command, sim::Mode::Exec);
  if (const auto* r = outcome.finance.as<sim::FinanceRefusal>()) {
    finance_message(app, finance_refusal_text(app, *r));
    return std::nullopt;
  }
  app.after_command();
  // Runs after the command has taken effect, since the command itself may have opened the ballot.
  // It can push a dialog, so a caller must not assume that its own is still on top.
  FinanceDialog::show_pending_votes(app);
  return std::move(outcome.finance);
}

// Closes the confirmed dialog at `index` of the stack (where a vote the
// command opened cannot have moved it) and reports the text.
void finance_result(App& app, std::string text, std::size_t index) {
  GameSession* g = app.game();
  if (g == nullptr) return;
  // Erases by position and not from the top, as a vote may now lie above the confirmed dialog. The
  // bounds test covers a stack that has become shorter in the meantime.
  if (index < g->dialogs.size()) g->dialogs.erase(g->dialogs.begin() + static_cast<std::ptrdiff_t>(index));
  // The log gets the text first because the status line then takes it over by move.
  app.log_message(text);
  g->set_status(std::move(text));
  app.rebuild_ui();
}

void replace_finance_dialog(App& app, const FinanceDialog& dialog) {
  app.replace_top_dialog(Dialog{dialog});
}

// Runs one lot at once and reports it. The command holds no share count, so the number in the
// report is taken from the outcome. A refusal has already been shown when this returns early.
void send_trade(App& app, std::int32_t company, bool buy, bool margin) {
  const std::optional<std::int32_t> person = human_person(app);
  GameSession* g = app.game();
  if (!person || g == nullptr) return;
  // The dialog under a vote the trade may open keeps its place.
  const std::size_t below = g->dialogs.size();
  const std::optional<sim::FinanceOutcome> outcome = run_finance_command(
      app,
      sim::TradeShares{
          .buy = std::uint8_t{buy}, .margin = std::uint8_t{margin}, .person = *person, .company = company});
  const sim::SharesTraded* t = outcome ? outcome->as<sim::SharesTraded>() : nullptr;
  if (t == nullptr) return;
  const std::string name = app.data_tables && g->world.state
                               ? company_name(g->world, static_cast<std::uint64_t>(std::max(company, 0)))
                               : std::string();
  // Sold shares come back as a negative count and are turned round for display. The negation is
  // done in 64 bits, where the lowest 32-bit number has a positive counterpart.
  const std::string shares = money_text_plain(buy ? std::int64_t{t->shares} : -std::int64_t{t->shares});
  const std::string amount = group_digits(buy ? -t->amount : t->amount);
  const std::string text =
      app.lang.app_fmt(buy ? "Bought %1 shares of %2 at %3 (%4)." : "Sold %1 shares of %2 at %3 (%4).",
                       {shares, name, group_digits(t->price), amount});
  app.log_message(text);
  g->set_status(text);
  if (below > 0 && below <= g->dialogs.size()) {
    // Puts a fresh Trade Shares dialog in that place when it holds a finance dialog. Votes are
    // left alone, since replacing one would remove a ballot the player has not answered.
    auto* f = std::get_if<FinanceDialog>(&g->dialogs[below - 1].value);
    if (f != nullptr && f->kind != Kind::None && f->kind != Kind::Vote)
      *f = FinanceDialog{.kind = Kind::TradeShares, .company = company};
  }
  app.rebuild_ui();
}

// ---- the screens, one per kind ----

using View = std::optional<FinanceContent>;

// The quote is asked for again at each build, so the amounts follow the world while the dialog is
// open. Without a quote there is no content.
View bond_offer(App& app, FinanceCtx& c, const FinanceDialog& d) {
  const sim::BondIssueQuote q = c.world.bond_issue_quote(d.company);
  if (q.refusal.code == sim::QUOTE_NONE) return std::nullopt;
  // The year of maturity is the present year plus the term, added in 64 bits so that a long term
  // cannot overflow.
  const std::int64_t matures = std::int64_t{current_year(c.world)} + q.term;
  return FinanceContent{company_name_text(app, d.company),
                        {game_line(app, 291, "Underwriters offer to issue the following bond:"),
                         {},
                         labelled(app, 292, "Amount", group_digits(q.amount)),
                         labelled(app, 60, "Interest Rate", percent_text(q.rate)),
                         labelled(app, 58, "Year Matures", std::to_string(matures)),
                         {},
                         game_line(app, 121, "Go ahead and issue the bond?")},
                        confirm_cancel_buttons(app, app.lang.text(451, "OK"))};
}

View stock_offer(App& app, FinanceCtx& c, const FinanceDialog& d) {
  const sim::StockQuote q = c.world.stock_issue_quote(d.company);
  if (q.refusal.code == sim::QUOTE_NONE) return std::nullopt;
  // The net proceeds rounded to thousands.
  const std::int64_t net = (std::int64_t{q.gross} - q.fee + 500) / 1000 * 1000;
  return FinanceContent{company_name_text(app, d.company),
                        {game_line(app, 279, "Underwriters offer to issue stock as follows:"),
                         {},
                         labelled(app, 280, "Shares", money_text_plain(q.shares)),
                         labelled(app, 281, "Price", group_digits(q.price)),
                         labelled(app, 282, "Underwriting Fees", percent_text(q.fee_rate)),
                         labelled(app, 283, "Total Proceeds", group_digits(held_i32(net))),
                         {},
                         game_line(app, 119, "Go ahead and issue the stock?")},
                        confirm_cancel_buttons(app, app.lang.text(451, "OK"))};
}

View buy_back_offer(App& app, FinanceCtx& c, const FinanceDialog& d) {
  const sim::StockQuote q = c.world.buyback_quote(d.company);
  if (q.refusal.code == sim::QUOTE_NONE) return std::nullopt;
  // The fee is added here, where an issue subtracts it, and the sum is shown without rounding to
  // thousands.
  const std::int64_t total = std::int64_t{q.gross} + q.fee;
  return FinanceContent{
      company_name_text(app, d.company),
      {game_line(app, 285, "Brokers are able to locate the following shares on the market:"),
       {},
       labelled(app, 280, "Shares", money_text_plain(q.shares)),
       labelled(app, 281, "Price", group_digits(q.price)),
       labelled(app, 286, "Brokerage Fees", percent_text(q.fee_rate)),
       labelled(app, 287, "Total Cost", group_digits(held_i32(total))),
       {},
       game_line(app, 120, "Go ahead and buy back the stock?")},
      confirm_cancel_buttons(app, app.lang.text(451, "OK"))};
}

// Shows the rate chosen so far, which lives in the dialog and not in the company until it is
// confirmed. The yearly total is that rate times the shares: 0.25 on 400,000 shares gives 100,000.
View dividend_rate(App& app, FinanceCtx& c, const FinanceDialog& d) {
  const sim::DividendLimitQuote q = c.world.dividend_limit_quote(d.company);
  if (q.status == sim::QUOTE_NOTHING) return std::nullopt;
  const double yearly = static_cast<double>(d.dividend) * static_cast<double>(q.shares);
  return FinanceContent{
      game_line(app, 296, "Change Dividend Rate"),
      {company_name_text(app, d.company),
       {},
       labelled(app, 294, "Dividend Rate", per_share_text(d.dividend)),
       labelled(app, 295, "Total Annual Dividends", group_digits(held_i32(core::trunc_sat(yearly)))),
       fmt::format("({}: {})", app.lang.app_text("Board's limit"), per_share_text(q.highest))},
      {button("-", FinanceButton::Down), button("+", FinanceButton::Up),
       button(app.lang.text(451, "OK"), FinanceButton::Confirm), cancel_button(app)}};
}

View merger(App& app, FinanceCtx& c, const FinanceDialog& d) {
  const std::vector<std::int32_t> list = merger_candidates(app, d.company);
  const auto at = std::find(list.begin(), list.end(), d.target);
  // Counts from 1 for display. A target that has dropped out of the candidates shows as the first,
  // which is also where merger_click starts counting from.
  const std::int64_t position = at == list.end() ? 1 : 1 + (at - list.begin());
  // The quote is taken for the human player and the target company. It supplies the target's share
  // count and price, while the funds line reads the cash of the bidding company.
  const sim::ShareTradeQuote q = c.world.share_trade_quote(c.person, d.target);
  if (no_trade_quote(q)) return std::nullopt;
  const std::string offer = group_digits(d.offer);
  // With fewer than two candidates the arrows would lead back to the same target, so they are
  // disabled.
  const bool choice = list.size() >= 2;
  return FinanceContent{
      game_line(app, 321, "Attempt Merger"),
      {game_line(app, 529, "Target Company") + ": " + company_name_text(app, d.target) + " (" +
           of_text(app, position, static_cast<std::int64_t>(list.size())) + ")",
       labelled(app, 530, "Offer Price", offer),
       {},
       without_colons(game_line(app, 159, "Price per share:")) + ": " + offer,
       without_colons(game_line(app, 160, "Shares Outstanding:")) + ": " + money_text_plain(q.outstanding),
       without_colons(game_line(app, 161, "Total Price:")) + ": " +
           group_digits(held_i32(std::int64_t{q.outstanding} * d.offer)),
       game_filled(app, 163, "Funds Available %1", {group_digits(company_cash(app, d.company))}),
       fmt::format("({}: {})", game_line(app, 43, "Price"), group_digits(q.price))},
      {button("<", FinanceButton::Previous, choice), button(">", FinanceButton::Next, choice),
       button("-1", FinanceButton::Down), button("+1", FinanceButton::Up),
       button("-10", FinanceButton::Down10), button("+10", FinanceButton::Up10),
       button(app.lang.text(451, "OK"), FinanceButton::Confirm), cancel_button(app)}};
}

// Shares one layout among the confirmations that need no quote. The trade confirmation falls to
// the default branch, where short_sell chooses between the two questions.
View one_line(App& app, const FinanceDialog& d) {
  std::string line;
  switch (d.kind) {
    case Kind::Bankruptcy:
      line = game_line(app, 366, "If you declare bankruptcy, half of all of your debts will be nullified.");
      break;
    case Kind::Resign:
      line = game_line(app, 362, "Are you sure you want to resign the chairman's position?");
      break;
    case Kind::AssumeChairmanship:
      line = game_line(app, 363, "Are you sure you want to assume the chairman's position?");
      break;
    case Kind::SpecialElection:
      line = game_line(app, 365, "Are you sure you want to run for the chairman's position?");
      break;
    default:
      line = d.short_sell != 0 ? game_line(app, 2263, "Go ahead and short sell the stock?")
                               : game_line(app, 2262, "Go ahead and buy the stock?");
      break;
  }
  return FinanceContent{company_name_text(app, d.company),
                        {std::move(line)},
                        confirm_cancel_buttons(app, app.lang.text(451, "OK"))};
}

// The target is an index into the repay list and not a bond id. If the list has become shorter
// than that index, there is no content instead of a read past its end.
View repay_bond(App& app, FinanceCtx& c, const FinanceDialog& d) {
  const std::vector<sim::BondRepayRow> rows = c.world.bond_repay_quote_list(d.company);
  if (d.target < 0 || static_cast<std::size_t>(d.target) >= rows.size()) return std::nullopt;
  const sim::BondRepayRow& row = rows[static_cast<std::size_t>(d.target)];
  const std::string amount = group_digits(row.amount);
  return FinanceContent{
      app.lang.app_text("Repay Bond"),
      {of_text(app, std::int64_t{d.target} + 1, static_cast<std::int64_t>(rows.size())) + "  " + amount +
           " / " + std::to_string(row.year_due) + " / " + percent_text(row.rate),
       {},
       game_filled(
           app, 288,
           "You will have to pay a prepayment fee of %1, in addition to the principal amount of %2.  Go "
           "ahead and repay this bond?",
           {group_digits(row.fee), amount})},
      {button("<", FinanceButton::Previous, rows.size() >= 2),
       button(">", FinanceButton::Next, rows.size() >= 2),
       button(app.lang.text(451, "OK"), FinanceButton::Confirm), cancel_button(app)}};
}

// The candidate shown: the first while a and b are 0, the second for a = 1.
std::optional<std::int32_t> shown_manager(const App& app, const FinanceDialog& d) {
  // Any other pair names no candidate. The managers screen then says that the object no longer
  // exists and disables Hire.
  if (d.offer != 0 || (d.target != 0 && d.target != 1)) return std::nullopt;
  return company_field(app, d.company, co::CANDIDATES.at(static_cast<std::size_t>(d.target)));
}

// The serving manager and the candidate are quoted separately, so either part can be missing
// without the other. The lines on the serving manager are left out when there is no quote for him.
View managers(App& app, FinanceCtx& c, const FinanceDialog& d) {
  const std::int32_t current = static_cast<std::int32_t>(company_field(app, d.company, co::MANAGER));
  const std::optional<std::int32_t> slot = shown_manager(app, d);
  const std::optional<sim::ManagerQuote> qc = c.world.manager_quote(d.company, current);
  const std::optional<sim::ManagerQuote> qs =
      slot ? c.world.manager_quote(d.company, *slot) : std::optional<sim::ManagerQuote>{};
  const std::string salary = game_line(app, 113, "Salary %1/year");
  FinanceContent v{game_line(app, 496, "Managers"), {}, {}};
  if (qc) {
    v.paragraphs.push_back(game_line(app, 116, "Manager") + ": " + manager_text(app, current, false) + " - " +
                           filled(salary, {group_digits(qc->salary)}));
    v.paragraphs.emplace_back();
  }
  if (qs) {
    v.paragraphs.push_back(manager_text(app, *slot, false) + " (" +
                           of_text(app, std::int64_t{d.target} + 1, 2) + ")");
    v.paragraphs.push_back(manager_text(app, *slot, true));
    v.paragraphs.emplace_back();
    v.paragraphs.push_back(filled(salary, {group_digits(qs->salary)}));
    v.paragraphs.push_back(game_filled(app, 224, "Signing Bonus %1", {group_digits(qs->fee)}));
  } else {
    v.paragraphs.push_back(app.lang.app_text("That object no longer exists."));
  }
  v.buttons = {button("<", FinanceButton::Previous), button(">", FinanceButton::Next),
               button(app.lang.text(458, "Hire"), FinanceButton::Confirm, qs && !qs->taken),
               cancel_button(app)};
  return v;
}

// Offers up to four trades, each of one lot as quoted, and the flags in the quote decide which
// buttons work.
View trade_shares(App& app, FinanceCtx& c, const FinanceDialog& d) {
  const sim::ShareTradeQuote q = c.world.share_trade_quote(c.person, d.company);
  if (no_trade_quote(q)) return std::nullopt;
  const std::string lots = app.lang.app_text("Lot to buy") + ": " + money_text_plain(q.buy_lot) + "   " +
                           app.lang.app_text("Lot to sell") + ": " + money_text_plain(q.sell_lot);
  return FinanceContent{
      company_name_text(app, d.company),
      {labelled(app, 43, "Price", group_digits(q.price)),
       app.lang.app_text("Shares held") + ": " + money_text_plain(q.held),
       labelled(app, 280, "Shares", money_text_plain(q.outstanding)),
       app.lang.app_text("Shares for sale") + ": " + money_text_plain(q.available),
       {},
       labelled(app, 31, "Cash", group_digits(q.cash)),
       labelled(app, 2261, "Purchasing Power", group_digits(q.purchasing_power)),
       lots},
      {button(strip_ampersands(app.lang.text(305, "Buy")), FinanceButton::Buy, q.buy != 0),
       button(app.lang.app_text("Buy on Margin"), FinanceButton::BuyOnMargin,
              q.buy_on_margin != 0 && q.buy == 0),
       button(strip_ampersands(app.lang.text(307, "Sell")), FinanceButton::Sell, q.sell != 0),
       button(app.lang.app_text("Short Sell"), FinanceButton::ShortSell, q.short_sale != 0 && q.sell == 0),
       ButtonSpec{app.lang.app_text("Close"), action_id(DialogAction::Close), true}}};
}

// The two row numbers change meaning with the kind. In a merger, first is the bidder and second
// the target; in an election, first is the company and second the candidate for chairman.
View vote(App& app, const FinanceDialog& d) {
  const sim::BallotRow& p = d.proposal;
  const bool merger_vote = p.kind == sim::BallotKind::Merger;
  // The share is measured against the company in which the votes are held: the target in a merger,
  // the contested company in an election.
  const std::int32_t n =
      static_cast<std::int32_t>(company_field(app, merger_vote ? p.second : p.first, co::SHARES));
  // A holding of 25,000 out of 100,000 shares is a share of 0.25. With no shares on record the
  // text stays empty, which avoids a division by zero.
  const std::string share =
      n > 0 ? percent_text(core::single(static_cast<double>(p.holding) / static_cast<double>(n)))
            : std::string();
  const std::string holding = money_text_plain(p.holding);
  std::string line;
  if (merger_vote) {
    const std::string target = company_name_text(app, p.second);
    line = game_filled(
        app, 164,
        "Merger Attempt! %1 is attempting to buy %2 for %3 per share. You own %4 shares of %5 (%6 of "
        "the company). Do you vote in favor of the merger?",
        {company_name_text(app, p.first), target, group_digits(p.price), holding, target, share});
  } else {
    const std::int32_t chairman = company_field(app, p.first, co::CHAIRMAN);
    // A chairman of 0 means an empty chair, and the shareholders' committee is then named as the
    // side losing control.
    const std::string loser =
        chairman != 0 ? person_name_text(app, chairman) : game_line(app, 531, "the shareholder's committee");
    const std::string candidate = person_name_text(app, p.second);
    const std::string company = company_name_text(app, p.first);
    line = game_filled(
        app, 165,
        "Battle for Control! %1 is running for chairman of %2, attempting to take control from %3. "
        "You own %4 shares of %5 (%6 of the company). Do you support %7's attempt?",
        {candidate, company, loser, holding, company, share, candidate});
  }
  return FinanceContent{{},
                        {std::move(line)},
                        {button(app.lang.text(452, "Yes"), FinanceButton::Confirm),
                         button(app.lang.text(453, "No"), FinanceButton::No)}};
}

// ---- buttons ----

bool sends_for_own_company_only(Kind k) {
  return static_cast<std::uint8_t>(k) <= static_cast<std::uint8_t>(Kind::Managers) &&
         k != Kind::AssumeChairmanship && k != Kind::SpecialElection;
}

// The opening offer for a target: one dollar above its share price.
std::optional<std::int32_t> opening_offer(FinanceCtx& c, std::int32_t target) {
  const sim::ShareTradeQuote q = c.world.share_trade_quote(c.person, target);
  if (no_trade_quote(q)) return std::nullopt;
  // The price is raised to at least 1, so the lowest opening offer is 2; a price of 45 opens at
  // 46. Adding in 64 bits keeps the highest price from wrapping.
  return held_i32(std::int64_t{std::max(q.price, 1)} + 1);
}

}  // namespace

// ---- small pieces ----

FinanceDialogKind finance_dialog_kind(FinanceAction action) {
  const ActionInfo* info = action_info(action);
  return info ? info->kind : Kind::None;
}

// A linear search over the short names, where the position found is the action's value. An unknown
// or empty name gives None.
FinanceAction finance_action_from_name(std::string_view name) {
  for (std::size_t k = 0; k < ACTIONS.size(); ++k)
    if (ACTIONS[k].name == name) return static_cast<FinanceAction>(k);
  return FinanceAction::None;
}

std::vector<FinanceActionRow> collect_finance_actions(const App& app,
                                                      std::span<const FinanceAction> actions) {
  std::vector<FinanceActionRow> rows;
  for (const FinanceAction a : actions) {
    const ActionInfo* info = action_info(a);
    // An action without a table entry gets no row, so the result can be shorter than the list
    // passed in.
    if (info == nullptr) continue;
    const std::string label =
        info->text_id == 0 ? app.lang.app_text(info->label) : app.lang.text(info->text_id, info->label);
    // The row's id is the first menu id offset by the action's number, which lets one range of ids
    // cover all the actions.
    rows.push_back(
        {unescape_newlines(label), action_id(FinanceMenuAction::FirstAction, static_cast<std::uint32_t>(a))});
  }
  return rows;
}

// Lists the other companies in play, in pool order. The position of a company in this list is what
// the arrows and the "1 of 3" text count by, so both must use this same function.
std::vector<std::int32_t> merger_candidates(const App& app, std::int32_t company) {
  std::vector<std::int32_t> out;
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return out;
  const formats::RecordPool& pool = g->world.state->map.pool(PoolKind::Company);
  for (const std::uint64_t id : pool.order()) {
    const formats::PoolRecord* r = pool.find(id);
    if (r == nullptr || r->bytes.size() < ACTIVE_RECORD_MIN) continue;
    if (formats::get_padded(r->bytes, co::IN_PLAY) == 0 || id == static_cast<std::uint64_t>(company))
      continue;
    // Dialogs hold company ids in 32 bits, so a larger id is left out because the cast would
    // change it into another one.
    if (id > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) continue;
    out.push_back(static_cast<std::int32_t>(id));
  }
  return out;
}

// Works in cents and returns the next dividend, or nothing when there is no room to go up. The
// step is about a sixth of the present rate, in multiples of five cents: 0.50 moves by 10 cents
// and 2.00 by 35.
std::optional<float> dividend_step(float d, float limit, bool up) {
  if (!std::isfinite(d)) d = 0;
  const double c = 100.0 * static_cast<double>(d);
  // Adding 2.5 before the cut to fives rounds to the nearest five. For 200 cents, 200 / 6 + 2.5 is
  // 35.8, a fifth of that is 7.2, cut to 7, and the step is 35.
  std::int64_t step = 5 * core::trunc_sat((c / 6 + 2.5) * 0.2);
  // Rates so low that the formula gives 0 still move by five cents.
  if (step < 6) step = 5;
  if (!up) {
    // The half cent added before truncation rounds to whole cents and absorbs the small error of
    // the float. The result is then held at 0, so a rate of 0.03 steps down to 0 and not below.
    const double down = static_cast<double>(core::trunc_sat(c - static_cast<double>(step) + 0.5)) / 100;
    return core::single(std::max(down, 0.0));
  }
  // A limit below the present rate, or one that is not a number, loses this comparison. The top is
  // then the rate itself and the raise is refused.
  const double top = static_cast<double>(limit > d ? limit : d);
  // Less than about a cent of room counts as being at the limit.
  if (static_cast<double>(d) + 0.0099 >= top) return std::nullopt;
  const double raised = static_cast<double>(core::trunc_sat(c + static_cast<double>(step) + 0.5)) / 100;
  // The last step may be shorter than usual: from 0.50 with a limit of 0.55 the result is 0.55 and
  // not 0.60.
  return core::single(std::min(top, raised));
}

// Gives a remainder that is never negative, so a step back from the first entry wraps to the last:
// -1 with 5 gives 4, where the % operator gives -1. A divisor of 0 gives 0.
std::int32_t rem_euclid_i32(std::int32_t a, std::int32_t b) {
  if (b == 0) return 0;
  // Widened before abs, because the lowest 32-bit number has no positive counterpart in 32 bits.
  const std::int64_t m = std::abs(std::int64_t{b});
  return static_cast<std::int32_t>(((std::int64_t{a} % m) + m) % m);
}

// ---- what a dialog shows ----

std::optional<FinanceContent> FinanceDialog::content(App& app) const {
  const FinanceDialog& d = *this;
  std::optional<FinanceCtx> c = finance_ctx(app);
  if (!c) return std::nullopt;
  switch (d.kind) {
    case Kind::BondOffer:
      return bond_offer(app, *c, d);
    case Kind::StockOffer:
      return stock_offer(app, *c, d);
    case Kind::BuyBackOffer:
      return buy_back_offer(app, *c, d);
    case Kind::Dividend:
      return dividend_rate(app, *c, d);
    case Kind::Merger:
      return merger(app, *c, d);
    case Kind::Bankruptcy:
    case Kind::Resign:
    case Kind::AssumeChairmanship:
    case Kind::SpecialElection:
    case Kind::TradeConfirm:
      return one_line(app, d);
    case Kind::RepayBond:
      return repay_bond(app, *c, d);
    case Kind::Managers:
      return managers(app, *c, d);
    case Kind::TradeShares:
      return trade_shares(app, *c, d);
    case Kind::Vote:
      return vote(app, d);
    default:
      return std::nullopt;
  }
}

// ---- opening ----

void FinanceDialog::open(App& app, FinanceAction action, std::int32_t company) {
  std::optional<FinanceCtx> c = finance_ctx(app);
  const ActionInfo* info = action_info(action);
  if (!c || info == nullptr) return;
  // Only the menu of the player's own company offers actions 0 to 8.
  if (action < FinanceAction::AssumeChairmanship && !is_player_company(c->g, company)) return;
  FinanceDialog d{.kind = info->kind, .company = company};
  const auto refuse = [&](const sim::FinanceRefusal& r) {
    finance_message(app, finance_refusal_text(app, r));
  };
  // A negative code means no refusal; 0 and above are reasons to show.
  const auto refused = [](const sim::FinanceRefusal& r) { return r.code >= 0; };
  sim::World& w = c->world;
  switch (action) {
    case FinanceAction::IssueBonds:
      if (const sim::FinanceRefusal r = w.bond_issue_quote(company).refusal; refused(r)) return refuse(r);
      break;
    case FinanceAction::RepayBond:
      if (w.bond_repay_quote_list(company).empty())
        return finance_message(app, app.lang.app_text("You have no bonds outstanding."));
      break;
    case FinanceAction::IssueStock:
      if (const sim::FinanceRefusal r = w.stock_issue_quote(company).refusal; refused(r)) return refuse(r);
      break;
    case FinanceAction::BuyBackStock:
      if (const sim::FinanceRefusal r = w.buyback_quote(company).refusal; refused(r)) return refuse(r);
      break;
    case FinanceAction::ChangeDividend: {
      const sim::DividendLimitQuote q = w.dividend_limit_quote(company);
      if (q.status == sim::QUOTE_FORBIDDEN) return refuse({1, 0, 0});
      // The dialog starts from the dividend now paid. A missing or non-finite one starts at 0, so
      // the arithmetic of the arrows has a number to work on.
      d.dividend = q.status == sim::QUOTE_NOTHING || !std::isfinite(q.current) ? 0.0F : q.current;
      break;
    }
    case FinanceAction::AttemptMerger: {
      const std::vector<std::int32_t> list = merger_candidates(app, company);
      const std::int32_t first = list.empty() ? 0 : list.front();
      // A trial run with an offer of 0, made before the player has chosen a target or a price.
      // Only refusals 1, 17 and 18 stop the dialog here; other codes are passed over, and the
      // confirmed command is judged on the real offer.
      const sim::FinanceRefusal r =
          w.run(sim::AttemptMerger{company, first, 0}, sim::Mode::Check).finance_refusal();
      if (r.code == 1 || r.code == 17 || r.code == 18) return refuse(r);
      // With no candidates the trial ran against company 0, so an empty list is refused here
      // whatever the trial answered.
      if (list.empty()) return refuse({17, 0, 0});
      d.target = first;
      // Without a quote the offer starts at 2, the same as the lowest value opening_offer can
      // give.
      d.offer = opening_offer(*c, first).value_or(2);
      break;
    }
    case FinanceAction::DeclareBankruptcy:
      if (const sim::FinanceRefusal r =
              w.run(sim::DeclareBankruptcy{company}, sim::Mode::Check).finance_refusal();
          refused(r))
        return refuse(r);
      break;
    case FinanceAction::ResignChairman:
      if (const sim::FinanceRefusal r =
              w.run(sim::ResignChairman{c->person, company}, sim::Mode::Check).finance_refusal();
          refused(r))
        return refuse(r);
      break;
    case FinanceAction::AssumeChairmanship:
      if (const sim::FinanceRefusal r =
              w.run(sim::ChairmanRequest{c->person, company}, sim::Mode::Check).finance_refusal();
          refused(r))
        return refuse(r);
      break;
    case FinanceAction::SpecialElection:
      if (const sim::FinanceRefusal r =
              w.run(sim::RunForChairman{company, c->person}, sim::Mode::Check).finance_refusal();
          refused(r))
        return refuse(r);
      break;
    // The manager and trade dialogs open without a trial, as their screens disable the buttons
    // that cannot be used.
    default:
      break;
  }
  app.push_dialog(Dialog{d});
}

// Opens a dialog by a name such as "fin-bond". True means that the name was accepted, not that a
// dialog is up, since open may have shown a refusal instead.
bool FinanceDialog::open_named(App& app, std::string_view name) {
  if (name.size() < 4 || !name.starts_with("fin-")) return false;
  GameSession* g = app.game();
  if (g == nullptr || !g->world.state || g->world.state->map.version < formats::MAP_VERSION_9032)
    return false;
  const std::optional<std::int32_t> own = player_company(*g->world.state);
  if (!own) return false;
  const std::vector<std::int32_t> others = merger_candidates(app, *own);
  // A world with no other company in play falls back to the player's own, so the dialogs for
  // another company still get an id.
  const std::int32_t other = others.empty() ? *own : others.front();
  const std::string_view suffix = name.substr(4);
  if (suffix == "vote") {
    const std::optional<std::int32_t> person = human_person(app);
    if (!person) return false;
    const sim::ShareTradeQuote q = g->world.share_trade_quote(*person, *own);
    // A made-up merger ballot in which the other company bids for the player's own. It is put
    // straight into the dialog and not into the world's ballots. The holding is the player's real
    // one, or 0 without a quote.
    const sim::BallotRow sample{.ballot = SAMPLE_BALLOT,
                                .person = *person,
                                .first = other,
                                .second = *own,
                                .price = SAMPLE_MERGER_PRICE,
                                .holding = no_trade_quote(q) ? 0 : q.held,
                                .kind = sim::BallotKind::Merger};
    app.push_dialog(Dialog{
        FinanceDialog{.kind = Kind::Vote, .company = SAMPLE_BALLOT, .target = *person, .proposal = sample}});
    return true;
  }
  const FinanceAction action = finance_action_from_name(suffix);
  if (action == FinanceAction::None) return false;
  // The actions from Assume chairmanship onwards act on another company, the earlier ones on the
  // player's own. This matches the test in open, which drops the earlier ones for any other
  // company.
  open(app, action, action >= FinanceAction::AssumeChairmanship ? other : *own);
  return true;
}

namespace {

// Whether the person's Vote on the ballot is on the stack.
bool vote_shown(const GameSession& g, sim::BallotKind kind, std::int32_t ballot, std::int32_t person) {
  return std::any_of(g.dialogs.begin(), g.dialogs.end(), [&](const Dialog& dl) {
    const auto* f = std::get_if<FinanceDialog>(&dl.value);
    return f != nullptr && f->kind == Kind::Vote && f->proposal.kind == kind && f->company == ballot &&
           f->target == person;
  });
}

// Whether every ballot of the world has the person's Vote on the stack, so
// none can wait for him. This runs every frame; the list of pending rows is
// asked for only when a vote may be missing.
bool every_ballot_shown(const GameSession& g, std::int32_t person) {
  const auto shown = [&](sim::BallotKind kind, std::uint32_t id) {
    return vote_shown(g, kind, static_cast<std::int32_t>(id), person);
  };
  // With no ballots at all both tests are true at once, so the usual frame ends here at almost no
  // cost.
  return std::ranges::all_of(
             g.world.merger_votes,
             [&](const sim::MergerBallot& b) { return shown(sim::BallotKind::Merger, b.id); }) &&
         std::ranges::all_of(g.world.election_votes, [&](const sim::ElectionBallot& b) {
           return shown(sim::BallotKind::Election, b.id);
         });
}

}  // namespace

// Pushes at most one missing vote per call, and later calls bring the others. Ballots already on
// the stack are skipped, so calling it again does not show the same vote twice.
void FinanceDialog::show_pending_votes(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return;
  const std::optional<std::int32_t> person = human_person(app);
  if (!person || every_ballot_shown(*g, *person)) return;
  for (const sim::BallotRow& row : g->world.finance_list()) {
    if (row.person != *person || vote_shown(*g, row.kind, row.ballot, row.person)) continue;
    // The whole row is copied into the dialog, so the text and the later vote command work from
    // the ballot as it was when shown.
    app.push_dialog(Dialog{
        FinanceDialog{.kind = Kind::Vote, .company = row.ballot, .target = row.person, .proposal = row}});
    return;
  }
}

namespace {

// The command that confirms an offer kind; none for the others.
std::optional<sim::FinanceCommand> confirm_command(App& app, FinanceCtx& c, const FinanceDialog& d) {
  switch (d.kind) {
    case Kind::BondOffer:
      return sim::IssueBond{.company = d.company};
    case Kind::StockOffer: {
      const sim::StockQuote q = c.world.stock_issue_quote(d.company);
      return sim::StockIssue{d.company, q.refusal.code == sim::QUOTE_NONE ? 0 : q.shares};
    }
    case Kind::BuyBackOffer: {
      const sim::StockQuote q = c.world.buyback_quote(d.company);
      // Issue and buy-back share one command, and the sign tells them apart: a buy-back of 5,000
      // shares is sent as -5,000. Without a quote the count is 0.
      return sim::StockIssue{d.company, q.refusal.code == sim::QUOTE_NONE ? 0 : core::wrap_neg(q.shares)};
    }
    case Kind::Dividend:
      return sim::SetDividend{d.company, d.dividend};
    case Kind::Merger:
      return sim::AttemptMerger{d.company, d.target, d.offer};
    case Kind::Bankruptcy:
      return sim::DeclareBankruptcy{d.company};
    case Kind::RepayBond:
      return sim::RepayBond{d.company, d.target};
    case Kind::Resign:
      return sim::ResignChairman{c.person, d.company};
    case Kind::AssumeChairmanship:
      return sim::ChairmanRequest{c.person, d.company};
    case Kind::SpecialElection:
      return sim::RunForChairman{d.company, c.person};
    case Kind::Managers:
      return sim::HireManager{d.company,
                              company_field(app, d.company, co::CANDIDATES.at(d.target == 0 ? 0 : 1))};
    default:
      return std::nullopt;
  }
}

// The report of a confirmed offer; none where the outcome is not the one
// the offer expects.
std::optional<std::string> confirm_report(App& app, const FinanceDialog& d, const sim::FinanceCommand& sent,
                                          const sim::FinanceOutcome& o) {
  switch (d.kind) {
    case Kind::BondOffer:
      if (const auto* b = o.as<sim::BondIssued>())
        return app.lang.app_fmt("Bond issued at %1.", {percent_text(b->rate)});
      return std::nullopt;
    case Kind::StockOffer:
      if (const auto* s = o.as<sim::StockIssued>())
        return app.lang.app_fmt("Issued %1 shares at %2.",
                                {money_text_plain(s->shares), group_digits(s->price)});
      return std::nullopt;
    case Kind::BuyBackOffer:
      if (const auto* s = o.as<sim::StockIssued>())
        return app.lang.app_fmt("Bought back %1 shares at %2.",
                                {money_text_plain(-std::int64_t{s->shares}), group_digits(s->price)});
      return std::nullopt;
    case Kind::Dividend:
      return app.lang.app_fmt("Dividend set to %1 per share.", {per_share_text(d.dividend)});
    case Kind::Merger:
      return app.lang.app_fmt(
          "%1 offers %2 per share for %3.",
          {company_name_text(app, d.company), group_digits(d.offer), company_name_text(app, d.target)});
    case Kind::Bankruptcy:
      return game_filled(app, 182, "%1 has declared bankruptcy!", {company_name_text(app, d.company)});
    case Kind::RepayBond:
      return app.lang.app_text("Bond repaid.");
    case Kind::Resign:
      return app.lang.app_text("You resigned as chairman.");
    case Kind::Managers:
      // The name comes from the slot in the command that was sent. The company's candidate fields
      // are not read again, since they may have changed once the manager was hired.
      return game_filled(app, 2709, "Set manager to %1",
                         {manager_text(app, std::get<sim::HireManager>(sent).slot, false)});
    default:
      return std::string();  // closes without a report
  }
}

// ---- the buttons: a handler per kind with steps of its own ----
// Each answers whether the press was one of its kind's steps (taken, or
// with nothing to take); any other press goes on to the confirmation.

using Button = FinanceButton;

// The dialog arrives by value: the step changes the copy, which then replaces the one on top of
// the stack. The company's own dividend is untouched until confirmation.
bool dividend_click(App& app, FinanceCtx& c, FinanceDialog d, Button b) {
  if (b != Button::Down && b != Button::Up) return false;
  const sim::DividendLimitQuote q = c.world.dividend_limit_quote(d.company);
  // Without a quote the limit is 0, so raising is refused while lowering still works.
  const float limit = q.status == sim::QUOTE_NOTHING ? 0.0F : q.highest;
  const std::optional<float> next = dividend_step(d.dividend, limit, b == Button::Up);
  if (!next) {
    finance_message(app, finance_refusal_text(app, {10, 0, 0}));
    return true;
  }
  d.dividend = *next;
  replace_finance_dialog(app, d);
  return true;
}

bool merger_click(App& app, FinanceCtx& c, FinanceDialog d, Button b) {
  if (const auto step = action_offset(action_id(b), Button::Down, Button::Up10)) {
    // Indexed by the button's distance from Down, so the order must match the run Down, Up,
    // Down10, Up10 in FinanceButton.
    constexpr std::array<std::int64_t, 4> STEPS{-1, 1, -10, 10};
    const sim::ShareTradeQuote q = c.world.share_trade_quote(c.person, d.target);
    // The offer may go up to three times the share price plus 10. At a price of 40 the limit is
    // 130, so +10 from an offer of 125 stops at 130.
    const std::int64_t most =
        no_trade_quote(q) ? NO_QUOTE_MAX_OFFER : 3 * std::int64_t{std::max(q.price, 1)} + 10;
    d.offer = held_i32(
        std::clamp<std::int64_t>(std::int64_t{d.offer} + STEPS[*step], 1, std::max<std::int64_t>(most, 1)));
    replace_finance_dialog(app, d);
    return true;
  }
  if (b != Button::Previous && b != Button::Next) return false;
  const std::vector<std::int32_t> list = merger_candidates(app, d.company);
  if (list.empty()) return true;
  const auto at = std::find(list.begin(), list.end(), d.target);
  const auto i = static_cast<std::int32_t>(at == list.end() ? 0 : at - list.begin());
  // Wraps at both ends: with three candidates, Previous from the first goes to the third. A target
  // no longer in the list counts as the first.
  d.target = list[static_cast<std::size_t>(
      rem_euclid_i32(b == Button::Previous ? i - 1 : i + 1, static_cast<std::int32_t>(list.size())))];
  // A new target resets the offer to its own opening value, as an offer for the former target says
  // nothing about this one. Without a quote the old offer is kept.
  d.offer = opening_offer(c, d.target).value_or(d.offer);
  replace_finance_dialog(app, d);
  return true;
}

bool repay_click(App& app, FinanceCtx& c, FinanceDialog d, Button b) {
  if (b != Button::Previous && b != Button::Next) return false;
  const auto n = static_cast<std::int64_t>(finance_entry_count(&c.world, d.company));
  if (n == 0) return true;
  // Previous adds n - 1 instead of taking 1 away, which keeps the sum from going below zero: with
  // three bonds, index 0 goes to 2.
  d.target = static_cast<std::int32_t>(
      core::mod<std::int64_t>(std::int64_t{d.target} + (b == Button::Previous ? n - 1 : 1), n));
  d.offer = 0;
  replace_finance_dialog(app, d);
  return true;
}

bool managers_click(App& app, FinanceDialog d, Button b) {
  if (b != Button::Previous && b != Button::Next) return false;
  // There are two candidates, so Previous and Next do the same thing and switch to the other one.
  d.target = d.target == 0 && d.offer == 0 ? 1 : 0;
  replace_finance_dialog(app, d);
  return true;
}

// Trade Shares has no confirmation of its own: a plain trade runs at once,
// one on margin or short asks first.
bool trade_click(App& app, const FinanceDialog& d, Button b) {
  if (b == Button::Buy || b == Button::Sell) {
    send_trade(app, d.company, b == Button::Buy, false);
  } else if (b == Button::BuyOnMargin || b == Button::ShortSell) {
    // Replaces the Trade Shares dialog instead of stacking on it, so the confirmation takes its
    // place. The short_sell flag is what later tells the two kinds of trade apart.
    replace_finance_dialog(app, {.kind = Kind::TradeConfirm,
                                 .short_sell = std::uint8_t{b == Button::ShortSell},
                                 .company = d.company});
  }
  return true;
}

// Reached only for trades on margin or short, which is why margin is passed as true for both; the
// direction comes from short_sell. Other presses are swallowed here and do not reach the general
// confirmation.
bool trade_confirm_click(App& app, const FinanceDialog& d, Button b) {
  if (b == Button::Confirm) {
    app.pop_dialog();
    send_trade(app, d.company, d.short_sell == 0, true);
  }
  return true;
}

bool vote_click(App& app, const FinanceDialog& d, Button b) {
  if (b != Button::Confirm && b != Button::No) return true;
  // Taken off before the command runs, because the command may push the next pending vote, and a
  // pop afterwards would remove that one instead.
  app.pop_dialog();
  const std::uint8_t yes = b == Button::Confirm ? 1 : 0;
  if (d.proposal.kind == sim::BallotKind::Merger) {
    // The company field is the ballot id here and target is the voter, as show_pending_votes
    // filled them in.
    run_finance_command(app, sim::MergerVote{yes, d.company, d.target});
  } else {
    run_finance_command(app, sim::ElectionVote{yes, d.company, d.target});
  }
  return true;
}

// True ends the press, and false lets a Confirm go on to confirm_click. The trade, trade
// confirmation and vote kinds always answer true, so confirm_command needs no case for them.
bool kind_click(App& app, FinanceCtx& c, const FinanceDialog& d, Button b) {
  switch (d.kind) {
    case Kind::Dividend:
      return dividend_click(app, c, d, b);
    case Kind::Merger:
      return merger_click(app, c, d, b);
    case Kind::RepayBond:
      return repay_click(app, c, d, b);
    case Kind::Managers:
      return managers_click(app, d, b);
    case Kind::TradeShares:
      return trade_click(app, d, b);
    case Kind::TradeConfirm:
      return trade_confirm_click(app, d, b);
    case Kind::Vote:
      return vote_click(app, d, b);
    default:
      return false;
  }
}

// The confirmation: the dialog's command, then its report in its place (or
// the dialog closed without one).
void confirm_click(App& app, FinanceCtx& c, const FinanceDialog& d, std::size_t index) {
  // Only the player's own company's menu opens these.
  if (sends_for_own_company_only(d.kind) && !is_player_company(c.g, d.company)) return;
  const std::optional<sim::FinanceCommand> command = confirm_command(app, c, d);
  if (!command) return;
  const std::optional<sim::FinanceOutcome> outcome = run_finance_command(app, *command);
  // The refusal has already been shown as a message, so the dialog stays for another try.
  if (!outcome) return;
  const std::optional<std::string> report = confirm_report(app, d, *command, *outcome);
  if (!report) return;
  if (report->empty()) {
    GameSession* g = app.game();
    // The index was taken before the command ran, so this removes the confirmed dialog and leaves
    // a vote above it in place.
    if (g != nullptr && index < g->dialogs.size())
      g->dialogs.erase(g->dialogs.begin() + static_cast<std::ptrdiff_t>(index));
    app.rebuild_ui();
    return;
  }
  finance_result(app, *report, index);
}

}  // namespace

// Expects the pressed dialog to be the top one, since the position it records is that of the top
// of the stack.
void FinanceDialog::press(App& app, FinanceButton b) const {
  std::optional<FinanceCtx> c = finance_ctx(app);
  if (!c || c->g.dialogs.empty() || kind == Kind::None) return;
  // Must be read before any handler or command runs, as both can change the size of the stack.
  const std::size_t index = c->g.dialogs.size() - 1;
  if (kind_click(app, *c, *this, b) || b != Button::Confirm) return;
  confirm_click(app, *c, *this, index);
}

}  // namespace kelvo::game
