/*
 * Covers changes at the top of a company: chairmen removed or dismissed, managers picked and
 * hired, companies liquidated and their stations destroyed. The tests write the starting state
 * into raw pool records, call one operation, and read the records, hit counters and gap counters
 * afterwards. Where chance plays a part, the test seeds the generator itself, and one test replays
 * the draws on a copy, which checks both the result and the number of draws. The counters build up
 * within a test, so a later check includes the earlier calls.
 */
#include "vesk-sim/tick/board_review.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using formats::get;
using formats::put;
using test::at;
namespace g = formats::global_field;
namespace co = formats::company_record;
namespace per = formats::person_record;

struct Board : ::testing::Test {
  World w = test::demo_world();
  SimState& s = *w.state;

  Board() {
    // Persons exist and carry their own ids, as in a game.
    for (auto& r : s.map.pool(PoolKind::Person).records) {
      put(MutBytes(r.bytes), per::OWN_ID, static_cast<std::uint32_t>(r.id));
      put(MutBytes(r.bytes), per::PRESENT, 1);
    }
  }
  // company() and chairman() take a position in the pool, while person() takes a record id. The
  // operations under test want ids, which company_id() supplies.
  MutBytes company(std::size_t i) { return s.map.pool(PoolKind::Company).records.at(i).bytes; }
  std::uint64_t company_id(std::size_t i) { return s.map.pool(PoolKind::Company).records.at(i).id; }
  MutBytes person(std::uint64_t id) { return s.map.pool(PoolKind::Person).get(id)->bytes; }
  std::uint64_t chairman(std::size_t i) {
    return static_cast<std::uint64_t>(get(Bytes(company(i)), co::CHAIRMAN));
  }
  // Gives the id of the company the manager works for; 0 means that he is free.
  std::uint8_t employer(std::size_t m) { return get(Bytes(s.map.global), g::MANAGER_EMPLOYER.at(m)); }
  // A starting point in which no manager can be picked; each test then frees the ones it needs.
  // The reference year lies well before the current one, so a missing complete year plays no part
  // unless a test sets it up.
  ManagerPickContext all_taken() {
    ManagerPickContext c;
    c.taken.fill(1);
    c.enabled.fill(1);
    c.year = 1900;
    c.reference_year = 1850;
    return c;
  }
};

TEST_F(Board, RemovingAChairmanDismissesHimFirstThenClearsHimOut) {
  // The id is kept because the company's CHAIRMAN field is 0 after the removal.
  const std::uint64_t p = chairman(0);
  put(person(p), per::RATING, 20);
  put(company(0), co::CHAIRMAN_SINCE, 1899);
  put(company(0), co::SCORE, 77);
  const float factor = get(Bytes(company(0)), co::CHAIRMAN_FACTOR);
  const std::int32_t players = get(Bytes(s.map.global), g::PLAYER_COUNT);
  player_remove(s, at(1900, 5, 1, 0, 0), p);
  EXPECT_EQ(get(Bytes(company(0)), co::CHAIRMAN), 0);
  EXPECT_EQ(get(Bytes(company(0)), co::SCORE), 0);
  EXPECT_EQ(get(Bytes(company(0)), co::SALARY), 10000);
  EXPECT_EQ(get(Bytes(company(0)), co::CHAIRMAN_SINCE), 1900);
  // Moves the factor a fifth of the way towards 1: 0.5 would become 0.5 * 0.8 + 0.2 = 0.6. The sum
  // is made in double precision and then narrowed, as the exact comparison needs.
  EXPECT_EQ(get(Bytes(company(0)), co::CHAIRMAN_FACTOR), static_cast<float>(factor * 0.8 + 0.2));
  // The penalty is 70 less 7 for each year in office, so 63 after one year, and the rating falls
  // from 20 to -43.
  EXPECT_EQ(get(Bytes(person(p)), per::RATING), 20 - 63);  // one year in office
  EXPECT_EQ(get(Bytes(person(p)), per::CHAIRS), 0);
  EXPECT_EQ(get(Bytes(person(p)), per::PRESENT), 0u);
  for (std::size_t k = 0; k < per::HOLDINGS.count; ++k)
    EXPECT_EQ(get(Bytes(person(p)), per::HOLDINGS.at(k)), 0);
  EXPECT_EQ(get(Bytes(s.map.global), g::PLAYER_COUNT), players - 1);
  EXPECT_EQ(s.counters.gap_count("set_local_company"), 1u);  // he was the human player
  EXPECT_EQ(s.counters.hit_count("player_remove"), 1u);
  // The person is no longer marked present, so the second call returns before it counts a hit.
  player_remove(s, at(1900, 5, 1, 0, 0), p);  // gone: nothing more happens
  EXPECT_EQ(s.counters.hit_count("player_remove"), 1u);
}

TEST_F(Board, DismissalPenaltyShrinksWithTheYearsInOfficeAndStopsAtMinus99) {
  struct Case {
    std::int16_t since;
    std::int32_t rating, after;
  };
  // In office since 1900 costs the full 70: 10 becomes -60. Five years reduce it to 35: 10 becomes
  // -25. After twenty years nothing is left to take off. In the last case -50 - 70 = -120 stops at
  // -99.
  for (const Case c : {Case{1900, 10, -60}, Case{1895, 10, -25}, Case{1880, 10, 10}, Case{1900, -50, -99}}) {
    // A dismissal empties the chair, so each case needs a world of its own.
    World fresh = test::demo_world();
    SimState& st = *fresh.state;
    MutBytes co0 = st.map.pool(PoolKind::Company).records.front().bytes;
    const auto p = static_cast<std::uint64_t>(get(Bytes(co0), co::CHAIRMAN));
    put(co0, co::CHAIRMAN_SINCE, c.since);
    put(MutBytes(st.map.pool(PoolKind::Person).get(p)->bytes), per::RATING, c.rating);
    company_set_chairman(st, at(1900, 3, 1, 0, 0), st.map.pool(PoolKind::Company).records.front().id);
    EXPECT_EQ(get(Bytes(st.map.pool(PoolKind::Person).get(p)->bytes), per::RATING), c.after) << c.since;
  }
}

TEST_F(Board, HiringMovesTheManagerAndHisTraitsAndSkipsATakenOne) {
  const std::uint64_t id = company_id(0);
  // The synthetic manager 0 adds -5, 0, 5, 10 to trait kinds 1, 4, 7, 10.
  const std::uint32_t old = get(Bytes(company(0)), co::MANAGER);
  ASSERT_EQ(old, 0u);
  const Bytes before = company(1);
  // Copied now, because the bytes in the pool could change under a view and the comparison at the
  // end would then prove nothing.
  const ByteVec other(before.begin(), before.end());
  // The manager is already employed elsewhere, so the call must change neither company.
  company_set_manager(s, w.random, at(1900, 3, 1, 0, 0), id, 1, false);  // manager 1 works for company 1
  EXPECT_EQ(get(Bytes(company(0)), co::MANAGER), old);
  // Both modifiers start at 125, high enough to tell clamped from unclamped steps.
  put(company(0), co::MODIFIERS.at(7), 125);
  put(company(0), co::MODIFIERS.at(1), 125);
  company_set_manager(s, w.random, at(1900, 3, 1, 0, 0), id, 39, true);
  EXPECT_EQ(get(Bytes(company(0)), co::MANAGER), 39u);
  // Both sides of the link have to move: the old manager is released and the new one carries the
  // company's id.
  EXPECT_EQ(employer(0), 0);
  EXPECT_EQ(employer(39), static_cast<std::uint8_t>(id));
  // Manager 0's traits come off unclamped, manager 39's (-5 on kind 7) go on clamped.
  EXPECT_EQ(get(Bytes(company(0)), co::MODIFIERS.at(1)), 130);
  // Kind 7 goes 125 - 5 = 120 when manager 0 leaves, then 120 - 5 = 115 with manager 39. Kind 1
  // goes 125 - (-5) = 130.
  EXPECT_EQ(get(Bytes(company(0)), co::MODIFIERS.at(7)), 115);
  EXPECT_EQ(s.counters.hit_count("company_set_manager"), 1u);
  EXPECT_TRUE(std::equal(other.begin(), other.end(), company(1).begin()));
}

TEST_F(Board, HiringRedrawsEveryCompanysCandidateThatWasHired) {
  // Two other companies list manager 30, in different slots, so the redraw has to look at both
  // slots of each company.
  put(company(1), co::CANDIDATES.at(1), 30);
  put(company(2), co::CANDIDATES.at(0), 30);
  company_set_manager(s, w.random, at(1900, 3, 1, 0, 0), company_id(0), 30, false);
  EXPECT_NE(get(Bytes(company(1)), co::CANDIDATES.at(1)), 30);
  EXPECT_NE(get(Bytes(company(2)), co::CANDIDATES.at(0)), 30);
  EXPECT_GE(get(Bytes(company(2)), co::CANDIDATES.at(0)), 0);
}

TEST_F(Board, ManagerPickAnswersNoneWhenEveryManagerIsTakenAndFindsTheLastFreeOne) {
  ManagerPickContext c = all_taken();
  std::uint32_t random = 7;
  EXPECT_EQ(manager_pick(c, random), NO_MANAGER);
  // The first, a middle and the last index, so a search that stops one short or fails to wrap
  // round would show.
  for (std::int32_t free : {0, 17, 39}) {
    c.taken[static_cast<std::size_t>(free)] = 0;
    c.excluded = {5, NO_MANAGER};
    // Seeded again before each pick, so every search begins from the same random state.
    random = 7;
    EXPECT_EQ(manager_pick(c, random), free);
    // The only free manager is now excluded too, which must end in no manager and not in an
    // endless search.
    c.excluded = {free, NO_MANAGER};
    random = 7;
    EXPECT_EQ(manager_pick(c, random), NO_MANAGER);
    // Taken again, so that the next round has just one free manager.
    c.taken[static_cast<std::size_t>(free)] = 1;
  }
}

TEST_F(Board, ManagerPickTargetsTheLastYearsRevenueOrADrawWithoutACompleteYear) {
  ManagerPickContext c = all_taken();
  c.taken.fill(0);
  // The same draw the pick is expected to make. The copy is advanced alongside it, and comparing
  // both states at the end shows that no draw was added or left out.
  const auto draw = [](std::uint32_t& r) { return rng_range(r, 0, 0x7FFF); };
  // Founded this year, before December: no basis, the target is drawn.
  c.year = 1900;
  c.month = 6;
  c.reference_year = 1900;
  std::uint32_t random = 11, copy = 11;
  draw(copy);
  // The drawn target lies between 1000 and 12000. Every salary is set to it, so all 40 managers
  // fit equally well and the second draw alone decides.
  c.salaries.fill(draw(copy) % 11001 + 1000);
  const std::int32_t first = draw(copy) % 40;
  EXPECT_EQ(manager_pick(c, random), first);
  EXPECT_EQ(random, copy);
  // December of a year with revenue: the year's own row is the basis.
  c.month = 12;
  c.income_of_year = {1e9, 0, 0, 0, 0, 5e9};
  random = copy = 11;
  // A factor from 25 to 180. With 100 the target is 100 * (1e9 * 1.4 * 0.01) * 0.01 = 14,000,000.
  // The 5e9 in the sixth income entry must not enter into it.
  const std::int32_t k = draw(copy) % 156 + 25;
  c.salaries.fill(static_cast<std::int32_t>(k * (1e9 * 1.4 * 0.01) * 0.01));
  EXPECT_EQ(manager_pick(c, random), draw(copy) % 40);
  EXPECT_EQ(random, copy);
}

TEST_F(Board, LiquidationDisownsBuildingsAndStationsAndClosesTheCompany) {
  const std::uint64_t id = company_id(0);
  auto& trains = s.map.pool(PoolKind::Train).records;
  // All trains lose their owner first and one is given back, so exactly one deletion is expected.
  for (auto& t : trains) put(MutBytes(t.bytes), formats::train_record::OWNER, 0);
  put(MutBytes(trains.front().bytes), formats::train_record::OWNER, static_cast<std::int32_t>(id));
  auto& stations = s.map.pool(PoolKind::Station).records;
  MutBytes station = stations.front().bytes;
  auto& industries = s.map.pool(PoolKind::Industry).records;
  MutBytes building = industries.front().bytes;
  put(station, formats::station_record::COMPANY, static_cast<std::int32_t>(id));
  put(station, formats::station_record::BUILDING, static_cast<std::int32_t>(industries.front().id));
  put(building, formats::industry_record::OWNER, static_cast<std::int16_t>(id));
  put(building, formats::industry_record::INDUSTRY_TYPE, 0);
  // A second building, of another type and with no link to the station, checks that the company's
  // other property is disowned too.
  MutBytes owned = industries.back().bytes;
  put(owned, formats::industry_record::OWNER, static_cast<std::int16_t>(id));
  put(owned, formats::industry_record::INDUSTRY_TYPE, 3);
  company_liquidate(s, w.clock, {w.random, w.game_random}, id, false);
  // Without seizing, trains are deleted, but buildings and stations stay on the map with no owner.
  EXPECT_EQ(s.counters.hit_count("train_delete"), 1u);
  EXPECT_EQ(get(Bytes(owned), formats::industry_record::OWNER), 0);
  EXPECT_EQ(get(Bytes(station), formats::station_record::COMPANY), 0);
  EXPECT_EQ(get(Bytes(building), formats::industry_record::OWNER), 0);
  EXPECT_FALSE(company_slot(s, static_cast<std::int32_t>(id)));  // closed
  EXPECT_EQ(s.counters.hit_count("company_liquidate"), 1u);
}

TEST_F(Board, SeizingLiquidationDestroysStationsAndReMarksTheMap) {
  const std::uint64_t id = company_id(0);
  auto& stations = s.map.pool(PoolKind::Station).records;
  for (std::size_t k = 0; k < 3; ++k) {
    put(MutBytes(stations[k].bytes), formats::station_record::COMPANY, static_cast<std::int32_t>(id));
    // Stations 0 and 1 share building 5; station 2 has none.
    put(MutBytes(stations[k].bytes), formats::station_record::BUILDING, k == 2 ? 0 : 5);
  }
  company_liquidate(s, w.clock, {w.random, w.game_random}, id, true);
  // Both stations name building 5: the second finds it destroyed; the station
  // without building is passed over.
  EXPECT_EQ(s.counters.hit_count("building_destroy"), 1u);
  EXPECT_EQ(get(Bytes(s.map.pool(PoolKind::Industry).get(5)->bytes), formats::industry_record::DESTROYED), 1);
  EXPECT_EQ(s.counters.hit_count("stations_destroy"), 1u);
  // The company's track is bulldozed.
  for (std::size_t i = 0; i < s.map.tile_count(); ++i) {
    const formats::PoolRecord* k =
        s.map.pool(PoolKind::Track).get(get(s.map.tile(i), formats::tile_field::TRACK));
    EXPECT_TRUE(k == nullptr || get(Bytes(k->bytes), formats::track_record::OWNER) != id) << i;
  }
  EXPECT_FALSE(company_slot(s, static_cast<std::int32_t>(id)));
}

TEST_F(Board, StationsDestroyFiltersByTerritoryAndWalksEveryListedCompany) {
  auto& stations = s.map.pool(PoolKind::Station).records;
  for (std::size_t k = 0; k < 3; ++k) {
    MutBytes b = stations[k].bytes;
    put(b, formats::station_record::COMPANY, static_cast<std::int32_t>(company_id(k)));
    put(b, formats::station_record::BUILDING, 9);
    // Stations 0 and 2 lie in territory 2 and station 1 in territory 4, which the filter must pass
    // over.
    put(b, formats::station_record::TERRITORY, k == 1 ? 4u : 2u);
  }
  // Company 0 stands for every listed company here, and only stations in territory 2 are affected.
  stations_destroy(s, w.clock, {w.random, w.game_random}, 0, 2);
  // Stations 0 and 2 share one building; the demo save's built station in territory 2 has its own.
  EXPECT_EQ(s.counters.hit_count("building_destroy"), 2u);
  // One hit for each company visited, whether or not it had a station to destroy.
  EXPECT_EQ(s.counters.hit_count("stations_destroy"), 3u);
  stations_destroy(s, w.clock, {w.random, w.game_random}, 999, 0);  // no such company
  EXPECT_EQ(s.counters.hit_count("stations_destroy"), 3u);
}

TEST_F(Board, FirstHumanPersonIsTheFirstInPoolOrderWithHisCompany) {
  const std::uint64_t p = s.map.pool(PoolKind::Person).order().front();
  EXPECT_EQ(first_human_person(s),
            (HumanPerson{p, static_cast<std::uint64_t>(get(Bytes(person(p)), per::CHAIRS))}));
  // A negative chair value names no company, so the person is still found but with company 0.
  put(person(p), per::CHAIRS, -4);
  EXPECT_EQ(first_human_person(s), (HumanPerson{p, 0}));
  // Without the mark no human is left in the demo world, and the answer is the default value.
  put(person(p), per::HUMAN, 0);
  EXPECT_EQ(first_human_person(s), HumanPerson{});
}

}  // namespace
}  // namespace kelvo::sim
