/*
 * Takes a train from reaching a stop through unloading to the booking of its revenue. Arrival
 * either starts a border wait or goes straight on to unloading, which hands each lot to the
 * receipt code, sets the dwell, charges station fees, splits the revenue by tiles run on each
 * owner's track and updates the statistics. The receipt code can also merely quote a lot, which
 * the border wait uses to find the receiver. State lives in the records behind the view, so order
 * matters: the last station is replaced only after its fees and territory have been used.
 */
#include "vesk-sim/trains/arrive.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/counters.hpp"
#include "vesk-sim/economy/cargo.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/chain.hpp"
#include "vesk-sim/trains/image_values.hpp"
#include "vesk-sim/trains/lots.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/unload_rules.hpp"
#include "vesk-sim/view.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tr = formats::train_record;
namespace cr = formats::car_record;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace lot = formats::lot_record;
namespace co = formats::company_record;
namespace g = formats::global_field;
namespace its = formats::industry_type_row;

constexpr std::string_view TRAINS = "trains";

// Data image constants.
constexpr std::uint32_t DELIVERED_ADDEND_VA = 0x535078;  // f32 per lot
// Read for two service flags in station_bonus, B and E, so a change to this value moves both
// shares.
constexpr std::uint32_t BONUS_B_VA = 0x5356D0;           // f64, also flag E's share
constexpr std::uint32_t BONUS_D_VA = 0x5350D8;           // f64
constexpr std::uint32_t BONUS_C_VA = 0x535470;           // f64
constexpr std::uint32_t TRIP_FACTOR_VA = 0x53780C;       // f32, minutes to trip-time units
constexpr float TRIP_TIME_FLOOR_VALUE = 0.5f;

constexpr std::uint8_t BORDER_INDUSTRY_TYPE = 28;
// In minutes for each car that has to wait: 11520 is eight days of 1440 minutes, and the short
// wait is half of that.
constexpr std::int32_t BORDER_WAIT = 11520;
constexpr std::int32_t SHORT_BORDER_WAIT = 5760;
// Counted once for the stop itself and once more for each unloaded lot, see dwell_set.
constexpr std::int32_t UNLOAD_DWELL = 2880;
// Charged per unloaded lot at both ends of the trip, the last station and this one.
constexpr std::int32_t STATION_FEE = 2000;
constexpr std::uint32_t LOADING_SPEED_KIND = 41;
constexpr std::uint32_t STATION_BONUS_KIND = 60;
constexpr std::uint32_t DISTANCE_KIND = 61;
constexpr std::int8_t CARGO_SETTLEMENT = 17;
constexpr std::uint8_t WEIGHED_APART_CLASS = 2;
constexpr std::uint8_t FLAG_SETTLED = 0x20;

// Income categories and their accounts.
constexpr std::uint32_t REVENUE_CARGO_0 = 101;
constexpr std::uint32_t REVENUE_CARGO_1 = 102;
constexpr std::uint32_t REVENUE_OTHER = 103;
constexpr std::uint64_t ACCOUNT_FEES = 2;
constexpr std::uint64_t ACCOUNT_TRACK_USE = 4;

const formats::DataImage& image(const TrainStepView& v) {
  return v.state().tables.image;
}
std::int32_t trunc32(double x) {
  return core::trunc_i32(x);
}
// Sums wrap in the field's own width, so a full counter starts again from 0 instead of running
// into signed overflow.
template <typename T>
void add(TrainStepView& v, PoolKind kind, std::int32_t id, formats::Field<T> f, T d) {
  v.record_put(kind, id, f, core::wrap_add<T>(v.record_get(kind, id, f), d));
}
template <typename T>
void add_at(TrainStepView& v, PoolKind kind, std::int32_t id, std::size_t offset, T d) {
  add<T>(v, kind, id, formats::Field<T>{offset}, d);
}

// --- Industry receipt -------------------------------------------------------

struct LotFacts {
  std::int8_t cargo = 0;
  std::int32_t train = 0;
  std::int32_t company = 0;
  std::uint16_t source = 0;
  std::uint16_t origin = 0;
};

// Collects what the receipt needs before anything is written. A lot that does not exist yields all
// zeros, which reads as cargo 0 without train, company or source. The company is reached through
// the lot's car and that car's train, and stays 0 when the car belongs to no train.
LotFacts lot_facts(const TrainStepView& v, std::uint32_t l) {
  const auto id = static_cast<std::int32_t>(l);
  if (id <= 0 || !v.record_exists(PoolKind::Lot, id)) return {};
  LotFacts f;
  f.cargo = static_cast<std::int8_t>(v.record_get(PoolKind::Lot, id, lot::CARGO));
  const std::int32_t car = v.record_get(PoolKind::Lot, id, lot::CAR);
  f.train = v.record_get(PoolKind::Car, car, cr::TRAIN);
  if (f.train > 0) f.company = v.record_get(PoolKind::Train, f.train, tr::OWNER);
  f.source = v.record_get(PoolKind::Lot, id, lot::INDUSTRY);
  f.origin = v.record_get(PoolKind::Lot, id, lot::LOADING_STATION);
  return f;
}

// A type beyond the table accepts nothing: the eight entries keep NO_CARGO.
std::array<std::uint8_t, 8> accepted_of(const TrainStepView& v, std::uint8_t type) {
  std::array<std::uint8_t, 8> out;
  out.fill(its::NO_CARGO);
  const auto& types = v.state().industry_types;
  if (type < types.size())
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = types[type][its::STOCK_MAP.at(k).offset];
  return out;
}

// One entry per link the station counts; entries past the chain's end name
// no industry. A count beyond the Link pool cannot be a chain: it is cut there.
std::vector<DeliveryCandidate> delivery_candidates(const TrainStepView& v, std::int32_t station) {
  const std::int64_t n = static_cast<std::int32_t>(v.record_get(PoolKind::Station, station, st::LINKS_B));
  const auto links = static_cast<std::int64_t>(v.state().map.pool(PoolKind::Link).records.size());
  std::vector<DeliveryCandidate> out;
  auto t = static_cast<std::int32_t>(v.record_get(PoolKind::Station, station, st::LINKS_A));
  // LINKS_A is the head of the chain and LINKS_B its length. Once the chain ends early t stays 0,
  // so the remaining rounds add entries without an industry, and the result still has one entry
  // per counted link. With a count of 5 and a chain of 3 links, the last two entries are such
  // blanks.
  for (std::int64_t i = 0; i < std::min(n, links); ++i) {
    DeliveryCandidate c;
    const std::uint16_t industry = v.record_get(PoolKind::Link, t, formats::link_record::BUILDING);
    if (t > 0 && v.record_exists(PoolKind::Link, t) && industry != 0) {
      c.industry = industry;
      c.type = v.record_get(PoolKind::Industry, industry, ind::INDUSTRY_TYPE);
      for (std::size_t k = 0; k < c.stocks.size(); ++k)
        c.stocks[k] = v.record_get(PoolKind::Industry, industry, ind::INPUT_STOCKS.at(k));
    }
    c.accepted = accepted_of(v, c.type);
    out.push_back(c);
    if (t > 0 && v.record_exists(PoolKind::Link, t))
      t = v.record_get(PoolKind::Link, t, formats::link_record::NEXT_OF_STATION);
    else
      t = 0;
  }
  return out;
}

// Copies everything the revenue calculation reads into one plain struct. The cargo must already be
// checked against the table, because it indexes the cargo rows and the station's per-cargo fields;
// industry_receive_cargo does that before calling. Origin values come from the loading station in
// the lot facts, destination values from the station s.
DeliveryInput delivery_input(const TrainStepView& v, std::int32_t s, std::uint32_t l, const LotFacts& f) {
  const auto& map = v.state().map;
  const std::int32_t id = static_cast<std::int32_t>(l);
  const std::int32_t territory = v.record_get(PoolKind::Station, s, st::TERRITORY);
  const std::int32_t o = f.origin;
  DeliveryInput in;
  const Bytes row = image(v).bytes();
  const std::size_t at = formats::image_offset(formats::CARGO_TABLE_VA) +
                         formats::CARGO_ROW_SIZE * static_cast<std::size_t>(f.cargo);
  std::copy_n(core::sub(row, at, CARGO_ROW_BYTES).begin(), CARGO_ROW_BYTES, in.cargo_row.begin());
  in.candidates = delivery_candidates(v, s);
  in.candidate_count = static_cast<std::int64_t>(in.candidates.size());
  // Held to 0 to 4, so a stored value outside that range counts as the nearest end.
  in.economic_state = std::clamp(formats::get(Bytes(map.global), g::ECONOMY_STATE), 0, 4);
  in.cargo = f.cargo;
  in.origin_x = static_cast<std::int32_t>(v.record_get(PoolKind::Station, o, st::COLUMN));
  in.origin_y = static_cast<std::int32_t>(v.record_get(PoolKind::Station, o, st::ROW));
  in.destination_x = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, st::COLUMN));
  in.destination_y = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, st::ROW));
  in.now = v.clock;
  in.lot = l;
  in.created = static_cast<std::int32_t>(v.record_get(PoolKind::Lot, id, lot::CREATED));
  in.loaded = v.record_get(PoolKind::Lot, id, lot::LOADED_AT);
  in.origin_number = static_cast<std::int32_t>(v.record_get(PoolKind::Station, o, st::OWN_ID));
  in.origin_flags = static_cast<std::int32_t>(v.record_get(PoolKind::Station, o, st::SERVICES));
  in.destination_number = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, st::OWN_ID));
  in.company_figure_a = v.record_get(PoolKind::Company, f.company, co::CHAIRMAN_FACTOR);
  in.company_figure_b = v.record_get(PoolKind::Company, f.company, co::PROFIT_FACTOR);
  in.factor_61 = v.view_cost_factor(DISTANCE_KIND, f.company, 0, territory);
  // The factor kinds of the cargos lie in two runs: cargo 5 asks for kind 67 and cargo 31 for 93,
  // while cargo 32 jumps to 273.
  const std::uint32_t kind = f.cargo >= 32 ? 241 + f.cargo : 62 + f.cargo;
  in.cargo_factor = v.view_cost_factor(kind, f.company, 0, territory);
  in.year = static_cast<std::uint16_t>(v.year);
  in.source_industry = f.source;
  in.loading_station = f.origin;
  in.setting_14480 = formats::get(Bytes(map.global), g::GAME_LEVEL);
  in.setting_52 = formats::get(Bytes(map.settings), formats::settings_field::REVENUE_A);
  in.setting_53 = formats::get(Bytes(map.settings), formats::settings_field::REVENUE_B);
  in.cargo_level = v.record_get(PoolKind::Station, s, st::CARGO_LEVEL.at(static_cast<std::size_t>(f.cargo)));
  in.train_flags = v.record_get(PoolKind::Train, f.train, tr::FLAGS);
  in.accepts = v.record_get(PoolKind::Station, s, st::ACCEPTS.at(static_cast<std::size_t>(f.cargo))) != 0;
  in.human = company_is_human(v, f.company) ? 1 : 0;
  return in;
}

// The industry's counter of delivered lots of its own produce.
void count_produce(TrainStepView& v, std::uint32_t l, const LotFacts& f, const DeliveryOutcome& out) {
  // Counts on the industry the lot came from, not on the receiver. Lots without a source industry,
  // or with a base amount of 0, are left out.
  const auto id = static_cast<std::int32_t>(l);
  if (id <= 0 || !v.record_exists(PoolKind::Lot, id) || f.source == 0 || out.base_amount == 0 ||
      !v.record_exists(PoolKind::Industry, f.source))
    return;
  formats::Field<std::uint8_t> counter = ind::DELIVERED_OTHER;
  const auto& types = v.state().industry_types;
  const std::uint8_t type = v.record_get(PoolKind::Industry, f.source, ind::INDUSTRY_TYPE);
  // The first pile that puts out this cargo gives the counter; when none does, or the type lies
  // beyond the table, DELIVERED_OTHER is used.
  for (std::size_t k = 0; type < types.size() && k < ind::PILES.count; ++k)
    if (static_cast<std::int8_t>(industry_type_slot(types[type], k).output_cargo) == f.cargo) {
      counter = ind::DELIVERIES.at(k);
      break;
    }
  // The counter is a single byte and wraps to 0 after 255.
  if (out.accepted != 0) add<std::uint8_t>(v, PoolKind::Industry, f.source, counter, 1);
}

// Raises the shipped count at the origin and the delivered count at the destination, for the
// stations and for their places. A station with place 0 belongs to none, so that step is skipped
// for it.
void count_delivery(TrainStepView& v, std::int32_t s, std::int32_t o) {
  add<std::uint16_t>(v, PoolKind::Station, o, st::LOTS_SHIPPED, 1);
  add<std::uint16_t>(v, PoolKind::Station, s, st::LOTS_DELIVERED, 1);
  if (const std::int32_t p = v.record_get(PoolKind::Station, o, st::PLACE); p != 0)
    add<std::uint16_t>(v, PoolKind::Place, p, formats::place_record::LOTS_SHIPPED, 1);
  if (const std::int32_t p = v.record_get(PoolKind::Station, s, st::PLACE); p != 0)
    add<std::uint16_t>(v, PoolKind::Place, p, formats::place_record::LOTS_DELIVERED, 1);
  MutBytes global(v.state().map.global);
  formats::put(global, g::LOTS_DELIVERED, formats::get(Bytes(global), g::LOTS_DELIVERED) + 1u);
}

// A lot unloaded where it was loaded goes back to its pile while young:
// that return is not performed yet, the lot stays as it is.
void lot_after_delivery(TrainStepView& v, std::int32_t s, std::uint32_t l, const LotFacts& f) {
  const auto id = static_cast<std::int32_t>(l);
  const bool exists = id > 0 && v.record_exists(PoolKind::Lot, id);
  const std::uint16_t key = exists ? v.record_get(PoolKind::Lot, id, lot::LOADING_STATION) : 0;
  const auto dest = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, st::OWN_ID));
  if (key == dest && exists && f.source != 0 && v.record_exists(PoolKind::Industry, f.source)) {
    // The subtraction is unsigned, so a creation time after the clock gives a huge age and the lot
    // counts as old. With a lifetime of 1000, an age of 499 is still young and 500 is not.
    const auto age =
        core::wrap_sub(static_cast<std::uint32_t>(v.clock), v.record_get(PoolKind::Lot, id, lot::CREATED));
    if (age < static_cast<std::uint32_t>(lot_lifetime(v, f.cargo) >> 1))
      return record_gap(v.counters(), "lot_return_to_pile", "not performed: the lot going back to its pile",
                        TRAINS);
  }
  station_unlink_lot(v, id);
}

// Extra revenue for cargo 0 from the station's services. B takes precedence over A, and D over E,
// so at most one of each pair counts, while C comes on top. Each step truncates before the next is
// added: shares of 10.7 and 5.6 give 10, then 15, not 16.
std::int32_t station_bonus(const TrainStepView& v, std::int32_t s, std::int8_t cargo, std::int32_t revenue) {
  if (cargo != 0 || !v.record_exists(PoolKind::Station, s)) return 0;
  const double r = revenue;
  const std::uint32_t flags = v.record_get(PoolKind::Station, s, st::SERVICES);
  auto share = [&](std::uint32_t va) { return image(v).read_f64(va) * r; };
  std::int32_t bonus = 0;
  if ((flags & st::BONUS_B) != 0)
    bonus = trunc32(share(BONUS_B_VA));
  else if ((flags & st::BONUS_A) != 0)
    bonus = trunc32(share(MODIFIER_FLOOR_VA));
  if ((flags & st::BONUS_D) != 0)
    bonus = trunc32(bonus + share(BONUS_D_VA));
  else if ((flags & st::BONUS_E) != 0)
    bonus = trunc32(bonus + share(BONUS_B_VA));
  if ((flags & st::BONUS_C) != 0) bonus = trunc32(bonus + share(BONUS_C_VA));
  return bonus;
}

// The destination is credited with revenue plus bonus, the origin with the plain revenue. The
// bonus is scaled by the owner's cost factor before it is truncated, and it also goes to the
// owner's ledger unless the station has no owner or the bonus came out as 0.
void book_station_totals(TrainStepView& v, std::int32_t s, std::int32_t o, std::int8_t cargo,
                         std::int32_t revenue) {
  const std::int32_t owner = v.record_get(PoolKind::Station, s, st::COMPANY);
  const auto territory = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, st::TERRITORY));
  const std::int32_t extra = trunc32(station_bonus(v, s, cargo, revenue) *
                                     double{v.view_cost_factor(STATION_BONUS_KIND, owner, 0, territory)});
  add(v, PoolKind::Station, s, st::REVENUE_DELIVERED, core::wrap_add(revenue, extra));
  const auto delivered = st::DELIVERED.at(static_cast<std::size_t>(cargo));
  v.record_put(PoolKind::Station, s, delivered,
               v.record_get(PoolKind::Station, s, delivered) + image(v).read_f32(DELIVERED_ADDEND_VA));
  add(v, PoolKind::Station, o, st::REVENUE_SHIPPED, revenue);
  if (owner != 0 && extra != 0) v.company_book_ledger(owner, ACCOUNT_FEES, extra);
}

// --- Arrival and unloading ---------------------------------------------------

std::int32_t cargo_cars(const TrainStepView& v, std::int32_t t) {
  return train_cargo_car_count(v.state().map, image(v), t);
}
std::int32_t cargo_car(const TrainStepView& v, std::int32_t t, std::int32_t i) {
  return static_cast<std::int32_t>(train_cargo_car(v.state().map, image(v), t, i));
}
// Territories are compared by their REMAP value, so two different ones can count as the same
// region. Ids of 0 or less name no record and give region 0.
std::uint8_t region(const TrainStepView& v, std::int32_t territory) {
  return territory > 0 ? v.record_get(PoolKind::Territory, territory, formats::territory_record::REMAP) : 0;
}

// Minutes the car's lot waits at the border before it can be unloaded.
std::int32_t border_wait(TrainStepView& v, std::int32_t s, std::int32_t car) {
  const std::int32_t l = v.record_get(PoolKind::Car, car, cr::LOT);
  // Asked as a quote, so finding the receiver books nothing; the lot is received for real when it
  // is unloaded.
  const std::uint32_t receiver = industry_receive_cargo(v, s, static_cast<std::uint32_t>(l), true).industry;
  if (l <= 0 || !v.record_exists(PoolKind::Lot, l)) return 0;
  const std::uint16_t source = v.record_get(PoolKind::Lot, l, lot::INDUSTRY);
  if (source == 0 || v.state().map.pool(PoolKind::Industry).records.empty()) return 0;
  // A receiver of the border industry type makes the car wait regardless of regions and of the
  // header switch, both of which are consulted for other receivers only.
  const bool special = receiver > 0 &&
                       v.record_get(PoolKind::Industry, static_cast<std::int32_t>(receiver),
                                    ind::INDUSTRY_TYPE) == BORDER_INDUSTRY_TYPE &&
                       v.record_exists(PoolKind::Industry, static_cast<std::int32_t>(receiver));
  if (!special) {
    const auto j = static_cast<std::int8_t>(v.record_get(PoolKind::Industry, source, ind::TERRITORY));
    const auto h = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, st::TERRITORY));
    // No border lies between a source and a station of the same region, so the lot can be unloaded
    // at once.
    if (region(v, j) == region(v, h)) return 0;
    if (formats::get_or_zero(Bytes(v.state().map.header), formats::header_field::NO_BORDER_WAIT) != 0)
      return 0;
  }
  const bool short_wait = (v.record_get(PoolKind::Station, s, st::SERVICES) & st::SHORT_BORDER_WAIT) != 0;
  return short_wait ? SHORT_BORDER_WAIT : BORDER_WAIT;
}

// Here s is the index of the stop, not a station id; the caller passes the current stop. Stop 0
// therefore never has its time divided by the stop count, and other stops have it divided only
// while the stored trip time still equals the image's marker value.
void trip_time_update(TrainStepView& v, std::int32_t t, std::int32_t s) {
  const std::int32_t e = core::wrap_sub(v.clock, v.record_get(PoolKind::Train, t, tr::TRIP_START));
  double f = static_cast<double>(e) * double{image(v).read_f32(TRIP_FACTOR_VA)};
  if (s != 0 && double{v.record_get(PoolKind::Train, t, tr::TRIP_TIME)} ==
                    image(v).read_f64(TRIP_PER_STOP_AND_SHARE_39_VA))
    f = f / v.record_get(PoolKind::Train, t, tr::STOP_COUNT);
  // Narrowed to single precision before the comparison, so the floor is tested on exactly the
  // value that will be stored.
  float stored = core::single(f);
  if (double{stored} < image(v).read_f64(HALF_F64_VA)) stored = TRIP_TIME_FLOOR_VALUE;
  v.record_put(PoolKind::Train, t, tr::TRIP_TIME, stored);
}

// What the cars unloaded: revenue by cargo 0, 1 and other, the cargos in order.
struct Unloaded {
  std::int32_t r0 = 0, r1 = 0, rx = 0;
  std::vector<std::int8_t> cargos;
  std::int32_t total() const { return core::wrap_add(core::wrap_add(rx, r1), r0); }
};

// Goes through the cargo cars and sorts each into transfer, unloading or neither. Transfer is
// tested first, so a car that qualifies for both is not unloaded, brings no revenue and is missing
// from the cargo list.
Unloaded unload_cars(TrainStepView& v, std::int32_t t, std::int32_t s) {
  Unloaded u;
  for (std::int32_t i = 0; i < cargo_cars(v, t); ++i) {
    const std::int32_t car = cargo_car(v, t, i);
    const std::int32_t l = v.record_get(PoolKind::Car, car, cr::LOT);
    if (car_transfers_here(v, t, i)) {
      v.record_put(PoolKind::Train, t, tr::TRANSFER_STATION, static_cast<std::uint16_t>(s));
      v.record_put(PoolKind::Train, t, tr::TRANSFER_MINUTE,
                   v.record_get(PoolKind::Train, t, tr::LAST_UPDATE));
      if (car > 0 && l != 0)
        record_gap(v.counters(), "station_drop_lot",
                   "not performed: the lot left at the station for transfer", TRAINS);
    } else if (car_unloads_here(v, t, i) && car > 0 && l != 0) {
      // Cargo and revenue are taken while the car still names its lot; only then is the reference
      // cleared, which leaves the car empty for later steps.
      const auto c = static_cast<std::int8_t>(car_cargo_type(v.state().map, image(v), car));
      const std::int32_t r = industry_receive_cargo(v, s, static_cast<std::uint32_t>(l), false).revenue;
      v.record_put(PoolKind::Car, car, cr::LOT, 0);
      u.cargos.push_back(c);
      std::int32_t& sum = c == 0 ? u.r0 : c == 1 ? u.r1 : u.rx;
      sum = core::wrap_add(sum, r);
    }
  }
  return u;
}

// Sets how long the train stays after unloading n lots. The base is 2880 * (n + 1) minutes, so an
// empty stop takes 2880 and three lots take 11520. A station service may then scale it, the short
// one winning over the long one, and a larger loading speed factor shortens it.
void dwell_set(TrainStepView& v, std::int32_t t, std::int32_t s, std::size_t n) {
  double d = UNLOAD_DWELL * static_cast<double>(n) + UNLOAD_DWELL;
  const std::uint32_t flags = v.record_get(PoolKind::Station, s, st::SERVICES);
  if (s != 0 && v.record_exists(PoolKind::Station, s)) {
    if ((flags & st::DWELL_SHORT) != 0)
      d = static_cast<double>(trunc32(d * image(v).read_f64(HALF_F64_VA)));
    else if ((flags & st::DWELL_LONG) != 0)
      d = static_cast<double>(trunc32(d * image(v).read_f64(SERVICE_0X10_FACTOR_VA)));
  }
  const std::int32_t owner = v.record_get(PoolKind::Train, t, tr::OWNER);
  float l = v.view_cost_factor(LOADING_SPEED_KIND, owner, 0, v.record_get(PoolKind::Train, t, tr::TERRITORY));
  // A factor under the floor is replaced by the fallback before it divides the dwell, which would
  // otherwise grow without measure as the factor nears zero.
  if (double{l} < image(v).read_f64(MODIFIER_FLOOR_VA)) l = image(v).read_f32(MODIFIER_FALLBACK_VA);
  // Counted from the train's last update, not from the clock.
  v.record_put(PoolKind::Train, t, tr::DWELL_END,
               core::wrap_add(v.record_get(PoolKind::Train, t, tr::LAST_UPDATE), trunc32(d / double{l})));
}

// Books the fee at a station to its owner; answers what the train is charged.
// An owner without a record (a damaged save) is booked nothing, as the track
// owners' shares are.
std::int32_t station_fee(TrainStepView& v, std::int32_t station, std::int32_t fee, std::int32_t owner) {
  if (fee == 0) return 0;
  const std::int32_t op = station > 0 ? v.record_get(PoolKind::Station, station, st::COMPANY) : 0;
  // Booked even when the station belongs to the train's own company; that company then earns the
  // fee and is charged nothing. At a station without an owner the train still pays, but nobody
  // receives it.
  if (op != 0 && v.record_exists(PoolKind::Company, op)) v.company_book_ledger(op, ACCOUNT_FEES, fee);
  return op == owner ? 0 : fee;
}

// The track owners' shares and the train's own, by tiles run on each
// owner's track. A trip of no tiles has no shares.
void split_revenue(TrainStepView& v, std::int32_t t, const Unloaded& u, std::int32_t net, double own) {
  const std::int16_t dist = v.record_get(PoolKind::Train, t, tr::TILES_SINCE_RESET);
  // The stored count is capped at the size of the owner table, so a larger one cannot index past
  // its end.
  const std::size_t k = std::min<std::size_t>(v.record_get(PoolKind::Train, t, tr::FOREIGN_OWNER_COUNT),
                                              tr::FOREIGN_OWNERS.count);
  for (std::size_t j = 0; j < k && dist != 0; ++j) {
    const auto c = static_cast<std::uint16_t>(v.record_get(PoolKind::Train, t, tr::FOREIGN_OWNERS.at(j)));
    const std::int16_t d = v.record_get(PoolKind::Train, t, tr::FOREIGN_TILES.at(j));
    // Owners that no longer exist or are out of play get nothing, and their share is not handed to
    // anyone else.
    if (c == 0 || !v.record_exists(PoolKind::Company, c) ||
        v.record_get(PoolKind::Company, c, co::IN_PLAY) == 0)
      continue;
    // With 25 of 100 tiles on a company's track and a net of 8000, that company is booked 2000.
    // The ratio is narrowed to single precision first, which can move the last digits.
    v.company_book_ledger(c, ACCOUNT_TRACK_USE, double{core::single(float(d) / float(dist))} * double(net));
  }
  const float share = core::single(double(net) * own);
  const double total = double{core::single(double(u.total()))};
  // Spreads the train's own share over the categories in proportion to gross revenue. For r0 =
  // 6000, r1 = 2000, a net of 6000 and an own part of 0.75, the share is 4500 and the bookings are
  // 3375 and 1125. Each part truncates on its own, so their sum can fall slightly short.
  auto part = [&](std::int32_t r) { return dist == 0 ? 0 : trunc32(r / total * share); };
  train_book_income(v, t, REVENUE_CARGO_0, part(u.r0));
  train_book_income(v, t, REVENUE_CARGO_1, part(u.r1));
  train_book_income(v, t, REVENUE_OTHER, part(u.rx));
  // Starts a new count of running costs, which train_book_income raises for categories 1 to 3
  // until the next unloading.
  v.record_put(PoolKind::Train, t, tr::COSTS_SINCE_UNLOAD, 0);
}

std::int32_t average_speed(const TrainStepView& v, std::int32_t t, std::int16_t dist) {
  const std::int32_t e = core::wrap_sub(v.clock, v.record_get(PoolKind::Train, t, tr::DEPARTURE));
  // A departure in this same minute or later would make the division meaningless, so a fixed speed
  // stands in.
  if (e < 1) return 30;
  // The product wraps in 32 bits before it is widened for the division. A run of 100 tiles in 2000
  // minutes gives 7000 before the image's addend.
  const std::int32_t run = core::wrap_mul<std::int32_t>(dist, 140000);
  return trunc32(double(run) / e + image(v).read_f64(HALF_F64_VA));
}

// Territory blocks outside 0..31 do not exist: their counters are skipped.
void territory_stats(TrainStepView& v, std::int32_t owner, std::int64_t tc, std::int64_t tp,
                     const Unloaded& u) {
  namespace ts = co::territory_stats;
  const auto n = static_cast<std::int16_t>(u.cargos.size());
  // The block of the arrival territory takes arrivals and the block of the previous station's
  // territory takes departures, each only if it exists.
  const auto in = TrainStepView::company_territory_block(tc);
  const auto out = TrainStepView::company_territory_block(tp);
  auto bump = [&](std::optional<std::size_t> block, std::size_t at, std::int16_t d) {
    if (block) add_at<std::int16_t>(v, PoolKind::Company, owner, *block + at, d);
  };
  bump(in, ts::ARRIVALS_TOTAL, n);
  bump(in, ts::ARRIVALS_YEAR, n);
  // Indexed by the other territory, so it needs both blocks: the check on the other block also
  // keeps the index within the table. Entries are two bytes wide, hence the factor 2.
  if (out) bump(in, ts::ARRIVALS_FROM + 2 * static_cast<std::size_t>(tp), n);
  bump(out, ts::DEPARTURES_TOTAL, n);
  bump(out, ts::DEPARTURES_YEAR, n);
  if (in) bump(out, ts::DEPARTURES_TO + 2 * static_cast<std::size_t>(tc), n);
  for (std::int8_t c : u.cargos) {
    // Offset of a two-byte counter, so cargo 5 lies 10 bytes into each table.
    const auto k = static_cast<std::size_t>(2 * std::int64_t{c});
    bump(in, ts::ARRIVALS_CARGO_TOTAL + k, 1);
    bump(in, ts::ARRIVALS_CARGO_YEAR + k, 1);
    bump(out, ts::DEPARTURES_CARGO_TOTAL + k, 1);
    bump(out, ts::DEPARTURES_CARGO_YEAR + k, 1);
  }
}

// Books the delivery for the owner, the arrival territory and the whole game. It expects the tile
// count of the trip to be still in the train record and the territory of the previous station in
// tp, since the train no longer gets asked for it here.
void delivery_stats(TrainStepView& v, std::int32_t t, std::int32_t s, std::int64_t tp, const Unloaded& u,
                    std::int32_t speed) {
  const std::int32_t owner = v.record_get(PoolKind::Train, t, tr::OWNER);
  const auto n = static_cast<std::int32_t>(u.cargos.size());
  const std::int64_t tc = s > 0 ? v.record_get(PoolKind::Station, s, st::TERRITORY) : 0;
  add(v, PoolKind::Company, owner, co::DELIVERY_TOTAL.at(0), n);
  add(v, PoolKind::Company, owner, co::DELIVERY_YEAR.at(0), n);
  territory_stats(v, owner, tc, tp, u);
  // Territory 0 is no record.
  if (const auto id = static_cast<std::int32_t>(tc); id > 0 && v.record_exists(PoolKind::Territory, id)) {
    add(v, PoolKind::Territory, id, formats::territory_record::YEAR_COUNT, static_cast<std::uint16_t>(n));
    add(v, PoolKind::Territory, id, formats::territory_record::CARS_DELIVERED, static_cast<std::uint32_t>(n));
  }
  const std::int16_t dist = v.record_get(PoolKind::Train, t, tr::TILES_SINCE_RESET);
  // Grows with both distance and lots: 50 tiles with 4 lots give 2000. At a speed of 30 the next
  // sum grows by 60000, so dividing the third sum by the second gives back a speed weighted by
  // distance and load.
  const std::int32_t cd = core::wrap_mul<std::int32_t>(core::wrap_mul<std::int32_t>(dist, n), 10);
  const std::int32_t cs = core::wrap_mul(speed, cd);
  const std::array<std::int32_t, 3> sums{n, cd, cs};
  // Starts at 1 because the lot count, entry 0, was already added above; the global tables below
  // take all three entries in one go.
  for (std::size_t k = 1; k < 3; ++k) {
    add(v, PoolKind::Company, owner, co::DELIVERY_YEAR.at(k), sums[k]);
    add(v, PoolKind::Company, owner, co::DELIVERY_TOTAL.at(k), sums[k]);
  }
  MutBytes global(v.state().map.global);
  for (std::size_t k = 0; k < 3; ++k)
    for (const auto& table : {g::DELIVERY_YEAR, g::DELIVERY_TOTAL})
      formats::put(global, table.at(k), core::wrap_add(formats::get(Bytes(global), table.at(k)), sums[k]));
}

}  // namespace

// Prices a lot at station s and, unless only a quote is wanted, books its delivery. The facts are
// copied out first, because the lot may be unlinked on the way and the later station totals still
// need its origin and cargo.
CargoReceipt industry_receive_cargo(TrainStepView& v, std::int32_t s, std::uint32_t l, bool quote_only) {
  const LotFacts f = lot_facts(v, l);
  // The cargo indexes tables in every later step, so a bad one stops the run here, for quotes as
  // well.
  if (f.cargo < 0 || static_cast<std::uint32_t>(f.cargo) >= formats::CARGO_COUNT)
    core::fatal(fmt::format("cargo {} of lot {} beyond the cargo table", f.cargo, l));
  const DeliveryOutcome out =
      cargo_delivery_revenue(delivery_input(v, s, l, f), revenue_factors_of(v.state().tables));
  const CargoReceipt receipt{out.revenue, out.paid, out.receiving_industry};
  if (quote_only) return receipt;
  if (f.cargo == CARGO_SETTLEMENT && v.option_a != 0) v.record_put(PoolKind::Station, s, st::CARGO17_MARK, 1);
  // Has to run before lot_after_delivery, since it looks the lot up again and counts nothing once
  // the record is gone.
  count_produce(v, l, f, out);
  if (out.receiving_industry != 0)
    record_gap(v.counters(), "industry_receive_cargo",
               "not performed: the lot added to the receiving industry's input stock", TRAINS);
  count_delivery(v, s, f.origin);
  lot_after_delivery(v, s, l, f);
  book_station_totals(v, s, f.origin, f.cargo, out.revenue);
  return receipt;
}

// Adds an amount to the train's yearly and lifetime income, then to its owner's ledger. The three
// revenue categories share the first entry; category 2 lands at byte offset 8. Owner 0 ends the
// work after the train's own figures are updated, while an owner id without a record is fatal.
void train_book_income(TrainStepView& v, std::int32_t t, std::uint32_t category, std::int32_t amount) {
  const bool revenue = category >= REVENUE_CARGO_0 && category <= REVENUE_OTHER;
  const std::size_t o = revenue ? 0 : 4 * std::size_t{category};
  add_at(v, PoolKind::Train, t, tr::INCOME_THIS_YEAR.offset + o, amount);
  add_at(v, PoolKind::Train, t, tr::INCOME_LIFETIME.offset + o, amount);
  const std::int32_t owner = v.record_get(PoolKind::Train, t, tr::OWNER);
  if (owner == 0) return;  // company 0 books nothing
  if (!v.record_exists(PoolKind::Company, owner))
    core::fatal(fmt::format("train {} has no owner company", t));
  // Categories 1 to 3 go to ledger accounts 6 to 8 and also raise the costs since the last
  // unloading. Categories outside these and the revenue ones change the train's figures only.
  if (category >= 1 && category <= 3) {
    add(v, PoolKind::Train, t, tr::COSTS_SINCE_UNLOAD, amount);
    v.company_book_ledger(owner, 5 + category, amount);
  } else if (revenue) {
    // Cargo 0 has account 0 to itself; cargo 1 and the others are joined in account 1.
    v.company_book_ledger(owner, category == REVENUE_CARGO_0 ? 0 : 1, amount);
  }
}

CarWeight train_car_weight(const TrainStepView& v, Bytes car) {
  const std::uint8_t type = get(car, cr::CAR_TYPE);
  return {car_weight(v, car),
          image(v).read_u8(car_type::field_va(type, car_type::KIND)) == WEIGHED_APART_CLASS};
}

// Cars weighed apart count in both sums: one of 80 that is apart and one of 60 that is not give
// 140 in all and 80 apart.
void TrainWeights::add(CarWeight w) {
  all = core::wrap_add<std::int32_t>(all, w.weight);
  if (w.apart) apart = core::wrap_add<std::int32_t>(apart, w.weight);
}

void train_weights_put(TrainStepView& v, std::int32_t t, const TrainWeights& w) {
  v.record_put(PoolKind::Train, t, tr::TRAIN_WEIGHT, w.all);
  v.record_put(PoolKind::Train, t, tr::KIND2_WEIGHT, w.apart);
}

// Recomputes both sums from the car chain instead of adjusting the old ones, so it has to run
// after the lots have left the cars. A car id without a record adds nothing.
void train_weights_refresh(TrainStepView& v, std::int32_t t) {
  TrainWeights w;
  walk_cars(v, v.record_get(PoolKind::Train, t, tr::FIRST_CAR), [&](std::int32_t c) {
    const std::optional<Bytes> rec = c > 0 ? v.record_find(PoolKind::Car, c) : std::nullopt;
    if (rec) w.add(train_car_weight(v, *rec));
  });
  train_weights_put(v, t, w);
}

// Handles the moment a train gets to a stop. With no cargo car, or no car that must wait at the
// border, it goes on to unloading in the same call. Otherwise the train is halted as arrived,
// nothing is unloaded, and the unloading is left to a later call. A stop without a station record
// is fatal.
void train_reach_station(TrainStepView& v, std::int32_t t) {
  (void)v.game_draw();
  const std::int32_t stop = current_stop(v, t);
  const std::int32_t s = stop_station(v, t, stop);
  if (!v.record_exists(PoolKind::Station, s))
    core::fatal(fmt::format("train {} reached stop {} without a station", t, stop));
  v.record_put(PoolKind::Station, s, st::REACHED, 1);
  if (cargo_cars(v, t) < 1) return train_unload_at_station(v, t);
  std::int32_t wait = 0;
  for (std::int32_t i = 0; i < cargo_cars(v, t); ++i) {
    const std::int32_t car = cargo_car(v, t, i);
    // Set for every cargo car, also for those that keep their lot here.
    v.record_put(PoolKind::Car, car, cr::CLAIMS_PENDING, 1);
    if (!car_unloads_here(v, t, i) || v.record_get(PoolKind::Car, car, cr::LOT) == 0) continue;
    // Waits add up over the cars rather than overlap: three cars at 11520 hold the train for 34560
    // minutes.
    wait = core::wrap_add(wait, border_wait(v, s, car));
  }
  if (wait == 0) return train_unload_at_station(v, t);
  v.record_put(PoolKind::Train, t, tr::SPEED, 0);
  train_set_state(v, t, 1, 0, tr::HALT_ARRIVED);
  v.record_put(PoolKind::Train, t, tr::DWELL_END,
               core::wrap_add(v.record_get(PoolKind::Train, t, tr::LAST_UPDATE), wait));
}

// Unloads the train at its current stop and settles the trip. The steps depend on each other: the
// lots give the fees, the fees give the net, and the net is split by the tiles of the trip, which
// must not be reset before the statistics have read them.
void train_unload_at_station(TrainStepView& v, std::int32_t t) {
  train_set_state(v, t, 1, 0, tr::HALT_UNLOADED);
  const std::int32_t stop = current_stop(v, t);
  const std::uint8_t flags =
      v.stop_field_u8(t, static_cast<std::uint32_t>(stop), formats::route_stop::FLAGS.offset);
  // A waypoint ends its dwell at once. The train keeps its speed, last station and trip time, and
  // no lot, fee or statistic is touched.
  if ((flags & formats::route_stop::FLAG_WAYPOINT) != 0)
    return v.record_put(PoolKind::Train, t, tr::DWELL_END, v.record_get(PoolKind::Train, t, tr::LAST_UPDATE));
  trip_time_update(v, t, stop);
  // Read now because the field is overwritten with this station near the end; the fee at the
  // origin and the departure statistics still need the old one.
  const std::int32_t p = v.record_get(PoolKind::Train, t, tr::LAST_STATION);
  const std::int64_t tp = p > 0 ? v.record_get(PoolKind::Station, p, st::TERRITORY) : 0;
  v.record_put(PoolKind::Train, t, tr::SPEED, 0);
  const std::int32_t s = stop_station(v, t, stop);
  const Unloaded u = unload_cars(v, t, s);
  dwell_set(v, t, s, u.cargos.size());
  const std::int32_t owner = v.record_get(PoolKind::Train, t, tr::OWNER);
  const auto fees = core::wrap_mul<std::int32_t>(STATION_FEE, static_cast<std::int32_t>(u.cargos.size()));
  // Both ends charge the same amount: three lots cost 6000 at each, so 12000 when other companies
  // own both stations and 6000 when the train's owner has one of them.
  const std::int32_t charged = core::wrap_add(station_fee(v, p, fees, owner), station_fee(v, s, fees, owner));
  std::int32_t net = core::wrap_sub(u.total(), charged);
  // Fees above the revenue are not passed on as a loss: a total of 10000 against 12000 charged
  // leaves 0 to split.
  if (net < 1) net = 0;
  const std::int16_t dist = v.record_get(PoolKind::Train, t, tr::TILES_SINCE_RESET);
  // The part of the trip run on the owner's own track. A trip of no tiles gives 0, so the train
  // books no revenue for it.
  const double own =
      dist == 0
          ? 0.0
          : double{core::single(float(v.record_get(PoolKind::Train, t, tr::OWN_TRACK_TILES)) / float(dist))};
  split_revenue(v, t, u, net, own);
  const std::int32_t speed = average_speed(v, t, dist);
  delivery_stats(v, t, s, tp, u, speed);
  if (is_viewed_company(v.state().map, owner)) {
    // Here the fees come off after the own part is taken, unlike the net above: 10000 at an own
    // part of 0.5 with 4000 charged leaves 1000, so the draw is made. Its value is not used.
    if (trunc32(double(u.total()) * own - charged) > 0) (void)v.game_draw();
    record_gap(v.counters(), "delivery_message",
               "not performed: the delivery message and the speed record prompt", TRAINS);
  } else {
    // Companies other than the viewed one just keep the higher of the old and the new speed.
    v.record_put(PoolKind::Company, owner, co::BEST_DELIVERY_SPEED,
                 std::max(v.record_get(PoolKind::Company, owner, co::BEST_DELIVERY_SPEED), speed));
  }
  v.record_put(PoolKind::Train, t, tr::LAST_STATION, static_cast<std::uint16_t>(s));
  // The unloaded cars no longer name their lots, so both weight sums are taken anew.
  train_weights_refresh(v, t);
  if (v.option_a != 0)
    record_gap(v.counters(), "settlement_570229", "not performed: the settlement after a delivery", TRAINS);
  else
    v.record_put(PoolKind::Train, t, tr::FLAGS,
                 static_cast<std::uint8_t>(v.record_get(PoolKind::Train, t, tr::FLAGS) & ~FLAG_SETTLED));
}

}  // namespace kelvo::sim
