#include "vesk-sim/trains/supply.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/trains/image_values.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace kelvo::sim {

namespace {

namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace lk = formats::link_record;
namespace lot = formats::lot_record;
namespace row = formats::industry_type_row;

constexpr std::size_t CARGOS = st::CARGO_KINDS;
constexpr std::uint8_t NEIGHBOUR_STATION = 0;  // industry type of a station's building
constexpr std::uint8_t TYPE_DEMAND_ONE = 18;   // counts one demand weight
constexpr std::uint8_t TYPE_DEMAND_TWO = 39;   // counts two
constexpr std::uint8_t ONLY_TYPE_A = 20;       // with the type option, the only producers that count
constexpr std::uint8_t ONLY_TYPE_B = 24;
constexpr std::size_t DEMAND_CELLS = 8;
constexpr std::size_t TIER_1_LAST_YEAR = 20;  // within a cargo row of the data image
constexpr std::size_t TIER_2_LAST_YEAR = 22;
constexpr std::size_t GENERAL_WEIGHT = 24;
constexpr std::uint8_t SUPPLY_PRODUCED = 1;
constexpr std::uint8_t SUPPLY_NEIGHBOUR = 2;
constexpr std::uint8_t MAX_LEVEL = 9;

// Cargo indices come from tables and records: only 0..43 index the station
// tables; any other value, like the empty marker 127, names no cargo.
bool is_cargo(std::int32_t c) {
  return c >= 0 && static_cast<std::size_t>(c) < CARGOS;
}

std::uint8_t low_byte(double x) {
  return core::trunc_low<std::uint8_t>(x);
}

struct Supply {
  const TrainStepView& view;
  MutBytes station;  // a working copy, written back whole
  Bytes global;
  bool budget_option;  // header 34543
  std::int32_t year;
  std::int32_t weights = 0;  // W
  float base = 0;            // S

  bool cargo_on(std::int32_t c) const { return get(global, formats::global_field::CARGO_PRESENT.at(c)) != 0; }
  template <typename T>
  T at(formats::FieldArray<T> f, std::int32_t c) const {
    return get(Bytes(station), f.at(static_cast<std::size_t>(c)));
  }
  template <typename T>
  void set(formats::FieldArray<T> f, std::int32_t c, std::type_identity_t<T> v) {
    put(station, f.at(static_cast<std::size_t>(c)), v);
  }
  void count_lots(std::int32_t c, std::int16_t n) {
    set(st::SUPPLY_COUNT, c, core::wrap_add(at(st::SUPPLY_COUNT, c), n));
  }
};

// Every value of the table to 0 (0.0f too is all zero bytes), in one fill:
// only for a table whose values lie side by side, with no other field
// between them.
template <typename T>
void clear_table(MutBytes station, formats::FieldArray<T> f) {
  core::check_invariant(f.stride == sizeof(T), "a cleared table packed");
  const MutBytes entries = core::sub(station, f.offset, f.end() - f.offset);
  std::fill(entries.begin(), entries.end(), std::uint8_t{0});
}

void clear_tables(Supply& s) {
  clear_table(s.station, st::SUPPLY_COUNT);
  clear_table(s.station, st::PRODUCTION_RATE);
  clear_table(s.station, st::DEMAND);
  clear_table(s.station, st::SUPPLY_FLAG);
  clear_table(s.station, st::ACCEPTS);
}

// The lots waiting at a linked neighbour station. The list may name freed,
// reused records: the walk stops at a lot not waiting there, and after at
// most one step per Lot record.
void neighbour_lots(Supply& s, std::int32_t neighbour) {
  const TrainStepView& v = s.view;
  std::size_t budget = v.state().map.pool(PoolKind::Lot).records.size() + 1;
  for (std::int32_t id = v.record_get(PoolKind::Station, neighbour, st::DROPPED_LOTS);
       id != 0 && budget-- > 0; id = v.record_get(PoolKind::Lot, id, lot::NEXT_DROPPED)) {
    if (v.record_get(PoolKind::Lot, id, lot::WAITING_AT) != neighbour) return;
    const std::int32_t c = static_cast<std::int8_t>(v.record_get(PoolKind::Lot, id, lot::CARGO));
    if (!is_cargo(c)) continue;
    if (s.at(st::SUPPLY_FLAG, c) == 0) s.set(st::SUPPLY_FLAG, c, SUPPLY_NEIGHBOUR);
    s.count_lots(c, 1);
  }
}

// An input switched off and short of the threshold stops the slot unless
// the budget option lets it through.
bool input_blocks(const Supply& s, const SlotInput& in, double threshold, bool second) {
  if (!is_cargo(in.cargo) || s.cargo_on(in.cargo)) return false;
  const double amount = in.amount;
  return (second ? !(amount > threshold) : threshold >= amount) && !s.budget_option;
}

bool slot_produces(const Supply& s, const ProductionSlot& slot) {
  if (slot.first_year > s.year || s.year > slot.last_year || !s.cargo_on(slot.output_cargo)) return false;
  const double v = s.view.state().tables.image.read_f64(PRICE_FACTOR_AND_INPUT_THRESHOLD_VA);
  return !input_blocks(s, slot.inputs[0], v, false) && !input_blocks(s, slot.inputs[1], v, true);
}

// Every slot's pile counts, whether or not the slot produces this year.
void producer_supply(Supply& s, const IndustryTypeRow& type_row, std::int32_t industry) {
  for (std::size_t k = 0; k < row::SLOT_COUNT; ++k) {
    const ProductionSlot slot = industry_type_slot(type_row, k);
    const std::int32_t c = slot.output_cargo;
    if (!is_cargo(c)) continue;
    if (slot_produces(s, slot)) {
      s.set(st::SUPPLY_FLAG, c, SUPPLY_PRODUCED);
      if (slot.fixed_rate != 0) s.set(st::PRODUCTION_RATE, c, s.at(st::PRODUCTION_RATE, c) + slot.rate);
    }
    s.count_lots(
        c, static_cast<std::int16_t>(s.view.record_get(PoolKind::Industry, industry, ind::PILES.at(k))));
  }
}

void consumer_demand(Supply& s, const IndustryTypeRow* type_row, std::uint8_t type, std::int32_t industry) {
  const TrainStepView& v = s.view;
  if (s.budget_option && (v.record_get(PoolKind::Industry, industry, ind::DEMAND_FLAGS) & ind::DEMANDS) == 0)
    return;
  const std::int8_t linked =
      static_cast<std::int8_t>(v.record_get(PoolKind::Industry, industry, ind::LINKED_STATIONS));
  const double n = linked;
  const auto& image = v.state().tables.image;
  if (type == TYPE_DEMAND_ONE) {
    s.weights += 1;
    s.base = core::single(static_cast<double>(s.base) + image.read_f64(SUPPLY_THRESHOLD_AND_SHARE_18_VA) / n);
  }
  if (type == TYPE_DEMAND_TWO) {
    s.weights += 2;
    s.base = core::single(static_cast<double>(s.base) + image.read_f64(TRIP_PER_STOP_AND_SHARE_39_VA) / n);
  }
  // The cells divide by the linked-station count: a count of 0 or below
  // (only in a damaged file) gives no demand.
  if (!type_row || linked <= 0) return;
  for (std::size_t i = 0; i < DEMAND_CELLS; ++i) {
    const std::int32_t c = (*type_row)[row::STOCK_MAP.at(i).offset];
    if (!is_cargo(c) || !s.cargo_on(c)) continue;
    s.set(st::ACCEPTS, c, 1);
    const auto q = static_cast<std::int16_t>((*type_row)[row::STOCK_WEIGHTS.at(i).offset] / linked);
    s.set(st::DEMAND, c, core::single(static_cast<double>(q) + static_cast<double>(s.at(st::DEMAND, c))));
  }
}

void link_tables(Supply& s, std::int32_t link) {
  const TrainStepView& v = s.view;
  const std::int32_t industry = v.record_get(PoolKind::Link, link, lk::BUILDING);
  if (industry == 0 || !v.record_exists(PoolKind::Industry, industry)) return;
  const std::uint8_t type = v.record_get(PoolKind::Industry, industry, ind::INDUSTRY_TYPE);
  if (type == NEIGHBOUR_STATION) {
    const std::int32_t neighbour = v.record_get(PoolKind::Industry, industry, ind::STATION);
    if (neighbour != 0 && v.record_exists(PoolKind::Station, neighbour)) neighbour_lots(s, neighbour);
    return;
  }
  if (v.option_a != 0 && type != ONLY_TYPE_A && type != ONLY_TYPE_B) return;
  const std::vector<IndustryTypeRow>& types = v.state().industry_types;
  const IndustryTypeRow* type_row = type < types.size() ? &types[type] : nullptr;
  if (type_row) producer_supply(s, *type_row, industry);
  consumer_demand(s, type_row, type, industry);
}

// Links of the station's chain, at most its count and one per Link record.
void station_links(Supply& s) {
  const TrainStepView& v = s.view;
  const auto count = static_cast<std::int32_t>(get(Bytes(s.station), st::LINKS_B));
  std::size_t budget = v.state().map.pool(PoolKind::Link).records.size();
  auto link = static_cast<std::int32_t>(get(Bytes(s.station), st::LINKS_A));
  for (std::int32_t j = 0; j < count && budget-- > 0; ++j) {
    if (link <= 0 || !v.record_exists(PoolKind::Link, link)) return;
    link_tables(s, link);
    link = v.record_get(PoolKind::Link, link, lk::NEXT_OF_STATION);
  }
}

void general_demand(Supply& s) {
  put(s.station, st::DEMAND_TIER_1, 0);
  put(s.station, st::DEMAND_TIER_2, 0);
  if (s.weights < 4) return;
  const std::size_t column = s.weights >= 8 ? TIER_2_LAST_YEAR : TIER_1_LAST_YEAR;
  const auto& image = s.view.state().tables.image;
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(CARGOS); ++c) {
    const std::uint32_t cargo_row =
        formats::CARGO_TABLE_VA + formats::CARGO_ROW_SIZE * static_cast<std::uint32_t>(c);
    const auto last_year = static_cast<std::int16_t>(image.read_u16(cargo_row + column));
    if (s.year > last_year || !s.cargo_on(c)) continue;
    s.set(st::ACCEPTS, c, 1);
    const double weight = image.read_f32(cargo_row + GENERAL_WEIGHT);
    s.set(st::DEMAND, c,
          core::single(weight * static_cast<double>(s.base) + static_cast<double>(s.at(st::DEMAND, c))));
  }
  put(s.station, st::DEMAND_TIER_1, 1);
  if (s.weights >= 8) put(s.station, st::DEMAND_TIER_2, 1);
}

struct LevelConstants {
  float threshold;  // T
  float scale;      // Z
  double addend;    // K1
  double factor;    // K2
};

// A young station (built at most four years back) blends the level with
// its demand, the demand weighing less each year.
std::uint8_t cargo_level(const LevelConstants& k, float demand, float delivered, std::int32_t d) {
  const std::int32_t age = std::max(d, 0);
  std::uint8_t level =
      k.threshold >= delivered ? MAX_LEVEL : low_byte(static_cast<double>(demand) * k.scale / delivered);
  if (d <= 4)
    level = low_byte(
        (static_cast<double>(level * (age + 2)) + static_cast<double>(demand) * (5 - age) + k.addend) *
        k.factor);
  const float v = demand + k.scale;
  const std::uint8_t result = static_cast<double>(v) > level ? level : low_byte(v);
  return std::min(result, MAX_LEVEL);
}

void cargo_levels(Supply& s) {
  const TrainStepView& v = s.view;
  const auto& image = v.state().tables.image;
  const LevelConstants k{image.read_f32(DEFAULT_GRADE_AND_DELIVERY_THRESHOLD_VA),
                         image.read_f32(LEVEL_SCALE_VA), image.read_f64(YOUNG_ADDEND_VA),
                         image.read_f64(YOUNG_FACTOR_VA)};
  const std::int32_t building = get(Bytes(s.station), st::BUILDING);
  const std::int32_t built =
      static_cast<std::uint16_t>(v.record_get(PoolKind::Industry, building, ind::STARTED_YEAR));
  const std::int32_t d = s.year - built;
  for (std::int32_t c = 0; c < static_cast<std::int32_t>(CARGOS); ++c)
    s.set(st::CARGO_LEVEL, c, cargo_level(k, s.at(st::DEMAND, c), s.at(st::DECAYING, c), d));
}

// The i-th linked station of each link of the industry's chain, 0 where the
// chain ends before its count.
std::vector<std::int32_t> linked_stations(const TrainStepView& v, std::int32_t industry, std::int32_t n) {
  std::vector<std::int32_t> out(static_cast<std::size_t>(n), 0);
  std::int32_t link = v.record_get(PoolKind::Industry, industry, ind::LINKS);
  for (std::int32_t& s : out) {
    if (link <= 0 || !v.record_exists(PoolKind::Link, link)) break;
    s = v.record_get(PoolKind::Link, link, lk::VALUE);
    link = v.record_get(PoolKind::Link, link, lk::NEXT);
  }
  return out;
}

}  // namespace

void station_supply_step(TrainStepView& view, std::int32_t station) {
  if (view.record_get(PoolKind::Station, station, st::CLOSED) != 0) return;
  // The working copy's buffer is kept between calls: every station asks
  // each day, and the work calls no other supply step.
  thread_local ByteVec bytes;
  const std::optional<Bytes> found = view.record_find(PoolKind::Station, station);
  if (found)
    bytes.assign(found->begin(), found->end());
  else
    bytes.clear();
  if (bytes.empty()) view.record_put(PoolKind::Station, station, st::CLOSED, 0);  // no such station: stops
  const ByteVec& header = view.state().map.header;
  Supply s{view, MutBytes(bytes), view.state().map.global,
           get_or_zero(Bytes(header), formats::header_field::BUDGET_MODE) != 0, view.year};
  clear_tables(s);
  station_links(s);
  general_demand(s);
  cargo_levels(s);
  view.record_write(PoolKind::Station, station, 0, bytes);
}

void station_recompute_supply_demand(TrainStepView& view, std::int32_t station) {
  constexpr std::string_view NAME = "station_recompute_supply_demand";
  if (view.state().map.version < formats::MAP_VERSION_9032) {
    record_gap(view.counters(), NAME, "not performed: the supply tables of an older layout", "trains");
    return;
  }
  station_supply_step(view, station);
  count_op(view.counters(), NAME);
}

void industry_notify_stations(TrainStepView& view, std::int32_t industry, std::uint8_t cargo) {
  if (industry <= 0 || !view.record_exists(PoolKind::Industry, industry)) return;
  const std::int8_t n =
      static_cast<std::int8_t>(view.record_get(PoolKind::Industry, industry, ind::LINKED_STATIONS));
  if (n <= 0) return;
  std::vector<std::int32_t> stations = linked_stations(view, industry, n);
  std::erase_if(stations, [&](std::int32_t s) { return !view.record_exists(PoolKind::Station, s); });
  if (is_cargo(cargo)) {
    for (std::int32_t s : stations) {
      const auto f = st::SUPPLY_COUNT.at(cargo);
      view.record_put(PoolKind::Station, s, f,
                      core::wrap_add<std::int16_t>(view.record_get(PoolKind::Station, s, f), 1));
    }
  }
  for (std::int32_t s : stations) {
    station_supply_step(view, s);
    const auto notified = st::YEAR_COUNTS.at(0);
    view.record_put(PoolKind::Station, s, notified,
                    core::wrap_add<std::uint16_t>(view.record_get(PoolKind::Station, s, notified), 1));
  }
}

}  // namespace kelvo::sim
