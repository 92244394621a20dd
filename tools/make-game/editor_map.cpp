/*
 * Builds a variant of the demo map whose records hold a wide spread of values for an editor to
 * show. editor_map changes the demo plan, has the map built from it, and then passes that one map
 * through a series of steps which overwrite fields in place. The steps cover event rules, places
 * and territories, ports, robbers, players, and the lists of what is allowed. Most take their
 * values from small tables here, matched by index to slots in the map. Only the players step has
 * an inner order to keep, as the header's summary is computed from the finished person records.
 */
#include "tools/make-game/editor_map.hpp"

#include "tools/make-game/maps.hpp"
#include "tools/make-game/rule_builder.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/territory.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace kelvo::mkgame {

namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace h = formats::header_field;
namespace g = formats::global_field;
namespace per = formats::person_record;

// Name-table rows of the conditions below.
enum Row : std::int32_t {
  // The numbers are stored in the rules' conditions, so they must stay equal to the rows of the
  // name table.
  GAME_MONTH = 10,
  GAME_TRACK_CELLS = 15,
  COMPANY_CASH = 23,
  AT_LEAST = 76,
  EQUAL = 80,
  OPEN = 82,
  CLOSE = 83,
  AND = 84,
  TIMES = 88,
};

constexpr std::uint32_t START_OF_MONTH = 2, END_OF_MONTH = 3;
// A trigger the game does not know: editors show it as stored.
constexpr std::uint32_t UNKNOWN_TRIGGER = 9;
constexpr std::uint32_t CHOICE = 2;
constexpr std::size_t COMPANY_CASH_EFFECT = 5, RATE_EFFECT = 100;

// Each condition is given twice, as text and as a list of tokens, and the two must be changed
// together. The three rules differ on purpose in trigger, length and kind of output.
void add_rules(formats::Map& map) {
  map.rules.push_back(RuleBuilder(map, UNKNOWN_TRIGGER, "GameMonth = 6", {{GAME_MONTH}, {EQUAL}, number(6)})
                          .texts("Midsummer fair in the valley.", "", "", "Fair day")
                          .build());
  // The bracketed product is 120, so the rule asks for 250000 in cash and at least 120 track
  // cells.
  map.rules.push_back(RuleBuilder(map, END_OF_MONTH, "CompanyCash >= 250000 AND GameTrackCells >= (40 * 3)",
                                  {{COMPANY_CASH},
                                   {AT_LEAST},
                                   number(250000),
                                   {AND},
                                   {GAME_TRACK_CELLS},
                                   {AT_LEAST},
                                   {OPEN},
                                   number(40),
                                   {TIMES},
                                   number(3),
                                   {CLOSE}})
                          .reads(true, false, false)
                          .each_company()
                          .humans_only()
                          .only_once()
                          .texts("The directors approve a second line.", "", "", "Second line")
                          .build());
  // Taking the wharf costs cash at once; refusing it lowers the rates for
  // three months.
  map.rules.push_back(RuleBuilder(map, START_OF_MONTH, "GameMonth = 4", {{GAME_MONTH}, {EQUAL}, number(4)})
                          .each_company()
                          .humans_only()
                          .only_once()
                          .output(CHOICE)
                          .texts("The canal company offers a share of its wharf. Take it?", "Take the wharf",
                                 "Refuse", "Wharf offer")
                          .effect(0, COMPANY_CASH_EFFECT, -10)
                          .effect(1, RATE_EFFECT, 10)
                          .temporary(1, 3)
                          .build());
}

// The kind of place whose trend is changed below; places of other kinds keep theirs.
constexpr std::uint8_t REGION = 1;
constexpr std::int8_t RISING = 4;
constexpr std::uint64_t REMAPPED_TERRITORY = 1, REMAP_TARGET = 2;

void places_and_territories(formats::Map& map) {
  namespace pr = formats::place_record;
  namespace tr = formats::territory_record;
  for (formats::PoolRecord& r : map.pool(PoolKind::Place).records)
    if (get(core::Bytes(r.bytes), pr::KIND) == REGION)
      put(r.bytes, pr::TREND, static_cast<std::uint8_t>(RISING));
  // A map without territory 1 skips this block. The target's id is only stored here and is not
  // looked up.
  if (formats::PoolRecord* t = map.pool(PoolKind::Territory).records.find(REMAPPED_TERRITORY)) {
    put(t->bytes, tr::SHOWS_BORDER, std::uint8_t{0});
    put(t->bytes, tr::FLAG_37, std::uint8_t{1});  // remapped by a right click
    put(t->bytes, tr::REMAP, static_cast<std::uint8_t>(REMAP_TARGET));
  }
}

constexpr std::uint8_t NO_CARGO = 127;
struct PortPlan {
  // Decides which of two opposite header flags is set, annual or manufactured.
  bool annual;
  std::uint8_t supplied;
  float quantity;  // per year; manufactured supply keeps 1
  std::uint8_t demanded;
};
// Cargo 45 lies past the named cargos.
constexpr std::array<PortPlan, 4> PORTS{{
    {true, 3, 5, NO_CARGO},
    {false, 45, 1, 7},
    {false, NO_CARGO, 1, 12},
    {true, 20, 7, NO_CARGO},
}};

// Port i is spread over several header arrays, all indexed by i. Port 1, for example, gets annual
// 0, manufactured 1, supplied cargo 45, quantity 1 and demanded cargo 7.
void ports(formats::Map& map) {
  const core::MutBytes b = map.header;
  for (std::size_t i = 0; i < PORTS.size(); ++i) {
    const PortPlan& p = PORTS[i];
    // The two flags are written from one value, so exactly one of them is 1 for each port.
    put(b, h::PORT_ANNUAL.at(i), std::uint8_t{p.annual});
    put(b, h::PORT_MANUFACTURED.at(i), std::uint8_t{!p.annual});
    put(b, h::PORT_SUPPLIED.at(i), p.supplied);
    put(b, h::PORT_QUANTITY.at(i), p.quantity);
    put(b, h::PORT_DEMANDED.at(i), p.demanded);
    put(b, h::SLOT_MARK.at(i), NO_CARGO);
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(h::PORT_CLEARED.at(i).offset), h::PORT_CLEARED_BYTES,
                std::uint8_t{0});
  }
}

struct RobberPlan {
  std::string_view name;
  // The year is stored as it stands, so 0 reaches the map as the mark for none: Silas Vane has a
  // name but no year.
  std::int16_t begin_year;  // 0: none
};
constexpr std::array<RobberPlan, 4> ROBBERS{
    {{"Jed Carrow", 1856}, {"Silas Vane", 0}, {"", 0}, {"Lantern Jack", 1800}}};
// The part of a text record that a name may fill; the longest name here has 12 letters.
constexpr std::size_t ROBBER_NAME_BYTES = 20;
constexpr std::uint32_t ROBBERY_LEVEL = 120;

void robbers(formats::Map& map) {
  put(map.header, h::ROBBERY_LEVEL, ROBBERY_LEVEL);
  for (std::size_t i = 0; i < ROBBERS.size(); ++i) {
    const std::size_t at = g::TEXT_RECORDS.at(i).offset;
    // The whole text is zeroed first, so nothing of an earlier, longer text is left behind the
    // name.
    std::fill_n(map.global.begin() + static_cast<std::ptrdiff_t>(at), g::TEXT_RECORD_TEXT, std::uint8_t{0});
    put_text(map.global, formats::FieldArray<std::uint8_t>{at, ROBBER_NAME_BYTES}, ROBBERS[i].name);
    put(map.global, g::TEXT_RECORD_FLAGS.at(i), std::uint8_t{0});
    put(map.global, g::THIEF_GANG_YEAR.at(i), ROBBERS[i].begin_year);
  }
}

struct PlayerPlan {
  std::string_view name;  // as a chosen persona names its player
  // Stored as a signed byte, so 200 becomes -56: a negative number in the record means that no
  // persona is chosen.
  std::uint8_t persona;   // 128 and above: none chosen
  bool optional, computer, human, override_allowed;
  double cash;
};
// A mandatory human, an optional computer, one that may be neither (shown as
// either) and an optional one without a persona.
constexpr std::array<PlayerPlan, 4> PLAYERS{{{"Dmitri Lindqvist", 3, false, false, true, true, 500000},
                                             {"Dmitri Okafor", 9, true, true, false, false, 350000},
                                             {"Clara Holm", 14, false, false, false, false, 275000},
                                             {"Open Seat", 200, true, true, true, true, 1250000}}};

// Follows the map's own player list in its order. The count is clamped because it comes from the
// map's data, and an id with no person record is left out, so a position in the result can be
// lower than the slot it came from. The pointers lead into the map, and writes through them change
// it.
std::vector<formats::PoolRecord*> listed_players(formats::Map& map) {
  std::vector<formats::PoolRecord*> out;
  const auto count = std::clamp<std::int32_t>(get(core::Bytes(map.global), g::PLAYER_COUNT), 0,
                                              static_cast<std::int32_t>(g::MAX_PLAYERS));
  for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i)
    if (formats::PoolRecord* r =
            map.pool(PoolKind::Person).records.find(get(core::Bytes(map.global), g::PLAYER_IDS.at(i))))
      out.push_back(r);
  return out;
}

// The six counts and the five bytes per player that the header keeps
// after every change of the players.
void player_summary(formats::Map& map, const std::vector<formats::PoolRecord*>& players) {
  std::array<std::uint32_t, 6> totals{};
  // Clears the entries of all slots, so those past the last listed player end as zeros.
  std::fill(map.header.begin() + static_cast<std::ptrdiff_t>(h::PLAYER_ENTRIES.offset),
            map.header.begin() + static_cast<std::ptrdiff_t>(h::PLAYER_ENTRIES.entries_end()),
            std::uint8_t{0});
  for (std::size_t k = 0; k < players.size(); ++k) {
    const core::Bytes b = players[k]->bytes;
    const bool mandatory = get(b, per::OPTIONAL) == 0;
    const bool computer = get(b, per::COMPUTER_MAY_PLAY) != 0, human = get(b, per::HUMAN_MAY_PLAY) != 0;
    // The order here must match that of the fields below, where totals are stored by position. If
    // the listed players are just the four planned above, the totals are 2 mandatory, 4 in all, 2
    // mandatory without a computer, 2 open to a human, 1 mandatory without a human and 2 open to a
    // computer.
    const std::array<bool, 6> counted{mandatory,           true,    mandatory && !computer, human,
                                      mandatory && !human, computer};
    for (std::size_t c = 0; c < totals.size(); ++c) totals[c] += counted[c];
    // Copies one run of bytes, so it relies on the persona and the bytes after it lying in the
    // person record in the same order as in a header entry.
    std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(per::PERSONA.offset), h::PLAYER_ENTRIES.stride,
                map.header.begin() + static_cast<std::ptrdiff_t>(h::PLAYER_ENTRIES.at(k).offset));
  }
  const std::array<formats::Field<std::uint32_t>, 6> fields{h::PLAYERS_A, h::PLAYERS_B, h::PLAYERS_ONE,
                                                            h::HUMANS,    h::COMPUTERS, h::LAST_PLAYER};
  for (std::size_t c = 0; c < fields.size(); ++c) put(map.header, fields[c], totals[c]);
}

// Players listed beyond the planned four keep their built values but are still counted in the
// summary. With fewer listed, the spare plans go unused.
void players(formats::Map& map) {
  const std::vector<formats::PoolRecord*> listed = listed_players(map);
  for (std::size_t k = 0; k < listed.size() && k < PLAYERS.size(); ++k) {
    const PlayerPlan& p = PLAYERS[k];
    const core::MutBytes b = listed[k]->bytes;
    // Clears the full name field, so no letters of the built name remain after a shorter one.
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(per::NAME.offset), per::NAME.count, std::uint8_t{0});
    put_text(listed[k]->bytes, formats::FieldArray<std::uint8_t>{per::NAME.offset, per::NAME_CHARS}, p.name);
    put(b, per::PERSONA, static_cast<std::int8_t>(p.persona));
    put(b, per::OPTIONAL, std::uint8_t{p.optional});
    put(b, per::COMPUTER_MAY_PLAY, std::uint8_t{p.computer});
    put(b, per::HUMAN_MAY_PLAY, std::uint8_t{p.human});
    put(b, per::OVERRIDE_ALLOWED, std::uint8_t{p.override_allowed});
    put(b, per::CASH, p.cash);
  }
  // Must come after the loop, because the summary reads the flags and personas back from the
  // records.
  player_summary(map, listed);
}

// Expert finance over the advanced industry model.
constexpr std::uint8_t MODELS = 2 << 3 | 1;
constexpr std::uint8_t EXPANSION_INDUSTRIES = 1;

// The patterns mix set and unset entries in each list, so a list shown shifted by one would
// differ. Personas 0, 3, 6 are off, managers 2, 5, 8 are off, engines 4, 9, 14 are off, and
// restrictions 1, 4, 7 are on. The three allowances are written after these loops, so they end as
// 1 whatever came before.
void lists_and_models(formats::Map& map) {
  for (std::size_t i = 0; i < h::POOL_PERSONAS.count; ++i)
    put(map.header, h::POOL_PERSONAS.at(i), std::uint8_t{i % 3 != 0});
  for (std::size_t m = 0; m < g::MANAGER_ENABLED.count; ++m)
    put(map.global, g::MANAGER_ENABLED.at(m), std::uint8_t{m % 3 != 2});
  for (std::size_t e = 0; e < g::ENGINE_ALLOWED.count; ++e)
    put(map.global, g::ENGINE_ALLOWED.at(e), std::uint8_t{e % 5 != 4});
  for (std::size_t l = 0; l < g::RESTRICTIONS.count; ++l)
    put(map.global, g::RESTRICTIONS.at(l), std::uint8_t{l % 3 == 1});
  // The map is also offered under New Scenario: a player who starts it must
  // be able to lay a first line and buy its train.
  for (auto f : {g::TRAINS_ALLOWED, g::TRACK_ALLOWED, g::STATIONS_ALLOWED})
    put(map.global, f, std::uint8_t{1});
  // MODELS packs two choices into one byte: 2 shifted up by three bits is 16, and the 1 in the low
  // bits makes 17.
  put(map.settings, formats::settings_field::RULE_OPTIONS, MODELS);
  put(map.header, h::INDUSTRY_SET, EXPANSION_INDUSTRIES);
}

}  // namespace

formats::Map editor_map() {
  // The plan is a copy of the demo map's, and its changes must be made before build_map, which
  // reads the names and the region setting from it.
  MapPlan plan = demo_map_plan();
  plan.name = "Editor Valley";
  plan.short_name = "Editor Valley";
  plan.keeps_region = true;
  formats::Map map = build_map(plan);
  // From here on each step edits the built map. They need the person, place and territory records
  // that building made, so none can move above build_map.
  add_rules(map);
  places_and_territories(map);
  ports(map);
  robbers(map);
  players(map);
  lists_and_models(map);
  return map;
}

}  // namespace kelvo::mkgame
