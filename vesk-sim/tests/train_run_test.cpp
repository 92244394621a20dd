#include "train_fixture.hpp"

#include "tools/make-game/shuttle_data.hpp"

#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/chain.hpp"
#include "vesk-sim/trains/unload_rules.hpp"

#include <bit>
#include <map>
#include <set>
#include <utility>

namespace kelvo::sim::test {
namespace {

constexpr std::int32_t RUN_ROW = 36;
constexpr std::int32_t UNIT = 65536;

// A straight line of own track from column 20 to 30 with stations at both
// ends and a steam train (engine and tender) on it, a second train, a
// station on a lone piece of track, and a row of track of five other
// companies (columns 40 to 44) and the owner (45).
struct Run : Rails {
  std::uint16_t a = 0;
  std::uint16_t b = 0;
  std::uint16_t lone = 0;
  std::int32_t t = 0;
  std::int32_t other = 0;
  void SetUp() override {
    row_track(RUN_ROW, 20, 30);
    a = station(20, RUN_ROW);
    b = station(30, RUN_ROW);
    track(50, RUN_ROW + 6, E | W);
    lone = station(50, RUN_ROW + 6);
    for (std::int32_t k = 0; k < 5; ++k) track(40 + k, RUN_ROW + 2, E | W, 10 + k);
    track(45, RUN_ROW + 2, E | W);
    t = train({a, b});
    other = train({b, a});
    start();
  }
  // Sends the train to the lone station, which no track leads to.
  void stop_at_lone_station() {
    for (auto& e : world->state->map.train_extras)
      if (e.train_id == static_cast<std::uint64_t>(t))
        formats::put(MutBytes(e.stops), formats::route_stop::STATION, lone);
    set(t, tr::CURRENT_STOP, std::int8_t{0});
  }
  // The engine on step 5 (column 26) of a ring along the line, at the position.
  void engine_at(std::int32_t position) {
    ring_east(t, RUN_ROW, 21, 9);
    train_place_head(*view, t, packed_position(26, RUN_ROW, 5));
    car_set(lead(t), cr::POSITION, position);
  }
  void image_i32(std::uint32_t va, std::int32_t v) {
    core::put_le(view->state().tables.image.bytes_mut(), formats::image_offset(va), v);
  }
  void image_f32(std::uint32_t va, float v) {
    core::put_le(view->state().tables.image.bytes_mut(), formats::image_offset(va), v);
  }
  // One pass of the train step, the clock moved on first.
  void pass(std::uint32_t minutes) {
    view->clock = static_cast<GameClock>(view->clock + minutes);
    train_step(*view, t, minutes, 1);
  }
};

TEST_F(Run, CarMoveChangesStepsExactlyAtTheStepEnd) {
  struct Case {
    std::int32_t budget;
    std::int16_t index;
    std::int32_t position;
  };
  for (const Case& c : {Case{32 * UNIT - 1, 5, 64 * UNIT - 1}, Case{32 * UNIT, 6, 0},
                        Case{32 * UNIT + 10 * UNIT, 6, 10 * UNIT}, Case{0, 5, 32 * UNIT}}) {
    SCOPED_TRACE(c.budget);
    engine_at(32 * UNIT);
    car_set(lead(t), cr::PUFF_DISTANCE, 100 * UNIT);
    EXPECT_EQ(car_move(*view, lead(t), c.budget), c.budget);
    EXPECT_EQ(car(lead(t), cr::RING_INDEX), c.index);
    EXPECT_EQ(car(lead(t), cr::COLUMN), 21 + c.index);
    EXPECT_EQ(car(lead(t), cr::POSITION), c.position);
    EXPECT_EQ(car(lead(t), cr::POINT_X), (c.position >> 16));  // straight east: x runs with the position
    EXPECT_EQ(car(lead(t), cr::HEADING), 2);
    train_occupancy_set(*view, t, -1, -1);
  }
}

TEST_F(Run, UnplacedCarKeepsItsBudget) {
  EXPECT_EQ(car_move(*view, lead(t), 5 * UNIT), 5 * UNIT);
  EXPECT_EQ(car_move(*view, 0, 7), 7);
}

TEST_F(Run, PuffsAreStampedWhereTheCarPassedThem) {
  // One unit a minute: a puff's minute tells where the car passed it.
  struct Case {
    std::int32_t puff;
    std::int32_t budget;
    std::int32_t last_puff;  // minutes after the start of the move
    std::int32_t puff_after;
  };
  // 2 and 20: puffs at 0, 2, 8 and 14 units, the last by the outer move.
  // 6 and 6: the move ends on the puff, which the outer move makes at once.
  for (const Case& c :
       {Case{2, 20, 14, 6}, Case{2, 8, 2, 6}, Case{2, 7, 0, 1}, Case{10, 4, -1, 6}, Case{6, 6, 0, 6}}) {
    SCOPED_TRACE(c.budget);
    engine_at(0);
    const std::int32_t e = lead(t);
    const std::int32_t now = view->clock;
    set(t, tr::STEP_RATE, UNIT);
    set(t, tr::TIME_CURSOR, now);
    car_set(e, cr::PUFF_MINUTE, now - 1);
    car_set(e, cr::PUFF_DISTANCE, c.puff * UNIT);
    EXPECT_EQ(car_move(*view, e, c.budget * UNIT), c.budget * UNIT);
    EXPECT_EQ(car(e, cr::PUFF_MINUTE), now + c.last_puff);
    EXPECT_EQ(car(e, cr::PUFF_DISTANCE), c.puff_after * UNIT);
    EXPECT_EQ(car(e, cr::POSITION), c.budget * UNIT);
    train_occupancy_set(*view, t, -1, -1);
  }
}

TEST_F(Run, OdometersCountWholeIntervalsAndSkipEmptyIntervals) {
  engine_at(0);
  const std::int32_t c = lead(t);
  const std::uint8_t type = car(c, cr::CAR_TYPE);
  image_i32(car_type::field_va(type, car_type::ODOMETER_A), 3 * UNIT);
  image_i32(car_type::field_va(type, car_type::ODOMETER_B), 0);
  car_set(c, cr::PUFF_DISTANCE, 100 * UNIT);
  car_move(*view, c, 10 * UNIT);
  EXPECT_EQ(car(c, cr::ODOMETER_A), 3);
  EXPECT_EQ(car(c, cr::ODOMETER_A_REST), 1 * UNIT);
  car_move(*view, c, 2 * UNIT);  // 3 units exactly is not above the interval
  EXPECT_EQ(car(c, cr::ODOMETER_A), 3);
  EXPECT_EQ(car(c, cr::ODOMETER_A_REST), 3 * UNIT);
  EXPECT_EQ(car(c, cr::ODOMETER_B), 0);  // interval 0: counting would never end
  EXPECT_EQ(car(c, cr::ODOMETER_B_REST), 12 * UNIT);
}

TEST_F(Run, ProbeResults) {
  engine_at(10 * UNIT);
  const std::int32_t c = lead(t);
  const ByteVec before = view->record_bytes(PoolKind::Car, c);
  EXPECT_EQ(lead_car_probe(*view, c, 0), 0);
  EXPECT_EQ(lead_car_probe(*view, c, 40 * UNIT), 40 * UNIT);
  EXPECT_EQ(view->record_bytes(PoolKind::Car, c), before);
  // Ahead lies the ring's last step (column 29); beyond it the path search
  // finds no way: the car may go to one 16.16 step short of the end of that
  // step, less half its length.
  stop_at_lone_station();
  const std::int32_t half = static_cast<std::int32_t>(view->car_half_length(car(c, cr::CAR_TYPE)));
  const std::int32_t far = lead_car_probe(*view, c, 500 * UNIT);
  EXPECT_EQ(far, 54 * UNIT + 3 * 64 * UNIT - 1 - half);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_NO_ROUTE);
  EXPECT_EQ(view->record_bytes(PoolKind::Car, c), before);
}

TEST_F(Run, BlockedTileAheadHaltsTheTrainTwice) {
  engine_at(10 * UNIT);
  // Another train holds the tile ahead (step 6, column 27) on the single track.
  view->record_put(PoolKind::Track, track_at(27, RUN_ROW), trk::LANE_TRAIN.at(0),
                   static_cast<std::uint16_t>(other));
  const std::int32_t c = lead(t);
  const std::int32_t half = static_cast<std::int32_t>(view->car_half_length(car(c, cr::CAR_TYPE)));
  EXPECT_EQ(lead_car_probe(*view, c, 100 * UNIT), 54 * UNIT - 1 - half);
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_NO_ROUTE);
  EXPECT_EQ(get(t, tr::CONFLICT), 1);
  EXPECT_FALSE(route_step(*view, c));
  EXPECT_EQ(get(t, tr::HALT_REASON), tr::HALT_BLOCKED);
}

TEST_F(Run, LastCarTrimsThePathBehindIt) {
  engine_at(10 * UNIT);
  const std::int32_t c = lead(t);
  set(t, tr::LAST_CAR, c);
  set(t, tr::RING_HEAD, 10);
  view->ring_step_set(t, 30, 26, RUN_ROW, 6, 2);
  for (const auto& [valid, after] : {std::pair{20, 20}, {25, 21}}) {
    car_set(c, cr::RING_INDEX, std::int16_t{29});
    set(t, tr::VALID_COUNT, valid);
    // The lead car tests the tile ahead first; the ring's step 30 is its own tile.
    ASSERT_TRUE(route_step(*view, c));
    EXPECT_EQ(car(c, cr::RING_INDEX), 30);
    EXPECT_EQ(get(t, tr::VALID_COUNT), after);
  }
}

TEST_F(Run, TileEntryCountsOwnersTrafficAndPriority) {
  set(t, tr::TRAIN_WEIGHT, 7);
  set(t, tr::PLACED, std::uint8_t{1});
  set(t, tr::BASE_PRIORITY, std::uint8_t{2});
  set(t, tr::SPEED_FIGURE, 85.0f);
  train_tile_enter(*view, t, 45, RUN_ROW + 2);
  train_tile_enter(*view, t, 45, RUN_ROW + 2);  // the same tile again counts once
  EXPECT_EQ(get(t, tr::TILES_SINCE_RESET), 1);
  EXPECT_EQ(get(t, tr::OWN_TRACK_TILES), 1);
  EXPECT_EQ(get(t, tr::PRIORITY), 6);  // own track: base + 4
  EXPECT_EQ(get(t, tr::USAGE_B), 1);
  const std::int32_t k45 = track_at(45, RUN_ROW + 2);
  EXPECT_EQ(view->record_get(PoolKind::Track, k45, trk::TRAFFIC), 7u);
  EXPECT_EQ(view->record_get(PoolKind::Track, k45, trk::WEAR), 7u);
  EXPECT_NE(view->record_get(PoolKind::Track, k45, trk::SHEET_FLAGS) & trk::USED_BY_TRAIN, 0);
  for (std::int32_t k = 0; k < 5; ++k) train_tile_enter(*view, t, 40 + k, RUN_ROW + 2);
  EXPECT_EQ(get(t, tr::FOREIGN_OWNER_COUNT), 4);
  EXPECT_EQ(get(t, tr::OWN_TRACK_TILES), 2);  // the fifth foreign owner
  EXPECT_EQ(get(t, tr::PRIORITY), 2);
  // A listed foreign owner's tile again: counted there, and nothing after.
  set(t, tr::WRECKED, std::uint8_t{1});
  const std::int32_t usage = get(t, tr::USAGE_B);
  train_tile_enter(*view, t, 40, RUN_ROW + 2);
  EXPECT_EQ(get(t, tr::FOREIGN_TILES.at(0)), 2);
  EXPECT_EQ(get(t, tr::USAGE_B), usage);
  EXPECT_EQ(get(t, tr::PRIORITY), 2);
  train_tile_enter(*view, t, 45, RUN_ROW + 2);
  EXPECT_EQ(get(t, tr::PRIORITY), 20);        // a special state, after the threshold test
  EXPECT_EQ(gaps("tile_redraw_570228"), 0u);  // the option is off
  // At or below the threshold the priority is 0.
  set(t, tr::WRECKED, std::uint8_t{0});
  set(t, tr::SPEED_FIGURE, view->state().tables.image.read_f32(PRIORITY_THRESHOLD_VA));
  train_tile_enter(*view, t, 44, RUN_ROW + 2);
  EXPECT_EQ(get(t, tr::PRIORITY), 0);
}

TEST_F(Run, StatisticsResetCountsTheLeadTileAgain) {
  engine_at(10 * UNIT);
  set(t, tr::OWN_TRACK_TILES, std::int16_t{9});
  set(t, tr::FOREIGN_OWNER_COUNT, std::uint8_t{3});
  set(t, tr::TILES_SINCE_RESET, std::int16_t{9});
  train_tile_stats_reset(*view, t);
  EXPECT_EQ(get(t, tr::TILES_SINCE_RESET), 1);
  EXPECT_EQ(get(t, tr::OWN_TRACK_TILES), 1);
  EXPECT_EQ(get(t, tr::FOREIGN_OWNER_COUNT), 0);
  EXPECT_EQ(get(t, tr::LAST_LEAD_COLUMN), 26);
}

TEST(RedrawGap, RecordedOncePerTrackWithTheOption) {
  formats::Map map = demo_save();
  formats::put(map.header, formats::header_field::REDRAW_OPTION, std::uint8_t{1});
  const std::uint32_t k = mkgame::add_track(map, 3, 3, E | W, 1);
  const std::uint32_t t = mkgame::add_train(
      map, {.owner = 1, .engine = 1, .stations = {0}, .cargo_cars = {}, .clock = 0, .year = 0});
  World world = World::from_loaded(map, tables(), 5);
  TrainStepView view(*world.state, world.random, world.game_random, world.clock);
  const auto train = static_cast<std::int32_t>(t);
  train_tile_enter(view, train, 3, 3);
  train_tile_stats_reset(view, train);
  train_tile_enter(view, train, 3, 3);
  EXPECT_EQ(world.state->counters.gap_count("tile_redraw_570228"), 1u);
  EXPECT_EQ(view.record_get(PoolKind::Track, static_cast<std::int32_t>(k), trk::TRAFFIC), 0u);  // weight 0
}

template <typename T>
T field(const formats::Map& map, PoolKind kind, std::int32_t id, formats::Field<T> f) {
  const formats::PoolRecord* r = map.pool(kind).get(static_cast<std::uint64_t>(id));
  return r ? formats::get(r->bytes, f) : T{0};
}

// Each step of the train's held span has one P80 record naming the train in
// its tile's list, and no other P80 record names it.
void expect_holds_match_the_span(const formats::Map& map, std::int32_t t) {
  const std::int16_t newest = field(map, PoolKind::Train, t, tr::HELD_NEWEST);
  const std::int16_t oldest = field(map, PoolKind::Train, t, tr::HELD_OLDEST);
  ASSERT_GE(newest, 0);
  const auto& ring = train_extras_of(map, t).ring;
  std::map<std::uint16_t, int> expected;  // by Track record
  std::size_t steps = 0;
  walk_span(oldest, newest, [&](std::int32_t j) {
    const auto x = core::get_u16(ring, formats::path_ring::column_at(32, static_cast<std::size_t>(j)));
    const auto y = core::get_u16(ring, formats::path_ring::row_at(32, static_cast<std::size_t>(j)));
    ++expected[formats::get(map.tile(std::size_t{y} * map.width + x), formats::tile_field::TRACK)];
    ++steps;
  });
  std::size_t named = 0;
  for (const auto& r : map.pool(PoolKind::P80).records)
    named += formats::get(r.bytes, formats::p80_record::TRAIN) == t;
  EXPECT_EQ(named, steps);
  for (const auto& [track, n] : expected) {
    int found = 0;
    std::uint16_t p = field(map, PoolKind::Track, track, trk::P80_HEAD);
    for (std::size_t k = 0; p != 0 && k < 64;
         ++k, p = field(map, PoolKind::P80, p, formats::p80_record::NEXT))
      found += field(map, PoolKind::P80, p, formats::p80_record::TRAIN) == t;
    EXPECT_EQ(found, n) << track;
    // A running train holds the lanes too; a halted one has given them up.
    const std::int32_t lane = field(map, PoolKind::Track, track, trk::LANE_TRAIN.at(0));
    EXPECT_EQ(lane, field(map, PoolKind::Train, t, tr::HALTED) != 0 ? 0 : t) << track;
  }
}

TEST(DemoRun, TheTrainShuttlesBetweenItsStations) {
  World w = demo_world();
  const formats::Map& map = w.state->map;
  const auto t = static_cast<std::int32_t>(map.pool(PoolKind::Train).order_ids.back());
  const std::int32_t engine = field(map, PoolKind::Train, t, tr::FIRST_CAR);
  std::array<std::int32_t, 2> station_column{};
  for (std::uint32_t s = 0; s < 2; ++s) {
    const std::uint16_t station = core::get_u16(train_extras_of(map, t).stops, s * formats::route_stop::SIZE);
    station_column[s] =
        static_cast<std::int32_t>(field(map, PoolKind::Station, station, formats::station_record::COLUMN));
  }
  const std::int32_t start = field(map, PoolKind::Car, engine, cr::COLUMN);
  std::vector<std::int32_t> arrivals;
  std::int32_t fastest = 0;
  float lowest_supply = 100;
  // A's pile keeps the train loading there for a few days: three arrivals take about three weeks.
  for (std::int32_t hour = 0; hour < 24 * 30 && arrivals.size() < 3; ++hour) {
    const std::uint16_t before = field(map, PoolKind::Train, t, tr::LAST_STATION);
    w.advance(60);
    fastest = std::max(fastest, field(map, PoolKind::Train, t, tr::SPEED));
    lowest_supply = std::min(lowest_supply, field(map, PoolKind::Train, t, tr::SUPPLY_B));
    if (field(map, PoolKind::Train, t, tr::LAST_STATION) == before) continue;
    arrivals.push_back(field(map, PoolKind::Car, engine, cr::COLUMN));
    EXPECT_EQ(field(map, PoolKind::Train, t, tr::HALTED), 1);
  }
  EXPECT_EQ(arrivals, (std::vector<std::int32_t>{station_column[1], station_column[0], station_column[1]}));
  EXPECT_GT(fastest, 0);
  EXPECT_LT(lowest_supply, 100.0f);
  EXPECT_GT(field(map, PoolKind::Train, t, tr::USAGE_A), 0);
  EXPECT_GT(field(map, PoolKind::Train, t, tr::USAGE_B), 0);
  EXPECT_GT(field(map, PoolKind::Car, engine, cr::ODOMETER_A), 0);
  // Every car follows the engine along the line, one behind the other.
  std::int32_t front = field(map, PoolKind::Car, engine, cr::COLUMN);
  for (std::int32_t c = field(map, PoolKind::Car, engine, cr::BEHIND); c > 0;
       c = field(map, PoolKind::Car, c, cr::BEHIND)) {
    EXPECT_EQ(field(map, PoolKind::Car, c, cr::PLACED), 1);
    EXPECT_LE(std::abs(field(map, PoolKind::Car, c, cr::COLUMN) - front), 1);
    front = field(map, PoolKind::Car, c, cr::COLUMN);
  }
  // The track passed carries traffic and the used mark.
  const auto row = field(map, PoolKind::Car, engine, cr::ROW);
  const std::uint16_t k =
      formats::get(map.tile(std::size_t(row) * map.width + std::size_t(start)), formats::tile_field::TRACK);
  EXPECT_GT(field(map, PoolKind::Track, k, trk::TRAFFIC), 0u);
  EXPECT_NE(field(map, PoolKind::Track, k, trk::SHEET_FLAGS) & trk::USED_BY_TRAIN, 0);
  expect_holds_match_the_span(map, t);
  const formats::Map saved = w.to_save();
  auto back = formats::Map::parse(saved.to_bytes());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->to_bytes(), saved.to_bytes());
  expect_holds_match_the_span(*back, t);
}

TEST(DemoRun, TheHumanTrainKeepsItsSuppliesOverSixtyDays) {
  World w = demo_world();
  const formats::Map& map = w.state->map;
  const auto t = static_cast<std::int32_t>(map.pool(PoolKind::Train).order_ids.back());
  const std::int32_t owner = field(map, PoolKind::Train, t, tr::OWNER);
  const std::int32_t chairman = field(map, PoolKind::Company, owner, formats::company_record::CHAIRMAN);
  ASSERT_NE(field(map, PoolKind::Person, chairman, formats::person_record::HUMAN), 0);
  const std::array supplies{tr::SUPPLY_A, tr::SUPPLY_B, tr::SUPPLY_C};
  std::array<float, 3> lowest{100, 100, 100};
  std::uint64_t arrivals = 0, late_arrivals = 0;
  constexpr std::int32_t DAYS = 60;
  for (std::int32_t hour = 0; hour < 24 * DAYS; ++hour) {
    const std::int32_t before = field(map, PoolKind::Train, t, tr::LAST_STATION);
    w.advance(60);
    for (std::size_t k = 0; k < supplies.size(); ++k)
      lowest[k] = std::min(lowest[k], field(map, PoolKind::Train, t, supplies[k]));
    const std::uint64_t reached = field(map, PoolKind::Train, t, tr::LAST_STATION) != before ? 1 : 0;
    arrivals += reached;
    if (hour >= 24 * (DAYS - 10)) late_arrivals += reached;
  }
  // Used on the way and refilled at the stations, never running out; the
  // train still shuttles in the last ten days (loading and unloading dwell,
  // so about one arrival in ten days).
  for (std::size_t k = 0; k < supplies.size(); ++k) EXPECT_GT(lowest[k], 50.0f) << k;
  EXPECT_LT(lowest[1], 100.0f);
  EXPECT_GE(arrivals, 6u);
  EXPECT_GT(late_arrivals, 0u);
  EXPECT_EQ(field(map, PoolKind::Train, t, tr::WRECKED), 0);
}

TEST(LargeRun, TwoHundredTrainsRunOnLinesOfTheirOwn) {
  World w = World::from_loaded(mkgame::build_map(mkgame::large_map_plan(true)), tables(), 5);
  const formats::Map& map = w.state->map;
  namespace g = formats::global_field;
  std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> start;  // engine tile by train
  std::set<std::pair<std::int32_t, std::int32_t>> lines;                // first station's tile
  for (std::uint64_t id : map.pool(PoolKind::Train).order_ids) {
    const auto t = static_cast<std::int32_t>(id);
    if (field(map, PoolKind::Train, t, tr::PLACED) == 0) continue;
    const std::int32_t engine = field(map, PoolKind::Train, t, tr::FIRST_CAR);
    const std::int32_t x = field(map, PoolKind::Car, engine, cr::COLUMN);
    const std::int32_t y = field(map, PoolKind::Car, engine, cr::ROW);
    start[t] = {x, y};
    const std::int32_t owner = field(map, PoolKind::Train, t, tr::OWNER);
    EXPECT_EQ(field(map, PoolKind::Company, owner, formats::company_record::RUN_TRAINS_EVERYWHERE), 1);
    EXPECT_TRUE(std::cmp_less_equal(formats::get(map.global, g::LIMITS.at(0)), x) &&
                std::cmp_greater_equal(formats::get(map.global, g::LIMITS.at(2)), x) &&
                std::cmp_less_equal(formats::get(map.global, g::LIMITS.at(1)), y) &&
                std::cmp_greater_equal(formats::get(map.global, g::LIMITS.at(3)), y))
        << t;
    const std::uint16_t a = core::get_u16(train_extras_of(map, t).stops, 0);
    lines.insert({field(map, PoolKind::Station, a, formats::station_record::COLUMN),
                  field(map, PoolKind::Station, a, formats::station_record::ROW)});
  }
  ASSERT_EQ(start.size(), 200u);
  EXPECT_EQ(lines.size(), 200u);
  // Each loads at a producer's station and delivers at a consumer's.
  for (const auto& [t, at] : start) {
    const auto& stops = train_extras_of(map, t).stops;
    const std::uint16_t a = core::get_u16(stops, 0), b = core::get_u16(stops, formats::route_stop::SIZE);
    EXPECT_EQ(field(map, PoolKind::Station, a, formats::station_record::SUPPLY_COUNT.at(2)),
              mkgame::LINE_PILE_LOTS)
        << t;
    EXPECT_EQ(field(map, PoolKind::Station, b, formats::station_record::ACCEPTS.at(2)), 1) << t;
  }
  // Over three days every one leaves its tile, along its own row.
  std::set<std::int32_t> moved;
  for (std::int32_t quarter = 0; quarter < 12; ++quarter) {
    w.advance(MINUTES_PER_DAY / 4);
    for (const auto& [t, at] : start) {
      const std::int32_t engine = field(map, PoolKind::Train, t, tr::FIRST_CAR);
      if (field(map, PoolKind::Car, engine, cr::COLUMN) != at.first) moved.insert(t);
      EXPECT_EQ(field(map, PoolKind::Car, engine, cr::ROW), at.second) << t;
    }
  }
  EXPECT_EQ(moved.size(), start.size());
  for (const auto& [t, at] : start)
    EXPECT_GT(field(map, PoolKind::Car, field(map, PoolKind::Train, t, tr::FIRST_CAR), cr::ODOMETER_A), 0)
        << t;
}

// A year of the large save keeps its railway: trains wrecked by their
// incidents stay few, and the lots the industries make are carried or
// expire instead of filling the pool. (Twenty years hold the same with at
// least 150 trains placed; that run is too long for the test build.)
TEST(LargeRun, AYearKeepsTheTrainsPlacedAndTheLotPoolSmall) {
  World w = World::from_loaded(mkgame::build_map(mkgame::large_map_plan(true)), tables(), 5);
  const formats::Map& map = w.state->map;
  const std::uint32_t delivered =
      formats::get(core::Bytes(map.global), formats::global_field::LOTS_DELIVERED);
  for (std::int32_t day = 0; day < MINUTES_PER_YEAR / MINUTES_PER_DAY; ++day) w.advance(MINUTES_PER_DAY);
  std::size_t placed = 0;
  for (const formats::PoolRecord& r : map.pool(PoolKind::Train).records)
    placed += formats::get(core::Bytes(r.bytes), tr::PLACED) != 0 ? 1 : 0;
  EXPECT_GE(placed, 190u);
  EXPECT_LT(map.pool(PoolKind::Lot).records.size(), 10000u);
  // Each line's train delivers its two cars every few weeks.
  EXPECT_GT(formats::get(core::Bytes(map.global), formats::global_field::LOTS_DELIVERED) - delivered,
            200u * 2 * 6);
}

TEST(DemoRun, TheFirstArrivalDeliversTheTwoLotsFromA) {
  namespace st = formats::station_record;
  namespace co = formats::company_record;
  World w = demo_world();
  const formats::Map& map = w.state->map;
  const auto t = static_cast<std::int32_t>(map.pool(PoolKind::Train).order_ids.back());
  const auto& stops = train_extras_of(map, t).stops;
  const std::uint16_t a = core::get_u16(stops, 0);
  const std::uint16_t b = core::get_u16(stops, formats::route_stop::SIZE);
  const std::int32_t owner = field(map, PoolKind::Train, t, tr::OWNER);
  std::vector<std::int32_t> lots;
  for (std::int32_t c = field(map, PoolKind::Train, t, tr::FIRST_CAR); c > 0;
       c = field(map, PoolKind::Car, c, cr::BEHIND))
    if (const std::int32_t l = field(map, PoolKind::Car, c, cr::LOT); l != 0) lots.push_back(l);
  ASSERT_EQ(lots.size(), 2u);
  const std::int32_t producer = field(map, PoolKind::Lot, lots[0], formats::lot_record::INDUSTRY);
  auto in_pile = [&](std::int32_t l) {
    std::size_t n = 0;
    for (std::int32_t k = field(map, PoolKind::Industry, producer, formats::industry_record::FIRST_LOT);
         k != 0 && n < 64; k = field(map, PoolKind::Lot, k, formats::lot_record::NEXT), ++n)
      if (k == l) return true;
    return false;
  };
  ASSERT_TRUE(in_pile(lots[0]) && in_pile(lots[1]));
  const std::uint16_t shipped = field(map, PoolKind::Station, a, st::LOTS_SHIPPED);
  const std::uint16_t delivered = field(map, PoolKind::Station, b, st::LOTS_DELIVERED);
  const std::uint32_t world_lots = formats::get(Bytes(map.global), formats::global_field::LOTS_DELIVERED);
  const std::int32_t world_cars = formats::get(Bytes(map.global), formats::global_field::DELIVERY_YEAR.at(0));
  const std::int32_t cars = field(map, PoolKind::Company, owner, co::DELIVERY_YEAR.at(0));
  auto account = [&](std::size_t i) {
    return field(map, PoolKind::Company, owner, co::INCOME_OF_YEAR.at(i));
  };
  const double revenue = account(0) + account(1), fees = account(2);
  for (std::int32_t hour = 0; hour < 24 * 4 && field(map, PoolKind::Train, t, tr::LAST_STATION) != b; ++hour)
    w.advance(60);
  ASSERT_EQ(field(map, PoolKind::Train, t, tr::LAST_STATION), b);
  EXPECT_EQ(field(map, PoolKind::Station, b, st::LOTS_DELIVERED), delivered + 2);
  EXPECT_EQ(field(map, PoolKind::Station, a, st::LOTS_SHIPPED), shipped + 2);
  EXPECT_EQ(formats::get(Bytes(map.global), formats::global_field::LOTS_DELIVERED), world_lots + 2);
  for (std::int32_t l : lots) {
    EXPECT_FALSE(map.pool(PoolKind::Lot).get(static_cast<std::uint64_t>(l)));
    EXPECT_FALSE(in_pile(l));
  }
  // The two lots earn what the revenue formula gives them, booked once.
  const std::int32_t earned = field(map, PoolKind::Train, t, tr::INCOME_THIS_YEAR.at(0));
  EXPECT_GT(earned, 0);
  EXPECT_EQ(field(map, PoolKind::Train, t, tr::INCOME_LIFETIME.at(0)), earned);
  EXPECT_EQ(account(0) + account(1) - revenue, static_cast<double>(earned));
  EXPECT_EQ(account(2) - fees, 8000.0);  // the fees at its own stations, not charged
  EXPECT_EQ(field(map, PoolKind::Company, owner, co::DELIVERY_YEAR.at(0)), cars + 2);
  EXPECT_EQ(formats::get(Bytes(map.global), formats::global_field::DELIVERY_YEAR.at(0)), world_cars + 2);
  EXPECT_EQ(field(map, PoolKind::Train, t, tr::HALT_REASON), tr::HALT_UNLOADED);
  // It stays for the dwell, then leaves for A with nothing to deliver there.
  for (std::int32_t hour = 0; hour < 24 * 14 && field(map, PoolKind::Train, t, tr::LAST_STATION) != a; ++hour)
    w.advance(60);
  EXPECT_EQ(field(map, PoolKind::Train, t, tr::LAST_STATION), a);
  EXPECT_EQ(field(map, PoolKind::Station, b, st::LOTS_DELIVERED), delivered + 2);
  const formats::Map saved = w.to_save();
  auto back = formats::Map::parse(saved.to_bytes());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->to_bytes(), saved.to_bytes());
}

// The demo train's business over sixty days: the figures of the written save
// against what the run did.
struct Shuttle {
  World w = demo_world();
  const formats::Map& map = w.state->map;
  std::int32_t t = static_cast<std::int32_t>(map.pool(PoolKind::Train).order_ids.back());
  std::uint16_t a = core::get_u16(train_extras_of(map, t).stops, 0);
  std::uint16_t b = core::get_u16(train_extras_of(map, t).stops, formats::route_stop::SIZE);
  std::int32_t owner = field(map, PoolKind::Train, t, tr::OWNER);
  std::uint8_t cargo = train_extras_of(map, t).stops[formats::route_stop::CARGO.offset];

  std::vector<std::int32_t> cargo_cars() const {
    std::vector<std::int32_t> out;
    for (std::int32_t c = field(map, PoolKind::Train, t, tr::FIRST_CAR); c > 0;
         c = field(map, PoolKind::Car, c, cr::BEHIND))
      if (car_cargo_type(map, w.state->tables.image, c) == cargo) out.push_back(c);
    return out;
  }
  // The sum of an income slot over the company's trains.
  std::int64_t train_income(const formats::Map& m, std::size_t slot) const {
    std::int64_t sum = 0;
    for (const auto& r : m.pool(PoolKind::Train).records)
      if (formats::get(r.bytes, tr::OWNER) == owner)
        sum += formats::get(r.bytes, tr::INCOME_THIS_YEAR.at(slot));
    return sum;
  }
  double company_income(const formats::Map& m, std::size_t i) const {
    return field(m, PoolKind::Company, owner, formats::company_record::INCOME_OF_YEAR.at(i));
  }
};

TEST(DemoRun, SixtyDaysOfLoadingAtAAndDeliveringAtB) {
  namespace st = formats::station_record;
  namespace lt = formats::lot_record;
  namespace ind = formats::industry_record;
  namespace co = formats::company_record;
  namespace g = formats::global_field;
  Shuttle s;
  const formats::Map& map = s.map;
  const std::int32_t t = s.t;
  const std::uint16_t a = s.a, b = s.b;
  const std::vector<std::int32_t> cars = s.cargo_cars();
  ASSERT_EQ(cars.size(), 2u);
  std::set<std::int32_t> first_trip;
  for (std::int32_t c : cars) first_trip.insert(field(map, PoolKind::Car, c, cr::LOT));
  ASSERT_EQ(first_trip.size(), 2u);
  const std::int32_t producer = field(map, PoolKind::Lot, *first_trip.begin(), lt::INDUSTRY);
  const std::uint16_t pile = field(map, PoolKind::Industry, producer, ind::PILES.at(0));
  ASSERT_GE(pile, 20);
  const formats::Map before = s.w.to_save();
  std::set<std::int32_t> loaded_at_a;
  std::map<std::int32_t, std::int32_t> loaded_minute;  // production reuses freed lot ids
  std::int32_t trips_from_a = 0;                       // arrivals at B delivering lots loaded at A
  std::size_t freed_from_a = 0;
  auto made = [&](const formats::Map& now, std::int32_t industry) {  // PRODUCED wraps at 256
    return static_cast<std::uint8_t>(field(now, PoolKind::Industry, industry, ind::PRODUCED.at(0)) -
                                     field(before, PoolKind::Industry, industry, ind::PRODUCED.at(0)));
  };
  auto gone = [&](const formats::Map& now, std::int32_t l) {
    return !now.pool(PoolKind::Lot).get(static_cast<std::uint64_t>(l)) ||
           field(now, PoolKind::Lot, l, lt::LOADED_AT) != loaded_minute.at(l);
  };
  for (std::int32_t hour = 0; hour < 24 * 60; ++hour) {
    const GameClock was = s.w.clock;
    const std::uint16_t delivered = field(map, PoolKind::Station, b, st::LOTS_DELIVERED);
    const std::array<std::int32_t, 3> costs{field(map, PoolKind::Train, t, tr::INCOME_THIS_YEAR.at(1)),
                                            field(map, PoolKind::Train, t, tr::INCOME_THIS_YEAR.at(2)),
                                            field(map, PoolKind::Train, t, tr::INCOME_THIS_YEAR.at(3))};
    const std::int32_t usage = field(map, PoolKind::Train, t, tr::USAGE_A);
    const std::size_t loaded_before = loaded_at_a.size();
    s.w.advance(60);
    EXPECT_EQ(s.cargo_cars(), cars);  // the cars always match the slots
    for (std::int32_t c : cars) {
      const std::int32_t l = field(map, PoolKind::Car, c, cr::LOT);
      if (l == 0 || first_trip.contains(l) || loaded_at_a.contains(l)) continue;
      loaded_at_a.insert(l);
      EXPECT_EQ(field(map, PoolKind::Train, t, tr::LAST_STATION), a);
      EXPECT_EQ(field(map, PoolKind::Lot, l, lt::LOADING_STATION), a);
      EXPECT_EQ(field(map, PoolKind::Lot, l, lt::CAR), field(map, PoolKind::Car, c, cr::OWN_ID));
      const std::int32_t at = field(map, PoolKind::Lot, l, lt::LOADED_AT);
      loaded_minute[l] = at;
      EXPECT_TRUE(at > was && at <= s.w.clock) << at;
      EXPECT_EQ(field(map, PoolKind::Train, t, tr::HALT_REASON), tr::HALT_LOADING);
      EXPECT_GT(field(map, PoolKind::Train, t, tr::DWELL_END), s.w.clock);  // it stays the loading time
    }
    if (loaded_at_a.size() > loaded_before) {  // the pile falls by the lots loaded and grows by those made
      EXPECT_EQ(field(map, PoolKind::Industry, producer, ind::PILES.at(0)),
                pile - loaded_at_a.size() + made(map, producer));
    }
    if (field(map, PoolKind::Station, b, st::LOTS_DELIVERED) != delivered) {
      EXPECT_EQ(field(map, PoolKind::Train, t, tr::LAST_STATION), b);  // nothing is delivered at A
      const auto freed = static_cast<std::size_t>(
          std::ranges::count_if(loaded_at_a, [&](std::int32_t l) { return gone(map, l); }));
      if (freed > freed_from_a) ++trips_from_a;
      freed_from_a = freed;
    }
    // The week and month ends keep the tables: A supplies what its pile holds, B takes the cargo.
    EXPECT_EQ(field(map, PoolKind::Station, a, st::SUPPLY_COUNT.at(s.cargo)),
              field(map, PoolKind::Industry, producer, ind::PILES.at(0)));
    EXPECT_EQ(field(map, PoolKind::Station, b, st::ACCEPTS.at(s.cargo)), 1);
    for (std::uint16_t station : {a, b})
      for (std::size_t c = 0; c < st::CARGO_KINDS; ++c)
        EXPECT_LE(field(map, PoolKind::Station, station, st::CARGO_LEVEL.at(c)), 9);
    if (core::mod(was, MINUTES_PER_MONTH) + 60 < MINUTES_PER_MONTH) continue;
    // A month end: engine upkeep, car upkeep and fuel booked, the usage cleared.
    for (std::size_t k = 0; k < costs.size(); ++k)
      EXPECT_LT(field(map, PoolKind::Train, t, tr::INCOME_THIS_YEAR.at(k + 1)), costs[k]) << k;
    if (usage > 0) {
      EXPECT_LT(field(map, PoolKind::Train, t, tr::USAGE_A), usage);
    }
  }
  EXPECT_GE(trips_from_a, 2);

  const formats::Map saved = s.w.to_save();
  auto back = formats::Map::parse(saved.to_bytes());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->to_bytes(), saved.to_bytes());
  const formats::Map& m = *back;
  std::int32_t from_a = 0;
  for (std::int32_t l : loaded_at_a) from_a += gone(m, l) ? 1 : 0;
  const std::int32_t delivered = 2 + from_a;
  auto up = [&](PoolKind kind, std::int32_t id, auto f) {
    return static_cast<std::int64_t>(field(m, kind, id, f)) -
           static_cast<std::int64_t>(field(before, kind, id, f));
  };
  EXPECT_EQ(up(PoolKind::Station, b, st::LOTS_DELIVERED), delivered);
  EXPECT_EQ(up(PoolKind::Station, a, st::LOTS_SHIPPED), delivered);
  // The computer company's trains deliver too: the game's count is every station's.
  const std::uint32_t delivered_anywhere = formats::get(Bytes(m.global), g::LOTS_DELIVERED) -
                                           formats::get(Bytes(before.global), g::LOTS_DELIVERED);
  std::int64_t at_stations = 0;
  for (const auto& r : m.pool(PoolKind::Station).records) {
    const auto id = static_cast<std::int32_t>(r.id);
    at_stations += before.pool(PoolKind::Station).get(r.id)
                       ? up(PoolKind::Station, id, st::LOTS_DELIVERED)
                       : field(m, PoolKind::Station, id, st::LOTS_DELIVERED);
  }
  EXPECT_EQ(at_stations, delivered_anywhere);
  EXPECT_GE(delivered_anywhere, static_cast<std::uint32_t>(delivered));
  EXPECT_EQ(up(PoolKind::Company, s.owner, co::DELIVERY_YEAR.at(0)), delivered);  // one lot a car
  EXPECT_EQ(up(PoolKind::Company, s.owner, co::DELIVERY_TOTAL.at(0)), delivered);
  EXPECT_EQ(up(PoolKind::Industry, producer, ind::PILES.at(0)),
            made(m, producer) - static_cast<std::int64_t>(loaded_at_a.size()));
  // Every lot is accounted for: those made by any industry's slots join, delivered and expired ones leave.
  std::size_t made_anywhere = 0;
  for (const auto& r : m.pool(PoolKind::Industry).records) {
    if (!before.pool(PoolKind::Industry).get(r.id)) continue;
    for (std::size_t h = 0; h < ind::PRODUCED.count; ++h)
      made_anywhere += static_cast<std::uint8_t>(
          formats::get(r.bytes, ind::PRODUCED.at(h)) -
          field(before, PoolKind::Industry, static_cast<std::int32_t>(r.id), ind::PRODUCED.at(h)));
  }
  const std::uint64_t expired = s.w.state->counters.hit_count("lot_expiry");
  EXPECT_EQ(m.pool(PoolKind::Lot).records.size() + delivered_anywhere + expired,
            before.pool(PoolKind::Lot).records.size() + made_anywhere);
  // The pile holds live lots only, as many unloaded as its counter says; no car names a freed lot.
  std::int32_t unloaded = 0;
  std::size_t n = 0;
  for (std::uint16_t l = field(m, PoolKind::Industry, producer, ind::FIRST_LOT); l != 0 && n < 1000;
       l = field(m, PoolKind::Lot, l, lt::NEXT), ++n) {
    ASSERT_TRUE(m.pool(PoolKind::Lot).get(l)) << l;
    unloaded += field(m, PoolKind::Lot, l, lt::LOADING_STATION) == 0 ? 1 : 0;
  }
  EXPECT_EQ(unloaded, field(m, PoolKind::Industry, producer, ind::PILES.at(0)));
  for (const auto& r : m.pool(PoolKind::Car).records) {
    const std::int32_t l = formats::get(r.bytes, cr::LOT);
    EXPECT_TRUE(l == 0 || m.pool(PoolKind::Lot).get(static_cast<std::uint64_t>(l))) << r.id;
  }
  // The company's books match its trains' income: revenue in 0 and 1, engine
  // upkeep, car upkeep and fuel in 6 to 8; the fees at its own stations in 2.
  auto booked = [&](std::size_t i) { return s.company_income(m, i) - s.company_income(before, i); };
  auto earned = [&](std::size_t k) {
    return static_cast<double>(s.train_income(m, k) - s.train_income(before, k));
  };
  EXPECT_GT(earned(0), 0);
  EXPECT_EQ(booked(0) + booked(1), earned(0));
  for (std::size_t k = 1; k <= 3; ++k) {
    EXPECT_LT(earned(k), 0) << k;
    EXPECT_EQ(booked(5 + k), earned(k)) << k;
  }
  EXPECT_GE(booked(2), 0);
  EXPECT_EQ(field(m, PoolKind::Train, t, tr::PLACED), 1);
  expect_holds_match_the_span(m, t);
}

}  // namespace
}  // namespace kelvo::sim::test
