#include "vesk-sim/ai/trains.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/station_estimate.hpp"
#include "vesk-sim/ai/engine.hpp"
#include "vesk-sim/ai/network.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/trains/train.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace st = formats::station_record;
namespace tr = formats::train_record;
namespace rs = formats::route_stop;

constexpr std::size_t CARGOS = st::CARGO_KINDS;
// The end of the cargo fields the demand pass and the stop choice touch: a
// record holding that many bytes needs no further length check per cargo.
constexpr std::size_t CARGO_FIELDS_END = std::max(
    {st::SUPPLY_COUNT.end(), st::PRODUCTION_RATE.end(), st::SUPPLY_ESTIMATE.end(), st::COMMITTED_LOAD.end()});

// Stops, as every field read would, at a record too short for the cargo fields.
void check_cargo_fields(Bytes station) {
  if (station.size() < CARGO_FIELDS_END) core::out_of_bounds(station.size(), 0, CARGO_FIELDS_END);
}
// The years of the company's last engine renewal and route-review cycle.
constexpr formats::Field<std::int16_t> RENEWAL_YEAR = co::VALUE_16963;
constexpr formats::Field<std::int16_t> REVIEW_YEAR = co::VALUE_16965;
constexpr std::size_t KEPT = 4;
constexpr std::size_t ENTRY_CARS = 10;  // the cargo bytes of a stop entry
constexpr float SUPPLY_FACTOR_MAX = 5.0f;
constexpr std::int32_t FREIGHT_RANGE = 40;
constexpr std::uint8_t NOT_A_STATION = rs::FLAG_WAYPOINT;
constexpr std::int32_t REVIEW_YEARS = 6;
constexpr std::int32_t ENGINE_AGE = 26;
constexpr double RENEWAL_CASH = -100000;
constexpr std::int32_t FIRST_TARGET_YEAR = 1651;  // the target divides by the year less 1650
constexpr std::int32_t LAST_TARGET_YEAR = 2100;

// A station the company's passes and stop choices take: its own, or one on
// its home network.
bool on_company_network(Bytes station, std::int32_t c, std::uint32_t home) {
  return get(station, st::COMPANY) == c || get(station, st::NETWORK) == home;
}

std::uint32_t home_network(const TrainStepView& v, std::int32_t c) {
  return static_cast<std::uint32_t>(v.record_get(PoolKind::Company, c, co::MAIN_NETWORK));
}

// The stations a stop choice of company c may take, in the listed order.
// The others are passed over before any draw, so a choice need not look
// at them.
std::vector<std::int32_t> choosable(const TrainStepView& v, std::span<const std::int32_t> stations,
                                    std::int32_t c) {
  const std::uint32_t home = home_network(v, c);
  std::vector<std::int32_t> out;
  for (std::int32_t s : stations)
    if (on_company_network(v.record_or_zeros(PoolKind::Station, s), c, home)) out.push_back(s);
  return out;
}

struct Cell {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

Cell station_cell(const TrainStepView& v, std::int32_t s) {
  return {static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, st::COLUMN)),
          static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, st::ROW))};
}

// A stop's cell: its station's, or the one a waypoint holds.
Cell stop_cell(const TrainStepView& v, const formats::RouteStop& stop) {
  if ((stop.flags & NOT_A_STATION) != 0) return {stop.column, stop.row};
  return station_cell(v, stop.station);
}

std::int32_t distance(Cell a, Cell b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return static_cast<std::int32_t>(std::sqrt(dx * dx + dy * dy));
}

bool existing_route(OpContext& ctx, Cell from, Cell to, std::int32_t count_owner) {
  return path_search(
             ctx,
             {.from_x = from.x, .from_y = from.y, .to_x = to.x, .to_y = to.y, .count_owner = count_owner})
             .found != 0;
}

float supply_of(const TrainStepView& v, std::int32_t s, std::size_t k) {
  return v.record_get(PoolKind::Station, s, st::SUPPLY_ESTIMATE.at(k));
}

float committed_of(const TrainStepView& v, std::int32_t s, std::size_t k) {
  return v.record_get(PoolKind::Station, s, st::COMMITTED_LOAD.at(k));
}

// What a station (its record) offers to a new train, weighed by the
// distance d from the previous stop.
double station_value(Bytes station, float f, std::int32_t d) {
  check_cargo_fields(station);
  double sum = 0;
  for (std::size_t k = 0; k < CARGOS; ++k) {
    const double supply = get(station, st::SUPPLY_ESTIMATE.at(k));
    if (!(supply > 0)) continue;
    double t = (f - get(station, st::COMMITTED_LOAD.at(k)) / supply) * supply;
    if (!(t > 0)) continue;
    if (d != 0) t = k < 2 ? t * (d + 60) * 0.0125 : t / ((d + 20) * 0.025);
    sum += t;
  }
  return sum;
}

struct Scan {
  std::int32_t station = 0;  // 0: none
};

Scan scan_stations(OpContext& ctx, std::span<const std::int32_t> stations, const StopChoice& previous,
                   std::uint8_t mode) {
  TrainStepView& v = ctx.view;
  const std::int32_t c = ctx.acting_company;
  const bool present = previous.found == 1;
  const bool names_station = present && (previous.stop.flags & NOT_A_STATION) == 0;
  const bool freight = present && previous.stop.cargo[0] >= 2;
  const std::uint32_t home = home_network(v, c);
  const Cell prev = present ? stop_cell(v, previous.stop) : Cell{};
  float best = 0;
  Scan out;
  for (std::int32_t s : stations) {
    if (present && previous.stop.station == s) continue;
    // The scan writes no station: each record is found once and read in
    // place (an absent one reads as zeros, as a field read gives it).
    const Bytes rec = v.record_or_zeros(PoolKind::Station, s);
    if (!on_company_network(rec, c, home)) continue;
    const std::int32_t owner = get(rec, st::COMPANY);
    if (!present && owner != c) continue;
    if (get(rec, st::CLOSED) != 0) continue;
    const Cell here{static_cast<std::int32_t>(get(rec, st::COLUMN)),
                    static_cast<std::int32_t>(get(rec, st::ROW))};
    const std::int32_t d = present ? distance(here, prev) : 0;
    if (freight && d > FREIGHT_RANGE) continue;
    const double value = station_value(rec, ctx.carried_f32, d);
    const std::int32_t r = rng_range(v.random, 0, 0x7FFF);
    const double weight = owner == c ? value : (mode & 3) == 1 ? 0.4 * value : 0.0;
    const float score = core::single(weight * (r % 51 + 75) * 0.01);
    if (!(score > best)) continue;
    if (names_station) {
      if (!existing_route(ctx, here, prev, c)) continue;
      const std::int32_t w = ctx.walked_count, o = ctx.off_owner_count;
      if (o > w / 4 + w / 8 || w > 2 * d) continue;
    }
    best = score;
    out.station = s;
  }
  return out;
}

struct Kept {
  float value = 0;
  std::uint8_t cargo = 0;
};

// The four most valuable cargos of the station, greatest first.
std::vector<Kept> best_cargos(const TrainStepView& v, std::int32_t s, float f, std::int32_t d) {
  std::vector<Kept> kept;
  for (std::size_t k = 0; k < CARGOS; ++k) {
    const float supply = supply_of(v, s, k);
    if (!(supply > 0)) continue;
    const float t = (f - committed_of(v, s, k) / supply) * supply;
    if (!(t > 0)) continue;
    double value = t;
    if (d != 0) value = k < 2 ? t * (d + 20) * 0.025 : t / ((d + 20) * 0.025);
    const Kept e{static_cast<float>(value), static_cast<std::uint8_t>(k)};
    const auto at = std::ranges::find_if(kept, [&](const Kept& o) { return e.value > o.value; });
    kept.insert(at, e);
    if (kept.size() > KEPT) kept.pop_back();
  }
  return kept;
}

// Shares the n cars among the kept cargos, a car moving to a lower rank
// while that evens out the value a car carries.
std::array<std::int32_t, KEPT> car_shares(const std::vector<Kept>& kept, std::int32_t n, std::int32_t year) {
  std::array<std::int32_t, KEPT> c{n, 0, 0, 0};
  const auto move = [&](std::size_t j, std::size_t i) {
    if (c[i] >= c[j]) return;
    const double vj = kept[j].value, vi = kept[i].value;
    const double a = std::max(vj / c[j], vi / (c[i] + 2));
    const double b = std::max(vj / (c[j] + 1), vi / (c[i] + 1));
    if (a < b) {
      ++c[i];
      --c[j];
    }
  };
  for (std::size_t i = 1; i < kept.size(); ++i)
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t j = 0; j < (i == 1 ? 1 : i); ++j) move(j, i);
  if (c[1] == n)
    c[1] = 2;
  else if (year >= 1850 && c[0] + c[1] == n)
    --c[0];
  return c;
}

std::int32_t cars_for_year(std::int32_t year) {
  if (year <= 1834) return 2;
  return year <= 1849 ? 3 : 4;
}

// The stop choice over the listed stations, which must be the station pool's
// order as it stands: the choice itself adds and removes no station.
StopChoice pick_stop(OpContext& ctx, std::span<const std::int32_t> stations, const StopChoice& previous,
                     std::uint8_t mode) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "ai_pick_stop");
  Scan best = scan_stations(ctx, stations, previous, mode);
  while (best.station == 0) {
    if (!(ctx.carried_f32 < SUPPLY_FACTOR_MAX)) return {};
    const float raised = ctx.carried_f32 + 1.0f;
    // A factor so far below zero that adding one changes nothing never reaches the bound.
    if (raised == ctx.carried_f32) return {};
    ctx.carried_f32 = raised;
    best = scan_stations(ctx, stations, previous, mode);
  }
  const std::int32_t b = best.station;
  const std::int32_t n = cars_for_year(v.year);
  std::int32_t d = 0;
  if (previous.found == 1 && (previous.stop.flags & NOT_A_STATION) == 0) {
    const Cell from = stop_cell(v, previous.stop), to = station_cell(v, b);
    if (!existing_route(ctx, from, to, 0)) return {};
    d = distance(from, to);
  }
  const std::vector<Kept> kept = best_cargos(v, b, ctx.carried_f32, d);
  const std::array<std::int32_t, KEPT> shares = car_shares(kept, n, v.year);
  StopChoice out{.found = 1};
  out.stop.station = static_cast<std::uint16_t>(b);
  std::size_t slot = 0;
  for (std::size_t r = 0; r < kept.size(); ++r)
    for (std::int32_t k = 0; k < shares[r]; ++k)
      if (slot < out.stop.cargo.size()) out.stop.cargo[slot++] = kept[r].cargo;
  out.stop.slot_count = static_cast<std::uint8_t>(slot);
  return out;
}

}  // namespace

StopChoice ai_pick_stop(OpContext& ctx, const StopChoice& previous, std::uint8_t mode) {
  return pick_stop(ctx, choosable(ctx.view, ai_pool_ids(ctx, PoolKind::Station), ctx.acting_company),
                   previous, mode);
}

namespace {

// Both choices scan one list of choosable stations in the pool's order:
// choosing a stop adds, removes and changes no station.
bool buy_train(OpContext& ctx, std::span<const std::int32_t> stations) {
  TrainStepView& v = ctx.view;
  const StopChoice a = pick_stop(ctx, stations, {}, 0);
  if (a.found == 0) return false;
  const StopChoice b = pick_stop(ctx, stations, a, 0);
  if (b.found == 0) return false;
  const std::int32_t engine = ai_pick_engine(ctx);
  const TrainCreated t = train_create(ctx, static_cast<std::uint32_t>(engine), ctx.acting_company);
  if (!t.created) return false;
  v.record_put(PoolKind::Train, t.train, tr::PLACEMENT_ALLOWED, 1);
  train_set_route(ctx, t.train, a.stop, b.stop);
  return true;
}

bool route_review(OpContext& ctx, std::span<const std::int32_t> stations, std::int32_t t) {
  TrainStepView& v = ctx.view;
  if (t <= 0 || !v.record_exists(PoolKind::Train, t) || v.record_get(PoolKind::Train, t, tr::PLACED) == 0)
    return false;
  // The stop-choice mode is the low byte of the train's own id.
  const auto mode = static_cast<std::uint8_t>(v.record_get(PoolKind::Train, t, tr::OWN_ID));
  const StopChoice a = pick_stop(ctx, stations, {}, mode);
  if (a.found == 0) return false;
  const StopChoice b = pick_stop(ctx, stations, a, mode);
  if (b.found == 0) return false;
  const std::int32_t engine = v.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  const Cell start{v.record_get(PoolKind::Car, engine, formats::car_record::COLUMN),
                   v.record_get(PoolKind::Car, engine, formats::car_record::ROW)};
  if (!existing_route(ctx, start, stop_cell(v, a.stop), 0)) return false;
  train_set_route(ctx, t, a.stop, b.stop);
  return true;
}

}  // namespace

bool ai_buy_train(OpContext& ctx) {
  return buy_train(ctx, choosable(ctx.view, ai_pool_ids(ctx, PoolKind::Station), ctx.acting_company));
}

bool train_route_review(OpContext& ctx, std::int32_t t) {
  return route_review(ctx, choosable(ctx.view, ai_pool_ids(ctx, PoolKind::Station), ctx.acting_company), t);
}

void train_set_route(OpContext& ctx, std::int32_t t, const formats::RouteStop& first,
                     const formats::RouteStop& second) {
  TrainStepView& v = ctx.view;
  while (v.record_exists(PoolKind::Train, t) && v.record_get(PoolKind::Train, t, tr::STOP_COUNT) > 0)
    stop_delete(ctx, t, 0);
  std::uint8_t route_class = 2;
  if (((first.flags | second.flags) & NOT_A_STATION) == 0 &&
      distance(station_cell(v, first.station), station_cell(v, second.station)) > 80)
    route_class = 3;
  v.record_put(PoolKind::Train, t, tr::BASE_PRIORITY, route_class);
  formats::RouteStop last = second;
  last.flags = static_cast<std::uint8_t>((last.flags & 0x3F) | 0x40);
  stop_insert(ctx, t, 0, first, 0, 0, 0, 0);
  stop_insert(ctx, t, 0, last, 0, 0, 0, 0);
}

std::int32_t train_ids_find(const OpContext& ctx, std::span<const std::int32_t> train_ids,
                            std::int32_t company, std::int32_t year) {
  const TrainStepView& v = ctx.view;
  for (std::int32_t t : train_ids) {
    if (t < 1 || v.record_get(PoolKind::Train, t, tr::OWNER) != company) continue;
    if (year - v.record_get(PoolKind::Train, t, tr::STOP_YEAR) > REVIEW_YEARS) return t;
  }
  return 0;
}

std::int32_t ai_train_target(const OpContext& ctx, std::int32_t c, float own, float shared) {
  const TrainStepView& v = ctx.view;
  const std::int32_t year = std::clamp<std::int32_t>(v.year, FIRST_TARGET_YEAR, LAST_TARGET_YEAR);
  const std::int32_t cells =
      core::wrap_add(v.record_get(PoolKind::Company, c, co::TRACK_SINGLE),
                     core::wrap_mul(2, v.record_get(PoolKind::Company, c, co::TRACK_DOUBLE)));
  const double track = core::single(cells / 5);
  const double demand = (std::min<double>(own * 1.15, core::single(shared + own)) + 2) * double{0.2f};
  std::int32_t t = core::trunc_i32(220.0 / (year - 1650) * std::min(track, demand) + 0.5);
  t = std::max(t, v.record_get(PoolKind::Company, c, co::STATION_COUNT));
  return t < 3 ? 2 : t;
}

namespace {

struct Supply {
  float own = 0;
  float shared = 0;
};

// Writes every visited station's supply estimate and clears its committed
// load; lists the visited stations, those a stop choice may take, in order.
Supply demand_pass(OpContext& ctx, std::span<const std::int32_t> stations, std::int32_t c,
                   std::vector<std::int32_t>& visited) {
  TrainStepView& v = ctx.view;
  const std::uint32_t home = home_network(v, c);
  Supply out;
  for (std::int32_t s : stations) {
    // Only the station's own record is written: it is read and written in place.
    const MutBytes rec = v.record_mut(PoolKind::Station, s);
    if (!on_company_network(rec, c, home)) continue;
    const bool own = get(rec, st::COMPANY) == c;
    visited.push_back(s);
    const std::int32_t serving = get(rec, st::SERVING);
    check_cargo_fields(rec);
    // The estimates are worked out from fields that the writes below leave
    // alone, each on its own; only the sums keep the cargos' order.
    std::array<float, CARGOS> estimate;
    for (std::size_t k = 0; k < CARGOS; ++k)
      estimate[k] =
          core::single((get(rec, st::SUPPLY_COUNT.at(k)) * 1.5 + get(rec, st::PRODUCTION_RATE.at(k))) * 0.5);
    for (std::size_t k = 0; k < CARGOS; ++k) {
      put(rec, st::COMMITTED_LOAD.at(k), 0.0f);
      put(rec, st::SUPPLY_ESTIMATE.at(k), estimate[k]);
    }
    for (const float e : estimate) {
      if (own)
        out.own = core::single(out.own + e);
      else if (serving > 0)
        out.shared = core::single(out.shared + e * 0.7 / serving);
    }
  }
  return out;
}

// Adds each running train's share to the committed load of its stations;
// answers the company's whole service.
float service_pass(OpContext& ctx, std::int32_t c) {
  TrainStepView& v = ctx.view;
  float service = 0;
  for (std::int32_t t : ai_pool_ids(ctx, PoolKind::Train)) {
    // Only the train's own record and its stations' are written: each is
    // found once and written in place.
    const std::optional<MutBytes> train = v.record_find_mut(PoolKind::Train, t);
    if (!train || get(*train, tr::OWNER) != c) continue;
    const std::uint8_t stops = get(*train, tr::STOP_COUNT);
    if (stops <= 1) continue;
    for (auto f : {tr::SUPPLY_A, tr::SUPPLY_B, tr::SUPPLY_C}) put(*train, f, 100.0f);
    put(*train, tr::SPEED_FIGURE, 85.0f);
    if (get(*train, tr::TRIP_TIME) == 0) put(*train, tr::TRIP_TIME, 2.0f);
    const float q = 1.0f / get(*train, tr::TRIP_TIME);
    // The stops are read, never written: their bytes are found once.
    const Bytes route = train_extras_of(v.state().map, t).stops;
    const auto stop_u8 = [&](std::uint32_t i, std::size_t offset) {
      return core::get_u8(route, i * rs::SIZE + offset);
    };
    for (std::uint32_t i = 0; i < stops; ++i) {
      if ((stop_u8(i, rs::FLAGS.offset) & NOT_A_STATION) != 0) continue;
      const std::int32_t s = core::get_u16(route, i * rs::SIZE + rs::STATION.offset);
      // A stop at a station that is gone carries nothing.
      const std::optional<MutBytes> station = v.record_find_mut(PoolKind::Station, s);
      if (!station) continue;
      const std::size_t cars = std::min<std::size_t>(stop_u8(i, rs::SLOT_COUNT.offset), ENTRY_CARS);
      std::int32_t entries = 0;
      for (std::size_t j = 0; j < cars; ++j) {
        const std::uint8_t k = stop_u8(i, rs::CARGO.offset + j);
        if (k >= CARGOS) continue;
        put(*station, st::COMMITTED_LOAD.at(k), get(*station, st::COMMITTED_LOAD.at(k)) + q);
        ++entries;
      }
      service = core::single(service + q * static_cast<float>(entries));
    }
  }
  return service;
}

void renew_engines(OpContext& ctx, std::int32_t c) {
  TrainStepView& v = ctx.view;
  for (std::int32_t t : ai_pool_ids(ctx, PoolKind::Train)) {
    if (!v.record_exists(PoolKind::Train, t) || v.record_get(PoolKind::Train, t, tr::OWNER) != c) continue;
    if (v.year - v.record_get(PoolKind::Train, t, tr::ENGINE_YEAR) < ENGINE_AGE) continue;
    if (!(v.company_cash(c) >= RENEWAL_CASH)) continue;
    train_replace_engine(ctx, t, static_cast<std::uint32_t>(ai_pick_engine(ctx)));
  }
}

}  // namespace

void ai_manage_trains(OpContext& ctx) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "ai_manage_trains");
  const std::int32_t c = ctx.acting_company;
  for (;;) {
    // One station list serves the passes and the stop choices up to the
    // train bought or reviewed: none of them adds or removes a station, nor
    // changes a station's company or network or the company's home network.
    // The stop choices scan only the stations the demand pass visits.
    std::vector<std::int32_t> choices;
    const Supply supply = demand_pass(ctx, ai_pool_ids(ctx, PoolKind::Station), c, choices);
    const float service = service_pass(ctx, c);
    if (!(supply.own > 0)) return;
    ctx.carried_f32 = core::single(std::max(0.5, static_cast<double>(service) / supply.own));
    const std::int32_t target = ai_train_target(ctx, c, supply.own, supply.shared);
    const bool buying =
        formats::get_or_zero(v.state().map.global, formats::global_field::TRAINS_ALLOWED) != 0;
    if (buying && (!v.record_exists(PoolKind::Company, c) ||
                   v.record_get(PoolKind::Company, c, co::TRAIN_COUNT) < target)) {
      if (buy_train(ctx, choices)) continue;
    }
    if (v.record_get(PoolKind::Company, c, REVIEW_YEAR) != v.year) {
      const std::vector<std::int32_t> trains = ai_pool_ids(ctx, PoolKind::Train);
      if (const std::int32_t t = train_ids_find(ctx, trains, c, v.year); t != 0) {
        v.record_put(PoolKind::Train, t, tr::STOP_YEAR, static_cast<std::uint16_t>(v.year));
        route_review(ctx, choices, t);
        continue;
      }
      v.record_put(PoolKind::Company, c, REVIEW_YEAR, v.year);
    }
    break;
  }
  if (v.record_get(PoolKind::Company, c, RENEWAL_YEAR) != v.year) {
    v.record_put(PoolKind::Company, c, RENEWAL_YEAR, v.year);
    renew_engines(ctx, c);
  }
  ctx.carried_f32 = 0;
}

}  // namespace kelvo::sim
