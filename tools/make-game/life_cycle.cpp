#include "tools/make-game/life_cycle.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/track.hpp"

#include <algorithm>
#include <array>
#include <string>

namespace kelvo::mkgame {

namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace g = formats::global_field;
namespace co = formats::company_record;
namespace per = formats::person_record;
namespace se = formats::settings_field;

constexpr std::uint32_t PERSONAS = 41;

void own_ids(formats::Map& map) {
  for (formats::PoolRecord& r : map.pool(PoolKind::Person).records) {
    put(r.bytes, per::OWN_ID, static_cast<std::uint32_t>(r.id));
    put(r.bytes, per::PRESENT, 1u);
  }
}

// One human, the plan's computer players and one slot not in use; the human
// has money and no company.
// Managers on offer, in the new games and the saves alike: every seventh is not.
void offer_managers(formats::Map& map) {
  for (std::size_t m = 0; m < g::MANAGER_ENABLED.count; ++m)
    put(map.global, g::MANAGER_ENABLED.at(m), static_cast<std::uint8_t>(m % 7 != 6));
}

// A player's cash at the start: a scenario's first player can found a company.
double starting_cash(std::size_t slot) {
  return 400000.0 + 50000.0 * double(slot);
}

// An old-layout scenario lists its players at its own offsets; they take
// part, the first as the human, with starting cash as a new layout's do.
void old_scenario_players(formats::Map& map) {
  const std::int32_t players = get(core::Bytes(map.global), g::PLAYER_COUNT_9020);
  for (std::size_t i = 0; i < std::size_t(std::max(players, 0)) && i < g::PLAYER_IDS_9020.count; ++i) {
    formats::PoolRecord* p =
        map.pool(PoolKind::Person).get(get(core::Bytes(map.global), g::PLAYER_IDS_9020.at(i)));
    if (p == nullptr) continue;
    put(map.settings, se::SLOT_PERSONA.at(i), static_cast<std::uint8_t>(3 * i + 1));
    put(map.settings, se::SLOT_CONTROL.at(i), static_cast<std::uint8_t>(i == 0 ? 0 : 0x80));
    put(map.settings, se::SLOT_USE.at(i), std::uint8_t{1});
    put(p->bytes, per::CASH, starting_cash(i));
  }
}

// The market factor that the share prices divide by: 100 keeps the
// demand term at its plain weight; a 0 would turn every price into NaN.
constexpr float MARKET_FACTOR = 100.0f;

void scenario_start(formats::Map& map, const MapPlan& plan) {
  const formats::RecordPool& persons = map.pool(PoolKind::Person);
  const std::size_t players = std::min<std::size_t>(plan.computer_players + 2, persons.records.size());
  put(map.global, g::PLAYER_COUNT, static_cast<std::int32_t>(players));
  for (std::size_t i = 0; i < players; ++i) {
    put(map.global, g::PLAYER_IDS.at(i), static_cast<std::uint16_t>(persons.records[i].id));
    put(map.settings, se::SLOT_PERSONA.at(i), static_cast<std::uint8_t>(3 * i + 1));
    put(map.settings, se::SLOT_CONTROL.at(i), static_cast<std::uint8_t>(i == 0 ? 0 : 0x80));
    put(map.settings, se::SLOT_USE.at(i), static_cast<std::uint8_t>(i + 1 < players ? 1 : 0));
    put(map.pool(PoolKind::Person).records[i].bytes, per::CASH, starting_cash(i));
  }
  put(map.global, g::MARKET_FACTOR, MARKET_FACTOR);
  put(map.settings, se::START_YEAR, static_cast<std::uint16_t>(map.year));
  put(map.settings, se::RULE_OPTIONS, static_cast<std::uint8_t>(0x09));  // levels 1 and 1
  put(map.global, g::START_TRIPLE.at(0), static_cast<std::uint16_t>(map.year));
  put(map.global, g::START_TRIPLE.at(1), static_cast<std::uint16_t>(1 << 8 | 1));  // 1 January
  put(map.global, g::START_TRIPLE.at(2), std::uint16_t{0});
  put(map.global, g::REVIEW_CONSEQUENCES, std::uint8_t{1});
  put(map.global, g::SHAREHOLDER_VOTES, std::uint8_t{1});
  for (std::size_t e = 0; e < g::ENGINE_ALLOWED.count; ++e)
    put(map.global, g::ENGINE_ALLOWED.at(e), std::uint8_t{1});
}

void price_index(formats::Map& map) {
  put(map.header, formats::header_field::PRICE_BASE, 100);
  put(map.header, formats::header_field::PRICE_RATE, 0.05f);
  put(map.global, g::FIRST_YEAR, std::uint16_t{1850});
  put(map.global, g::THEFT_TARGET, 12);
  put(map.global, g::THEFT_PERCENT, std::int16_t{5});
}

// Two years of income, balances and figures; a bond due in the coming year.
void company_history(formats::Map& map) {
  auto& companies = map.pool(PoolKind::Company).records;
  for (std::size_t i = 0; i < companies.size(); ++i) {
    const core::MutBytes b = companies[i].bytes;
    for (std::size_t c = 0; c < 13; ++c) {
      put(b, co::INCOME_OF_YEAR.at(c), (c < 5 ? 20000.0 : -3000.0) * double(i + 1));
      put(b, co::PAST_INCOME.at(c), (c < 5 ? 15000.0 : -2500.0) * double(i + 1));
    }
    for (std::size_t k = 0; k < 8; ++k) put(b, co::BALANCE_HISTORY.at(k), 1000.0 * double(k + i));
    put(b, co::FIGURE_ROWS.at(14), 12.0 + double(i));  // last year's price
    put(b, co::YEAR_COUNTERS.at(co::DELIVERIES), static_cast<std::int32_t>(10 + i));
    put(b, co::YEAR_COUNTERS.at(co::DELIVERY_TIME), static_cast<std::int32_t>(300 * (10 + i)));
    put(b, co::BOND_COUNT, 2);
    put(b, co::BONDS.at(0), 100000);
    put(b, formats::Field<std::int32_t>{co::BONDS.at(0).offset + co::BOND_YEAR_DUE},
        static_cast<std::int32_t>(map.year + 1));
    put(b, co::BONDS.at(1), 50000);
    put(b, formats::Field<std::int32_t>{co::BONDS.at(1).offset + co::BOND_YEAR_DUE},
        static_cast<std::int32_t>(map.year + 5));
  }
}

// Every other industry owned by the first company; the territories' production modifier.
void owned_and_worn(formats::Map& map) {
  const auto& companies = map.pool(PoolKind::Company).records;
  auto& industries = map.pool(PoolKind::Industry).records;
  for (std::size_t k = 0; k < industries.size() && !companies.empty(); k += 2) {
    put(industries[k].bytes, formats::industry_record::OWNER_ID, static_cast<std::uint16_t>(companies[0].id));
    put(industries[k].bytes, formats::industry_record::PRICE_PAID, 40000);
  }
  for (formats::PoolRecord& t : map.pool(PoolKind::Territory).records)
    put(t.bytes, formats::territory_record::MODIFIERS.at(13),
        static_cast<std::int16_t>(t.id % 2 ? 10 : -150));
  for (formats::PoolRecord& r : map.pool(PoolKind::Track).records)
    put(r.bytes, formats::track_record::WEAR, static_cast<std::uint32_t>(100 + r.id));
}

}  // namespace

void fill_life_cycle(formats::Map& map, const MapPlan& plan) {
  if (plan.version != formats::MAP_VERSION_9032) {
    if (plan.save) return;
    own_ids(map);
    old_scenario_players(map);
    return;
  }
  own_ids(map);
  price_index(map);
  offer_managers(map);
  if (!plan.save) {
    scenario_start(map, plan);
    return;
  }
  company_history(map);
  owned_and_worn(map);
}

void add_persona_texts(LngWriter& w) {
  static constexpr std::array<std::string_view, 6> FIRST = {"Ada",    "Bruno", "Clara",
                                                            "Dmitri", "Elsa",  "Farid"};
  static constexpr std::array<std::string_view, 7> LAST = {"Holm",      "Varga",  "Okafor", "Lindqvist",
                                                           "Marchetti", "Brandt", "Sato"};
  w.blank().comment("Personas: a name and a biography each");
  for (std::uint32_t p = 0; p < PERSONAS; ++p) {
    std::string name = std::string(FIRST[p % FIRST.size()]) + " " + std::string(LAST[p % LAST.size()]);
    if (p == 4) name = "Elisabeth Marchetti-Lindqvist of the Valley";  // longer than a name field
    w.entry(PERSONA_TEXTS + 2 * p, name);
    w.entry(PERSONA_TEXTS + 2 * p + 1, name + " made a fortune in timber and now looks to the rails.");
  }
}

}  // namespace kelvo::mkgame
