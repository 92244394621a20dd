/*
 * Builds track, stations and trains as linked pool records on a map. Everything goes through
 * add_record, which returns the id that tiles, marks, cars and routes then use as their link. A
 * line is laid first, its two station ids go into the Line result, and add_shuttle_train turns
 * them into a route. Car types are not stored anywhere: they are computed from the order of
 * synthetic_engines, so that order fixes the numbers written into car records.
 */
#include "tools/make-game/train_line.hpp"

#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kelvo::mkgame {

namespace {

using core::ByteVec;
using formats::Map;
using formats::PoolKind;
using formats::put;
namespace tr = formats::train_record;
namespace cr = formats::car_record;

constexpr std::uint8_t EAST = 1 << 2;
constexpr std::uint8_t WEST = 1 << 6;
constexpr std::uint8_t BASE_PRIORITY = 2;
constexpr float FULL_SUPPLY = 100.0f;
constexpr float NEW_SPEED_FIGURE = 85.0f;
constexpr float NEW_TRIP_TIME = 2.0f;

std::uint64_t record_size(const Map& map, PoolKind kind) {
  // A zero in the map's layout means that it gives no size of its own for this pool, and the
  // minimum applies.
  const std::uint64_t over =
      map.layout[formats::layout::FIRST_POOL_RECORD_SIZE + formats::map_pool_index(kind)];
  return over != 0 ? over : formats::min_record_size(kind);
}

// Tiles are stored row by row, and the position is not range-checked, so callers must pass one on
// the map.
core::MutBytes tile_at(Map& map, std::int32_t column, std::int32_t row) {
  return map.tile(static_cast<std::size_t>(row) * map.width + static_cast<std::size_t>(column));
}

// The id must name a live record, because the lookup result is dereferenced directly.
formats::RecordBytes& record(Map& map, PoolKind kind, std::uint32_t id) {
  return map.pool(kind).get(id)->bytes;
}

// Appends one car behind in_front and links the two in both directions. An in_front of 0 marks the
// lead car, which has no neighbour to update.
std::uint32_t add_car(Map& map, std::uint32_t train, std::uint8_t type, std::uint32_t in_front) {
  const std::uint32_t id = add_record(map, PoolKind::Car);
  auto& c = record(map, PoolKind::Car, id);
  put(c, cr::IN_FRONT, static_cast<std::int16_t>(in_front));
  put(c, cr::TRAIN, static_cast<std::int16_t>(train));
  put(c, cr::OWN_ID, static_cast<std::uint16_t>(id));
  put(c, cr::CAR_TYPE, type);
  put(c, cr::HALF_STEP_COLUMN, -1);
  put(c, cr::HALF_STEP_ROW, -1);
  put(c, cr::ENTRY_SIDE, 127);
  put(c, cr::CLAIMED_COLUMN, -1);
  put(c, cr::CLAIMED_ROW, -1);
  if (in_front != 0) put(record(map, PoolKind::Car, in_front), cr::BEHIND, static_cast<std::int16_t>(id));
  return id;
}

// Fills in what is known before any car exists. The first and last car ids and the weight are left
// to add_train and its callers.
void train_start_values(MutBytes t, std::uint32_t id, const TrainPlan& plan) {
  put(t, tr::OWN_ID, static_cast<std::int32_t>(id));
  put(t, tr::OWNER, plan.owner);
  put(t, tr::STOP_COUNT, static_cast<std::uint8_t>(plan.stations.size()));
  put(t, tr::CURRENT_STOP, 0);
  put(t, tr::RING_SIZE, formats::path_ring::STEPS);
  put(t, tr::RING_HEAD, -1);
  put(t, tr::HELD_NEWEST, -1);
  put(t, tr::HELD_OLDEST, -1);
  put(t, tr::LAST_UPDATE, plan.clock);
  put(t, tr::PLACEMENT_ALLOWED, 1);
  put(t, tr::BASE_PRIORITY, BASE_PRIORITY);
  put(t, tr::PRIORITY, BASE_PRIORITY);
  put(t, tr::CREATION_YEAR, static_cast<std::int16_t>(plan.year));
  put(t, tr::ENGINE_YEAR, plan.year);
  put(t, tr::LAST_LEAD_COLUMN, -1);
  put(t, tr::SUPPLY_A, FULL_SUPPLY);
  put(t, tr::SUPPLY_B, FULL_SUPPLY);
  put(t, tr::SUPPLY_C, FULL_SUPPLY);
  put(t, tr::SPEED_FIGURE, NEW_SPEED_FIGURE);
  put(t, tr::TRIP_TIME, NEW_TRIP_TIME);
  put(t, tr::TERRITORY, 1);
}

// Encodes one fixed-size stop per station, in plan order, each with the same cargo slots.
ByteVec route_bytes(const TrainPlan& plan) {
  ByteVec stops(plan.stations.size() * formats::route_stop::SIZE, 0);
  for (std::size_t s = 0; s < plan.stations.size(); ++s) {
    formats::RouteStop stop;
    stop.station = plan.stations[s];
    // Cargo beyond the slots of a stop is dropped. With two cargo cars, the first two slots take
    // their cargo and the fill below leaves the rest marked empty.
    stop.slot_count = static_cast<std::uint8_t>(std::min(plan.cargo_cars.size(), stop.cargo.size()));
    stop.cargo.fill(formats::route_stop::EMPTY_SLOT);
    std::copy_n(plan.cargo_cars.begin(), stop.slot_count, stop.cargo.begin());
    stop.encode(core::sub(core::MutBytes(stops), s * formats::route_stop::SIZE, formats::route_stop::SIZE));
  }
  return stops;
}

// Grows the map-wide box around all track so that it takes in this tile. The four limits are
// lowest column, lowest row, highest column and highest row.
void widen_track_box(Map& map, std::int32_t column, std::int32_t row) {
  namespace g = formats::global_field;
  auto at = [&](std::size_t i) {
    return static_cast<std::int32_t>(formats::get(core::Bytes(map.global), g::LIMITS.at(i)));
  };
  // An inverted or all-zero box counts as having no track yet; otherwise column 0 and row 0 would
  // stay inside it for good. From all zeros, a tile at column 245, row 40 gives 245, 40, 245, 40,
  // and the next tile east raises only the third value to 246.
  const bool none = at(2) < at(0) || (at(0) == 0 && at(1) == 0 && at(2) == 0 && at(3) == 0);
  const std::array<std::int32_t, 4> box{
      none ? column : std::min(at(0), column), none ? row : std::min(at(1), row),
      none ? column : std::max(at(2), column), none ? row : std::max(at(3), row)};
  for (std::size_t i = 0; i < box.size(); ++i)
    put(map.global, g::LIMITS.at(i), static_cast<std::uint32_t>(box[i]));
}

}  // namespace

// Puts a new mark at the head of the tile's chain and returns its id. The former head becomes the
// mark's next link, so it must be read before the tile's chain field is overwritten.
std::uint32_t push_mark(Map& map, std::int32_t column, std::int32_t row, std::uint8_t kind,
                        std::int32_t value) {
  namespace sr = formats::struct_record;
  namespace tile = formats::tile_field;
  ByteVec mark(sr::STORED_SIZE, 0);
  put(mark, sr::KIND, kind);
  put(mark, sr::VALUE, value);
  put(mark, sr::NEXT, formats::get(core::Bytes(tile_at(map, column, row)), tile::CHAIN));
  const std::uint32_t id = add_record(map, PoolKind::Struct, std::move(mark));
  const core::MutBytes t = tile_at(map, column, row);
  put(t, tile::CHAIN, static_cast<std::uint16_t>(id));
  if (kind == sr::KIND_MARKED) t[tile::FLAGS.offset] |= tile::FLAG_HAS_MARKED;
  return id;
}

// Counts the car types taken by the engines before this one: one for each, and a second where
// there is a tender. If engine 0 has a tender, it takes types 0 and 1, and engine 1 starts at 2.
// Passing the number of engines is allowed and yields the first type after them all.
std::uint8_t engine_car_type(std::uint32_t engine) {
  std::uint32_t k = 0;
  for (std::uint32_t e = 0; e < engine; ++e) k += synthetic_engines()[e].tender_weight != 0 ? 2 : 1;
  return static_cast<std::uint8_t>(k);
}

// For an engine without a tender this is the engine's own type, so callers check the tender weight
// first.
std::uint8_t tender_car_type(std::uint32_t engine) {
  return static_cast<std::uint8_t>(engine_car_type(engine) +
                                   (synthetic_engines()[engine].tender_weight != 0));
}

// Cargo cars are numbered after all engines and tenders, so adding an engine shifts each of these
// types.
std::uint8_t cargo_car_type(std::uint32_t cargo) {
  return static_cast<std::uint8_t>(engine_car_type(static_cast<std::uint32_t>(synthetic_engines().size())) +
                                   cargo);
}

// Short or empty bytes are padded with zeros to the pool's record size, so fields that callers
// leave unset read as zero; longer bytes are kept whole.
std::uint32_t add_record(Map& map, PoolKind kind, ByteVec bytes) {
  bytes.resize(std::max<std::size_t>(bytes.size(), record_size(map, kind)), 0);
  return formats::pool_alloc(map.pool(kind), std::move(bytes)).value();
}

// Creates a track record and makes the tile point to it. The tile should have no track yet, since
// an earlier id is overwritten while its record stays in the pool.
std::uint32_t add_track(Map& map, std::int32_t column, std::int32_t row, std::uint8_t sides,
                        std::uint8_t company) {
  const std::uint32_t id = add_record(map, PoolKind::Track);
  auto& t = record(map, PoolKind::Track, id);
  put(t, formats::track_record::CONNECTION, sides);
  put(t, formats::track_record::OWNER, company);
  core::MutBytes tile = tile_at(map, column, row);
  // The bit is merged in so that the tile's other flags survive.
  put(tile, formats::tile_field::FLAGS,
      static_cast<std::uint8_t>(formats::get(core::Bytes(tile), formats::tile_field::FLAGS) |
                                formats::tile_field::FLAG_HAS_TRACK));
  put(tile, formats::tile_field::TRACK, static_cast<std::uint16_t>(id));
  widen_track_box(map, column, row);
  return id;
}

namespace {

// A built station carries a name as the game's own do: the nearest town's
// name and a word for the kind of stop, so that lists and route pages never
// show a nameless station.
void put_station_name(MutBytes s, const Map& map, std::int32_t column, std::int32_t row, std::uint32_t id) {
  namespace pl = formats::place_record;
  namespace st = formats::station_record;
  static constexpr std::array<std::string_view, 4> KINDS{" Station", " Junction", " Halt", " Crossing"};
  std::string town;
  std::int64_t best = INT64_MAX;
  for (const formats::PoolRecord& p : map.pool(PoolKind::Place).records) {
    const core::Bytes b(p.bytes);
    const std::int64_t dx = formats::get(b, pl::COLUMN) - column, dy = formats::get(b, pl::ROW) - row;
    // The size check ensures that the whole name field can be read below.
    if (b.size() < pl::TEXT.offset + pl::NAME_BYTES || dx * dx + dy * dy >= best) continue;
    const auto* text = reinterpret_cast<const char*>(b.data() + pl::TEXT.offset);
    const std::string name(text, strnlen(text, pl::NAME_BYTES - 1));
    // Nameless places are skipped before the best distance changes, so the nearest place with a
    // name wins even when a nameless one is closer.
    if (name.empty()) continue;
    best = dx * dx + dy * dy;
    town = name;
  }
  // The id picks the word in rotation: station 5 near a named town gets " Junction", as 5 % 4 is
  // 1. With no named place on the map it is called "Station 5".
  const std::string name =
      town.empty() ? "Station " + std::to_string(id) : town + std::string(KINDS[id % KINDS.size()]);
  put_text(s, formats::FieldArray<std::uint8_t>{st::NAME_AT, st::NAME_LENGTH - 1}, name);
}

}  // namespace

// Creates the station record, then ties it to the tile through a mark that carries the station's
// id. Places and tile territories must be set beforehand, because the name and the territory are
// taken from them here.
std::uint32_t add_station(Map& map, std::int32_t column, std::int32_t row, std::int32_t company,
                          std::uint32_t services) {
  namespace st = formats::station_record;
  const std::uint32_t id = add_record(map, PoolKind::Station);
  auto& s = record(map, PoolKind::Station, id);
  put(s, st::OWN_ID, id);
  put(s, st::COLUMN, static_cast<std::uint32_t>(column));
  put(s, st::ROW, static_cast<std::uint32_t>(row));
  put(s, st::COMPANY, company);
  put(s, st::SERVICES, services);
  put_station_name(s, map, column, row, id);
  core::MutBytes tile = tile_at(map, column, row);
  put(s, st::TERRITORY, formats::get(core::Bytes(tile), formats::tile_field::TERRITORY));
  // Trains entering the tile take the station's services (refills).
  tile[formats::tile_field::MARKS.offset] |= formats::tile_field::MARK_STATION_TRACK;
  // The station structure goes first: no chain kind lies above it.
  push_mark(map, column, row, formats::struct_record::KIND_OWNER, static_cast<std::int32_t>(id));
  return id;
}

// Builds the train from front to back: engine, tender if the engine has one, then the cargo cars
// in plan order. Each new car is linked behind the one before it, so an engine with a tender and
// two cargo cars makes a chain of four.
std::uint32_t add_train(Map& map, const TrainPlan& plan) {
  const std::uint32_t id = add_record(map, PoolKind::Train);
  train_start_values(record(map, PoolKind::Train, id), id, plan);
  std::uint32_t last = add_car(map, id, engine_car_type(plan.engine), 0);
  // This has to be stored now, while last is still the engine; the later cars overwrite the
  // variable.
  put(record(map, PoolKind::Train, id), tr::FIRST_CAR, static_cast<std::int32_t>(last));
  if (synthetic_engines()[plan.engine].tender_weight != 0)
    last = add_car(map, id, tender_car_type(plan.engine), last);
  for (std::uint8_t cargo : plan.cargo_cars) last = add_car(map, id, cargo_car_type(cargo), last);
  put(record(map, PoolKind::Train, id), tr::LAST_CAR, static_cast<std::int32_t>(last));

  formats::TrainExtras extras;
  extras.train_id = id;
  extras.stops = route_bytes(plan);
  // The extras follow the pool's order, in which a new train comes last.
  map.train_extras.push_back(std::move(extras));
  return id;
}

// Lays track along one row between two columns, both included, and puts a station on each end
// tile.
Line lay_straight_line(Map& map, const LinePlan& plan) {
  const std::size_t corners = map.width + 1;
  // Corners form a grid one wider than the tiles. The level is read before the loop starts to
  // write heights, and the corners of the line's tiles all take it.
  const std::uint16_t level = map.elevations[static_cast<std::size_t>(plan.row) * corners +
                                             static_cast<std::size_t>(plan.first_column)];
  Line line;
  for (std::int32_t x = plan.first_column; x <= plan.last_column; ++x) {
    for (std::int32_t dy = 0; dy <= 1; ++dy)
      for (std::int32_t dx = 0; dx <= 1; ++dx)
        map.elevations[static_cast<std::size_t>(plan.row + dy) * corners + static_cast<std::size_t>(x + dx)] =
            level;
    // End tiles connect inward only. For columns 10 to 12 the sides are east, then west and east,
    // then west.
    const std::uint8_t sides =
        static_cast<std::uint8_t>((x > plan.first_column ? WEST : 0) | (x < plan.last_column ? EAST : 0));
    line.tracks.push_back(add_track(map, x, plan.row, sides, plan.company));
  }
  namespace st = formats::station_record;
  const std::uint32_t services = st::REFILL_A | st::REFILL_B | st::REFILL_C;
  line.station_a = add_station(map, plan.first_column, plan.row, plan.company, services);
  line.station_b = add_station(map, plan.last_column, plan.row, plan.company, services);
  return line;
}

// Adds a train that runs between the line's two stations with two cars of the same cargo.
std::uint32_t add_shuttle_train(Map& map, const Line& line, std::int32_t company) {
  constexpr std::uint32_t ENGINE = 1;
  constexpr std::uint8_t CARGO = 2;
  const std::uint32_t train = add_train(map, {.owner = company,
                                              .engine = ENGINE,
                                              .stations = {static_cast<std::uint16_t>(line.station_a),
                                                           static_cast<std::uint16_t>(line.station_b)},
                                              .cargo_cars = {CARGO, CARGO},
                                              .clock = map.clock_minutes,
                                              .year = map.year});
  // Set here because add_train leaves the weight at zero. The 2 must match the number of cargo
  // cars in the plan above.
  put(record(map, PoolKind::Train, train), tr::TRAIN_WEIGHT, empty_train_weight(ENGINE, 2));
  return train;
}

// Sums engine, tender and empty cargo cars; two cargo cars add 16. An engine without a tender
// contributes zero for it, so no case distinction is needed.
std::int32_t empty_train_weight(std::uint32_t engine, std::int32_t cargo_cars) {
  constexpr std::int32_t EMPTY_CARGO_CAR = 8;
  const SyntheticEngine& e = synthetic_engines()[engine];
  return std::int32_t{e.weight} + e.tender_weight + cargo_cars * EMPTY_CARGO_CAR;
}

}  // namespace kelvo::mkgame
