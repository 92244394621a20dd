#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/anim/anim.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tests/sim_fixture.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

namespace car = formats::car_record;
namespace train = formats::train_record;
using formats::put;

constexpr GameClock NOW = 500000;
constexpr std::size_t MODEL0 = 36280;
constexpr std::size_t ENGINE0 = 32448;

// A world with one emitting car of model 0, whose engine emits every
// `interval` minutes, and a train of that car with the given flags.
struct Emitter {
  World world = test::demo_world();
  std::int32_t car_id = 0;
  std::int32_t train_id = 0;

  Emitter(std::int32_t interval, std::uint16_t spread = 20, std::uint8_t flag_a = 0,
          std::uint8_t flag_b = 0) {
    ByteVec raw(world.state->tables.image.bytes().begin(), world.state->tables.image.bytes().end());
    core::put_le<std::uint8_t>(raw, MODEL0 + 43, 1);
    core::put_le<std::int8_t>(raw, MODEL0 + 47, 0);
    core::put_le<std::uint16_t>(raw, MODEL0 + 6, spread);
    core::put_le<std::int32_t>(raw, ENGINE0 + 54, interval);
    world.state->tables.image = formats::DataImage::from_raw(std::move(raw)).value();
    ByteVec t(train::STORED_SIZE, 0);
    put(t, train::BREAKDOWN_HOLD, flag_a);
    put(t, train::WRECKED, flag_b);
    train_id = static_cast<std::int32_t>(*formats::pool_alloc(world.state->map.pool(PoolKind::Train), t));
    ByteVec c(car::STORED_SIZE, 0);
    put(c, car::TRAIN, static_cast<std::int16_t>(train_id));
    put(c, car::PLACED, 1);
    put(c, car::COLUMN, 3);
    put(c, car::ROW, 4);
    car_id = static_cast<std::int32_t>(*formats::pool_alloc(world.state->map.pool(PoolKind::Car), c));
    put(world.state->map.pool(PoolKind::Train).get(train_id)->bytes, train::FIRST_CAR, car_id);
  }
  // Runs the car's effects at NOW; answers the draws it made.
  std::uint32_t effects(std::int32_t last_emit) {
    SimState& s = *world.state;
    core::put_le<std::int32_t>(s.map.pool(PoolKind::Car).get(car_id)->bytes, car::PUFF_MINUTE.offset,
                               last_emit);
    const std::uint32_t before = world.game_random;
    TrainStepView view(s, world.random, world.game_random, NOW);
    anim_train_effects(view, car_id);
    std::uint32_t draws = 0;
    for (std::uint32_t g = before; g != world.game_random && draws < 1000; ++draws) game_rng_draw(g);
    return draws;
  }
  std::int32_t car_i32(formats::Field<std::int32_t> f) const {
    return core::get_le<std::int32_t>(world.state->map.pool(PoolKind::Car).get(car_id)->bytes, f.offset);
  }
};

TEST(Anim, DueObjectsAreSpawnedAndDieAtOnceWithoutLifetimes) {
  Emitter e(30);
  const auto anims = e.world.state->map.pool(PoolKind::Anim).live_count;
  const auto structs = e.world.state->map.pool(PoolKind::Struct).live_count;
  EXPECT_EQ(e.effects(NOW - 95), 12u);  // three objects, four draws each
  EXPECT_EQ(e.car_i32(car::PUFF_MINUTE), NOW - 5);
  EXPECT_EQ(e.car_i32(car::PUFF_DISTANCE), 6 * 65536);
  EXPECT_EQ(e.world.state->map.pool(PoolKind::Anim).live_count, anims);
  EXPECT_EQ(e.world.state->map.pool(PoolKind::Struct).live_count, structs);
}

TEST(Anim, BacklogIsCappedAtThreeThousandMinutes) {
  Emitter e(1000);
  EXPECT_EQ(e.effects(0), 8u);  // NOW - 3000 + 1000 and + 2000; + 3000 is not below the clock
  EXPECT_EQ(e.car_i32(car::PUFF_MINUTE), NOW - 1000);
}

TEST(Anim, IntervalBelowOneEmitsNothing) {
  for (std::int32_t interval : {0, -5}) {
    Emitter e(interval);
    EXPECT_EQ(e.effects(NOW - 95), 0u);
    EXPECT_EQ(e.car_i32(car::PUFF_MINUTE), NOW - 95);
  }
}

TEST(Anim, SpecialTrainsDrawTheSpreadAndStillObjectsMore) {
  // A model value of 0 gives an infinite interval that wraps to the minimum of 30.
  Emitter zero(7, 0, 1, 0);
  EXPECT_EQ(zero.effects(NOW - 65), 8u);
  EXPECT_EQ(zero.car_i32(car::PUFF_MINUTE), NOW - 5);
  // With a spread, one more draw; without drift two more again.
  Emitter spread(7, 20, 1, 0);
  EXPECT_EQ(spread.effects(NOW - 1), 0u);
  TrainStepView view(*spread.world.state, spread.world.random, spread.world.game_random, NOW);
  const std::uint32_t before = spread.world.game_random;
  anim_spawn(view, spread.car_id, NOW);
  std::uint32_t draws = 0;
  for (std::uint32_t g = before; g != spread.world.game_random; ++draws) game_rng_draw(g);
  EXPECT_EQ(draws, 5u);
}

TEST(Anim, ObjectsWithALifetimeMoveAndStayInTheirTile) {
  Emitter e(30, 20, 0, 1);
  e.world.state->tables.extra_words.assign(16, 1000000);
  SimState& s = *e.world.state;
  const auto anims = s.map.pool(PoolKind::Anim).live_count;
  {
    TrainStepView view(s, e.world.random, e.world.game_random, NOW);
    anim_spawn(view, e.car_id, NOW);
  }
  ASSERT_EQ(s.map.pool(PoolKind::Anim).live_count, anims + 1);
  const std::int32_t id = static_cast<std::int32_t>(s.map.pool(PoolKind::Anim).hint);
  TrainStepView view(s, e.world.random, e.world.game_random, NOW);
  EXPECT_EQ(view.record_get(PoolKind::Anim, id, formats::anim_record::COLUMN), 3);
  EXPECT_EQ(view.record_get(PoolKind::Anim, id, formats::anim_record::ROW), 4);
  anim_remove(view, id);
  EXPECT_FALSE(view.record_exists(PoolKind::Anim, id));
}

// A car's due objects come out as if each were spawned alone, in turn:
// whether their motion is worked out or known to end at once, whether some
// are stored, and however the distance draws move them about the tile.
TEST(Anim, DueObjectsMatchSpawningEachAlone) {
  struct Case {
    std::uint16_t spread;
    std::uint8_t flag_a, flag_b;
    std::uint32_t lifetime;  // of every sub kind; 0 leaves the table empty
    float age_scale;         // 0 keeps the image's
  };
  // Neighbours differ in one input of the bound that says every young
  // object goes at once, which is remembered from one emission to the next.
  const Case cases[] = {
      {20, 0, 0, 0, 0},    {20, 0, 0, 0, 1e9f},  {300, 0, 1, 0, 0},    {20, 0, 1, 100000, 0},
      {20, 0, 1, 400, 0},  {20, 0, 1, 0, -1.0f}, {20, 1, 0, 0, 1e30f}, {20, 1, 0, 0, 0},
      {40000, 1, 1, 0, 0}, {0, 1, 1, 0, 0},      {20, 1, 1, 3, 0},
  };
  for (const Case& c : cases) {
    Emitter together(7, c.spread, c.flag_a, c.flag_b), alone(7, c.spread, c.flag_a, c.flag_b);
    for (Emitter* e : {&together, &alone}) {
      if (c.lifetime != 0) e->world.state->tables.extra_words.assign(16, c.lifetime);
      if (c.age_scale == 0) continue;
      ByteVec raw(e->world.state->tables.image.bytes().begin(), e->world.state->tables.image.bytes().end());
      core::put_le<float>(raw, 760, c.age_scale);
      e->world.state->tables.image = formats::DataImage::from_raw(std::move(raw)).value();
    }
    const std::uint32_t draws = together.effects(NOW - 400);
    // Special trains emit at their own interval: found from the draws each object makes.
    const bool plain = c.flag_a == 0, drift = c.flag_b == 0;
    const std::uint32_t distance = (plain && drift) || c.spread == 0 ? 0 : c.spread < 32768 ? 1 : 2;
    const std::uint32_t objects = draws / (distance + (drift ? 4 : 6));
    ASSERT_GT(objects, 1u);
    const std::int32_t interval = (together.car_i32(car::PUFF_MINUTE) - (NOW - 400)) / std::int32_t(objects);
    SimState& s = *alone.world.state;
    put(s.map.pool(PoolKind::Car).get(alone.car_id)->bytes, car::PUFF_MINUTE, NOW - 400);
    {
      TrainStepView view(s, alone.world.random, alone.world.game_random, NOW);
      for (GameClock time = NOW - 400 + interval; time < NOW; time += interval)
        anim_spawn(view, alone.car_id, time);
    }
    const std::string what = std::to_string(c.spread) + "/" + std::to_string(c.flag_a) +
                             std::to_string(c.flag_b) + "/" + std::to_string(c.lifetime) + "/" +
                             std::to_string(c.age_scale);
    EXPECT_EQ(together.world.game_random, alone.world.game_random) << what;
    EXPECT_TRUE(together.world.state->map.to_bytes() == s.map.to_bytes()) << what;
  }
}

// A car record made shorter than the stored size by hand, yet holding the
// fields the smoke reads, gives off what a whole one does, alone or in a run.
TEST(Anim, ShortCarRecordsEmitAsWholeOnes) {
  Emitter whole(7), cut(7);
  cut.world.state->map.pool(PoolKind::Car).get(cut.car_id)->bytes.resize(car::PUFF_DISTANCE.end());
  EXPECT_EQ(cut.effects(NOW - 400), whole.effects(NOW - 400));
  EXPECT_EQ(cut.car_i32(car::PUFF_MINUTE), whole.car_i32(car::PUFF_MINUTE));
  for (Emitter* e : {&whole, &cut}) {
    TrainStepView view(*e->world.state, e->world.random, e->world.game_random, NOW);
    anim_spawn(view, e->car_id, NOW - 3);
  }
  EXPECT_EQ(cut.world.game_random, whole.world.game_random);
  EXPECT_EQ(cut.car_i32(car::PUFF_MINUTE), NOW - 3);
  EXPECT_EQ(cut.car_i32(car::PUFF_DISTANCE), 6 * 65536);
  for (const PoolKind kind : {PoolKind::Anim, PoolKind::Struct}) {
    EXPECT_EQ(cut.world.state->map.pool(kind).hint, whole.world.state->map.pool(kind).hint);
    EXPECT_EQ(cut.world.state->map.pool(kind).live_count, whole.world.state->map.pool(kind).live_count);
  }
}

TEST(Anim, ObjectsOffTheMapAreFreedWithoutTouchingATile) {
  World world = test::demo_world();
  SimState& s = *world.state;
  for (auto [column, row] : {std::pair{-1, 0}, {0, -1}, {30000, 2}, {2, 30000}}) {
    ByteVec a(formats::anim_record::STORED_SIZE, 0);
    put(a, formats::anim_record::COLUMN, static_cast<std::int16_t>(column));
    put(a, formats::anim_record::ROW, static_cast<std::int16_t>(row));
    const auto id = static_cast<std::int32_t>(*formats::pool_alloc(s.map.pool(PoolKind::Anim), a));
    TrainStepView view(s, world.random, world.game_random, NOW);
    anim_remove(view, id);
    EXPECT_FALSE(view.record_exists(PoolKind::Anim, id)) << column << "," << row;
  }
}

}  // namespace
}  // namespace kelvo::sim
