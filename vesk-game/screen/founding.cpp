/*
 * Runs the dialog that starts a company: two investments chosen in steps, a typed name, and OK.
 * `FoundingDialogTerms` stores positions on two evenly spaced ladders, not amounts; the amounts
 * are worked out on demand, and the outside ladder itself depends on the player's amount. `press`,
 * `bar_press` and `key` look up the dialog on top of the session's stack, change it and rebuild
 * the interface, which `content` draws from the stored terms. `found` turns the terms into a
 * request for the world, then either closes the dialog or stores the reason for the refusal in it.
 */
#include "vesk-game/screen/founding.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/startup/keys.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-render/live.hpp"
#include "vesk-sim/tick/company_life.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using ui::NodeLayout;

// Cash is held to this amount in either direction, which keeps the conversion to 32 bits in range.
constexpr double MOST_CASH = 100'000'000;
constexpr std::uint32_t SIZE_CLASS = 6;
// Panel size class while an error is shown, in place of `SIZE_CLASS`.
constexpr std::uint32_t SIZE_CLASS_ERROR = 8;
constexpr float TEXT_SIZE = 14;
constexpr float MIN_TEXT_SIZE = 10;
constexpr float ROW_FACTOR = 1.3F;
// Estimated width of a character as a share of the text size, used to work out how many fit on a
// line.
constexpr float GLYPH_WIDTH = 0.56F;
constexpr float STEPPER_SIZE = 24;
constexpr float ARROW_TEXT_FACTOR = 0.7F;
// A ladder with more positions than this is drawn with 48 cells, each standing for several
// positions.
constexpr std::int32_t MAX_CELLS = 48;
constexpr std::size_t MAX_ERROR_LINES = 3;
constexpr std::int32_t NAME_LIST_SIZE = 40;
constexpr std::size_t NAME_COUNTER_END = 724;  // the counter's last byte
constexpr std::string_view NAME_LIST = "TEMP_COMPANY_NAMES";
constexpr std::string_view FALLBACK_NAME = "New Railroad Company";
// Typed characters are limited to this ASCII range, so each adds exactly one byte to the name.
constexpr char32_t FIRST_PRINTABLE = 32;
constexpr char32_t LAST_PRINTABLE = 126;

constexpr ui::Rgba8 LABEL_COLOUR{244, 234, 200, 255};
constexpr ui::Rgba8 VALUE_COLOUR{255, 216, 80, 255};
constexpr ui::Rgba8 LIT_CELL{216, 176, 64, 255};
constexpr ui::Rgba8 DARK_CELL{48, 44, 24, 255};
constexpr ui::Rgba8 WARNING_COLOUR{240, 140, 122, 255};

// Holds an out-of-range value at the nearest 32-bit limit instead of letting it wrap.
std::int32_t sat_i32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

std::int32_t clamp_step(std::int64_t step, std::int32_t steps) {
  // `steps` may be negative for an empty ladder; raising it to 0 keeps the bounds in order, as
  // `std::clamp` requires, and gives position 0.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(step, 0, std::max(steps, 0)));
}

sim::InvestmentLadder player_ladder(const FoundingDialogTerms& t) {
  return sim::founding_player_ladder(t.cash);
}

// Built from the player's current amount, so a change of `player_step` changes what every outside
// position is worth.
sim::InvestmentLadder outside_ladder_of(const FoundingDialogTerms& t) {
  return sim::founding_investment_ladder(t.outside_multiple, t.player_investment());
}

// The value at a position of an evenly spaced ladder, with a 64-bit product.
std::int32_t ladder_value(const sim::InvestmentLadder& l, std::int32_t position) {
  const std::int64_t steps = l.n - 1;
  // A ladder with one position or none has no spacing to divide by; its low end is the value.
  if (steps <= 0) return l.lo;
  const std::int64_t k = std::clamp<std::int64_t>(position, 0, steps);
  // Multiplying before dividing makes the last position give exactly `hi`. With `lo` 100, `hi` 500
  // and `n` 5, position 3 gives 100 + 400 * 3 / 4 = 400, and position 9 is held to 4 and gives
  // 500.
  return sat_i32(l.lo + (std::int64_t{l.hi} - l.lo) * k / steps);
}

// A .lng text with its one placeholder filled.
std::string game_fmt(const App& app, std::uint32_t id, std::string_view english, std::string_view value) {
  return fill_placeholders(app.lang.text(id, english), std::array<std::string_view, 1>{value});
}

std::string too_poor_text(const App& app) {
  return game_fmt(app, 145, "You need at least %1 in personal cash to start a company.",
                  money_text_plain(FOUNDING_LEAST_CASH));
}

// ---- the dialog's content ----

struct Layout {
  App& app;
  std::size_t root;
  ui::Rect c;
  // Scale of the panel; fixed sizes are multiplied by it.
  float g;
  // Top of the next row. The drawing helpers move it down as they go, so the order of their calls
  // is the order on screen.
  float y;
  // Height of one text row.
  float r;
  ui::TextStyle text;
  // Characters that fit on a line, by estimate.
  std::size_t wrap;
};

// Draws at the current row without moving `l.y`, so a name and its value can share a row; the
// caller advances.
void row_label(Layout& l, std::string text, float x, float w, ui::Rgba8 colour,
               std::uint8_t align = ui::ALIGN_LEFT) {
  l.app.ui.child(l.root, ui::Node::label(std::move(text), l.text, colour, align),
                 NodeLayout{.offset_x = x, .offset_y = l.y, .width = w, .height = l.r});
}

// Makes a picture one pixel high, with four bytes per cell, lit from the left up to the current
// position. Five positions at index 2 light cells 0 to 2; 101 positions at index 20 give 47 * 20 /
// 100 = 9.4, so cells 0 to 9 of 48 are lit. `dark` lights none.
ui::SharedPixels bar_cells(std::int32_t positions, std::int32_t index, bool dark) {
  const std::int32_t cells = positions >= 3 ? std::min(positions, MAX_CELLS) : 2;
  const std::int32_t lit =
      round_sat_i32(core::single(static_cast<float>(cells - 1) * static_cast<float>(index) /
                                 static_cast<float>(std::max(positions - 1, 1))));
  auto px = std::make_shared<std::vector<std::uint8_t>>();
  for (std::int32_t j = 0; j < cells; ++j) {
    const ui::Rgba8 c = !dark && j <= lit ? LIT_CELL : DARK_CELL;
    px->insert(px->end(), {c.r, c.g, c.b, c.a});
  }
  return px;
}

// One row of the dialog: `positions` counts the ladder's places, `index` is the current one from
// 0, and the last three fields are the action ids of the two arrows and the bar.
struct Stepper {
  std::string name;
  std::int32_t value;
  std::int32_t positions;
  std::int32_t index;
  std::uint32_t less, more, bar;
};

// Takes two lines, the name with its amount and below them the arrows with the bar between, then
// leaves a gap of 0.4 rows.
void stepper_row(Layout& l, const Stepper& s, bool enabled) {
  const ui::Rect& c = l.c;
  row_label(l, s.name, c.x, 0.6F * c.w, LABEL_COLOUR);
  row_label(l, group_digits(s.value), c.x + 0.5F * c.w, 0.5F * c.w, VALUE_COLOUR, ui::ALIGN_RIGHT);
  l.y += l.r;
  const float d = std::round(STEPPER_SIZE * l.g);
  ui::TextStyle arrow = ui::text_style(ui::TextClass::Large);
  arrow.size = std::max(std::round(arrow.size * l.g * ARROW_TEXT_FACTOR), MIN_TEXT_SIZE);
  const auto button = [&](std::string text, std::uint32_t action, float x) {
    l.app.ui.child(l.root,
                   NodeKind{NodeKind::Button{
                       .text = std::move(text), .style = arrow, .action = action, .enabled = enabled}},
                   NodeLayout{.offset_x = x, .offset_y = l.y, .width = 1.2F * d, .height = d});
  };
  button("<", s.less, c.x);
  button(">", s.more, c.x + c.w - 1.2F * d);
  // Must be the same count as in `bar_cells`, because it tells the picture how wide the pixel
  // buffer is.
  const std::int32_t cells = s.positions >= 3 ? std::min(s.positions, MAX_CELLS) : 2;
  l.app.ui.child(l.root,
                 NodeKind{NodeKind::Picture{bar_cells(s.positions, s.index, !enabled),
                                            static_cast<std::uint64_t>(cells), 1, s.bar}},
                 NodeLayout{.offset_x = c.x + 1.2F * d + 4 * l.g,
                            .offset_y = l.y + 3 * l.g,
                            .width = c.w - 2.4F * d - 8 * l.g,
                            .height = d - 6 * l.g});
  l.y += 0.4F * l.r + d;
}

// The text's first paragraph is the title. The rest is joined into one paragraph and wrapped, so
// its length decides where the steppers begin.
void heading(Layout& l) {
  const std::string text = unescape_newlines(l.app.lang.text(146, "Start New Company"));
  const std::size_t split = text.find("\n\n");
  std::string rest = split == std::string::npos ? std::string() : text.substr(split + 2);
  // Each blank line becomes a space: "A\n\nB\n\nC" turns into "A B C".
  for (std::size_t at = rest.find("\n\n"); at != std::string::npos; at = rest.find("\n\n", at + 1))
    rest.replace(at, 2, 1, ' ');
  row_label(l, text.substr(0, split), l.c.x, l.c.w, VALUE_COLOUR);
  l.y += l.r;
  std::vector<std::string> lines = split_text_lines(rest, l.wrap);
  // A text without a second paragraph still takes one empty row.
  if (lines.empty()) lines.emplace_back();
  for (std::string& line : lines) {
    row_label(l, std::move(line), l.c.x, l.c.w, LABEL_COLOUR);
    l.y += l.r;
  }
}

// The quote is recalculated from the terms at each drawing, so the figures follow the steppers
// without being stored.
void figures(Layout& l, const FoundingDialog& d) {
  const FoundingDialogTerms& t = d.terms;
  const sim::FoundingQuote q = sim::founding_quote(t.player_investment(), t.outside_investment());
  const Lang& lang = l.app.lang;
  const std::array<std::pair<std::string, std::string>, 5> rows{{
      {lang.app_text("Total capital"), group_digits(q.total)},
      {lang.text(267, "Share Price"), fmt::format("${:.2f}", q.price)},
      {lang.text(280, "Shares"), std::to_string(q.shares)},
      {lang.app_text("You buy"), fmt::format("{}  ({})", q.founder_shares, money_text_plain(q.founder_cost))},
      {lang.text(543, "Company Name"), d.name + "_"},
  }};
  const float bottom = l.c.y + l.c.h + 4 * l.g;
  for (const auto& [name, value] : rows) {
    // Rows that would pass the content's lower edge, with 4 scaled units of tolerance, are left
    // out; the company name is last and so the first to go.
    if (l.y + l.r > bottom) break;
    row_label(l, name, l.c.x, 0.5F * l.c.w, LABEL_COLOUR);
    row_label(l, value, l.c.x + 0.4F * l.c.w, 0.6F * l.c.w, VALUE_COLOUR, ui::ALIGN_RIGHT);
    l.y += l.r;
  }
}

}  // namespace

// ---- the terms ----

std::int32_t FoundingDialogTerms::player_investment() const {
  return ladder_value(player_ladder(*this), player_step);
}

std::int32_t FoundingDialogTerms::outside_investment() const {
  return ladder_value(outside_ladder_of(*this), outside_step);
}

// Low end, high end and number of positions; callers use element 2 for the count, which is one
// more than the highest step.
std::array<std::int32_t, 3> FoundingDialogTerms::outside_ladder() const {
  const sim::InvestmentLadder l = outside_ladder_of(*this);
  return {l.lo, l.hi, l.n};
}

// The highest valid `player_step`: one less than the number of positions, and 0 for an empty
// ladder.
std::int32_t player_steps(const FoundingDialogTerms& t) {
  return std::max(player_ladder(t).n - 1, 0);
}

// Starts both investments halfway up their ladders; 11 positions give step 5. The player's step
// must be set first, because the outside ladder is built from the amount it yields.
FoundingDialogTerms capital_from_amount(double cash, double multiple) {
  FoundingDialogTerms t;
  t.cash = static_cast<std::int32_t>(core::trunc_sat(std::clamp(cash, -MOST_CASH, MOST_CASH)));
  t.outside_multiple = multiple;
  t.player_step = player_steps(t) / 2;
  t.outside_step = (outside_ladder_of(t).n - 1) / 2;
  return t;
}

// Moves the player's step and keeps the outside amount as near as the new ladder allows, since the
// same position may now mean another amount.
void capital_adjust(FoundingDialogTerms& t, std::int32_t delta) {
  // Read before the player's step changes; afterwards the old position would be valued on the new
  // ladder.
  const std::int32_t old = t.outside_investment();
  t.player_step = clamp_step(std::int64_t{t.player_step} + delta, player_steps(t));
  const sim::InvestmentLadder l = outside_ladder_of(t);
  const std::int32_t steps = l.n - 1;
  const double spacing = static_cast<double>(std::int64_t{l.hi} - l.lo) / steps;
  // Truncation takes an amount between two positions to the lower one. On a new ladder from 100 to
  // 600 with 6 positions the spacing is 100, so an old 350 gives 2.5, position 2, worth 300.
  // Amounts outside the ladder go to its nearer end.
  t.outside_step = clamp_step(sat_i32(core::trunc_sat((std::int64_t{old} - l.lo) / spacing)), steps);
}

// The player's ladder does not depend on this step, so nothing else has to be adjusted.
void capital_adjust_outside(FoundingDialogTerms& t, std::int32_t delta) {
  t.outside_step = clamp_step(std::int64_t{t.outside_step} + delta, outside_ladder_of(t).n - 1);
}

// Turns a place on the bar, as a fraction of its width, into the nearest step: 0.26 over 10 steps
// is 2.6, so 3. The result is not limited here; the adjusting functions do that.
std::int32_t bar_target(float f, std::int32_t steps) {
  return round_sat_i32(core::single(f * static_cast<float>(steps)));
}

// ---- the dialog ----

std::optional<Dialog> default_company_name(const App& app) {
  // Builds the whole opening dialog, terms and name; it returns nothing without a session, a world
  // state or a player.
  const GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return std::nullopt;
  const std::optional<HumanPlayer> person = human_player(g->world);
  if (!person) return std::nullopt;
  // A human's score sets the multiple within 0.5 to 15: score 0 gives 10, score 100 gives 20 and
  // is held to 15, score -100 gives 0 and is raised to 0.5. Other players get 10.
  const double multiple = person->human ? std::clamp((person->score + 100) * 0.1, 0.5, 15.0) : 10.0;
  const core::Bytes global = g->world.state->map.global;
  std::int32_t k = 0;
  // The counter is read only from a record long enough to hold its last byte; otherwise the first
  // name is used.
  if (global.size() > NAME_COUNTER_END)
    k = core::mod(formats::get(global, formats::global_field::UNNAMED_COMPANIES), NAME_LIST_SIZE);
  // The current language's table comes first, then the base one; with neither, or with a missing
  // or empty entry, the fallback name is used.
  const formats::TextTable* table = app.lang.current ? &*app.lang.current
                                    : app.lang.base  ? &*app.lang.base
                                                     : nullptr;
  std::optional<std::string_view> name;
  if (table != nullptr) name = table->get_in(NAME_LIST, static_cast<std::uint32_t>(k));
  Dialog::StartCompany d;
  d.terms = capital_from_amount(person->cash, multiple);
  d.name = name && !name->empty() ? std::string(*name) : std::string(FALLBACK_NAME);
  return Dialog{std::move(d)};
}

// Only words a refusal code for the player; the checks themselves are made when the world runs the
// request. An unknown code gets the general sentence at the end.
std::string founding_check(const App& app, std::uint8_t code) {
  const Lang& lang = app.lang;
  switch (code) {
    case sim::REFUSAL_OTHER:
    case sim::FOUND_NO_PERSON:
      return lang.app_text("There is no player who can start a company.");
    case sim::FOUND_TOO_POOR:
      return too_poor_text(app);
    case sim::FOUND_BAD_TERMS:
      return lang.app_text("The investment values are not valid for this person.");
    case sim::FOUND_CHAIRS_ONE:
      return lang.text(2863, "You would have to resign from your current company to start a new one.");
    case sim::FOUND_NO_ROOM:
      return game_fmt(app, 144, "The maximum number of companies (%1) is already in the game.",
                      std::to_string(formats::global_field::MAX_COMPANIES));
    case sim::FOUND_TOO_SOON:
      return lang.text(
          2708,
          "No government will grant you a charter so soon after founding your last company. Wait "
          "two years.");
    default:
      break;
  }
  return lang.app_text("The company could not be started.");
}

void FoundingDialog::content(App& app) const {
  const FoundingDialog& d = *this;
  // The class depends on `error`, so setting or clearing it changes the panel at the next rebuild.
  const DialogPanel p = dialog_panel(app, d.error ? SIZE_CLASS_ERROR : SIZE_CLASS);
  const float g = p.scale;
  ui::TextStyle text = ui::text_style(ui::TextClass::Body);
  text.size = std::max(std::round(TEXT_SIZE * g), MIN_TEXT_SIZE);
  // With a width of 400 and scale 1 this is 400 / 7.84, so 51 characters. The lower bound of 0
  // keeps a negative width from being cast to an unsigned size.
  const auto wrap =
      static_cast<std::size_t>(std::max(std::floor(p.content.w / (GLYPH_WIDTH * TEXT_SIZE * g)), 0.0F));
  Layout l{app, p.root, p.content, g, p.content.y, std::round(TEXT_SIZE * g * ROW_FACTOR), text, wrap};
  heading(l);
  l.y += 0.4F * l.r;
  const FoundingDialogTerms& t = d.terms;
  // Too little cash greys the arrows and darkens the bars. OK stays enabled, and `found` answers
  // it with the reason.
  const bool enabled = t.cash >= FOUNDING_LEAST_CASH;
  const Lang& lang = app.lang;
  stepper_row(l,
              {lang.text(541, "Player Investment"), t.player_investment(), player_steps(t) + 1, t.player_step,
               action_id(FoundingAction::PlayerLess), action_id(FoundingAction::PlayerMore),
               action_id(FoundingAction::PlayerBar)},
              enabled);
  stepper_row(l,
              {lang.text(542, "Outside Investment"), t.outside_investment(), t.outside_ladder()[2],
               t.outside_step, action_id(FoundingAction::OutsideLess), action_id(FoundingAction::OutsideMore),
               action_id(FoundingAction::OutsideBar)},
              enabled);
  figures(l, d);
  if (d.error) {
    std::vector<std::string> lines = split_text_lines(*d.error, l.wrap);
    // Only ever shortens the list, to three lines at most.
    lines.resize(std::min(lines.size(), MAX_ERROR_LINES));
    for (std::string& line : lines) {
      row_label(l, std::move(line), l.c.x, l.c.w, WARNING_COLOUR);
      l.y += l.r;
    }
  }
  if (!enabled)
    row_label(l,
              lang.app_fmt("You need at least %1 in personal cash and purchasing power to start a company.",
                           {group_digits(FOUNDING_LEAST_CASH)}),
              l.c.x, l.c.w, WARNING_COLOUR);
  const std::array<ButtonSpec, 2> buttons{
      ButtonSpec{lang.text(451, "OK"), action_id(FoundingAction::Ok), true},
      ButtonSpec{lang.text(454, "Cancel"), action_id(DialogAction::Close), true}};
  dialog_buttons(app, p, buttons);
}

// ---- founding ----

namespace {

// The founding dialog on top of the session's stack, if it is on top.
FoundingDialog* top_founding(GameSession* g) {
  // Null also when another dialog covers the founding one. The pointer leads into the stack
  // itself, so it must not be used after a dialog is pushed or popped.
  if (g == nullptr || g->dialogs.empty()) return nullptr;
  return std::get_if<FoundingDialog>(&g->dialogs.back().value);
}

}  // namespace

// Stores the text only if the founding dialog is still on top; the interface is rebuilt in either
// case.
void FoundingDialog::set_error(App& app, std::string text) {
  if (FoundingDialog* d = top_founding(app.game())) d->error = std::move(text);
  app.rebuild_ui();
}

void FoundingDialog::found(App& app) {
  GameSession* g = app.game();
  const FoundingDialog* top = top_founding(g);
  if (top == nullptr) return;
  // Works on a copy, because the dialog in the stack is changed by `set_error` and destroyed by
  // `pop_dialog`.
  const FoundingDialog d = *top;
  // Answered here without asking the world, in the same words as the world's own refusal for too
  // little cash.
  if (d.terms.cash < FOUNDING_LEAST_CASH) {
    set_error(app, too_poor_text(app));
    return;
  }
  const std::optional<HumanPlayer> person = human_player(g->world);
  if (!person) return;
  const std::int32_t player = d.terms.player_investment();
  const sim::FoundingQuote quote = sim::founding_quote(player, d.terms.outside_investment());
  const std::string name(trim_unicode_space(d.name));
  // Records hold ISO 8859-1: what it cannot show becomes "?".
  const core::ByteVec latin1 = core::utf8_to_latin1(core::lossy_utf8(name)).value_or(core::ByteVec{});
  const sim::FoundingRequest request =
      sim::founding_request_new(person->person_id, latin1, -1, quote.total, player);
  const sim::Outcome result = g->world.run(request, sim::Mode::Exec);
  // A refusal leaves the dialog open with its terms and name, so the player can change them and
  // press OK again.
  if (result.refused) {
    set_error(app, founding_check(app, static_cast<std::uint8_t>(result.code)));
    return;
  }
  // Closed only once the world has accepted the request; the log line, the status and the
  // follow-up work come after.
  app.pop_dialog();
  const Lang& lang = app.lang;
  const std::string message =
      lang.app_fmt("%1 was founded.", {name.empty() ? lang.app_text("a new company") : name});
  app.log_message(message);
  // Fetched again after the calls on the app rather than relying on the earlier pointer.
  if ((g = app.game()) != nullptr) g->set_status(message);
  app.after_command();
}

// Takes the same path as a player would: opens the default dialog, puts in the name and presses
// OK. Does nothing if the player already has a company; after a refusal the dialog stays open with
// its error.
void FoundingDialog::found_for_screenshot(App& app, std::string_view name) {
  GameSession* g = app.game();
  if (g == nullptr || !g->world.state || player_company(*g->world.state)) return;
  std::optional<Dialog> dialog = default_company_name(app);
  if (!dialog) return;
  std::get<FoundingDialog>(dialog->value).name = std::string(name);
  app.push_dialog(std::move(*dialog));
  found(app);
}

void FoundingDialog::capital_adjust(App& app, std::int32_t steps) {
  // The `game::` is needed, since inside the class the plain name finds this member instead of the
  // free function. The interface is not rebuilt here; `press` and `bar_press` do that.
  if (FoundingDialog* d = top_founding(app.game())) game::capital_adjust(d->terms, steps);
}

void FoundingDialog::capital_adjust_outside(App& app, std::int32_t steps) {
  if (FoundingDialog* d = top_founding(app.game())) game::capital_adjust_outside(d->terms, steps);
}

// True means the id belongs to this dialog, even when it is not on top and nothing changes; false
// lets the caller try other handlers.
bool FoundingDialog::press(App& app, GameSession& g, std::uint32_t id) {
  const FoundingAction a{id};
  if (a == FoundingAction::Ok) {
    found(app);
    return true;
  }
  // Accepts the ids from `PlayerLess` to `OutsideMore`; the bars go through `bar_press`, which
  // also needs the place pressed.
  if (!action_offset(id, FoundingAction::PlayerLess, FoundingAction::OutsideMore)) return false;
  if (top_founding(&g) != nullptr) {
    const std::int32_t step = a == FoundingAction::PlayerLess || a == FoundingAction::OutsideLess ? -1 : 1;
    if (a == FoundingAction::PlayerLess || a == FoundingAction::PlayerMore) {
      capital_adjust(app, step);
    } else {
      capital_adjust_outside(app, step);
    }
  }
  app.rebuild_ui();
  return true;
}

bool FoundingDialog::bar_press(App& app, GameSession& g, std::uint32_t id, float x) {
  const FoundingAction a{id};
  if (a != FoundingAction::PlayerBar && a != FoundingAction::OutsideBar) return false;
  const FoundingDialog* founding = top_founding(&g);
  // The id is a bar's, so the press counts as handled even without a founding dialog on top.
  if (founding == nullptr) return true;
  const FoundingDialogTerms& t = founding->terms;
  // Differences of two 32-bit steps, taken in 64 bits and held to 32.
  const auto delta = [](std::int64_t target, std::int32_t step) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(target - step, INT32_MIN, INT32_MAX));
  };
  if (a == FoundingAction::PlayerBar) {
    // The jump is passed on as a difference, so it gets the same limits and outside adjustment as
    // an arrow press. Pressing at 0.8 of 10 steps while at step 5 gives 8 - 5 = 3.
    capital_adjust(app, delta(bar_target(x, player_steps(t)), t.player_step));
  } else {
    capital_adjust_outside(app, delta(bar_target(x, t.outside_ladder()[2] - 1), t.outside_step));
  }
  app.rebuild_ui();
  return true;
}

// Enter founds, Escape closes, and other handled keys edit the name. `d` may be gone after the
// first two, so both return at once.
bool FoundingDialog::key(App& app, std::uint8_t key, std::string_view text) {
  FoundingDialog* d = top_founding(app.game());
  if (d == nullptr) return false;
  if (is_enter_key(key)) {
    found(app);
    return true;
  }
  if (key == KEY_ESCAPE) {
    app.pop_dialog();
    return true;
  }
  if (key == KEY_BACKSPACE) {
    drop_last_char(d->name);
  } else {
    const std::optional<core::Utf8Char> c = core::decode_utf8(text);  // none for no text
    // Keys that type nothing printable are left to the bindings.
    if (!c || c->cp < FIRST_PRINTABLE || c->cp > LAST_PRINTABLE) return false;
    // A full name still swallows the key; returning false would let a typed letter trigger a
    // binding.
    if (d->name.size() >= COMPANY_NAME_MAX) return true;
    d->name.push_back(static_cast<char>(c->cp));
  }
  // An edit makes the old refusal out of date; clearing it also takes the panel back to its normal
  // size class.
  d->error.reset();
  app.rebuild_ui();
  return true;
}

}  // namespace kelvo::game
