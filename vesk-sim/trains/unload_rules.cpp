/*
 * Answers, for one cargo car at its train's current stop, whether its lot comes off, is dropped
 * for transfer or stays aboard. The count, the look-up by number and the slot rule share one chain
 * walk, find_cargo_car, so they agree on which car is number i. car_unloads_here asks
 * car_transfers_here first, then tests acceptance at this station, and only then looks at later
 * stops and cargo slots. Nothing is kept between calls: each answer is read afresh from the route,
 * cars, lots and stations.
 */
#include "vesk-sim/trains/unload_rules.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/view.hpp"

namespace kelvo::sim {

namespace {

namespace tr = formats::train_record;
namespace cr = formats::car_record;
namespace stop = formats::route_stop;

// Gives 0 for an absent record as the view's record_get does, for callers that hold a map but no
// view. The id test must come before the cast, which would turn a negative id into a huge unsigned
// one.
template <typename T>
T field_of(const formats::Map& map, PoolKind kind, std::int64_t id, formats::Field<T> f) {
  if (id <= 0) return T{0};
  const formats::PoolRecord* r = map.pool(kind).get(static_cast<std::uint64_t>(id));
  return r ? formats::get(core::Bytes(r->bytes), f) : T{0};
}

// Visits the cargo cars in chain order with their number until the visitor
// answers true; the walk ends at 0, a missing car or after the Car pool's
// record count + 1 cars, so a looping chain from a file still ends.
template <typename F>
std::uint32_t find_cargo_car(const formats::Map& map, const formats::DataImage& image, std::int32_t train,
                             F&& stop_at) {
  const formats::RecordPool& cars = map.pool(PoolKind::Car);
  std::size_t budget = cars.records.size() + 1;
  std::int32_t n = 0;
  for (std::int32_t c = field_of(map, PoolKind::Train, train, tr::FIRST_CAR); c > 0 && budget-- > 0;
       c = field_of(map, PoolKind::Car, c, cr::BEHIND)) {
    if (!cars.get(static_cast<std::uint64_t>(c))) break;
    // Cars without cargo take no number: in a chain with cargo bytes 127, 5, 127, 9 the second car
    // is cargo car 0 and the fourth is cargo car 1.
    if (car_cargo_type(map, image, c) == NO_CARGO_CAR) continue;
    if (stop_at(n++, c)) return static_cast<std::uint32_t>(c);
  }
  return 0;
}

std::uint8_t stop_flags(const TrainStepView& view, std::int32_t train, std::int32_t s) {
  return view.stop_field_u8(train, static_cast<std::uint32_t>(s), stop::FLAGS.offset);
}
std::uint8_t unload_mode(std::uint8_t flags) {
  // Flags of 0x65 shift to 6 and mask to 2, UNLOAD_ALL; the mask keeps bits 6 and 7 out of the
  // mode.
  return (flags >> 4) & 3;
}
std::int8_t cargo_of(const TrainStepView& view, std::int32_t car) {
  return static_cast<std::int8_t>(car_cargo_type(view.state().map, view.state().tables.image, car));
}
// Station 0 and a missing station accept nothing; otherwise the station holds one byte per cargo,
// and any nonzero value accepts it.
bool accepts(const TrainStepView& view, std::int32_t station, std::int8_t cargo) {
  return station != 0 && view.record_exists(PoolKind::Station, station) &&
         view.record_u8(PoolKind::Station, station, formats::station_record::ACCEPTS.at(0).offset + cargo) !=
             0;
}
std::int32_t car_lot(const TrainStepView& view, std::int32_t car) {
  return view.record_get(PoolKind::Car, car, cr::LOT);
}

// Whether a stop after s (not a waypoint, not the lot's own loading station)
// accepts the cargo.
bool later_acceptor(const TrainStepView& view, std::int32_t train, std::int32_t s, std::int32_t n,
                    std::int8_t cargo, std::uint16_t origin) {
  // n must not be 0 here, which car_unloads_here ensures by returning early. With n = 4 and s = 2
  // the loop looks at stops 3, 0 and 1.
  std::int32_t j = core::mod(s + 1, n);
  // At most one round: a current stop outside the route is never met again.
  for (std::int32_t k = 0; k < n && j != s; ++k, j = (j + 1) % n) {
    const std::uint16_t station = stop_station(view, train, j);
    if ((stop_flags(view, train, j) & stop::FLAG_WAYPOINT) != 0) continue;
    // The loading station is passed over even where it accepts the cargo, so a lot is not kept
    // aboard just to be carried back.
    if (station != origin && accepts(view, station, cargo)) return true;
  }
  return false;
}

// The cars of this cargo before car i that the slots keep loaded.
bool kept_by_slots(const TrainStepView& view, std::int32_t train, std::int32_t s, std::int32_t i,
                   std::int8_t cargo) {
  const formats::Map& map = view.state().map;
  const formats::DataImage& image = view.state().tables.image;
  std::int32_t k = 0;
  find_cargo_car(map, image, train, [&](std::int32_t n, std::int32_t c) {
    if (n >= i) return true;
    // Empty cars and cars of another cargo use up no slot.
    if (car_lot(view, c) != 0 && cargo_of(view, c) == cargo) ++k;
    return false;
  });
  const std::uint8_t q = view.stop_field_u8(train, static_cast<std::uint32_t>(s), stop::SLOT_COUNT.offset);
  // With two slots for the cargo and three loaded cars of it, k is 0, 1 and 2 in turn: the first
  // two cars are kept, the third is not.
  return k < stop_cargo_quota(view, train, s, static_cast<std::uint8_t>(cargo), q);
}

bool slots_govern(const TrainStepView& view) {
  return formats::get_or_zero(Bytes(view.state().map.header), formats::header_field::SLOTS_GOVERN) != 0;
}

}  // namespace

// A missing train reads as stop 0.
std::int32_t current_stop(const TrainStepView& view, std::int32_t train) {
  return view.record_get(PoolKind::Train, train, tr::CURRENT_STOP);
}

std::uint16_t stop_station(const TrainStepView& view, std::int32_t train, std::int32_t s) {
  return view.stop_field_u16(train, static_cast<std::uint32_t>(s), stop::STATION.offset);
}

std::uint8_t car_cargo_type(const formats::Map& map, const formats::DataImage& image, std::int32_t car) {
  const std::uint8_t type = field_of(map, PoolKind::Car, car, cr::CAR_TYPE);
  return image.read_u8(car_type::field_va(type, car_type::CARGO));
}

// The visitor never answers true, so the walk covers the whole chain.
std::int32_t train_cargo_car_count(const formats::Map& map, const formats::DataImage& image,
                                   std::int32_t train) {
  std::int32_t count = 0;
  find_cargo_car(map, image, train, [&](std::int32_t, std::int32_t) {
    ++count;
    return false;
  });
  return count;
}

std::int32_t train_cargo_car_count(const TrainStepView& view, std::int32_t train) {
  return train_cargo_car_count(view.state().map, view.state().tables.image, train);
}

// An i below 0 matches no car and gives 0 too, so callers test for a result below 1.
std::uint32_t train_cargo_car(const formats::Map& map, const formats::DataImage& image, std::int32_t train,
                              std::int32_t i) {
  return find_cargo_car(map, image, train, [&](std::int32_t n, std::int32_t) { return n == i; });
}

// True needs a transfer stop and a car with a lot. A stop whose station is 0 or missing still
// takes the transfer; an existing station that accepts the cargo does not, and the lot is then
// left to car_unloads_here.
bool car_transfers_here(const TrainStepView& view, std::int32_t train, std::int32_t i) {
  if (view.option_b != 0) return false;
  const std::int32_t s = current_stop(view, train);
  const std::uint8_t flags = stop_flags(view, train, s);
  if ((flags & stop::FLAG_WAYPOINT) != 0) return false;
  const auto car =
      static_cast<std::int32_t>(train_cargo_car(view.state().map, view.state().tables.image, train, i));
  if (car < 1 || !view.record_exists(PoolKind::Car, car)) return false;
  if (unload_mode(flags) != UNLOAD_TRANSFER || car_lot(view, car) == 0) return false;
  const std::uint16_t station = stop_station(view, train, s);
  if (station == 0 || !view.record_exists(PoolKind::Station, station)) return true;
  return !accepts(view, station, cargo_of(view, car));
}

// The first rule that fits decides. A missing car, an empty car and a train without stops all
// answer true, so true does not promise that there is a lot to take off.
bool car_unloads_here(const TrainStepView& view, std::int32_t train, std::int32_t i) {
  if (view.option_b != 0) return false;
  const std::int32_t s = current_stop(view, train);
  const std::uint8_t flags = stop_flags(view, train, s);
  if ((flags & stop::FLAG_WAYPOINT) != 0) return false;
  const std::uint8_t m = unload_mode(flags);
  // Keeps the two answers exclusive. A loaded car in transfer mode whose cargo is refused here
  // leaves at this line, so the slot rule below never meets UNLOAD_TRANSFER.
  if (m == UNLOAD_TRANSFER && car_transfers_here(view, train, i)) return false;
  const std::int32_t n = view.record_get(PoolKind::Train, train, tr::STOP_COUNT);
  if (!view.record_exists(PoolKind::Train, train) || n == 0) return true;
  const auto car =
      static_cast<std::int32_t>(train_cargo_car(view.state().map, view.state().tables.image, train, i));
  if (car < 1 || !view.record_exists(PoolKind::Car, car)) return true;
  const std::int32_t lot = car_lot(view, car);
  if (lot == 0) return true;
  const std::int8_t c = cargo_of(view, car);
  if (accepts(view, stop_station(view, train, s), c)) return true;
  // A missing lot reads as origin 0, which excludes no station in later_acceptor.
  const std::uint16_t origin = view.record_get(PoolKind::Lot, lot, formats::lot_record::LOADING_STATION);
  // Decides whether slots may hold the car back. UNLOAD_ALL ignores them. When the header lets
  // slots govern, the other modes respect them; otherwise UNLOAD_NORMAL does so only if a later
  // stop accepts the cargo, so a lot with nowhere to go comes off here.
  const bool quota = slots_govern(view) ? m != UNLOAD_ALL
                                        : m != UNLOAD_ALL && (m == UNLOAD_KEEP_SLOTS ||
                                                              later_acceptor(view, train, s, n, c, origin));
  // Without a slot for this cargo the quota is 0 and the car unloads.
  return !quota || !kept_by_slots(view, train, s, i, c);
}

// Repeated slots add up: slots 5, 5, 9 with q = 3 give 2 for cargo 5, while q = 1 gives 1.
std::int32_t stop_cargo_quota(const TrainStepView& view, std::int32_t train, std::int32_t stop,
                              std::uint8_t cargo, std::uint8_t q) {
  std::int32_t count = 0;
  for (std::uint8_t j = 0; j < q; ++j)
    if (view.stop_field_u8(train, static_cast<std::uint32_t>(stop), stop::CARGO.at(j).offset) == cargo)
      ++count;
  return count;
}

}  // namespace kelvo::sim
