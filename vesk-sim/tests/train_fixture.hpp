/*
 * Tests work in two phases. First track, row_track, station, train and waypoint edit `map`; then
 * start() builds the World from it and sets a TrainStepView over that world's state. The
 * accessors, ring helpers and tile queries go through the view, which is null until start() has
 * run, so calling them earlier dereferences null. After start() the tests reach the live records
 * through the view or world->state->map.
 */
#pragma once
// A world for the train tests: the demo save with track, stations and
// trains added through the fixture kit before the world is built, and a
// view over it.

#include "sim_fixture.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/p80.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/view.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kelvo::sim::test {

namespace tr = formats::train_record;
namespace cr = formats::car_record;
namespace trk = formats::track_record;

// Bit k stands for side k, the number used for entry and exit sides: E is bit 2 and W is bit 6, so
// a step running east enters at 6 and leaves at 2.
inline constexpr std::uint8_t N = 1 << 0, NE = 1 << 1, E = 1 << 2, SE = 1 << 3, S = 1 << 4, SW = 1 << 5,
                              W = 1 << 6, NW = 1 << 7;

// Member order matters: company is read from map, so map has to come first, and view follows world
// so that it is destroyed before it.
struct Rails : ::testing::Test {
  formats::Map map = demo_save();
  std::optional<World> world;
  std::unique_ptr<TrainStepView> view;
  std::uint8_t company = static_cast<std::uint8_t>(map.pool(PoolKind::Company).records.front().id);

  // Any negative owner means the fixture's company; 0 is passed on as an id.
  std::int32_t track(std::int32_t x, std::int32_t y, std::uint8_t sides, std::int32_t owner = -1) {
    return static_cast<std::int32_t>(
        mkgame::add_track(map, x, y, sides, static_cast<std::uint8_t>(owner < 0 ? company : owner)));
  }
  // A line of track along a row, both ends open to the east and west.
  void row_track(std::int32_t y, std::int32_t x0, std::int32_t x1, std::int32_t owner = -1) {
    // Both x0 and x1 get a piece, so 20 to 40 lays 21 tiles.
    for (std::int32_t x = x0; x <= x1; ++x) track(x, y, E | W, owner);
  }
  std::uint16_t station(std::int32_t x, std::int32_t y) {
    return static_cast<std::uint16_t>(mkgame::add_station(map, x, y, company, 0));
  }
  std::int32_t train(std::vector<std::uint16_t> stations, std::uint32_t engine = 1,
                     std::vector<std::uint8_t> cargo = {}) {
    return static_cast<std::int32_t>(mkgame::add_train(
        map,
        {.owner = company, .engine = engine, .stations = stations, .cargo_cars = cargo, .year = map.year}));
  }
  // Makes stop s of a train (before start) a waypoint at the tile.
  void waypoint(std::int32_t t, std::size_t s, std::int16_t x, std::int16_t y) {
    // Stop s must already exist in the train's route, since its bytes are overwritten in place at
    // s * SIZE. FLAGS is replaced, not merged, and an id without an entry changes nothing.
    for (auto& e : map.train_extras) {
      if (e.train_id != static_cast<std::uint64_t>(t)) continue;
      MutBytes stop = core::sub(MutBytes(e.stops), s * formats::route_stop::SIZE, formats::route_stop::SIZE);
      formats::put(stop, formats::route_stop::FLAGS, formats::route_stop::FLAG_WAYPOINT);
      formats::put(stop, formats::route_stop::COLUMN, x);
      formats::put(stop, formats::route_stop::ROW, y);
    }
  }
  void start() {
    // On a second call this destroys the former world, so a view left from it has to be reset
    // beforehand.
    world.emplace(World::from_loaded(map, tables(), 5));
    view = std::make_unique<TrainStepView>(*world->state, world->random, world->game_random, world->clock);
  }

  template <typename T>
  T get(std::int32_t t, formats::Field<T> f) const {
    return view->record_get(PoolKind::Train, t, f);
  }
  // type_identity_t keeps v out of deduction: T comes from the field alone, and a plain literal
  // such as 12 converts to it.
  template <typename T>
  void set(std::int32_t t, formats::Field<T> f, std::type_identity_t<T> v) {
    view->record_put(PoolKind::Train, t, f, v);
  }
  template <typename T>
  T car(std::int32_t c, formats::Field<T> f) const {
    return view->record_get(PoolKind::Car, c, f);
  }
  template <typename T>
  void car_set(std::int32_t c, formats::Field<T> f, std::type_identity_t<T> v) {
    view->record_put(PoolKind::Car, c, f, v);
  }
  std::int32_t lead(std::int32_t t) const { return get(t, tr::FIRST_CAR); }
  std::uint64_t gaps(std::string_view name) const { return world->state->counters.gap_count(name); }
  // Puts the car on the tile as the lead of a train without a ring.
  void stand(std::int32_t t, std::int32_t x, std::int32_t y) {
    // Writes only the two coordinates; PLACED and the tile's marker stay as they were.
    car_set(lead(t), cr::COLUMN, static_cast<std::int16_t>(x));
    car_set(lead(t), cr::ROW, static_cast<std::int16_t>(y));
  }

  struct Step {
    std::int32_t x, y, entry, exit, flags;
    bool operator==(const Step&) const = default;
  };
  // i is a slot of the ring, not an age; ring() does that conversion.
  Step step(std::int32_t t, std::int32_t i) const {
    const auto u = static_cast<std::uint32_t>(i);
    return {view->ring_step_column(t, u), view->ring_step_row(t, u), view->ring_step_entry_side(t, u),
            view->ring_step_exit_side(t, u), view->ring_step_flags(t, u)};
  }
  // The ring's valid steps from oldest to newest.
  std::vector<Step> ring(std::int32_t t) const {
    std::vector<Step> out;
    const std::int32_t head = get(t, tr::RING_HEAD);
    const std::int32_t valid = get(t, tr::VALID_COUNT);
    // Slots wrap at 32: with head 1 and four valid steps this visits 30, 31, 0, 1. A count of 0
    // gives an empty list.
    for (std::int32_t k = valid - 1; k >= 0; --k) out.push_back(step(t, core::mod(head - k, 32)));
    return out;
  }
  // A fresh ring whose steps 0..n-1 run east along the row from x0.
  void ring_east(std::int32_t t, std::int32_t y, std::int32_t x0, std::int32_t n) {
    // n may be at most 32, the size of the ring. With x0 = 21 and n = 10, step j lies on column 21
    // + j, the head is 9 and all ten steps count as valid.
    path_ring_reset(*view, t);
    for (std::int32_t j = 0; j < n; ++j)
      view->ring_step_set(t, static_cast<std::uint32_t>(j), static_cast<std::uint16_t>(x0 + j),
                          static_cast<std::uint16_t>(y), 6, 2);
    for (std::int32_t j = 0; j < n; ++j) view->ring_step_flags_set(t, static_cast<std::uint32_t>(j), 0);
    set(t, tr::RING_HEAD, n - 1);
    set(t, tr::VALID_COUNT, n);
  }
  // Reads 0 on a tile without track, so lane() and holders() need a tile that has some.
  std::int32_t track_at(std::int32_t x, std::int32_t y) const { return view->tile_track_id(x, y); }
  std::uint16_t lane(std::int32_t x, std::int32_t y, std::size_t k) const {
    return view->record_get(PoolKind::Track, track_at(x, y), trk::LANE_TRAIN.at(k));
  }
  // The trains named by the tile's P80 list, newest first.
  std::vector<std::uint16_t> holders(std::int32_t x, std::int32_t y) const {
    std::vector<std::uint16_t> out;
    // Id 0 ends the list, and the cap of 64 stops a list linked in a circle from hanging the test.
    // A train appears once per record, so one that holds two steps on the tile is listed twice.
    for (std::int32_t r = view->record_get(PoolKind::Track, track_at(x, y), trk::P80_HEAD);
         r != 0 && out.size() < 64; r = view->record_get(PoolKind::P80, r, formats::p80_record::NEXT))
      out.push_back(view->record_get(PoolKind::P80, r, formats::p80_record::TRAIN));
    return out;
  }
};

}  // namespace kelvo::sim::test
