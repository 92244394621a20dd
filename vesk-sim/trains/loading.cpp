#include "vesk-sim/trains/loading.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/trains/arrive.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/image_values.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/trains.hpp"
#include "vesk-sim/trains/unload_rules.hpp"
#include "vesk-sim/view.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tr = formats::train_record;
namespace car = formats::car_record;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace lk = formats::link_record;
namespace lot = formats::lot_record;
namespace stop = formats::route_stop;
namespace row = formats::industry_type_row;

constexpr auto LOADING_STATION = lot::KEPT;      // a loaded lot never expires
constexpr std::uint8_t STATION_STRUCT = 4;       // tile link kind of a station structure
constexpr std::int32_t NO_CARGO = NO_CARGO_CAR;  // engines and tenders
constexpr std::int32_t MARKED_CARGO = 17;        // marks the station when taken from a pile
constexpr std::int32_t MINUTES_PER_LOAD = 2880;
constexpr std::uint32_t SERVICE_A = 0x8;
constexpr std::uint32_t SERVICE_B = 0x10;
constexpr std::uint32_t MODIFIER_LOADING = 41;
constexpr std::uint32_t OLDEST_LIMIT = 2000000000;

std::int32_t car_cargo(const TrainStepView& view, std::int32_t c) {
  return static_cast<std::int8_t>(car_cargo_type(view.state().map, view.state().tables.image, c));
}

bool is_station_cargo(std::int32_t c) {
  return c >= 0 && static_cast<std::size_t>(c) < st::CARGO_KINDS;
}

// A car of the train as station work finds it; a missing car (or a car id
// below 0) reads as type 0 with no lot, and ends the walk.
struct ConsistCar {
  std::int32_t id = 0;
  std::uint8_t cargo = 0;  // the car type's cargo
  bool found = false;
  bool loaded = false;  // carries a lot
  CarWeight weight;
};

// The train's cars in consist order, into `out`; the walk ends at car 0, a
// missing car, or after one step per Car record + 1.
void consist_cars(const TrainStepView& view, std::int32_t first, std::vector<ConsistCar>& out) {
  out.clear();
  const formats::DataImage& image = view.state().tables.image;
  std::size_t budget = view.state().map.pool(PoolKind::Car).records.size() + 1;
  for (std::int32_t c = first; c != 0 && budget-- > 0;) {
    // Only reads: each car's record is found once and read in place.
    const std::optional<Bytes> rec = view.record_find(PoolKind::Car, c);
    ConsistCar& e = out.emplace_back();
    e.id = c;
    e.cargo = image.read_u8(car_type::field_va(rec ? get(*rec, car::CAR_TYPE) : 0, car_type::CARGO));
    if (!rec) break;
    e.found = true;
    e.loaded = get(*rec, car::LOT) != 0;
    e.weight = train_car_weight(view, *rec);
    c = get(*rec, car::BEHIND);
  }
}

// The station whose structure lies under the train's placed lead car, by
// its station number; 0 when none.
std::int32_t station_under_lead(const TrainStepView& view, const std::optional<Bytes>& train) {
  // Only reads: each record is found once and read in place.
  if (!train) return 0;
  const std::int32_t first = get(*train, tr::FIRST_CAR);
  if (get(*train, tr::PLACED) == 0 || first <= 0) return 0;
  const std::optional<Bytes> lead = view.record_find(PoolKind::Car, first);
  if (!lead || get(*lead, car::PLACED) == 0) return 0;
  const std::int32_t s = view.tile_link(get(*lead, car::COLUMN), get(*lead, car::ROW), STATION_STRUCT);
  const std::optional<Bytes> structure = view.record_find(PoolKind::Struct, s);
  if (!structure) return 0;
  const std::int32_t station = get(*structure, formats::struct_record::VALUE);
  const std::optional<Bytes> rec = view.record_find(PoolKind::Station, station);
  if (!rec) return 0;
  return static_cast<std::int32_t>(get(*rec, st::OWN_ID));
}

// The loading time of `loaded` cars, shortened by the station's services
// and the loading modifier.
std::int32_t loading_minutes(const TrainStepView& view, std::int32_t t, std::int32_t station,
                             std::int32_t loaded) {
  const formats::DataImage& image = view.state().tables.image;
  std::int32_t minutes = core::wrap_mul(loaded, MINUTES_PER_LOAD);
  if (station != 0 && view.record_exists(PoolKind::Station, station)) {
    const std::uint32_t services = view.record_get(PoolKind::Station, station, st::SERVICES);
    if ((services & SERVICE_A) != 0)
      minutes = core::trunc_i32(minutes * image.read_f64(HALF_F64_VA));
    else if ((services & SERVICE_B) != 0)
      minutes = core::trunc_i32(minutes * image.read_f64(SERVICE_0X10_FACTOR_VA));
  }
  double f = view.view_cost_factor(MODIFIER_LOADING, view.record_get(PoolKind::Train, t, tr::OWNER), 0,
                                   view.record_get(PoolKind::Train, t, tr::TERRITORY));
  if (image.read_f64(MODIFIER_FLOOR_VA) > f) f = image.read_f32(MODIFIER_FALLBACK_VA);
  return core::trunc_i32(minutes / f);
}

struct Pick {
  std::int32_t lot = 0;
  std::int32_t source = 0;
  std::uint32_t best = 0;
  void offer(const TrainStepView& view, std::int32_t id, std::int32_t from) {
    const std::uint32_t created = view.record_get(PoolKind::Lot, id, lot::CREATED);
    if (created >= best) return;
    lot = id;
    best = created;
    source = from;
  }
};

bool lot_of(const TrainStepView& view, std::int32_t id, std::int32_t cargo) {
  return static_cast<std::int8_t>(view.record_get(PoolKind::Lot, id, lot::CARGO)) == cargo;
}

// The first slot of the industry's type making the cargo; none for a type
// beyond the table (whose every slot counts for cargo 127 only).
std::optional<std::size_t> slot_making(const TrainStepView& view, std::int32_t industry, std::int32_t cargo,
                                       std::size_t from) {
  const std::uint8_t type = view.record_get(PoolKind::Industry, industry, ind::INDUSTRY_TYPE);
  const std::vector<IndustryTypeRow>& types = view.state().industry_types;
  for (std::size_t k = from; k < row::SLOT_COUNT; ++k) {
    const bool makes = type < types.size()
                           ? types[type][row::SLOT_SIZE * k + row::OUTPUT_CARGO.offset] == cargo
                           : cargo == NO_CARGO;
    if (makes) return k;
  }
  return std::nullopt;
}

// The unloaded lots of the cargo in the industry's pile, while a slot making
// it has a pile to take from.
void pile_lots(const TrainStepView& view, Pick& pick, std::int32_t industry, std::int32_t cargo) {
  const std::size_t lots = view.state().map.pool(PoolKind::Lot).records.size() + 1;
  for (auto k = slot_making(view, industry, cargo, 0); k; k = slot_making(view, industry, cargo, *k + 1)) {
    if (view.record_get(PoolKind::Industry, industry, ind::PILES.at(*k)) == 0) return;
    std::size_t budget = lots;
    for (std::int32_t id = view.record_get(PoolKind::Industry, industry, ind::FIRST_LOT);
         id != 0 && budget-- > 0 && view.record_exists(PoolKind::Lot, id);
         id = view.record_get(PoolKind::Lot, id, lot::NEXT)) {
      if (lot_of(view, id, cargo) && view.record_get(PoolKind::Lot, id, LOADING_STATION) == 0)
        pick.offer(view, id, industry);
    }
  }
}

// The station's dropped lots. The list may name freed, reused records: it
// ends at a lot not waiting here, and after one step per Lot record.
void dropped_lots(const TrainStepView& view, Pick& pick, std::int32_t station, std::int32_t cargo) {
  std::size_t budget = view.state().map.pool(PoolKind::Lot).records.size() + 1;
  for (std::int32_t id = view.record_get(PoolKind::Station, station, st::DROPPED_LOTS);
       id != 0 && budget-- > 0 && view.record_get(PoolKind::Lot, id, lot::WAITING_AT) == station;
       id = view.record_get(PoolKind::Lot, id, lot::NEXT_DROPPED)) {
    if (lot_of(view, id, cargo)) pick.offer(view, id, 0);
  }
}

void linked_piles(const TrainStepView& view, Pick& pick, std::int32_t station, std::int32_t cargo) {
  const auto count = static_cast<std::int32_t>(view.record_get(PoolKind::Station, station, st::LINKS_B));
  std::size_t budget = view.state().map.pool(PoolKind::Link).records.size();
  auto link = static_cast<std::int32_t>(view.record_get(PoolKind::Station, station, st::LINKS_A));
  for (std::int32_t j = 0; j < count && budget-- > 0; ++j) {
    if (link <= 0 || !view.record_exists(PoolKind::Link, link)) return;
    const std::int32_t industry = view.record_get(PoolKind::Link, link, lk::BUILDING);
    if (industry != 0 && view.record_exists(PoolKind::Industry, industry))
      pile_lots(view, pick, industry, cargo);
    link = view.record_get(PoolKind::Link, link, lk::NEXT_OF_STATION);
  }
}

// One lot fewer in the source's pile counter of the cargo.
void pile_counter_take(TrainStepView& view, std::int32_t industry, std::int32_t cargo) {
  const auto k = slot_making(view, industry, cargo, 0);
  const formats::Field<std::uint16_t> f = k ? ind::PILES.at(*k) : ind::PILE_OTHER;
  view.record_put(PoolKind::Industry, industry, f,
                  core::wrap_sub<std::uint16_t>(view.record_get(PoolKind::Industry, industry, f), 1));
}

}  // namespace

std::int32_t lot_take_for_car(TrainStepView& view, std::int32_t station, std::int32_t cargo,
                              std::uint16_t car_id) {
  const std::uint32_t now = view.clock;
  Pick pick;
  pick.best = now + 1 >= OLDEST_LIMIT ? now + 1 : OLDEST_LIMIT - 1;
  linked_piles(view, pick, station, cargo);
  dropped_lots(view, pick, station, cargo);
  const std::int32_t id = pick.lot;
  if (id == 0) return 0;
  if (view.record_get(PoolKind::Lot, id, LOADING_STATION) == 0)
    view.record_put(PoolKind::Lot, id, LOADING_STATION,
                    static_cast<std::uint16_t>(view.record_get(PoolKind::Station, station, st::OWN_ID)));
  view.record_put(PoolKind::Lot, id, lot::CAR, car_id);
  view.record_put(PoolKind::Lot, id, lot::LOADED_AT, static_cast<std::int32_t>(now));
  const bool from_pile = view.record_get(PoolKind::Lot, id, lot::WAITING_AT) == 0 &&
                         view.record_get(PoolKind::Lot, id, lot::NEXT_DROPPED) == 0;
  if (from_pile) pile_counter_take(view, pick.source, cargo);
  lot_supply_release(view, id);
  if (cargo == MARKED_CARGO && view.record_get(PoolKind::Lot, id, lot::WAITING_AT) == 0)
    view.record_put(PoolKind::Station, station, st::SPECIAL_LOADED, 1);
  return id;
}

namespace {

// The lot car_load_generic puts on the car, taken for it; 0 when none. Only
// the car's own record is left to write.
std::int32_t lot_for_car(TrainStepView& view, std::int32_t c, std::int32_t cargo, std::int32_t station) {
  if (view.option_b != 0) return 0;
  if (cargo == SPECIAL_CARGO_A || cargo == SPECIAL_CARGO_B) return 0;
  // Only reads until the lot is taken: the car's and the station's records
  // are found once, an absent car reading as zeros.
  const std::optional<Bytes> rec = view.record_find(PoolKind::Car, c);
  if (rec && get(*rec, car::LOT) != 0) return 0;
  const std::uint32_t generic_va =
      formats::CARGO_TABLE_VA - 1 + formats::CARGO_ROW_SIZE * static_cast<std::uint32_t>(cargo);
  if (view.state().tables.image.read_u8(generic_va) != 0) {
    record_gap(view.counters(), "car_load_generic",
               "not performed: choosing a cargo for a generic car and changing its type", "trains");
    return 0;
  }
  const std::optional<Bytes> at = view.record_find(PoolKind::Station, station);
  if (!at || !is_station_cargo(cargo) || get(*at, st::SUPPLY_COUNT.at(static_cast<std::size_t>(cargo))) == 0)
    return 0;
  // A supply count out of step with the piles and lists finds no lot: the
  // car stays empty and the count is left alone.
  return lot_take_for_car(view, station, cargo, rec ? get(*rec, car::OWN_ID) : std::uint16_t{0});
}

}  // namespace

bool car_load_generic(TrainStepView& view, std::int32_t c, std::int32_t station) {
  const std::int32_t taken = lot_for_car(view, c, car_cargo(view, c), station);
  if (taken == 0) return false;
  view.record_put(PoolKind::Car, c, car::LOT, taken);
  return true;
}

void station_work(TrainStepView& view, std::int32_t t) {
  station_work(view, t, {});
}

std::optional<LoadCounts> station_work(TrainStepView& view, std::int32_t t, BeforeCarLoad before_load) {
  // Only reads until the cars are listed: the train's record is found once
  // for its stop, its lead car and its first car, an absent one reading as
  // zeros.
  const std::optional<Bytes> found = view.record_find(PoolKind::Train, t);
  const auto n =
      static_cast<std::uint32_t>(static_cast<std::int32_t>(found ? get(*found, tr::CURRENT_STOP) : 0));
  if ((view.stop_field_u8(t, n, stop::FLAGS.offset) & stop::FLAG_WAYPOINT) != 0) return std::nullopt;
  const std::int32_t key = station_under_lead(view, found);
  const std::int32_t stop_station = view.stop_field_u16(t, n, stop::STATION.offset);
  if (key != stop_station) return std::nullopt;
  std::int32_t loaded = 0;
  // Kept between calls: every stop of every train asks. One walk serves the
  // loading, the weights and the counts: loading a car writes its lot and
  // the lots, piles and stations, never a car's type, link or another car's lot.
  thread_local std::vector<ConsistCar> cars;
  consist_cars(view, found ? get(*found, tr::FIRST_CAR) : 0, cars);
  for (const ConsistCar& c : cars) {
    const auto cargo = static_cast<std::int8_t>(c.cargo);
    // A car that had a lot still has it: the loading only adds lots.
    if (cargo == NO_CARGO || c.loaded) continue;
    const std::int32_t taken = lot_for_car(view, c.id, cargo, key);
    if (taken == 0) continue;
    if (loaded++ == 0 && before_load.call != nullptr) before_load.call(before_load.data);
    view.record_put(PoolKind::Car, c.id, car::LOT, taken);
  }
  // After a load the cars are read again: a looping chain from a file lists
  // a car more than once.
  if (loaded > 0)
    for (ConsistCar& c : cars) {
      if (!c.found) continue;
      const Bytes rec = view.record_mut(PoolKind::Car, c.id);
      c.loaded = get(rec, car::LOT) != 0;
      c.weight = train_car_weight(view, rec);
    }
  if (loaded > 0) {
    if (view.record_get(PoolKind::Train, t, tr::DWELL_END) == 0)
      view.record_put(PoolKind::Train, t, tr::DWELL_END,
                      view.record_get(PoolKind::Train, t, tr::LAST_UPDATE));
    view.record_put(PoolKind::Train, t, tr::DWELL_END,
                    core::wrap_add(view.record_get(PoolKind::Train, t, tr::DWELL_END),
                                   loading_minutes(view, t, stop_station, loaded)));
    view.record_put(PoolKind::Train, t, tr::HALT_REASON, tr::HALT_LOADING);
  }
  TrainWeights weights;
  LoadCounts counts;
  for (const ConsistCar& c : cars) {
    if (!c.found) continue;
    weights.add(c.weight);
    if (counts_for_load_wait(c.cargo)) ++counts.cargo_cars;
    if (c.loaded) ++counts.loaded;
  }
  // The closing writes share one look-up: nothing between them adds,
  // removes or resizes a record. A missing train stops the program at the
  // first write, as before.
  const MutBytes train = view.record_mut(PoolKind::Train, t);
  put(train, tr::CONSIST_MARK, 0);
  put(train, tr::TRAIN_WEIGHT, weights.all);
  put(train, tr::KIND2_WEIGHT, weights.apart);
  if (view.option_a != 0) {
    record_gap(view.counters(), "station_work_570229", "not performed: the cargo-17 flag of the first option",
               "trains");
    return counts;
  }
  put(train, tr::FLAGS, static_cast<std::uint8_t>(get(train, tr::FLAGS) & ~tr::FLAG_CARGO_UPDATE));
  return counts;
}

}  // namespace kelvo::sim
