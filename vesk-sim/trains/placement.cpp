/*
 * Creates the cars of a train and sets them on the track. Attaching a car links it to the end of
 * the train, then either places the front car on a given tile or the current stop's tile, or
 * places a later car behind its neighbour. The front car settles which path ring step it stands on
 * and makes sure that step exists; followers find their spot by walking back along the same ring.
 * A follower therefore needs its train and the car in front placed first, and a valid ring. A car
 * that finds no spot stays attached but unplaced.
 */
#include "vesk-sim/trains/placement.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/trains/conflict.hpp"
#include "vesk-sim/trains/follow.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/occupancy.hpp"
#include "vesk-sim/trains/path.hpp"
#include "vesk-sim/trains/tile_path.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <bit>
#include <optional>

namespace kelvo::sim {

namespace {

namespace car = formats::car_record;
namespace tr = formats::train_record;
namespace track = formats::track_record;
namespace stop = formats::route_stop;
using formats::path_ring::STEPS;

constexpr std::uint32_t CAR_TYPE_LENGTH = 6;  // u16 of a car-type row
constexpr std::uint32_t CAR_TYPE_KIND = 46;   // u8: above 1 a cargo car
constexpr std::uint8_t STOP_HALF_STEP = 0x01;
// Bits 1 and 2 of a ring step's flags hold the track kind, which head_ring_step writes and
// car_place_behind reads back.
constexpr std::uint8_t KIND_BITS = 0x06;

struct Tile {
  std::int32_t column = 0;
  std::int32_t row = 0;
};

const formats::DataImage& image_of(const TrainStepView& view) {
  return view.state().tables.image;
}

std::int32_t half_length(const TrainStepView& view, std::int32_t c) {
  return static_cast<std::int32_t>(view.car_half_length(view.record_get(PoolKind::Car, c, car::CAR_TYPE)));
}

// The tile the front car goes to: the explicit one, or the current stop's.
Tile head_tile(TrainStepView& view, std::int32_t t, std::uint64_t p) {
  // Bit 0 marks an explicit tile; the casts to 16 bits drop the ring index that sits above the
  // row.
  if ((p & 1) != 0) return {static_cast<std::uint16_t>(p >> 16), static_cast<std::uint16_t>(p >> 32)};
  const auto s = static_cast<std::uint32_t>(
      static_cast<std::uint8_t>(view.record_get(PoolKind::Train, t, tr::CURRENT_STOP)));
  if ((view.stop_field_u8(t, s, stop::FLAGS.offset) & stop::FLAG_WAYPOINT) != 0)
    return {view.stop_field_u16(t, s, stop::COLUMN.offset), view.stop_field_u16(t, s, stop::ROW.offset)};
  const std::int32_t station = view.stop_field_u16(t, s, stop::STATION.offset);
  // Choosing a station stop also records it as the train's last station, even if the caller then
  // finds no track there.
  view.record_put(PoolKind::Train, t, tr::LAST_STATION,
                  static_cast<std::uint16_t>(
                      view.record_get(PoolKind::Station, station, formats::station_record::OWN_ID)));
  return {
      static_cast<std::uint16_t>(
          view.record_get(PoolKind::Station, station, formats::station_record::COLUMN)),
      static_cast<std::uint16_t>(view.record_get(PoolKind::Station, station, formats::station_record::ROW))};
}

bool track_under(const TrainStepView& view, Tile tile) {
  const formats::Map& m = view.state().map;
  // The negative test comes first, since the casts to unsigned would turn -1 into a huge number;
  // the tile lookup is reached just for tiles on the map.
  if (tile.column < 0 || tile.row < 0 || static_cast<std::uint32_t>(tile.column) >= m.width ||
      static_cast<std::uint32_t>(tile.row) >= m.height)
    return false;
  return view.record_exists(PoolKind::Track, view.tile_track_id(tile.column, tile.row));
}

// Runs the search when the ring holds no usable path; answers whether the
// train now has a path whose step Y the front car can take.
bool head_path(TrainStepView& view, std::int32_t t, std::int32_t y) {
  // A ring whose head is step Y has nothing beyond the front car, so it counts as used up and a
  // new search is run.
  if (view.record_get(PoolKind::Train, t, tr::PATH_VALID) != 0 &&
      view.record_get(PoolKind::Train, t, tr::VALID_COUNT) != 0 &&
      view.record_get(PoolKind::Train, t, tr::RING_HEAD) != y)
    return true;
  // Remembered because the search can change the current stop, and the comparison below is how
  // that is noticed.
  const std::int8_t stop_before = view.record_get(PoolKind::Train, t, tr::CURRENT_STOP);
  const bool found = train_path_search(view, t);
  if (view.record_get(PoolKind::Train, t, tr::CURRENT_STOP) == stop_before) return found;
  // The search moved on because the car stands at its stop's target: the
  // train keeps that stop, and a path to the next one is of no use.
  view.record_put(PoolKind::Train, t, tr::CURRENT_STOP, stop_before);
  if (found) {
    // Emptying the ring and dropping the valid flag makes head_ring_step build a one-step ring for
    // the tile the car stands on.
    const_cast<formats::TrainExtras&>(train_extras_of(view.state().map, t)).ring.clear();
    view.record_put(PoolKind::Train, t, tr::PATH_VALID, 0u);
  }
  return false;
}

// The front car's sides: from step Y of the path, else from the track piece.
void head_sides(TrainStepView& view, std::int32_t t, std::int32_t m, std::int32_t y, bool found, Tile tile) {
  if (found) {
    view.record_put(PoolKind::Car, m, car::ENTRY_SIDE,
                    view.ring_step_entry_side(t, static_cast<std::uint32_t>(y)));
    view.record_put(PoolKind::Car, m, car::EXIT_SIDE,
                    view.ring_step_exit_side(t, static_cast<std::uint32_t>(y)));
    return;
  }
  view.record_put(PoolKind::Car, m, car::ENTRY_SIDE, NO_SIDE);
  const std::uint8_t dirs = track_dirs_at(view, tile.column, tile.row);
  if (dirs == 0) return;
  // Without a path the car faces the lowest-numbered side the track reaches, and enters from the
  // side four further round. Sides 1 and 5 (dirs 0x22) give exit 1 and entry 5. The zero test
  // above matters because a zero byte would count as 8, which is no side.
  const auto c = static_cast<std::uint8_t>(std::countr_zero(dirs));
  view.record_put(PoolKind::Car, m, car::ENTRY_SIDE, static_cast<std::uint8_t>(c ^ 4));
  view.record_put(PoolKind::Car, m, car::EXIT_SIDE, c);
}

// Makes sure ring step Y describes the front car's tile, whether or not a path was found.
// Followers measure back from this step, so it needs the car's sides and track kind; both must be
// settled before the call.
void head_ring_step(TrainStepView& view, std::int32_t t, std::int32_t m, std::int32_t y, Tile tile,
                    std::uint8_t k) {
  const auto u = static_cast<std::uint32_t>(y);
  if (view.record_get(PoolKind::Train, t, tr::PATH_VALID) == 0) {
    // The reset leaves the head at -1 with no valid steps, so head, count and valid flag are set
    // again afterwards. The step goes to index Y, not 0, because the car's RING_INDEX already says
    // Y.
    path_ring_reset(view, t);
    view.ring_step_set(t, u, static_cast<std::uint16_t>(tile.column), static_cast<std::uint16_t>(tile.row),
                       view.record_get(PoolKind::Car, m, car::ENTRY_SIDE),
                       view.record_get(PoolKind::Car, m, car::EXIT_SIDE));
    view.record_put(PoolKind::Train, t, tr::RING_HEAD, y);
    view.record_put(PoolKind::Train, t, tr::VALID_COUNT, 1);
    view.record_put(PoolKind::Train, t, tr::PATH_VALID, 1u);
  }
  // The half-step bit is cleared because the front car is put on a whole step. For flags 0x0B and
  // kind 2, clearing bit 0 gives 0x0A, clearing the kind bits gives 0x08, and adding the kind
  // gives 0x0C.
  const std::uint8_t flags = view.ring_step_flags(t, u) & ~STOP_HALF_STEP;
  view.ring_step_flags_set(t, u, static_cast<std::uint8_t>(((k * 2) & KIND_BITS) | (flags & ~KIND_BITS)));
}

// Turns a distance along the step into the car's point and heading. Entry side, exit side and
// track kind are read from the car record, so they must be stored before this is called.
void car_point(TrainStepView& view, std::int32_t c, std::int32_t distance) {
  const PathPoint p = tile_path_point(image_of(view), view.record_get(PoolKind::Car, c, car::ENTRY_SIDE),
                                      view.record_get(PoolKind::Car, c, car::EXIT_SIDE), distance,
                                      view.record_get(PoolKind::Car, c, car::TRACK_KIND));
  view.record_put(PoolKind::Car, c, car::POINT_X, p.x);
  view.record_put(PoolKind::Car, c, car::POINT_Y, p.y);
  view.record_put(PoolKind::Car, c, car::HEADING, p.heading);
}

void marker_set(TrainStepView& view, std::int32_t c, Tile tile) {
  // A car with a nonzero probe depth leaves no marker on the tile.
  if (view.record_get(PoolKind::Car, c, car::PROBE_DEPTH) != 0) return;
  view.tile_mark_add(tile.column, tile.row, car::MARKER_KIND, view.record_get(PoolKind::Car, c, car::OWN_ID));
}

// The whole-unit length of a ring step; 0 for a step both halted on and kept.
std::int64_t ring_step_length(const TrainStepView& view, std::int32_t t, std::uint32_t i) {
  const TrainStepView::Ring ring = view.ring(t);
  // Bit 0 is the stop half-step and bit 3 the second condition; with both set the step adds no
  // distance, so the walk back passes straight through it.
  if ((ring.flags(i) & 9) == 9) return 0;
  return ring.path_length(image_of(view), i);
}

// Where a follower's centre stands: a ring step and a position along it.
struct Spot {
  std::int32_t step = 0;
  std::int64_t position = 0;
};

// Walks back from the front car by the two half lengths, then on by the
// car's own half length; none when the ring ends or a tile is held.
std::optional<Spot> follower_spot(TrainStepView& view, std::int32_t t, std::int32_t c, std::int32_t f) {
  // P is the centre of car C measured from the start of step I; a negative value means it lies on
  // an older step. Example in plain units: front car at 20, half lengths 10 and 12, gives -2;
  // stepping back over a step of length 40 gives 38. That is the centre, and 38 - 12 = 26 shows
  // that the rear end fits as well.
  std::int32_t i = view.record_get(PoolKind::Car, f, car::RING_INDEX);
  std::int64_t p = std::int64_t{view.record_get(PoolKind::Car, f, car::POSITION)} - half_length(view, f) -
                   half_length(view, c);
  const std::int32_t oldest = ring_oldest_valid(view.record_get(PoolKind::Train, t, tr::RING_HEAD),
                                                view.record_get(PoolKind::Train, t, tr::VALID_COUNT));
  const std::int32_t own = view.record_get(PoolKind::Train, t, tr::OWN_ID);
  std::optional<Spot> centre;
  // The bound ends the walk even if steps of length 0 keep P negative.
  for (std::int32_t n = 0; n <= 2 * STEPS; ++n) {
    if (p >= 0) {
      // Reaching a non-negative P a second time means the rear end is on the ring too, so the
      // centre noted earlier is good.
      if (centre) return centre;
      centre = Spot{i, p};
      p -= half_length(view, c);
      continue;
    }
    // Older steps than this one are not valid, so the car does not fit on the known path.
    if (i == oldest) return std::nullopt;
    i = core::mod(i + STEPS - 1, STEPS);
    const auto u = static_cast<std::uint32_t>(i);
    // Each step walked back onto is tested, including those that just the rear half reaches; the
    // step the front car stands on is not.
    if (track_conflict(view, view.ring_step_column(t, u), view.ring_step_row(t, u), own,
                       view.ring_step_entry_side(t, u), view.ring_step_exit_side(t, u))
            .blocked)
      return std::nullopt;
    p += ring_step_length(view, t, u);
  }
  return std::nullopt;
}

}  // namespace

// Column 5, row 7 and ring index 0 pack to 0x0000000700050001. The index passes through an
// unsigned 16-bit value so that a negative one does not spread into other fields; train_place_head
// casts it back to signed.
std::uint64_t packed_position(std::uint16_t column, std::uint16_t row, std::int16_t ring_index) {
  return 1u | (std::uint64_t{column} << 16) | (std::uint64_t{row} << 32) |
         (std::uint64_t{static_cast<std::uint16_t>(ring_index)} << 48);
}

// The position matters just for the first car of a train; a later car takes its place from the car
// in front. The new record is written and linked before any placing, because placing reads the
// type, train and neighbour links from the records.
void train_attach_car(TrainStepView& view, std::int32_t t, std::uint8_t type, std::uint64_t position) {
  formats::RecordPool& pool = view.state().map.pool(PoolKind::Car);
  const auto id = formats::pool_alloc(pool, ByteVec(pool.record_size, 0));
  if (!id) core::fatal("pool grows");
  const auto n = static_cast<std::int32_t>(*id);
  // If a removed car had this id, its bytes go into the new record first, so fields not set below
  // keep their old contents. Extracting the entry means they are used once. The shorter of the two
  // sizes limits the copy.
  if (auto old = view.removed_cars.extract(*id)) {
    const ByteVec& bytes = old.mapped();
    const ByteVec fresh = view.record_bytes(PoolKind::Car, n);
    view.record_write(PoolKind::Car, n, 0, Bytes(bytes).first(std::min(bytes.size(), fresh.size())));
  }
  const std::uint32_t row = formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * type;
  // Read before LAST_CAR is replaced below; it becomes the car in front, and 0 means the train had
  // no cars.
  const std::int32_t last = t >= 1 ? view.record_get(PoolKind::Train, t, tr::LAST_CAR) : 0;
  view.record_put(PoolKind::Car, n, car::CAR_TYPE, type);
  view.record_put(PoolKind::Car, n, car::OWN_ID, static_cast<std::uint16_t>(n));
  view.record_put(PoolKind::Car, n, car::CLAIMS_PENDING,
                  image_of(view).read_u8(row + CAR_TYPE_KIND) > 1 ? 1 : 0);
  view.record_put(PoolKind::Car, n, car::TRAIN, static_cast<std::int16_t>(t));
  view.record_put(PoolKind::Car, n, car::PUFF_DISTANCE, 0);
  view.record_put(PoolKind::Car, n, car::PLACED, 0);
  view.record_put(PoolKind::Car, n, car::LOT, 0);
  for (auto f : {car::HALF_STEP_COLUMN, car::HALF_STEP_ROW, car::CLAIMED_COLUMN, car::CLAIMED_ROW})
    view.record_put(PoolKind::Car, n, f, -1);
  view.record_put(PoolKind::Car, n, car::PROBE_DEPTH, 0);
  view.record_put(PoolKind::Car, n, car::PUFF_MINUTE, 0);
  view.record_put(PoolKind::Car, n, car::CREATION_ZERO_WORD, 0);
  view.record_put(PoolKind::Car, n, car::CREATION_ZERO_BYTE, 0);
  view.record_put(PoolKind::Car, n, car::ODOMETER_B_REST, 0);
  view.record_put(PoolKind::Car, n, car::ODOMETER_A_REST, 0);
  view.record_put(PoolKind::Car, n, car::ODOMETER_A, 0);
  view.record_put(PoolKind::Car, n, car::IN_FRONT, static_cast<std::int16_t>(last));
  view.record_put(PoolKind::Car, n, car::BEHIND, 0);
  view.record_put(PoolKind::Car, n, car::SERIAL, static_cast<std::uint16_t>(view.carry.car_serial));
  view.carry.car_serial = core::wrap_add(view.carry.car_serial, 1);
  view.record_put(PoolKind::Car, n, car::ARRIVED, 0);
  const auto w = static_cast<std::int16_t>(last);
  if (w != 0)
    view.record_put(PoolKind::Car, w, car::BEHIND, static_cast<std::int16_t>(n));
  else
    view.record_put(PoolKind::Train, t, tr::FIRST_CAR, n);
  view.record_put(PoolKind::Train, t, tr::LAST_CAR, n);
  // By now the car in front points to this one and the train's last car is updated. The first car
  // is placed right away if the low word of the position is exactly 1, as packed_position makes
  // it; otherwise it waits for a later call.
  if (w != 0) return car_place_behind(view, n);
  if ((position & 0xFFFF) == 1) train_place_head(view, t, position);
}

// Puts the front car in the middle of its step. The order matters: tile and ring index, then path,
// sides, track kind and ring step, then length and position, and last the marker, point and
// occupancy, which build on these. The train counts as placed even when no path is found; it then
// stands on a ring of one step.
void train_place_head(TrainStepView& view, std::int32_t t, std::uint64_t position) {
  if (t < 1 || !view.record_exists(PoolKind::Train, t) ||
      view.record_get(PoolKind::Train, t, tr::PLACEMENT_ALLOWED) == 0)
    return;
  const std::int32_t m = view.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  const Tile tile = head_tile(view, t, position);
  if (!view.record_exists(PoolKind::Car, m) || !track_under(view, tile)) {
    // The hold needs a Track record under the car (a waypoint whose track
    // was bulldozed, a tile off the map): the train stays off the track.
    record_gap(view.counters(), "train_place_head",
               "not performed: placing a train whose target tile is off the map or has no track", "trains");
    return;
  }
  // Stored before head_path, because a search it starts works from the train's position.
  view.record_put(PoolKind::Car, m, car::COLUMN, static_cast<std::int16_t>(tile.column));
  view.record_put(PoolKind::Car, m, car::ROW, static_cast<std::int16_t>(tile.row));
  view.record_put(PoolKind::Train, t, tr::PLACED, 1);
  // An index without an explicit tile would have no meaning, so placing at the current stop uses
  // step 0.
  const std::int32_t y = (position & 1) != 0 ? static_cast<std::int16_t>(position >> 48) : 0;
  view.record_put(PoolKind::Car, m, car::RING_INDEX, static_cast<std::int16_t>(y));
  const bool found = head_path(view, t, y);
  head_sides(view, t, m, y, found, tile);
  const std::uint8_t entry = view.record_get(PoolKind::Car, m, car::ENTRY_SIDE);
  const std::uint8_t exit = view.record_get(PoolKind::Car, m, car::EXIT_SIDE);
  const std::uint8_t k = track_kind_at(view, tile.column, tile.row, entry);
  view.record_put(PoolKind::Car, m, car::TRACK_KIND, k);
  head_ring_step(view, t, m, y, tile, k);
  const std::int32_t length = tile_path_length(image_of(view), entry, exit, k);
  // Lengths are kept with 65536 to the unit, so half of that puts the car in the middle: length 40
  // gives 2621440 and position 1310720, which is 20 units.
  view.record_put(PoolKind::Car, m, car::STEP_LENGTH, length * 65536);
  view.record_put(PoolKind::Car, m, car::POSITION, length * 32768);
  view.record_put(PoolKind::Car, m, car::HEADING, 0);
  view.record_put(PoolKind::Car, m, car::PLACED, 1);
  marker_set(view, m, tile);
  car_point(view, m, view.record_get(PoolKind::Car, m, car::PIECE_DISTANCE));
  // Covers the single step Y, which head_ring_step has filled in by this point.
  train_occupancy_set(view, t, y, y);
  view.record_put(PoolKind::Car, m, car::HALF_STEP_COLUMN, static_cast<std::int16_t>(tile.column));
  view.record_put(PoolKind::Car, m, car::CLAIMED_COLUMN, static_cast<std::int16_t>(tile.column));
  view.record_put(PoolKind::Car, m, car::HALF_STEP_ROW, static_cast<std::int16_t>(tile.row));
  view.record_put(PoolKind::Car, m, car::CLAIMED_ROW, static_cast<std::int16_t>(tile.row));
}

// Places one car behind its neighbour, or hands over to train_place_head if it is the train's
// first. Each early return comes before any write to this car, so a failed try leaves it unplaced
// and unchanged. Cars must be placed front to back, since each needs its neighbour's ring index
// and position.
void car_place_behind(TrainStepView& view, std::int32_t c) {
  if (c < 1 || !view.record_exists(PoolKind::Car, c)) return;
  const std::int32_t t = view.record_get(PoolKind::Car, c, car::TRAIN);
  const bool train = t >= 1 && view.record_exists(PoolKind::Train, t);
  // Position 0 has bit 0 clear, which selects the tile of the current stop.
  if (train && view.record_get(PoolKind::Train, t, tr::FIRST_CAR) == c) return train_place_head(view, t, 0);
  const std::int32_t f = view.record_get(PoolKind::Car, c, car::IN_FRONT);
  if (!train || view.record_get(PoolKind::Train, t, tr::PLACED) == 0) return;
  if (f < 1 || !view.record_exists(PoolKind::Car, f) || view.record_get(PoolKind::Car, f, car::PLACED) == 0)
    return;
  if (view.record_get(PoolKind::Train, t, tr::PATH_VALID) == 0 ||
      view.record_get(PoolKind::Train, t, tr::VALID_COUNT) < 1)
    return;
  const std::optional<Spot> spot = follower_spot(view, t, c, f);
  if (!spot) return;
  const auto u = static_cast<std::uint32_t>(spot->step);
  const std::uint8_t flags = view.ring_step_flags(t, u);
  const std::uint8_t entry = view.ring_step_entry_side(t, u);
  const std::uint8_t exit = view.ring_step_exit_side(t, u);
  const std::uint8_t kind = (flags >> 1) & 3;
  // On a stop half-step a car stands only from its middle on.
  if ((flags & STOP_HALF_STEP) != 0 &&
      spot->position < std::int64_t{tile_path_length(image_of(view), entry, exit, kind)} * 32768)
    return;
  const Tile tile{view.ring_step_column(t, u), view.ring_step_row(t, u)};
  for (auto field : {car::COLUMN, car::HALF_STEP_COLUMN, car::CLAIMED_COLUMN})
    view.record_put(PoolKind::Car, c, field, static_cast<std::int16_t>(tile.column));
  for (auto field : {car::ROW, car::HALF_STEP_ROW, car::CLAIMED_ROW})
    view.record_put(PoolKind::Car, c, field, static_cast<std::int16_t>(tile.row));
  // Runs after the loops above and replaces their values, so the half-step and claimed tiles end
  // up equal to those of the car in front, while COLUMN and ROW keep this car's own tile.
  for (auto field : {car::HALF_STEP_COLUMN, car::HALF_STEP_ROW, car::CLAIMED_COLUMN, car::CLAIMED_ROW})
    view.record_put(PoolKind::Car, c, field, view.record_get(PoolKind::Car, f, field));
  view.record_put(PoolKind::Car, c, car::RING_INDEX, static_cast<std::int16_t>(spot->step));
  view.record_put(PoolKind::Car, c, car::POSITION, static_cast<std::int32_t>(spot->position));
  view.record_put(PoolKind::Car, c, car::EXIT_SIDE, exit);
  view.record_put(PoolKind::Car, c, car::ENTRY_SIDE, entry);
  view.record_put(PoolKind::Car, c, car::TRACK_KIND, kind);
  car_claim_check(view, c, t);
  view.record_put(PoolKind::Car, c, car::PLACED, 1);
  marker_set(view, c, tile);
  // The shift drops the fraction, leaving whole units of distance along the step.
  car_point(view, c, view.record_get(PoolKind::Car, c, car::POSITION) >> 16);
}

}  // namespace kelvo::sim
