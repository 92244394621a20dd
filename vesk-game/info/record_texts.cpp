/*
 * Turns simulation records, events and refusals into text for the player. Names are cut from fixed
 * places in the raw record bytes through `record_name`, which gives "-" when there is nothing to
 * show. Wording is looked up in the language tables with an English text passed along, and
 * placeholders are then filled with names, amounts or months. `human_player` and `human_player_id`
 * share one choice of person but differ when nobody is marked human. The functions only read the
 * world and the app and keep nothing between calls, so they can be called in any order.
 */
#include "vesk-game/info/record_texts.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/event_fields.hpp"
#include "vesk-ui/text.hpp"

#include "vesk-core/exact.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace kelvo::game {
namespace {

using formats::PoolKind;

// The name accessors for places, companies, persons and stations all end here, so they share one
// rule: no state, no record or an empty name gives "-". `at` and `length` are the name's place in
// the record, and `name_window` clips them to a short record.
std::string record_name(const sim::World& world, PoolKind kind, std::uint64_t id, std::size_t at,
                        std::size_t length) {
  if (!world.state) return "-";
  const formats::PoolRecord* record = world.state->map.pool(kind).get(id);
  if (record == nullptr) return "-";
  std::string name = cstr_text(name_window(record->bytes, at, length));
  return name.empty() ? "-" : name;
}

using formats::get_padded;

// The id is signed so that a negative one is refused before the cast, which would turn -1 into a
// huge unsigned id.
const formats::PoolRecord* find_record(const sim::World& world, PoolKind kind, std::int64_t id) {
  if (!world.state || id < 0) return nullptr;
  return world.state->map.pool(kind).find(static_cast<std::uint64_t>(id));
}

// The text of an entry of a named list of the game's text table; the
// fallback where there is no table, no entry or an empty one.
std::string list_text(const Lang& lang, std::string_view list, std::uint32_t index, std::string fallback) {
  if (!lang.current) return fallback;
  const std::optional<std::string_view> t = lang.current->get_in(list, index);
  return t && !t->empty() ? std::string(*t) : fallback;
}

// Digits of a whole number with "," between groups of three.
std::string grouped(std::string digits) {
  // Works from the right, so an inserted comma never shifts a position still to be used: "1234567"
  // becomes "1234,567", then "1,234,567". The input must hold digits only, since a sign would be
  // counted as one and "-123" would become "-,123".
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

constexpr std::size_t MONTHS = 12;
// The month texts have consecutive ids in the order of `MONTH_NAMES`, January at 1441 and December
// at 1452.
constexpr std::uint32_t FIRST_MONTH_TEXT = 1441;
constexpr std::array<std::string_view, MONTHS> MONTH_NAMES{"January",   "February", "March",    "April",
                                                           "May",       "June",     "July",     "August",
                                                           "September", "October",  "November", "December"};

// The text is trimmed as well as unescaped, so callers that join it to something else add their
// own spaces.
std::string game_text(const App& app, std::uint32_t id, std::string_view english) {
  return unescape_newlines(app.lang.text(id, english));
}

// The views in `args` may point to strings made in the call itself. Those live until the calling
// expression ends, and the result is a string of its own, so nothing dangles.
std::string filled(const App& app, std::uint32_t id, std::string_view english,
                   std::initializer_list<std::string_view> args) {
  return fill_placeholders(game_text(app, id, english),
                           std::span<const std::string_view>(args.begin(), args.size()));
}

std::string vote_notice(const App& app, const sim::SimEvent& e) {
  namespace f = sim::event_field;
  const bool won = sim::get(e, f::VOTE_SUCCESS) != 0;
  const std::string first = lossy_utf8(sim::event_text(e, 0));
  const std::string second = lossy_utf8(sim::event_text(e, 1));
  // Kind 9 is the merger vote and the only one with a price. The other kind sent here, 10, is the
  // chairmanship vote, which shows the event's two texts in the opposite order.
  if (e.kind() == 9)
    return game_text(app, won ? 24 : 25, won ? "Merger Succeeds!!!" : "Merger Fails!!!") + " " + first +
           " -> " + second + " (" + group_digits(sim::get(e, f::MERGER_PRICE)) + ")";
  return game_text(app, won ? 26 : 28,
                   won ? "New Chairman Takes Over!!!" : "Chairmanship Takeover Fails!!!") +
         " " + second + " / " + first;
}

std::string broker_notice(const App& app, const sim::SimEvent& e) {
  namespace f = sim::event_field;
  const std::string company = lossy_utf8(sim::event_text(e, 0));
  const std::string shares = money_text_plain(sim::get(e, f::BROKER_SHARES));
  // The "%s" texts take their values by position, so shares must come before the company. The
  // numbered text in the default case takes the company as %1 and the shares as %2, hence its
  // reversed list.
  const std::array<std::string, 2> values{shares, company};
  switch (sim::get(e, f::BROKER_VARIANT)) {
    case 0:
      return replace_percent_s(
          game_text(app, 2271, "Your broker has sold off %s shares of %s to meet a margin call."), values);
    case 1:
      return replace_percent_s(
          game_text(app, 2272,
                    "Your broker has bought %s shares of %s to reduce your short position "
                    "and meet a margin call."),
          values);
    default:
      return filled(app, 2273, "You were caught in a short squeeze: %1, %2.", {company, shares});
  }
}

}  // namespace

core::Bytes name_window(core::Bytes record, std::size_t at, std::size_t length) {
  // Without this check `record.size() - at` could wrap to a huge length. Past it the window is cut
  // to what the record holds: 10 bytes with `at` 8 and `length` 5 give the last 2 bytes.
  if (record.size() <= at) return {};
  return record.subspan(at, std::min(length, record.size() - at));
}

std::string cstr_text(core::Bytes window) {
  return core::latin1_field(window);
}

std::string place_label(const sim::World& world, std::uint64_t place) {
  return record_name(world, PoolKind::Place, place, formats::place_record::TEXT.offset,
                     formats::place_record::NAME_WINDOW);
}

std::string company_name(const sim::World& world, std::uint64_t company) {
  return record_name(world, PoolKind::Company, company, formats::company_record::NAME.offset,
                     formats::company_record::NAME.count);
}

std::string person_name(const sim::World& world, std::uint64_t person) {
  return record_name(world, PoolKind::Person, person, formats::person_record::NAME.offset,
                     formats::person_record::NAME.count);
}

// Goes from the company to its chairman's id and then to that person's name. A company without a
// record, a chairman id of 0 or below, and a chairman without a name all give "-".
std::string chairman_name(const sim::World& world, std::uint64_t company) {
  const formats::PoolRecord* c = find_record(world, PoolKind::Company, static_cast<std::int64_t>(company));
  if (c == nullptr) return "-";
  const std::int32_t chairman = get_padded(core::Bytes(c->bytes), formats::company_record::CHAIRMAN);
  if (chairman <= 0) return "-";
  return person_name(world, static_cast<std::uint64_t>(chairman));
}

namespace {

// A record too short to hold the flag counts as not human.
bool marked_human(core::Bytes person) {
  namespace per = formats::person_record;
  return person.size() > per::HUMAN_FLAG.offset && person[per::HUMAN_FLAG.offset] != 0;
}

// `bytes` views the pool's record instead of copying it, so it must be used before the state
// changes.
struct ChosenPerson {
  std::uint64_t id = 0;
  core::Bytes bytes;
};

// The person human_player reads, found without building any of its texts:
// asked every frame by the vote offers and on every rebuild of a finance
// dialog.
std::optional<ChosenPerson> chosen_person(const sim::World& world) {
  if (!world.state) return std::nullopt;
  const formats::RecordPool& pool = world.state->map.pool(PoolKind::Person);
  std::optional<ChosenPerson> chosen;
  // The first person marked human in pool order ends the search; failing that, the first person
  // found is kept. With the order 4, 7, 9 and only 7 human the result is 7, and with nobody human
  // it is 4.
  for (std::uint64_t id : pool.order()) {
    const formats::PoolRecord* r = pool.find(id);
    if (r == nullptr) continue;
    if (marked_human(r->bytes)) return ChosenPerson{id, r->bytes};
    if (!chosen) chosen = ChosenPerson{id, r->bytes};
  }
  return chosen;
}

}  // namespace

// The person returned need not be human, so check `human` before treating it as the player. A cash
// value that is not finite becomes 0, and a negative company id becomes 0.
std::optional<HumanPlayer> human_player(const sim::World& world) {
  namespace per = formats::person_record;
  const std::optional<ChosenPerson> chosen = chosen_person(world);
  if (!chosen) return std::nullopt;
  const core::Bytes b = chosen->bytes;
  const double cash = get_padded(b, per::CASH);
  const std::int32_t company = get_padded(b, per::CHAIRS);
  return HumanPlayer{.name = cstr_text(name_window(b, per::NAME.offset, per::NAME.count)),
                     .cash = std::isfinite(cash) ? cash : 0.0,
                     .person_id = static_cast<std::int32_t>(chosen->id),
                     .score = get_padded(b, per::RATING),
                     .company_id = std::max(company, 0),
                     .human = marked_human(b)};
}

// Stricter than `human_player`: where that falls back to the first person in the pool, this gives
// none.
std::optional<std::int32_t> human_player_id(const sim::World& world) {
  const std::optional<ChosenPerson> chosen = chosen_person(world);
  if (!chosen || !marked_human(chosen->bytes)) return std::nullopt;
  return static_cast<std::int32_t>(chosen->id);
}

std::string group_digits(double value) {
  // Rounding comes before the sign is chosen, so -0.4 becomes 0 and prints as "$0" without a
  // minus. NaN and the infinities also print as "$0".
  const std::int64_t n = std::isfinite(value) ? core::trunc_sat(std::round(value)) : 0;
  // The negation is done in unsigned arithmetic because the lowest 64-bit value has no positive
  // counterpart, and negating it as signed would overflow. For -5 the complement is 4, and adding
  // 1 gives 5.
  const std::uint64_t magnitude = n < 0 ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  return fmt::format("{}{}", n < 0 ? "-$" : "$", grouped(std::to_string(magnitude)));
}

// Dropping the "$" leaves the sign and the commas: -1500 passes through "-$1,500" to "-1,500".
std::string money_text_plain(std::int64_t value) {
  std::string text = group_digits(static_cast<double>(value));
  std::erase(text, '$');
  return text;
}

std::string i8_to_string(std::int8_t value) {
  return std::to_string(value);
}

std::string i32_to_string(std::int32_t value) {
  return std::to_string(value);
}

// The sign stands before the "$", as in every other amount, so that the
// page draws a loss per share in the negative colour; an amount that rounds
// to zero cents has no sign.
std::string per_share_text(double value) {
  std::string digits = fmt::format("{:.2f}", std::fabs(value));
  // Zero is judged on the rounded digits and not on the value: -0.004 formats as "0.00" and so
  // gets no sign, while -1.25 gives "-$1.25". NaN is excluded below because it can carry a sign
  // bit too.
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  return (std::signbit(value) && !zero && !std::isnan(value) ? "-$" : "$") + digits;
}

// `rate` is a fraction, so 0.125 gives "12.5%".
std::string percent_text(float rate) {
  return fmt::format("{:.1f}%", static_cast<double>(rate) * 100.0);
}

// The train's own name wins; only an empty one is replaced by a label with the number stored in
// its record.
std::string train_label(const Lang& lang, core::Bytes train) {
  namespace tr = formats::train_record;
  std::string name = cstr_text(name_window(train, tr::NAME_AT, tr::NAME_LENGTH));
  if (!name.empty()) return name;
  return lang.app_fmt("Train %1", {i32_to_string(get_padded(train, tr::OWN_ID))});
}

std::string engine_name(const formats::DataTables& tables, const Lang& lang, std::uint32_t engine) {
  // The table holds one 16-bit text id per engine, so engine 3 is read 6 bytes past its start.
  const std::uint16_t id = tables.image.read_u16(formats::ENGINE_NAME_IDS_VA + 2U * engine);
  return lang.text(id, lang.app_fmt("Engine %1", {std::to_string(engine)}));
}

std::string engine_label(const formats::DataTables& tables, const Lang& lang, std::int8_t type) {
  // Must come before the cast to unsigned, which would turn -1 into an index far outside the name
  // table.
  if (type < 0) return "-";
  return engine_name(tables, lang, static_cast<std::uint32_t>(type));
}

std::string cargo_name(const Lang& lang, std::uint8_t type) {
  std::string name = list_text(lang, "CARGO_TYPES", type, lang.app_fmt("cargo %1", {std::to_string(type)}));
  // The first character may take more than one byte, so the split is measured and not assumed to
  // be at byte 1. The fallback passes through here as well, so "cargo 7" is shown as "Cargo 7".
  const std::size_t first = char_prefix_bytes(name, 1);
  return ui::to_upper(std::string_view(name).substr(0, first)) + name.substr(first);
}

std::string city_type_name(const Lang& lang, std::uint8_t type) {
  return list_text(lang, "CITY_TYPE", type, lang.app_fmt("Type %1", {std::to_string(type)}));
}

std::string station_building_name(const Lang& lang, std::uint32_t improvements) {
  // The higher bit wins when both are set: improvements of 6 give entry 2, of 2 or 3 entry 1, and
  // of 0 or 1 entry 0.
  const std::uint32_t entry = (improvements & 4U) != 0 ? 2 : (improvements & 2U) != 0 ? 1 : 0;
  return list_text(lang, "STATION_BUILDINGS", entry, lang.app_text("Station"));
}

std::string speed_text(const Lang& lang, core::Bytes train) {
  return lang.app_fmt("%1 mph", {i32_to_string(get_padded(train, formats::train_record::SPEED_MPH))});
}

// Replaces the two characters backslash and "n" by a line break. Other backslashes stay, including
// one at the very end. Trimming follows the replacement, so line breaks at either end of the text
// are removed too.
std::string unescape_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  // Most texts have nothing to trim and keep their buffer.
  const std::string_view kept = trim_unicode_space(out);
  if (kept.size() == out.size()) return out;
  // `kept` points into `out`, which ends with this function, so the piece has to be copied.
  return std::string(kept);
}

// Fills each "%s" from left to right. With too few values the leftover marks vanish, so "%s of %s"
// with only "5" gives "5 of "; surplus values are ignored. Only the remaining template is
// searched, so a "%s" inside an inserted value is left as it is.
std::string replace_percent_s(std::string_view text, std::span<const std::string> values) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t hit = text.find("%s"); hit != std::string_view::npos; hit = text.find("%s")) {
    out.append(text.substr(0, hit));
    if (next < values.size()) out.append(values[next]);
    ++next;
    text.remove_prefix(hit + 2);
  }
  return out.append(text);
}

namespace {

// A refusal's text: a game text by id, or a program text where the id is 0.
struct RefusalText {
  std::uint32_t id = 0;
  std::string_view english;
};
constexpr std::string_view OBJECT_GONE = "That object no longer exists.";
// The index is the refusal's code, so the order matters: the cases in `finance_refusal_text` fill
// values by the same numbers, and moving a row means changing them too.
constexpr std::array<RefusalText, 22> REFUSAL_TEXTS{{
    {0, OBJECT_GONE},
    {23, "That action is not allowed in this scenario."},
    {276, "The price of the new stock issue would be %1."},
    {278, "You've already issued stock within the last year."},
    {284, "There are no publicly held shares available."},
    {2705, "You can't buy back the last %1 shares."},
    {360, "The company does not have enough money."},
    {289, "You have %1 bonds outstanding."},
    {290, "Your credit rating is '%1'; it must be at least '%2'."},
    {361, "You don't have enough cash to repay this bond."},
    {2370, "The board refuses to let you raise the dividend rate."},
    {297, "You declared bankruptcy in %1.  You may not declare it again until %2."},
    {3412, "The bankruptcy judge won't let you declare bankruptcy."},
    {0, "That manager already works for another company."},
    {293, "Your company doesn't have enough money."},
    {0, "You cannot buy shares of this company now."},
    {0, "You cannot sell shares of this company now."},
    {387, "There are no other companies to merge with!"},
    {388, "Your company has already made one unsuccessful merger attempt recently."},
    {386, "Your company doesn't have that much money!"},
    {364, "You've already tried unsuccessfully to change jobs once in the last year."},
    {0, OBJECT_GONE},
}};
// The bond limit the simulation refuses at.
constexpr std::string_view BOND_LIMIT = "20";
constexpr std::int32_t BANKRUPTCY_WAIT_YEARS = 5;

}  // namespace

std::string credit_rating_name(const App& app, std::int32_t rating) {
  // Ratings outside 0 to 10 take the nearest end, so 14 reads as 10.
  return std::string(trim_unicode_space(credit_grade(app.lang, std::clamp(rating, 0, 10))));
}

std::string finance_refusal_text(const App& app, const sim::FinanceRefusal& r) {
  // A negative code or one past the table falls back to entry 0, the text about an object that is
  // gone.
  const std::size_t code = r.code >= 0 && static_cast<std::size_t>(r.code) < REFUSAL_TEXTS.size()
                               ? static_cast<std::size_t>(r.code)
                               : 0;
  const RefusalText& t = REFUSAL_TEXTS[code];
  const std::string text = t.id == 0 ? app.lang.app_text(t.english) : app.lang.text(t.id, t.english);
  std::vector<std::string> values;
  // Only the codes whose text has placeholders need values, and their order here is the order of
  // %1 and %2.
  switch (code) {
    case 2:
      values = {group_digits(r.arg1)};
      break;
    case 5:
      values = {money_text_plain(r.arg1)};
      break;
    case 7:
      values = {std::string(BOND_LIMIT)};
      break;
    case 8:
      values = {credit_rating_name(app, r.arg1), credit_rating_name(app, r.arg2)};
      break;
    case 11:
      // `arg1` is the year until which a new declaration is barred, and the year of the last one
      // is worked back from it: 1875 gives 1870 as %1 and 1875 as %2.
      values = {i32_to_string(core::wrap_sub(r.arg1, BANKRUPTCY_WAIT_YEARS)), i32_to_string(r.arg1)};
      break;
    default:
      break;
  }
  // These views point into `values`, so they are made only once it is complete, and it must not
  // change before the text is filled.
  const std::vector<std::string_view> args(values.begin(), values.end());
  return unescape_newlines(fill_placeholders(text, args));
}

// Gives a notice for event kinds 9 to 16 and an empty string for the others, which a caller can
// take as nothing to show.
std::string finance_notice_text(const App& app, const sim::SimEvent& e) {
  namespace f = sim::event_field;
  switch (e.kind()) {
    case 9:
    case 10:
      return vote_notice(app, e);
    case 11:
      return filled(app, 27, "%1 is new chairman of %2!",
                    {lossy_utf8(sim::event_text(e, 0)), lossy_utf8(sim::event_text(e, 1))});
    case 12:
      return filled(app, 168, "%1 takes over %2!",
                    {lossy_utf8(sim::event_text(e, 0)), lossy_utf8(sim::event_text(e, 1))});
    case 13: {
      // Months count from 0, and the remainder keeps the index inside `MONTH_NAMES`: 13 becomes 1,
      // which is February with text id 1442.
      const std::size_t m = sim::get(e, f::MARGIN_MONTH) % MONTHS;
      const std::array<std::string, 1> month{
          app.lang.text(FIRST_MONTH_TEXT + static_cast<std::uint32_t>(m), MONTH_NAMES[m])};
      return replace_percent_s(game_text(app, 2270, "Your broker called the margin by the end of %s."),
                               month);
    }
    case 14:
      return broker_notice(app, e);
    case 15:
      return game_text(app, 2274, "Your board of directors has suspended the dividend.");
    case 16:
      return filled(app, 2713, "The board has ordered the dividend rate reduced to %1.",
                    {per_share_text(sim::get(e, f::DIVIDEND))});
    default:
      return {};
  }
}

// Builds one block of rows: a blank line, the heading, a row per holder, the other investors and
// the total. `total` is shown as passed in and not summed from the rows.
std::vector<std::string> stock_holder_rows(const App& app, std::string_view heading,
                                           const std::vector<sim::VoteHolding>& holdings, std::int32_t other,
                                           std::int32_t total) {
  // The blank first row separates this block from whatever stands above it, as between the two
  // halves of `merger_vote_text`.
  std::vector<std::string> rows{std::string(), unescape_newlines(heading)};
  const GameSession* g = app.game();
  // Without a game, its state or the data tables the rows still appear with their share counts,
  // but the name before the colon is empty.
  const bool names = g != nullptr && g->world.state && app.data_tables;
  for (const sim::VoteHolding& h : holdings) {
    // A negative person id is raised to 0 before the cast, so it cannot turn into a huge unsigned
    // id.
    const std::string name =
        names ? person_name(g->world, static_cast<std::uint64_t>(std::max(h.person, 0))) : std::string();
    rows.push_back(name + ": " + money_text_plain(h.shares));
  }
  rows.push_back(game_text(app, 19, "Other Investors") + ": " + money_text_plain(other));
  rows.push_back("= " + money_text_plain(total));
  return rows;
}

// The votes in favor come first and those against follow, each block with its own total.
std::vector<std::string> merger_vote_text(const App& app, const sim::VoteTally& tally) {
  std::vector<std::string> rows = stock_holder_rows(app, app.lang.text(63, "Votes in favor"), tally.yes,
                                                    tally.float_yes, tally.total_yes);
  std::vector<std::string> more =
      stock_holder_rows(app, app.lang.text(64, "Votes against"), tally.no, tally.float_no, tally.total_no);
  rows.insert(rows.end(), more.begin(), more.end());
  return rows;
}

// An unnamed or unknown station reads as "-", by the rule in `record_name`.
std::string station_name(const sim::World& world, std::uint64_t station) {
  return record_name(world, PoolKind::Station, station, formats::station_record::NAME_AT,
                     formats::station_record::NAME_LENGTH);
}

}  // namespace kelvo::game
