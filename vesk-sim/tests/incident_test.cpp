/*
 * Checks train incidents in layers: the breakdown chance as a plain formula, the decision that
 * turns random draws into an outcome, the effects each outcome has on a running world, and at last
 * the whole check on a live train. The generator state links the layers. Most tests work out the
 * expected state with stepped() and the expected draw with output(), so the number and order of
 * draws are part of what is checked. The Incidents fixture builds a loaded train; IncidentRun adds
 * re-arming and classification, so that hundreds of checks can run from one seed and be compared.
 */
#include "train_fixture.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/soft_pow.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/trains/motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>

namespace kelvo::sim {
namespace {

namespace co = formats::company_record;
namespace g = formats::global_field;
namespace cr = formats::car_record;
namespace tr = formats::train_record;

// Takes the state by value, so the caller's seed stays usable as the reference point for further
// expectations.
std::uint32_t stepped(std::uint32_t s, int n) {
  for (int i = 0; i < n; ++i) core::range_rng_step(s);
  return s;
}

// The k-th 15-bit output after the state (k from 1).
std::uint32_t output(std::uint32_t s, int k) {
  // Starts at 0, which is also the result for k = 0; each later draw overwrites the one before, so
  // only the last is returned.
  std::uint32_t v = 0;
  for (int i = 0; i < k; ++i) v = core::range_rng_draw(s);
  return v;
}

// ------------------------------------------------------------ the chance

// Worked by hand: x = 10 x 0.5 = 5; y = 85 x 5 / 85 = 5; load 100 - 12 + 150
// = 238; v = 5 x 238 x 0.005 = 5.95; five years: z = 35 x 5.95 / 30; supply
// 50: u = 1.5; chance = z x 1.5 x 0.7.
constexpr double BASE_CHANCE = 35 * 5.95 / 30 * 1.5 * 0.7;

// The inputs behind BASE_CHANCE: 1850 - 1845 gives the five years of age, which make the 35 as 30
// + 5. Changing a value here means working out that constant and the ratios of the case table
// again.
BreakdownInputs base_inputs() {
  return {.modifier = 1,
          .grade = 0,
          .tiles = 10,
          .reliability = 0.5f,
          .speed_figure = 85,
          .weight = 100,
          .supply = 50,
          .year = 1850,
          .engine_year = 1845};
}

// Each case changes one aspect of the base inputs and states the result as a ratio to BASE_CHANCE,
// so a failure points at a single factor. For an engine one year old the 35 becomes 31 and a
// further 0.6 applies.
TEST(BreakdownChance, AgeOptionsAndFactors) {
  EngineRow engine;
  // The 12 is what the load sum subtracts from the weight: 100 - 12 + 150 = 238. In the light case
  // 5 - 12 would be negative and counts as 0, which leaves 150 / 238.
  engine.allowance = 12;
  struct Case {
    std::string name;
    std::function<void(BreakdownInputs&)> change;
    double ratio;
  };
  // The modifier divides the chance and has a floor of 0.01, so 0.001 gives a ratio of 100 and not
  // 1000. The year cases move the engine year along with the current year to keep the age at five,
  // so only the era factor differs.
  const std::vector<Case> cases = {
      {"base", [](BreakdownInputs&) {}, 1},
      {"bought this year", [](BreakdownInputs& i) { i.engine_year = 1850; }, 0},
      {"bought next year", [](BreakdownInputs& i) { i.engine_year = 1851; }, 0},
      {"age not needed", [](BreakdownInputs& i) { i.engine_year = 1850, i.needs_age = false; },
       30.0 / 35 * 0.3},
      {"one year old", [](BreakdownInputs& i) { i.engine_year = 1849; }, 31.0 / 35 * 0.6},
      {"tiny modifier counts as 0.01", [](BreakdownInputs& i) { i.modifier = 0.001; }, 100},
      {"flag bit 1", [](BreakdownInputs& i) { i.bit1 = true; }, 0.75},
      {"no supply", [](BreakdownInputs& i) { i.supply = 0.5f; }, 2},
      {"fast: 100", [](BreakdownInputs& i) { i.speed_figure = 100; }, 4},
      {"downhill", [](BreakdownInputs& i) { i.grade = -0.05; }, 208.0 / 238},  // weight x 0.7 = 70
      {"uphill", [](BreakdownInputs& i) { i.grade = 0.01; }, 290.0 / 238},     // weight x 1.2^2.3 = 152
      {"light", [](BreakdownInputs& i) { i.weight = 5; }, 150.0 / 238},
      {"after 1919", [](BreakdownInputs& i) { i.year = 1950, i.engine_year = 1945; }, 0.85},
      {"after 1969", [](BreakdownInputs& i) { i.year = 1980, i.engine_year = 1975; }, 0.7},
      {"scaled", [](BreakdownInputs& i) { i.scaled = true; }, 0.0001},
  };
  for (const Case& c : cases) {
    BreakdownInputs in = base_inputs();
    c.change(in);
    const double want = c.ratio * BASE_CHANCE;
    // The tolerance is relative, so for the cases with ratio 0 it is 0 as well and the chance must
    // be exactly 0.
    EXPECT_NEAR(breakdown_chance(engine, in), want, want * 1e-6) << c.name;
  }
}

// ------------------------------------------------------------ the draws

IncidentInputs decide_inputs() {
  // With chance 0 no breakdown can come out, so a test that wants one raises the chance itself,
  // and a test of theft sets the theft level.
  return {.theft_modifier = 1, .tiles = 10, .chance = 0, .year = 1850, .human = true};
}

// The breakdown test uses two outputs even when the chance is 0. Skipping them for a hopeless
// chance would shift the later draws of the same generator.
TEST(IncidentDecide, NothingDrawnButTheBreakdownTestWithoutTheft) {
  for (std::uint32_t seed : {1u, 77u, 123456u}) {
    std::uint32_t s = seed;
    EXPECT_EQ(incident_decide(s, decide_inputs()), IncidentOutcome{IncidentNone{}});
    EXPECT_EQ(s, stepped(seed, 2));
  }
}

// Two outputs go to the breakdown test and the third decides between crash and breakdown. In 1850
// a remainder of 0 to 19 modulo 101 is a crash and 20 to 100 a breakdown. The years sit on both
// sides of each change: 1919 and 1920, 1969 and 1970.
TEST(IncidentDecide, ABreakdownBecomesACrashBelowTheYearsLimit) {
  struct Case {
    std::uint16_t year;
    std::uint32_t limit;
  };
  for (const Case c : {Case{1850, 20}, Case{1919, 20}, Case{1920, 17}, Case{1969, 17}, Case{1970, 14}}) {
    IncidentInputs in = decide_inputs();
    in.chance = 2;  // above every draw
    in.year = c.year;
    int crashes = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      std::uint32_t s = seed;
      const IncidentOutcome o = incident_decide(s, in);
      EXPECT_EQ(s, stepped(seed, 3));
      const bool crash = output(seed, 3) % 101 < c.limit;
      EXPECT_EQ(o, crash ? IncidentOutcome{IncidentCrash{}} : IncidentOutcome{IncidentBreakdown{}}) << seed;
      crashes += crash;
    }
    // Without at least one crash among the 300 seeds the comparison above would only have covered
    // the breakdown branch.
    EXPECT_GT(crashes, 0) << c.year;
  }
}

// The same flag acts differently by owner: for a human it rules out the crash, for a computer
// company the breakdown itself. Each seed is tried for both, so the inputs are switched and
// switched back inside the loop.
TEST(IncidentDecide, TheOptionFlag) {
  IncidentInputs in = decide_inputs();
  in.chance = 2;
  in.option_flag = true;
  for (std::uint32_t seed = 1; seed <= 200; ++seed) {
    std::uint32_t s = seed;
    // A human's train breaks down but never crashes.
    EXPECT_EQ(incident_decide(s, in), IncidentOutcome{IncidentBreakdown{}});
    // A computer company's never breaks down: the chance is 0.
    in.human = false;
    // The first call moved the state on; both owners must start from the same seed to be
    // comparable.
    s = seed;
    EXPECT_EQ(incident_decide(s, in), IncidentOutcome{IncidentNone{}});
    in.human = true;
  }
}

// The breakdown chance is 0 here, so theft alone decides the result. The first part makes a
// robbery attempt certain in spite of the halving, the second uses so few tiles that the halving
// decides whether the robbery draw happens at all.
TEST(IncidentDecide, AComputerTrainIsRobbedWithHalfTheTiles) {
  IncidentInputs in = decide_inputs();
  in.human = false;
  in.option_flag = true;
  in.theft_level = 100;
  in.tiles = 40000;  // halved: p = 1 x 20000 x 0.0005 = 10, above every draw
  in.valuables = true;
  for (std::uint32_t seed = 1; seed <= 100; ++seed) {
    std::uint32_t s = seed;
    const IncidentOutcome o = incident_decide(s, in);
    // An attempt ends in a theft or in an arrest depending on a later draw, so only the two
    // outcomes that must not occur are excluded.
    EXPECT_NE(o, IncidentOutcome{IncidentNone{}});
    EXPECT_NE(o, IncidentOutcome{IncidentBreakdown{}});
  }
  // 0.00001 per tile at level 1: 3 tiles halved stay at or below the
  // threshold (no draw), 3 of a human's are above it (the robbery draw).
  in.theft_level = 1;
  in.tiles = 3;
  std::uint32_t s = 9;
  EXPECT_EQ(incident_decide(s, in), IncidentOutcome{IncidentNone{}});
  EXPECT_EQ(s, stepped(9, 2));
  in.human = true;
  s = 9;
  EXPECT_EQ(incident_decide(s, in), IncidentOutcome{IncidentNone{}});
  // Two outputs for the breakdown test and two for the robbery test, which was made but did not
  // succeed.
  EXPECT_EQ(s, stepped(9, 4));
}

// Fixes which conditions end the check before a draw and which after. No theft level or a town
// distance of 0 or less leaves the generator untouched, while missing valuables are noticed only
// after the robbery test has used its two outputs.
TEST(TheftCheck, TownsValuablesAndDraws) {
  IncidentInputs in = decide_inputs();
  in.theft_level = 100;
  struct Case {
    std::string name;
    std::function<void(IncidentInputs&)> change;
    int draws;
  };
  const std::vector<Case> none = {
      {"no theft level", [](IncidentInputs& i) { i.theft_level = 0; }, 0},
      {"town next to the car", [](IncidentInputs& i) { i.near_town = true, i.town_distance = 0; }, 0},
      {"inside a town", [](IncidentInputs& i) { i.near_town = true, i.town_distance = -4; }, 0},
      {"nothing to take", [](IncidentInputs& i) { i.valuables = false; }, 2},
  };
  for (const Case& c : none) {
    IncidentInputs i = in;
    c.change(i);
    std::uint32_t s = 5;
    EXPECT_EQ(train_theft_check(s, 1000, i), IncidentOutcome{IncidentNone{}}) << c.name;
    EXPECT_EQ(s, stepped(5, c.draws)) << c.name;
  }
}

// With 10000 tiles the robbery attempt succeeds for each seed tried, so the third output alone
// separates theft from arrest. That is the second draw of the test's name, as the robbery test
// before it takes two outputs.
TEST(TheftCheck, RobberyOrArrestByTheSecondDraw) {
  IncidentInputs in = decide_inputs();
  in.theft_level = 100;
  in.valuables = true;
  in.near_town = true;
  // A town is near but 7 away, so it does not stop the robbery the way a distance of 0 or less
  // does.
  in.town_distance = 7;
  struct Case {
    std::string name;
    float modifier;
    bool bit1;
    std::int32_t gangs;
    std::uint32_t least_theft;  // the least draw that robs: e1 x 100 after its f32 roundings
  };
  for (const Case& c : {Case{"plain", 1, false, 3, 21}, Case{"tiny modifier", 0.001f, false, 1, 11},
                        Case{"bit 1", 1, true, 0, 26}}) {
    in.theft_modifier = c.modifier;
    in.bit1 = c.bit1;
    in.gangs = c.gangs;
    int arrests = 0;
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
      std::uint32_t s = seed;
      const IncidentOutcome o = train_theft_check(s, 10000, in);
      // In the plain case a remainder of 21 to 100 is a theft and 0 to 20 an arrest.
      if (output(seed, 3) % 101 >= c.least_theft) {
        EXPECT_EQ(o, IncidentOutcome{IncidentTheft{}}) << c.name << seed;
        EXPECT_EQ(s, stepped(seed, 3));
        continue;
      }
      ++arrests;
      const auto* a = std::get_if<ThievesArrested>(&o);
      ASSERT_NE(a, nullptr) << c.name << seed;
      // An arrest cuts the theft level to a third in whole numbers: 100 / 3 = 33.
      EXPECT_EQ(a->new_level, 33);
      EXPECT_EQ(a->found, c.gangs > 0);
      // A gang is drawn only among two or more.
      EXPECT_EQ(s, stepped(seed, c.gangs > 1 ? 4 : 3));
      // The 3 is the gang count of the plain case, the only one here with more than one gang. With
      // one gang or none the index stays 0 and no fourth output is used.
      EXPECT_EQ(a->index, c.gangs > 1 ? output(seed, 4) % 3 : 0u);
    }
    EXPECT_GT(arrests, 0) << c.name;
  }
}

// ------------------------------------------------------------ the effects

constexpr std::int32_t DAY = 1440;
// The point where the train stands, halfway between its two stations at columns 32 and 48.
constexpr std::int16_t COLUMN = 40, ROW = 30;

// A train of the demo save's first company with an engine, its tender and
// cars of cargos 0, 1 and 2, each carrying a loaded lot.
struct Incidents : test::Rails {
  std::int32_t t = 0;
  std::vector<std::int32_t> lots;
  // The cars from the lead backwards: engine, tender, then the three cargo cars. So lots[k]
  // belongs to cars[2 + k].
  std::vector<std::int32_t> cars;

  // The lots are added to the map before start(); from then on the setup changes records through
  // the view. The car list has to be filled before load(), which indexes into it.
  void SetUp() override {
    t = train({station(COLUMN - 8, ROW), station(COLUMN + 8, ROW)}, 1, {0, 1, 2});
    for (int k = 0; k < 3; ++k) {
      core::ByteVec bytes(formats::lot_record::STORED_SIZE, 0);
      // The first byte of a lot record is its cargo, which later decides whether thieves take it:
      // 0 and 1 are taken, 2 is not.
      bytes[0] = static_cast<std::uint8_t>(k);
      lots.push_back(static_cast<std::int32_t>(mkgame::add_record(map, PoolKind::Lot, bytes)));
    }
    start();
    // A fixed count of 4 trains makes the goodwill loss predictable: the divisor is 4^0.5 + 1 = 3,
    // so a third of the amount is lost.
    view->record_put(PoolKind::Company, owner(), co::TRAIN_COUNT, 4);
    for (std::int32_t c = lead(t); c != 0; c = car(c, cr::BEHIND)) cars.push_back(c);
    load();
    stand(t, COLUMN, ROW);
    set(t, tr::SPEED, 1000);
  }
  // Also used to put replacement lots on the cars after a theft, so it reads the current ids from
  // the list.
  void load() {
    for (std::size_t k = 0; k < 3; ++k) car_set(cars[2 + k], cr::LOT, lots[k]);
  }
  std::int32_t owner() const { return get(t, tr::OWNER); }
  MutBytes global() { return MutBytes(world->state->map.global); }
  std::int32_t goodwill() const { return view->record_get(PoolKind::Company, owner(), co::GOODWILL); }
  std::int16_t territory_goodwill(std::size_t k) const {
    return view->record_get(PoolKind::Company, owner(), co::SERVICE_RATINGS.at(k));
  }
  // Whole days only: the division drops a partial day, so a test that needs the hold to end on an
  // exact day has to check the remainder itself.
  std::uint32_t hold_days() const {
    return (get(t, tr::HOLD_END) - static_cast<std::uint32_t>(view->clock)) / DAY;
  }
  std::uint64_t hits(std::string_view name) const { return world->state->counters.hit_count(name); }
  // Writes straight into the global record. A gang counts as active only once its year has come,
  // and an arrest sets bit 0 of its flags, so 2 becomes 3.
  void gang(std::size_t i, std::uint8_t flags, std::int16_t year) {
    formats::put(global(), g::THIEF_GANG_FLAGS.at(i), flags);
    formats::put(global(), g::THIEF_GANG_YEAR.at(i), year);
  }
  // The loss of one incident: amount / (trains^0.5 + 1) with the image's constants.
  double loss(std::uint32_t va) const {
    const formats::DataImage& image = world->state->tables.image;
    const double trains = view->record_get(PoolKind::Company, owner(), co::TRAIN_COUNT);
    // A company without trains gets a scale of 0, which leaves the addend alone as the divisor.
    const double scale = trains > 0 ? formats::soft_pow(trains, image.read_f64(0x535B70)) : 0;
    return image.read_f64(va) / (scale + image.read_f64(0x535138));
  }
  // A train under one of these holds ignores further incidents, so they must be cleared before a
  // test can cause the next one on the same train.
  void clear_holds() {
    for (auto f : {tr::BREAKDOWN_HOLD, tr::WRECKED, tr::ROBBERY_HOLD}) set(t, f, std::uint8_t{0});
  }
};

TEST_F(Incidents, BreakdownHoldsTheTrainAndCostsGoodwill) {
  ASSERT_TRUE(is_viewed_company(world->state->map, owner()));
  view->record_put(PoolKind::Company, owner(), co::GOODWILL, 5000);
  const std::uint32_t before = world->random;
  breakdown_message(*view, t);
  EXPECT_EQ(world->random, stepped(before, 1));
  // One output sets the length, 60 + 0 to 60, so the hold lasts 60 to 120 days.
  EXPECT_EQ(hold_days(), 60 + output(before, 1) % 61);
  EXPECT_EQ((get(t, tr::HOLD_END) - static_cast<std::uint32_t>(view->clock)) % DAY, 0u);
  EXPECT_EQ(get(t, tr::BREAKDOWN_HOLD), 1);
  EXPECT_EQ(get(t, tr::PRIORITY), 20);
  EXPECT_EQ(car(lead(t), cr::PUFF_MINUTE), view->clock - 500);
  // The loss is subtracted as a double and the result cut to a whole number. Cutting the loss
  // first could give a figure one higher.
  EXPECT_EQ(goodwill(), static_cast<std::int32_t>(5000 - loss(INCIDENT_GOODWILL_LOSS_VA)));
  EXPECT_EQ(gaps("breakdown_message"), 1u);
  // Held: nothing more happens, whatever the effect.
  const std::int32_t g1 = goodwill();
  breakdown_message(*view, t);
  train_crash(*view, t);
  train_theft(*view, t);
  EXPECT_EQ(goodwill(), g1);
  // The calls on the held train must not draw either, or a train that is already stopped would
  // change the random sequence of the rest of the world.
  EXPECT_EQ(world->random, stepped(before, 1));
  EXPECT_EQ(car(cars[2], cr::LOT), lots[0]);
  EXPECT_EQ(hits("train_crash"), 0u);
}

// The flags are preset so that clearing can be seen: 0x12 loses its 0x10 bit and keeps 0x02, and
// the upgrade value 7 goes to 0.
TEST_F(Incidents, CrashWrecksTheTrainForThirtyToFortyFiveDays) {
  set(t, tr::UPGRADE_CLEARED, 7u);
  set(t, tr::FLAGS, std::uint8_t{0x12});
  const std::uint32_t before = world->random;
  train_crash(*view, t);
  EXPECT_EQ(hits("train_crash"), 1u);
  EXPECT_EQ(get(t, tr::WRECKED), 1);
  // The length comes from four bits of the stepped state itself and not from a remainder of an
  // output: 30 + 0 to 15 days.
  EXPECT_EQ(hold_days(), 30 + ((stepped(before, 1) >> 16) & 15));
  EXPECT_EQ(get(t, tr::PRIORITY), 20);
  // The viewed company's train loses its upgrade mark.
  EXPECT_EQ(get(t, tr::UPGRADE_CLEARED), 0u);
  EXPECT_EQ(get(t, tr::FLAGS), 0x02);
  EXPECT_EQ(gaps("crash_message"), 1u);
}

// The first draw sets the hold and the second picks a gang. With no gang or a single one there is
// nothing to pick, yet the robbery still takes place.
TEST_F(Incidents, TheftTakesOnlyValuablesAndDrawsAGangOnlyAmongSeveral) {
  struct Case {
    std::vector<std::uint8_t> gang_flags;
    int draws;
  };
  for (const Case& c : {Case{{}, 1}, Case{{2}, 1}, Case{{2, 2, 3}, 2}}) {
    // The slots past the listed gangs are set to 0, so neither the save's own gang nor one from
    // the round before adds to the count.
    for (std::size_t i = 0; i < 4; ++i) gang(i, i < c.gang_flags.size() ? c.gang_flags[i] : 0, 1800);
    clear_holds();
    set(t, tr::SPEED, 1000);
    const std::uint32_t before = world->random;
    train_theft(*view, t);
    EXPECT_EQ(world->random, stepped(before, c.draws));
    // Computed from the first output, which also fixes the order: the hold is drawn before the
    // gang. The range is 30 to 60 days.
    EXPECT_EQ(hold_days(), 30 + output(before, 1) % 31);
    EXPECT_EQ(get(t, tr::ROBBERY_HOLD), 1);
    EXPECT_EQ(get(t, tr::SPEED), 0);
    EXPECT_EQ(get(t, tr::PRIORITY), 20);
    // Cargos 0 and 1 are taken; cargo 2 stays.
    EXPECT_EQ(car(cars[2], cr::LOT), 0);
    EXPECT_EQ(car(cars[3], cr::LOT), 0);
    EXPECT_EQ(car(cars[4], cr::LOT), lots[2]);
    // The stolen lots are deleted from the pool, not just unhooked from their cars, so the old ids
    // cannot be used again for the next round.
    EXPECT_FALSE(view->record_exists(PoolKind::Lot, lots[0]));
    EXPECT_FALSE(view->record_exists(PoolKind::Lot, lots[1]));
    // Fresh valuables for the next round.
    for (int k = 0; k < 2; ++k) {
      core::ByteVec bytes(formats::lot_record::STORED_SIZE, 0);
      bytes[0] = static_cast<std::uint8_t>(k);
      // The world is running by now, so the new lots go into the pool of its own state and replace
      // the first two ids; the third lot was never taken.
      lots[k] = static_cast<std::int32_t>(
          formats::pool_alloc(world->state->map.pool(PoolKind::Lot), bytes).value());
    }
    load();
  }
  EXPECT_EQ(hits("train_theft"), 3u);
  EXPECT_EQ(gaps("theft_message"), 3u);
}

// The car with cargo 2 stays loaded, so this is a train with freight but nothing worth stealing.
// The theft must stop before its first draw, the hold, the loss of speed and the hit counter.
TEST_F(Incidents, TheftWithoutValuablesChangesNothing) {
  car_set(cars[2], cr::LOT, 0);
  car_set(cars[3], cr::LOT, 0);
  const std::uint32_t before = world->random;
  const std::int32_t g0 = goodwill();
  train_theft(*view, t);
  EXPECT_EQ(world->random, before);
  EXPECT_EQ(get(t, tr::ROBBERY_HOLD), 0);
  EXPECT_EQ(get(t, tr::SPEED), 1000);
  EXPECT_EQ(goodwill(), g0);
  EXPECT_EQ(hits("train_theft"), 0u);
}

// The index counts positions in the list of active gangs, not gang slots. Gang 1 is left out
// because its year is still ahead, so index 1 means slot 2, whose flags go from 6 to 7.
TEST_F(Incidents, ArrestsMarkTheNamedGangAndCutTheLevel) {
  gang(0, 2, 1800);
  gang(1, 2, 3000);  // not yet active
  gang(2, 6, 1800);
  const std::int32_t count = formats::get(Bytes(global()), g::ARREST_COUNT);
  std::uint32_t game = world->game_random;
  // Index 1 of the active list [0, 2] is gang 2.
  thieves_arrested(*view, 7, true, 1);
  EXPECT_EQ(formats::get(Bytes(global()), g::THIEF_GANG_FLAGS.at(2)), 7);
  EXPECT_EQ(formats::get(Bytes(global()), g::THIEF_GANG_FLAGS.at(0)), 2);
  EXPECT_EQ(formats::get(Bytes(global()), g::THEFT_LEVEL), 7);
  EXPECT_EQ(formats::get(Bytes(global()), g::ARREST_MARKER), 1);
  EXPECT_EQ(formats::get(Bytes(global()), g::ARREST_COUNT), count + 1);
  // An arrest advances the separate game generator by one draw; the copy taken before the call is
  // moved on the same way for comparison.
  game_rng_draw(game);
  EXPECT_EQ(world->game_random, game);
  // No gang: the generator, the count and the level still move; an index
  // past the list marks nobody.
  thieves_arrested(*view, 2, false, 0);
  thieves_arrested(*view, 0, true, 5);
  EXPECT_EQ(formats::get(Bytes(global()), g::THIEF_GANG_FLAGS.at(0)), 2);
  EXPECT_EQ(formats::get(Bytes(global()), g::THEFT_LEVEL), 0);
  // One arrest with a gang, one without and one with an index past the list make three; the count
  // goes up whether or not a gang gets marked.
  EXPECT_EQ(formats::get(Bytes(global()), g::ARREST_COUNT), count + 3);
  EXPECT_EQ(hits("thieves_arrested"), 3u);
}

// One loss is taken from two figures, the company's goodwill and its rating in one territory, and
// the new rating is returned. The floors differ: -10000 for the rating and 0 for the goodwill.
TEST_F(Incidents, GoodwillLossByTerritoryWithFloors) {
  const double crash = loss(CRASH_GOODWILL_LOSS_VA);
  // A loss of 0 would let the following comparisons hold without anything having been subtracted.
  ASSERT_GT(crash, 0);
  view->record_put(PoolKind::Company, owner(), co::GOODWILL, 1000000);
  view->record_put(PoolKind::Company, owner(), co::SERVICE_RATINGS.at(1), std::int16_t{300});
  // Off the track: territory 1.
  EXPECT_EQ(incident_goodwill_loss(*view, t, CRASH_GOODWILL_LOSS_VA), static_cast<std::int16_t>(300 - crash));
  EXPECT_EQ(goodwill(), static_cast<std::int32_t>(1000000 - crash));
  // On the track: the territory of the lead car's tile.
  const std::uint8_t k = view->tile_byte(COLUMN, ROW, formats::tile_field::TERRITORY.offset);
  set(t, tr::PLACED, std::uint8_t{1});
  // Both the train and its lead car have to be marked as placed before the tile under the car is
  // used for the territory.
  car_set(lead(t), cr::PLACED, std::uint8_t{1});
  // One above the floor, so the full loss would go below -10000 and has to be cut off there. The
  // goodwill of 1 does the same for the floor of 0.
  view->record_put(PoolKind::Company, owner(), co::SERVICE_RATINGS.at(k), std::int16_t{-9999});
  view->record_put(PoolKind::Company, owner(), co::GOODWILL, 1);
  EXPECT_EQ(incident_goodwill_loss(*view, t, CRASH_GOODWILL_LOSS_VA), -10000);
  EXPECT_EQ(territory_goodwill(k), -10000);
  EXPECT_EQ(goodwill(), 0);
  // A company without trains still loses: amount / addend.
  view->record_put(PoolKind::Company, owner(), co::TRAIN_COUNT, 0);
  view->record_put(PoolKind::Company, owner(), co::SERVICE_RATINGS.at(k), std::int16_t{0});
  const formats::DataImage& image = world->state->tables.image;
  EXPECT_EQ(incident_goodwill_loss(*view, t, CRASH_GOODWILL_LOSS_VA),
            static_cast<std::int16_t>(-(image.read_f64(CRASH_GOODWILL_LOSS_VA) / image.read_f64(0x535138))));
}

// ------------------------------------------------------------ the whole check

// What one incident check did to the train.
struct Event {
  char kind = '-';  // B breakdown, C crash, T theft, A arrest, - nothing
  std::uint32_t days = 0;
  // The company's total after the check, not the loss of this one, so an event also depends on the
  // incidents before it.
  std::int32_t goodwill = 0;
  bool operator==(const Event&) const = default;
};

// Runs the whole check again and again on one train. Each round is arm(), which restores what an
// incident uses up, followed by check(), which reads back what happened.
struct IncidentRun : Incidents {
  void SetUp() override {
    Incidents::SetUp();
    // An engine bought ten years ago, run fast enough for a moderate chance
    // at its small reliability value.
    set(t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(view->year - 10));
    set(t, tr::SPEED_FIGURE, 127.0f);
    set(t, tr::TRAIN_WEIGHT, 0);
    set(t, tr::SUPPLY_B, 50.0f);
    // Starting this high leaves room above the floor of 0 for the losses of a long run.
    view->record_put(PoolKind::Company, owner(), co::GOODWILL, 100000000);
  }
  // Must come before each check: a leftover hold would block the incident, the tile count is back
  // at 0 after a check, and an arrest has lowered the level and marked a gang.
  void arm(std::int16_t level) {
    clear_holds();
    set(t, tr::SPEED, 1000);
    set(t, tr::INCIDENT_TILES, std::int16_t{400});
    formats::put(global(), g::THEFT_LEVEL, level);
    for (std::size_t i = 0; i < 4; ++i) gang(i, 2, 1800);
    // A theft takes both valuable lots at once, so one empty car is enough to tell that both need
    // replacing. The new lots are all zero bytes and therefore both of cargo 0, which counts as
    // valuable.
    if (car(cars[2], cr::LOT) == 0) {
      for (int k = 0; k < 2; ++k) {
        core::ByteVec bytes(formats::lot_record::STORED_SIZE, 0);
        lots[k] = static_cast<std::int32_t>(
            formats::pool_alloc(world->state->map.pool(PoolKind::Lot), bytes).value());
      }
      load();
    }
  }
  // Works out the outcome from its traces. A breakdown, crash or theft each leaves its own hold on
  // the train, but an arrest leaves none and shows only in the arrest count, so that is read
  // beforehand.
  Event check() {
    const std::int16_t level = formats::get(Bytes(global()), g::THEFT_LEVEL);
    const std::int32_t arrests = formats::get(Bytes(global()), g::ARREST_COUNT);
    train_incident_check(*view, t);
    EXPECT_EQ(get(t, tr::INCIDENT_TILES), 0);
    Event e{.goodwill = goodwill()};
    if (get(t, tr::BREAKDOWN_HOLD) != 0) e.kind = 'B';
    if (get(t, tr::WRECKED) != 0) e.kind = 'C';
    if (get(t, tr::ROBBERY_HOLD) != 0) e.kind = 'T';
    if (formats::get(Bytes(global()), g::ARREST_COUNT) != arrests) {
      e.kind = 'A';
      EXPECT_EQ(formats::get(Bytes(global()), g::THEFT_LEVEL), level / 3);
      int marked = 0;
      for (std::size_t i = 0; i < 4; ++i)
        marked += formats::get(Bytes(global()), g::THIEF_GANG_FLAGS.at(i)) & 1;
      // arm() left bit 0 clear on all four gangs, so a sum of 1 means that exactly one was marked
      // by this arrest.
      EXPECT_EQ(marked, 1);
    }
    // Without a new hold the end time may still be that of an earlier round, since arm() does not
    // reset it, so the days stay 0.
    if (e.kind != '-' && e.kind != 'A') e.days = hold_days();
    return e;
  }
  // Only the incident generator is seeded. The goodwill carries over from earlier runs, so a
  // caller who wants to compare two runs must put it back first.
  std::vector<Event> run(std::uint32_t seed, int checks) {
    world->random = seed;
    std::vector<Event> out;
    for (int i = 0; i < checks; ++i) {
      arm(100);
      out.push_back(check());
    }
    return out;
  }
};

TEST_F(IncidentRun, SeedsReproduceTheirSequence) {
  const std::vector<Event> first = run(42, 300);
  std::map<char, int> seen;
  for (const Event& e : first) {
    ++seen[e.kind];
    // The shortest and longest hold for each kind, both included; arrests and quiet checks must
    // report 0 days.
    const std::map<char, std::pair<std::uint32_t, std::uint32_t>> days = {
        {'B', {60, 120}}, {'C', {30, 45}}, {'T', {30, 60}}, {'A', {0, 0}}, {'-', {0, 0}}};
    EXPECT_GE(e.days, days.at(e.kind).first) << e.kind;
    EXPECT_LE(e.days, days.at(e.kind).second) << e.kind;
  }
  for (char k : {'-', 'B', 'C', 'T', 'A'}) EXPECT_GT(seen[k], 0) << k;
  // The message counters keep adding up over the life of the world, so they are compared here,
  // before the further runs below increase them.
  EXPECT_EQ(gaps("breakdown_message"), static_cast<std::uint64_t>(seen['B']));
  EXPECT_EQ(gaps("crash_message"), static_cast<std::uint64_t>(seen['C']));
  EXPECT_EQ(gaps("theft_message"), static_cast<std::uint64_t>(seen['T']));
  // The goodwill fell by the losses of what happened, in order.
  EXPECT_LT(first.back().goodwill, 100000000);

  // Events record the running total, so without the same starting goodwill even an identical
  // sequence of incidents would compare unequal.
  view->record_put(PoolKind::Company, owner(), co::GOODWILL, 100000000);
  EXPECT_EQ(run(42, 300), first);
  view->record_put(PoolKind::Company, owner(), co::GOODWILL, 100000000);
  EXPECT_NE(run(43, 300), first);
}

TEST_F(IncidentRun, DrawCountsOfTheCheck) {
  // No theft level: the breakdown test's two outputs, one more for a
  // breakdown's hold, one step for a crash's.
  set(t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(view->year));  // chance 0
  for (std::uint32_t seed : {3u, 99u}) {
    world->random = seed;
    arm(0);
    EXPECT_EQ(check().kind, '-');
    EXPECT_EQ(world->random, stepped(seed, 2));
  }
  set(t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(view->year - 10));
  set(t, tr::SPEED_FIGURE, 1000.0f);  // a certain breakdown
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    world->random = seed;
    arm(0);
    const char kind = check().kind;
    EXPECT_TRUE(kind == 'B' || kind == 'C');
    // Two outputs for the breakdown test, one to choose between crash and breakdown, and one step
    // for the hold. Both kinds therefore leave the generator in the same place.
    EXPECT_EQ(world->random, stepped(seed, 4)) << kind;
  }
}

TEST_F(IncidentRun, ANearbyTownKeepsThievesAway) {
  // A town right at the car: within 2 x size + 3 tiles.
  std::int32_t town = 0;
  // Looks for a town of size class 0, which has the shortest reach: 2 x 0 + 3 = 3 tiles. The town
  // is then put 2 rows from the train, inside that reach.
  for (const auto& r : world->state->map.pool(PoolKind::Place).records)
    if (formats::get(Bytes(r.bytes), formats::place_record::SIZE_CLASS) == 0)
      town = static_cast<std::int32_t>(r.id);
  ASSERT_NE(town, 0);
  view->record_put(PoolKind::Place, town, formats::place_record::COLUMN, COLUMN);
  view->record_put(PoolKind::Place, town, formats::place_record::ROW, static_cast<std::int16_t>(ROW + 2));
  set(t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(view->year));  // no breakdowns
  for (std::uint32_t seed = 1; seed <= 50; ++seed) {
    world->random = seed;
    // Theft level, gangs and valuables are all in place, so the town is the only thing left to
    // prevent a robbery.
    arm(100);
    EXPECT_EQ(check().kind, '-');
    EXPECT_EQ(world->random, stepped(seed, 2));  // the robbery test draws nothing
  }
}

// Runs 24 x 60 steps of one hour, which is 60 days. The opening expectations state why nothing
// should happen: no theft level, no active gang yet, and an engine bought this year, whose
// breakdown chance is 0.
TEST(DemoIncidents, TheShuttleRunsSixtyDaysWithoutIncident) {
  World w = test::demo_world();
  const formats::Map& map = w.state->map;
  // Theft level 0 and the one gang still to come; the engine is this year's.
  EXPECT_EQ(formats::get(Bytes(map.global), g::THEFT_LEVEL), 0);
  EXPECT_EQ(formats::get(Bytes(map.global), g::THIEF_GANG_FLAGS.at(0)), 2);
  EXPECT_GT(formats::get(Bytes(map.global), g::THIEF_GANG_YEAR.at(0)), static_cast<std::int16_t>(map.year));
  const auto train = static_cast<std::int32_t>(map.pool(PoolKind::Train).order_ids.back());  // the shuttle
  EXPECT_EQ(formats::get(Bytes(formats::pool_record_search(map.pool(PoolKind::Train), train)->bytes),
                         tr::ENGINE_YEAR),
            map.year);
  for (std::int32_t hour = 0; hour < 24 * 60; ++hour) {
    w.advance(60);
    // The record is looked up again after each step, so the test does not rely on its bytes
    // staying in place while the world runs.
    const Bytes b = formats::pool_record_search(map.pool(PoolKind::Train), train)->bytes;
    // The three holds are joined so that any one of them fails the test, which stops at the first
    // such hour and prints it.
    ASSERT_EQ(formats::get(b, tr::BREAKDOWN_HOLD) | formats::get(b, tr::WRECKED) |
                  formats::get(b, tr::ROBBERY_HOLD),
              0)
        << hour;
  }
  for (std::string_view op : {"train_crash", "train_theft", "thieves_arrested"})
    EXPECT_EQ(w.state->counters.hit_count(op), 0u) << op;
  // Breakdowns are tracked through their message counter, unlike the three effects above, which
  // are counted as hits.
  EXPECT_EQ(w.state->counters.gap_count("breakdown_message"), 0u);
}

}  // namespace
}  // namespace kelvo::sim
