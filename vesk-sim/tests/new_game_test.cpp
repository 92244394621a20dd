/*
 * Starts games from generated scenario maps and checks the world that results: players, clock,
 * triggers, companies and towns. Some tests take the whole path through World::from_scenario;
 * others call World::create and then new_game_setup, because they must set a hook or note the
 * clock between the two. The demo map is built once and shared read-only, so person ids read from
 * it also find the same people in a world started from it.
 */
#include "vesk-sim/tick/new_game.hpp"

#include "tools/make-game/text_table_writer.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
namespace g = formats::global_field;
namespace per = formats::person_record;
namespace se = formats::settings_field;

const formats::Map& scenario() {
  static const formats::Map m = mkgame::build_map(mkgame::demo_map_plan());
  return m;
}

std::shared_ptr<const formats::TextTable> texts() {
  static const auto t = std::make_shared<const formats::TextTable>(
      formats::TextTable::parse(mkgame::synthetic_text_table()).value());
  return t;
}

// The view ends at the first zero byte, so the name must be terminated within its record. It
// points into that record, which has to outlive it.
std::string_view name_of(Bytes person) {
  return reinterpret_cast<const char*>(&person[per::NAME.offset]);
}

struct NewGame : ::testing::Test {
  // Ids from the four player slots of the untouched scenario. The tests expect slot 0 to become
  // the human, slot 1 a computer player and slot 3 to be dropped.
  std::vector<std::uint64_t> players = [] {
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < 4; ++i) ids.push_back(get(Bytes(scenario().global), g::PLAYER_IDS.at(i)));
    return ids;
  }();
  World start(bool with_texts, std::string_view name = "NEWCO") {
    NewGameOptions o = new_game_options(
        scenario(), Bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()), true, 1);
    if (with_texts) o.texts = texts();
    return World::from_scenario(scenario(), o, test::tables(), 8);
  }
  // Needs an id that is in the pool. The bytes belong to w, so w must stay alive while they are
  // read.
  static Bytes person(const World& w, std::uint64_t id) {
    return w.state->map.pool(PoolKind::Person).get(id)->bytes;
  }
};

TEST_F(NewGame, KeptPlayersTakeTheirPersonasAndUnusedSlotsLeave) {
  const World w = start(true);
  // The clock counts minutes from year 0, so the start of 1850 is 1850 whole years of minutes.
  EXPECT_EQ(w.clock, 1850 * MINUTES_PER_YEAR);
  EXPECT_EQ(get(Bytes(w.state->map.global), g::PLAYER_COUNT), 3);
  // A dropped player's record stays in the pool and can still be looked up; it is marked by
  // PRESENT going to 0.
  EXPECT_EQ(get(person(w, players[3]), per::PRESENT), 0u);
  const Bytes human = person(w, players[0]), computer = person(w, players[1]);
  EXPECT_EQ(get(human, per::HUMAN), 1);
  EXPECT_EQ(get(human, per::COMPUTER), 0);
  EXPECT_EQ(get(computer, per::HUMAN), 0);
  // The computer flag is -1 when set, while the human flag is 1.
  EXPECT_EQ(get(computer, per::COMPUTER), -1);
  EXPECT_EQ(get(human, per::PERSONA), 1);
  EXPECT_EQ(get(human, per::PERSONA_VALUE), 1);
  EXPECT_EQ(name_of(human), "Bruno Varga");
  // The name is cut to 30 characters: 9 for the first word, a space, 19 for the second and the
  // space after it, so the expected text ends in a space.
  EXPECT_EQ(name_of(computer), std::string_view("Elisabeth Marchetti-Lindqvist of the Valley").substr(0, 30));
  EXPECT_EQ(w.state->counters.gap_count("player_persona_texts"), 0u);
  const Bytes header = w.state->map.header;
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(&header[formats::header_field::GAME_NAME.offset])),
            "NEWCO");
  EXPECT_EQ(get(header, formats::header_field::SAVE_FLAG_SOURCE), 1);
  // The scenario's engines are offered by the availability test.
  EXPECT_GT(std::ranges::count_if(Bytes(w.state->map.global).subspan(g::ENGINE_AVAILABLE.offset, 66),
                                  [](std::uint8_t b) { return b != 0; }),
            0);
}

TEST_F(NewGame, WithoutATextTableEachKeptPlayerCountsAGap) {
  const World w = start(false);
  // One gap for each of the three kept players; the dropped fourth adds none, and the names stay
  // as the scenario has them.
  EXPECT_EQ(w.state->counters.gap_count("player_persona_texts"), 3u);
  EXPECT_EQ(name_of(person(w, players[0])),
            name_of(scenario().pool(PoolKind::Person).get(players[0])->bytes));
}

TEST_F(NewGame, FiresBriefingYearAndMonthStartInOrder) {
  World w = World::create(scenario(), test::tables(), 8, 1);
  std::vector<std::uint8_t> kinds;
  // The hook has to be in place before new_game_setup runs, or the triggers fired there would go
  // unrecorded.
  w.hooks.fire_trigger = [&](SimState&, World&, std::uint8_t kind) { kinds.push_back(kind); };
  new_game_setup(*w.state, w, new_game_options(scenario(), {}, false, 1));
  // Comparing the whole vector also catches a trigger that is missing, repeated or extra, not just
  // a wrong order.
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{6, 0, 2}));
  EXPECT_EQ(w.state->counters.hit_count("building_set_date"), 1u);
}

TEST_F(NewGame, StartYearZeroKeepsTheMapClock) {
  // The shared scenario must keep its start year for the other tests, so the year is cleared in a
  // clone.
  formats::Map m = formats::pool_records_clone(scenario());
  put(MutBytes(m.settings), se::START_YEAR, std::uint16_t{0});
  World w = World::create(m, test::tables(), 8, 1);
  const GameClock before = w.clock;
  new_game_setup(*w.state, w, new_game_options(m, {}, false, 1));
  EXPECT_EQ(w.clock, before);
  EXPECT_EQ(w.state->counters.hit_count("building_set_date"), 0u);
}

TEST_F(NewGame, TheRandomSequenceRepeatsForTheSameSeed) {
  const World a = start(true), b = start(true);
  // Compares the generators as they stand after setup, so a differing number of draws can show up
  // as well as a differing seed.
  EXPECT_EQ(a.random, b.random);
  EXPECT_TRUE(std::ranges::equal(person(a, players[1]), person(b, players[1])));
}

// Each computer player of a scenario starts chairing a company in play that
// has no station yet: the demo map has two, the large map eight.
TEST(NewGameComputers, EachComputerPlayerChairsACompanyWithoutStations) {
  namespace co = formats::company_record;
  for (const auto& [plan, want] :
       {std::pair{mkgame::demo_map_plan(), 2}, std::pair{mkgame::large_map_plan(), 8}}) {
    const formats::Map m = mkgame::build_map(plan);
    const World w = World::from_scenario(m, new_game_options(m, {}, false, 1), test::tables(), 8);
    const formats::Map& s = w.state->map;
    int chaired = 0;
    for (const auto& c : s.pool(PoolKind::Company).records) {
      const Bytes b = c.bytes;
      if (get(b, co::IN_PLAY) == 0) continue;
      const formats::PoolRecord* p =
          s.pool(PoolKind::Person).get(static_cast<std::uint64_t>(get(b, co::CHAIRMAN)));
      // A fatal check, because the lines below read through p.
      ASSERT_NE(p, nullptr) << plan.name << " company " << c.id;
      EXPECT_EQ(get(Bytes(p->bytes), per::HUMAN), 0) << plan.name << " company " << c.id;
      EXPECT_EQ(get(Bytes(p->bytes), per::PRESENT), 1u) << plan.name << " company " << c.id;
      // The link must hold in both directions. As a person's CHAIRS names one company, two
      // companies sharing a chairman would fail here.
      EXPECT_EQ(get(Bytes(p->bytes), per::CHAIRS), static_cast<std::int32_t>(c.id)) << plan.name;
      EXPECT_FALSE(std::ranges::any_of(s.pool(PoolKind::Station).records,
                                       [&](const formats::PoolRecord& r) {
                                         return get(Bytes(r.bytes), formats::station_record::COMPANY) ==
                                                static_cast<std::int32_t>(c.id);
                                       }))
          << plan.name << " company " << c.id;
      ++chaired;
    }
    // The count keeps the test from passing when no company is in play and the loop checks
    // nothing.
    EXPECT_EQ(chaired, want) << plan.name;
  }
}

// A new game of the demo scenario: every cargo is in the game, every town and
// region has an area of its own around its centre (not the whole map), and
// every town has houses enough for a station at its centre to take every
// cargo, besides the buildings that make passengers.
TEST(NewGameTowns, TownsHaveTheirOwnAreasHousesAndPassengers) {
  namespace pl = formats::place_record;
  namespace ind = formats::industry_record;
  const World w =
      World::from_scenario(scenario(), new_game_options(scenario(), {}, false, 1), test::tables(), 8);
  const formats::Map& m = w.state->map;
  for (std::size_t c = 0; c < formats::station_record::CARGO_KINDS; ++c)
    EXPECT_NE(get(Bytes(m.global), g::CARGO_PRESENT.at(c)), 0) << "cargo " << c;
  // Industry type codes: 18 is a house, 1 a building that makes passengers.
  constexpr std::uint8_t HOUSES = 18, PASSENGERS_MADE = 1;
  int towns = 0;
  for (const formats::PoolRecord& r : m.pool(PoolKind::Place).records) {
    const Bytes p = r.bytes;
    // Kinds 0 and 1 both need an area of their own; from the KIND check further down, only kind 0
    // counts as a town with houses.
    if (get(p, pl::KIND) > 1) continue;
    const std::string name(reinterpret_cast<const char*>(&p[pl::TEXT.offset]));
    const std::int16_t x0 = get(p, pl::AREA.at(0)), y0 = get(p, pl::AREA.at(1)), x1 = get(p, pl::AREA.at(2)),
                       y1 = get(p, pl::AREA.at(3));
    // Fails only when the area covers the whole map. The far edges are inclusive: on a map 100
    // wide, x1 = 99 reaches the last column, as 99 + 1 is not below 100.
    EXPECT_TRUE(x0 > 0 || y0 > 0 || x1 + 1 < std::int32_t(m.width) || y1 + 1 < std::int32_t(m.height))
        << name;
    EXPECT_TRUE(x0 <= get(p, pl::COLUMN) && get(p, pl::COLUMN) <= x1 && y0 <= get(p, pl::ROW) &&
                get(p, pl::ROW) <= y1)
        << name;
    if (get(p, pl::KIND) != 0) continue;
    ++towns;
    int houses = 0, passengers = 0;
    for (const formats::PoolRecord& b : m.pool(PoolKind::Industry).records) {
      if (get(Bytes(b.bytes), ind::PLACE) != r.id) continue;
      // Each comparison adds 1 or 0, so both sums count the buildings that belong to this place.
      houses += get(Bytes(b.bytes), ind::INDUSTRY_TYPE) == HOUSES;
      passengers += get(Bytes(b.bytes), ind::INDUSTRY_TYPE) == PASSENGERS_MADE;
    }
    EXPECT_GE(houses, 8) << name;
    EXPECT_GE(passengers, 1) << name;
  }
  EXPECT_GE(towns, 8);
}

}  // namespace
}  // namespace kelvo::sim
