/*
 * Brings the cargo cars of a train in line with the cargo slots of its current stop. The entry
 * point first lets the cargo choice rewrite those slots in the map, then works from a copy of
 * them: it finds the first car of the wrong type, releases and replaces everything from there
 * back, and cuts off cars beyond the slot count. Lots taken off released cars wait in a list until
 * a new car of their cargo claims them, and those left over are unlinked. Only a train whose cars
 * needed no change goes on to its station work in the same call.
 */
#include "vesk-sim/trains/consist.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/trains/arrive.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/chain.hpp"
#include "vesk-sim/trains/loading.hpp"
#include "vesk-sim/trains/lots.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/occupancy.hpp"
#include "vesk-sim/trains/placement.hpp"
#include "vesk-sim/trains/unload_rules.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tr = formats::train_record;
namespace cr = formats::car_record;
namespace st = formats::station_record;
namespace lot = formats::lot_record;
namespace stop = formats::route_stop;

constexpr std::size_t CARGOS = st::CARGO_KINDS;
constexpr std::uint8_t KEPT_FLAGS = 0xFC;  // every flag but the two special-car bits

const formats::DataImage& image_of(const TrainStepView& view) {
  return view.state().tables.image;
}

std::uint32_t stop_index(const TrainStepView& view, std::int32_t t) {
  return static_cast<std::uint32_t>(
      static_cast<std::int32_t>(view.record_get(PoolKind::Train, t, tr::CURRENT_STOP)));
}

// A stop stores six slot bytes; a larger count from a file must neither read
// nor rewrite the bytes after them.
std::size_t slot_count(const TrainStepView& view, std::int32_t t, std::uint32_t s) {
  return std::min<std::size_t>(view.stop_field_u8(t, s, stop::SLOT_COUNT.offset), stop::CARGO_SLOTS);
}

// The result is a window on the map's own stop bytes, so a write through it changes the route. It
// spans all the slots a stop can store; callers limit themselves with slot_count.
MutBytes slots_of(TrainStepView& view, std::int32_t t, std::uint32_t s) {
  auto& extras = const_cast<formats::TrainExtras&>(train_extras_of(view.state().map, t));
  return core::sub(MutBytes(extras.stops), stop::SIZE * s + stop::CARGO.offset, stop::CARGO_SLOTS);
}

// Tracks one pass over a stop's slots. The taken counts stop several slots from relying on the
// same supply: with a supply count of 2, spare holds for the first two slots of that cargo and
// fails for the third.
struct Choice {
  const TrainStepView& view;
  std::int32_t here = 0;  // the current stop's station
  std::int32_t next = 0;  // the next stop's station
  std::array<std::uint8_t, CARGOS> taken{};

  bool spare(std::size_t c) const {
    return here != 0 && view.record_exists(PoolKind::Station, here) &&
           view.record_get(PoolKind::Station, here, st::SUPPLY_COUNT.at(c)) > taken[c];
  }
  // A cargo that the next station does not accept scores -1 but stays eligible, so best still
  // returns it when nothing spare scores higher.
  std::int32_t score(std::size_t c) const {
    if (next == 0 || !view.record_exists(PoolKind::Station, next) ||
        view.record_get(PoolKind::Station, next, st::ACCEPTS.at(c)) == 0)
      return -1;
    return view.record_get(PoolKind::Station, next, st::CARGO_LEVEL.at(c));
  }
  std::optional<std::uint8_t> best() const {
    std::optional<std::uint8_t> chosen;
    std::int32_t top = 0;
    for (std::size_t m = 0; m < CARGOS; ++m) {
      if (!spare(m)) continue;
      const std::int32_t s = score(m);
      // The first spare cargo is taken whatever its score, and a later one must beat it strictly.
      // With spare cargos 1, 3 and 5 scoring -1, 40 and 40, the result is 3.
      if (!chosen || s > top) {
        chosen = static_cast<std::uint8_t>(m);
        top = s;
      }
    }
    return chosen;
  }
  void take(std::uint8_t c) {
    // A slot byte can lie outside the cargo range when it is kept unchanged, and must not index
    // the array.
    if (c < CARGOS) ++taken[c];
  }
};

// The index of the first cargo car whose type is not its slot's, n when all match.
std::size_t first_difference(const TrainStepView& view, std::int32_t t, Bytes slots, std::size_t n) {
  const formats::Map& map = view.state().map;
  const auto year = static_cast<std::uint16_t>(view.year);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t c = train_cargo_car(map, image_of(view), t, static_cast<std::int32_t>(k));
    // With fewer cars than slots, the first missing car counts as the difference, so the rebuild
    // also lengthens a short train.
    if (c == 0) return k;
    const std::uint8_t type = view.record_get(PoolKind::Car, static_cast<std::int32_t>(c), cr::CAR_TYPE);
    // Types are compared, not cargos: a car with the right cargo is still replaced once the year
    // selects another type for it.
    if (type != car_type_for_cargo(image_of(view), slots[k], year)) return k;
  }
  return n;
}

std::int32_t cargo_car_at(const TrainStepView& view, std::int32_t t, std::int32_t i) {
  return static_cast<std::int32_t>(train_cargo_car(view.state().map, image_of(view), t, i));
}

// Releases the cargo cars from the last back to index k, keeping their lots.
std::vector<std::int32_t> release_from(TrainStepView& view, std::int32_t t, std::size_t k,
                                       std::int32_t& changes) {
  std::vector<std::int32_t> lots;
  // Going from the rear keeps the indexes of the cars still to be released valid. It also puts the
  // rearmost car's lot first in the list.
  for (std::int32_t i = train_cargo_car_count(view, t) - 1; i >= static_cast<std::int32_t>(k); --i) {
    const std::int32_t c = cargo_car_at(view, t, i);
    const std::int32_t carried = view.record_get(PoolKind::Car, c, cr::LOT);
    if (carried != 0) {
      lots.push_back(carried);
      view.record_put(PoolKind::Car, c, cr::LOT, 0);  // the release leaves the lot alone
    }
    train_release_car(view, t, c);
    ++changes;
  }
  return lots;
}

// Puts the first kept lot of the cargo into the new car.
void load_kept_lot(TrainStepView& view, std::int32_t car, std::uint8_t cargo,
                   std::vector<std::int32_t>& lots) {
  const auto it = std::find_if(lots.begin(), lots.end(), [&](std::int32_t l) {
    return view.record_get(PoolKind::Lot, l, lot::CARGO) == cargo;
  });
  if (it == lots.end()) return;
  view.record_put(PoolKind::Car, car, cr::LOT, *it);
  // Car and lot refer to each other, so both sides are set. The lot then leaves the list, or a
  // second car of the same cargo would receive it too.
  view.record_put(PoolKind::Lot, *it, lot::CAR, view.record_get(PoolKind::Car, car, cr::OWN_ID));
  lots.erase(it);
}

// Cars behind the first difference go even if they match their slots. With three slots and only
// the middle car wrong, k is 1: two cars are released and two attached, giving 4 changes.
std::int32_t rebuild(TrainStepView& view, std::int32_t t, Bytes slots, std::size_t k, std::size_t n) {
  std::int32_t changes = 0;
  std::vector<std::int32_t> lots = release_from(view, t, k, changes);
  const auto year = static_cast<std::uint16_t>(view.year);
  for (std::size_t j = k; j < n; ++j) {
    ++changes;
    train_attach_car(view, t, car_type_for_cargo(image_of(view), slots[j], year), 0);
    // The last car is read again on each pass, because it is the one just attached.
    load_kept_lot(view, view.record_get(PoolKind::Train, t, tr::LAST_CAR), slots[j], lots);
  }
  for (const std::int32_t l : lots) {
    view.record_put(PoolKind::Lot, l, lot::CAR, 0);
    station_unlink_lot(view, l);
  }
  return changes;
}

// Matters when every slot has its car but more cars follow: with n = 2 and four cars, indexes 3
// and 2 are released. The lot link is left set here, unlike in release_from.
std::int32_t trim(TrainStepView& view, std::int32_t t, std::size_t n) {
  std::int32_t changes = 0;
  for (std::int32_t count = train_cargo_car_count(view, t); count > static_cast<std::int32_t>(n); --count) {
    train_release_car(view, t, cargo_car_at(view, t, count - 1));
    ++changes;
  }
  return changes;
}

std::uint8_t special_car_flags(TrainStepView& view, std::int32_t t) {
  std::uint8_t flags = 0;
  walk_cars(view, view.record_get(PoolKind::Train, t, tr::FIRST_CAR), [&](std::int32_t c) {
    // This return skips one car; the walk itself goes on.
    if (c <= 0 || !view.record_exists(PoolKind::Car, c)) return;
    const std::uint8_t cargo = car_cargo_type(view.state().map, image_of(view), c);
    if (cargo == SPECIAL_CARGO_A) flags |= tr::FLAG_SPECIAL_A;
    if (cargo == SPECIAL_CARGO_B) flags |= tr::FLAG_SPECIAL_B;
  });
  return flags;
}

void after_change(TrainStepView& view, std::int32_t t) {
  // The two special bits are cleared before being worked out again, so they drop out when the last
  // such car has left.
  const std::uint8_t kept = view.record_get(PoolKind::Train, t, tr::FLAGS) & KEPT_FLAGS;
  view.record_put(PoolKind::Train, t, tr::FLAGS,
                  static_cast<std::uint8_t>(kept | special_car_flags(view, t)));
  // Only a zero end is filled in; a dwell end already set stays.
  if (view.record_get(PoolKind::Train, t, tr::DWELL_END) == 0)
    view.record_put(PoolKind::Train, t, tr::DWELL_END, view.record_get(PoolKind::Train, t, tr::LAST_UPDATE));
  train_weights_refresh(view, t);
  if (view.option_a != 0) {
    record_gap(view.counters(), "train_consist_570229", "not performed: the cargo flag of the first option",
               "trains");
  } else {
    // The flags are read afresh, since the value kept above lacks the special bits just stored.
    const std::uint8_t flags = view.record_get(PoolKind::Train, t, tr::FLAGS);
    view.record_put(PoolKind::Train, t, tr::FLAGS, static_cast<std::uint8_t>(flags & ~tr::FLAG_CARGO_UPDATE));
  }
  view.record_put(PoolKind::Train, t, tr::CONSIST_MARK, 0);
}

}  // namespace

std::uint8_t car_type_for_cargo(const formats::DataImage& image, std::uint8_t cargo, std::uint16_t year) {
  for (std::uint32_t k = 0; k < formats::MODEL_COUNT; ++k) {
    const auto type = static_cast<std::uint8_t>(k);
    if (image.read_u8(car_type::field_va(type, car_type::CARGO)) != cargo) continue;
    // Both end years count, and the lowest matching type number wins.
    if (image.read_u16(car_type::field_va(type, car_type::FIRST_YEAR)) <= year &&
        year <= image.read_u16(car_type::field_va(type, car_type::LAST_YEAR)))
      return type;
  }
  return 0;
}

void train_cargo_choice(TrainStepView& view, std::int32_t t) {
  if (company_is_human(view, view.record_get(PoolKind::Train, t, tr::OWNER))) return;
  const std::uint8_t count = view.record_get(PoolKind::Train, t, tr::STOP_COUNT);
  // An empty route would make the modulo below divide by zero.
  if (count == 0) return;
  const std::uint32_t c = stop_index(view, t);
  // The last stop is followed by the first; on a route of one stop, both are the same.
  const std::uint32_t c_next = (c + 1) % count;
  for (std::uint32_t s : {c, c_next})
    if ((view.stop_field_u8(t, s, stop::FLAGS.offset) & stop::FLAG_WAYPOINT) != 0) return;
  Choice ch{view, view.stop_field_u16(t, c, stop::STATION.offset),
            view.stop_field_u16(t, c_next, stop::STATION.offset)};
  const std::size_t n = slot_count(view, t, c);
  MutBytes slots = slots_of(view, t, c);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t e = slots[k];
    // The range test must come before spare, which indexes by cargo unchecked. Example: slots 1,
    // 1, 1 with supply counts of 1 for cargo 1 and 2 for cargo 4 become 1, 4, 4. Once nothing is
    // spare, a slot keeps its byte.
    if (ch.here == 0 || (e < CARGOS && ch.spare(e))) {
      ch.take(e);
      continue;
    }
    if (const std::optional<std::uint8_t> m = ch.best()) slots[k] = *m;
    ch.take(slots[k]);
  }
}

void train_consist(TrainStepView& view, std::int32_t t) {
  // Must run before the slots are copied below, or the cars would be matched against the old
  // choice.
  train_cargo_choice(view, t);
  const std::uint32_t s = stop_index(view, t);
  const std::size_t n = slot_count(view, t, s);
  std::array<std::uint8_t, stop::CARGO_SLOTS> slots{};
  std::ranges::copy(slots_of(view, t, s), slots.begin());
  std::int32_t changes = 0;
  const std::size_t k = first_difference(view, t, slots, n);
  if (k < n) changes += rebuild(view, t, slots, k, n);
  changes += trim(view, t, n);
  // Set ahead of the branch, so station_work already runs with this reason in place.
  view.record_put(PoolKind::Train, t, tr::HALT_REASON, tr::HALT_CONSIST);
  if (changes == 0)
    station_work(view, t);
  else
    after_change(view, t);
  // Runs on both paths, once the cars are final.
  train_occupancy_refresh(view, t);
}

}  // namespace kelvo::sim
