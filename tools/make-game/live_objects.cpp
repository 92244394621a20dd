/*
 * Stands the cars of a stored train on a straight east-west line by writing the same position into
 * several records that must agree. stand_train follows the car links from the engine back, does
 * its checks before the first write, then gives each car one tile and one ring step, and holds the
 * track under it. Marks join a tile's structure chain either at its head or sorted by kind.
 * stand_demo_train picks the spot from the last two stations and the last train, so it must run
 * before a later step adds others.
 */
#include "tools/make-game/live_objects.hpp"

#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/p80.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::mkgame {

namespace {

using core::ByteVec;
using formats::Map;
using formats::PoolKind;
namespace cr = formats::car_record;
namespace an = formats::anim_record;
namespace st = formats::struct_record;

constexpr std::int32_t TILE_CENTRE = 32;  // in 1/64 of a tile
constexpr std::int32_t HEADING_EAST = 2;
constexpr std::uint8_t STRUCT_KIND_ANIM = 1;
// Sides count clockwise from 0 for north, as in the track connection bits, so 2 and 6 are opposite
// ends of a straight piece.
constexpr std::uint8_t SIDE_EAST = 2;
constexpr std::uint8_t SIDE_WEST = 6;
constexpr std::int32_t STRAIGHT_STEP = 64 << 16;  // 16.16 length of a straight step

// One row of PUFFS as add_puffs stores it: frame becomes PHASE and image SUB_KIND. With the tile
// centre at 32, an offset_x of 40 lies 8/64 of a tile ahead of the engine's middle and 4 lies
// 28/64 behind it.
struct Puff {
  std::uint8_t kind;
  std::uint8_t image;  // of the smoke sheet's four
  std::uint8_t frame;  // 0 to 15
  std::uint8_t offset_x;
  std::uint16_t rise;  // native pixels above the engine
};
// Older puffs are larger, higher and drift back along the train.
constexpr std::array<Puff, 4> PUFFS{{
    {an::KIND_DRIFTING, 0, 2, 40, 14},
    {an::KIND_DRIFTING, 1, 6, 30, 24},
    {an::KIND_STILL, 2, 10, 18, 34},
    {an::KIND_STILL, 3, 14, 4, 46},
}};

// A mark at the head of a tile's structure chain.
void head_chain(Map& map, std::int32_t col, std::int32_t row, std::uint8_t kind, std::uint32_t value) {
  core::MutBytes tile = map.tile(static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(col));
  ByteVec mark(st::STORED_SIZE, 0);
  formats::put(mark, st::KIND, kind);
  formats::put(mark, st::VALUE, static_cast<std::int32_t>(value));
  // The old head becomes the new mark's successor before the tile's CHAIN is overwritten; in the
  // other order the rest of the chain would be lost.
  formats::put(mark, st::NEXT, formats::get(core::Bytes(tile), formats::tile_field::CHAIN));
  const std::uint32_t id = add_record(map, PoolKind::Struct, std::move(mark));
  formats::put(map.tile(static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(col)),
               formats::tile_field::CHAIN, static_cast<std::uint16_t>(id));
}

struct Spot {
  std::int32_t col;
  std::int32_t row;
};

// The line's middle, from its two end stations (the last two laid).
std::optional<Spot> line_middle(const Map& map) {
  const formats::RecordPool& stations = map.pool(PoolKind::Station);
  // Fewer than two stations, or two on different rows, give no middle. The halving rounds down:
  // columns 4 and 17 give 10.
  if (stations.records.size() < 2) return std::nullopt;
  namespace sr = formats::station_record;
  const auto& a = stations.records[stations.records.size() - 2].bytes;
  const auto& b = stations.records.back().bytes;
  if (formats::get(a, sr::ROW) != formats::get(b, sr::ROW)) return std::nullopt;
  return Spot{static_cast<std::int32_t>((formats::get(a, sr::COLUMN) + formats::get(b, sr::COLUMN)) / 2),
              static_cast<std::int32_t>(formats::get(a, sr::ROW))};
}

// Each puff takes an Anim record plus a Struct mark that names it. As every mark goes to the head,
// the last row of PUFFS ends up first in the chain.
void add_puffs(Map& map, Spot engine) {
  for (const Puff& p : PUFFS) {
    ByteVec rec(an::STORED_SIZE, 0);
    formats::put(rec, an::KIND, p.kind);
    formats::put(rec, an::PHASE, p.frame);
    formats::put(rec, an::SUB_KIND, p.image);
    formats::put(rec, an::COLUMN, static_cast<std::int16_t>(engine.col));
    formats::put(rec, an::ROW, static_cast<std::int16_t>(engine.row));
    formats::put(rec, an::OFFSET_X, p.offset_x);
    formats::put(rec, an::OFFSET_Y, static_cast<std::uint8_t>(TILE_CENTRE));
    formats::put(rec, an::HEIGHT, p.rise);
    formats::put(rec, an::START_HEIGHT, p.rise);
    // All four are born at the current clock; their different ages show only in the frame and
    // height.
    formats::put(rec, an::BIRTH, map.clock_minutes);
    head_chain(map, engine.col, engine.row, STRUCT_KIND_ANIM,
               add_record(map, PoolKind::Anim, std::move(rec)));
  }
}

// Inserts a mark into the tile's structure chain before the first record of
// a lower kind, keeping the chain ordered highest kind first.
void mark_sorted(Map& map, std::int32_t col, std::int32_t row, std::uint8_t kind, std::uint32_t value) {
  const std::size_t index = static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(col);
  formats::RecordPool& structs = map.pool(PoolKind::Struct);
  // A zero id means no record, so before stays 0 until a mark has been passed, and 0 at the end
  // means that the new mark becomes the tile's head.
  std::uint16_t before = 0;
  std::uint16_t next = formats::get(core::Bytes(map.tile(index)), formats::tile_field::CHAIN);
  // The count bounds the walk even if the links form a loop. Marks of an equal kind are passed, so
  // a new one goes behind them: in a chain of kinds 5, 3, a 4 lands between the two and a 3 at the
  // end.
  for (std::size_t n = 0; next != 0 && n < structs.records.size(); ++n) {
    const formats::PoolRecord* r = structs.get(next);
    if (!r || formats::get(r->bytes, st::KIND) < kind) break;
    before = next;
    next = formats::get(r->bytes, st::NEXT);
  }
  ByteVec mark(st::STORED_SIZE, 0);
  formats::put(mark, st::KIND, kind);
  formats::put(mark, st::VALUE, static_cast<std::int32_t>(value));
  formats::put(mark, st::NEXT, next);
  const auto id = static_cast<std::uint16_t>(add_record(map, PoolKind::Struct, std::move(mark)));
  if (before == 0)
    formats::put(map.tile(index), formats::tile_field::CHAIN, id);
  else
    formats::put(structs.get(before)->bytes, st::NEXT, id);
}

// Takes lane 0 of the step's track and hangs a P80 record for the held step.
void hold_step(Map& map, std::int32_t col, std::int32_t row, std::uint16_t train) {
  const std::size_t index = static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(col);
  const auto track = formats::get(core::Bytes(map.tile(index)), formats::tile_field::TRACK);
  formats::PoolRecord* t = map.pool(PoolKind::Track).get(track);
  // A tile without a track record is left alone: no lane is taken and no P80 record is made.
  if (!t) return;
  namespace tk = formats::track_record;
  formats::put(t->bytes, tk::LANE_TRAIN.at(0), train);
  formats::put(t->bytes, tk::LANE_ENTRY.at(0), SIDE_WEST);
  formats::put(t->bytes, tk::LANE_EXIT.at(0), SIDE_EAST);
  ByteVec held(formats::p80_record::STORED_SIZE, 0);
  formats::put(held, formats::p80_record::EXIT_SIDE, SIDE_EAST);
  formats::put(held, formats::p80_record::TRAIN, train);
  // The new record goes in front of those the track already has, so the old head must be read
  // before P80_HEAD is replaced below.
  formats::put(held, formats::p80_record::NEXT, formats::get(t->bytes, tk::P80_HEAD));
  const auto id = static_cast<std::uint16_t>(add_record(map, PoolKind::P80, std::move(held)));
  formats::put(map.pool(PoolKind::Track).get(track)->bytes, tk::P80_HEAD, id);
}

// Ring step j of the train: the tile, entered from the west, left to the east.
void ring_step_east(ByteVec& ring, std::size_t j, Spot at) {
  namespace pr = formats::path_ring;
  // The offsets depend on the ring's full step count as well as on j, so the ring must already
  // have its full size, as stand_train gives it.
  constexpr std::size_t n = pr::STEPS;
  core::put_le(ring, pr::column_at(n, j), static_cast<std::uint16_t>(at.col));
  core::put_le(ring, pr::row_at(n, j), static_cast<std::uint16_t>(at.row));
  ring[pr::entry_at(n, j)] = SIDE_WEST;
  ring[pr::exit_at(n, j)] = SIDE_EAST;
  ring[pr::flags_at(n, j)] = 0;
}

// RING_INDEX must name the step that ring_step_east fills for the same tile, which is why
// stand_train passes the same number to both.
void place_car(MutBytes c, Spot at, std::size_t step) {
  formats::put(c, cr::COLUMN, static_cast<std::int16_t>(at.col));
  formats::put(c, cr::ROW, static_cast<std::int16_t>(at.row));
  formats::put(c, cr::CLAIMED_COLUMN, static_cast<std::int16_t>(at.col));
  formats::put(c, cr::CLAIMED_ROW, static_cast<std::int16_t>(at.row));
  formats::put(c, cr::RING_INDEX, static_cast<std::int16_t>(step));
  formats::put(c, cr::STEP_LENGTH, STRAIGHT_STEP);
  // Half of 64 in 16.16 is 32, which matches the tile centre set as the car's point below.
  formats::put(c, cr::POSITION, STRAIGHT_STEP / 2);
  formats::put(c, cr::ENTRY_SIDE, SIDE_WEST);
  formats::put(c, cr::EXIT_SIDE, SIDE_EAST);
  formats::put(c, cr::POINT_X, TILE_CENTRE);
  formats::put(c, cr::POINT_Y, TILE_CENTRE);
  formats::put(c, cr::HEADING, HEADING_EAST);
  formats::put(c, cr::PLACED, 1);
}

// The cars of the train from the engine back, at most one per pool record.
std::vector<std::int32_t> car_chain(Map& map, std::int32_t first) {
  std::vector<std::int32_t> cars;
  // A link of zero or less ends the train, and so does an id without a record. The size limit
  // stops a chain of links that loops.
  for (std::int32_t car = first; car > 0 && cars.size() < map.pool(PoolKind::Car).records.size();) {
    const formats::PoolRecord* rec = map.pool(PoolKind::Car).get(static_cast<std::uint64_t>(car));
    if (!rec) break;
    cars.push_back(car);
    car = formats::get(rec->bytes, cr::BEHIND);
  }
  return cars;
}

}  // namespace

bool stand_train(Map& map, std::uint64_t train_id, std::int32_t column, std::int32_t row, bool smoke) {
  const Spot middle{column, row};
  const formats::PoolRecord* record = map.pool(PoolKind::Train).get(train_id);
  if (!record) return false;
  namespace tr = formats::train_record;
  const std::vector<std::int32_t> cars = car_chain(map, formats::get(record->bytes, tr::FIRST_CAR));
  // The engine's column must be at least the number of cars, which keeps the last car at column 1
  // or beyond: four cars fit with the engine at column 4 but not at 3.
  if (cars.empty() || static_cast<std::int32_t>(cars.size()) > middle.col) return false;
  formats::TrainExtras* extras = nullptr;
  for (auto& e : map.train_extras)
    if (e.train_id == train_id) extras = &e;
  if (!extras) return false;
  // Clears the whole ring, so steps beyond the train's own read as zero.
  extras->ring.assign(formats::path_ring::STEPS * formats::path_ring::STEP_SIZE, 0);
  const auto own = static_cast<std::uint16_t>(formats::get(record->bytes, tr::OWN_ID));
  const std::size_t last = cars.size() - 1;
  // Smoke comes before the cars because head_chain ignores kinds: added later, the puffs would
  // land in front of the engine's mark, while mark_sorted places that mark by kind among them.
  if (smoke) add_puffs(map, middle);
  for (std::size_t k = 0; k < cars.size(); ++k) {
    // Car k stands k tiles west of the engine on step last - k. With four cars and the engine at
    // column 10, columns 10, 9, 8, 7 get steps 3, 2, 1, 0.
    const Spot at{middle.col - static_cast<std::int32_t>(k), middle.row};
    auto& c = map.pool(PoolKind::Car).get(static_cast<std::uint64_t>(cars[k]))->bytes;
    place_car(c, at, last - k);
    ring_step_east(extras->ring, last - k, at);
    mark_sorted(map, at.col, at.row, cr::MARKER_KIND, formats::get(c, cr::OWN_ID));
  }
  // Runs from the tail's step 0 to the engine's step, the same tiles as above in the opposite
  // order.
  for (std::size_t j = 0; j <= last; ++j)
    hold_step(map, middle.col - static_cast<std::int32_t>(last - j), middle.row, own);
  auto& t = map.pool(PoolKind::Train).get(train_id)->bytes;
  formats::put(t, tr::PLACED, 1);
  // Stops count from 0, so 1 is the second stop.
  formats::put(t, tr::CURRENT_STOP, std::int8_t{1});
  formats::put(t, tr::PATH_VALID, 1u);
  // The head, the count and the held range must describe the steps just written: four cars give
  // head 3, count 4 and held steps 0 to 3.
  formats::put(t, tr::RING_HEAD, static_cast<std::int32_t>(last));
  formats::put(t, tr::VALID_COUNT, static_cast<std::int32_t>(cars.size()));
  formats::put(t, tr::HELD_NEWEST, static_cast<std::int16_t>(last));
  formats::put(t, tr::HELD_OLDEST, std::int16_t{0});
  formats::put(t, tr::LAST_LEAD_COLUMN, static_cast<std::int16_t>(middle.col));
  formats::put(t, tr::LAST_LEAD_ROW, static_cast<std::int16_t>(middle.row));
  return true;
}

// The demo train runs east towards station B: its cars stand one per tile
// behind the engine in the line's middle, on ring steps that hold the tiles
// with their lanes and P80 records, as the train step leaves a running train.
void stand_demo_train(Map& map) {
  const formats::RecordPool& trains = map.pool(PoolKind::Train);
  const auto middle = line_middle(map);
  if (trains.records.empty() || !middle) return;
  // The result is dropped: a train that stand_train refuses just stays unplaced.
  stand_train(map, trains.records.back().id, middle->col, middle->row, true);
}

}  // namespace kelvo::mkgame
