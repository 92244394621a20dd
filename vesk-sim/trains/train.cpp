/*
 * Creates, re-routes, re-engines and deletes trains by editing pooled records through the step
 * view, booking the money on the owner's company record. A route lives in two places, the encoded
 * stops in the train's extras entry and the stop count in its record; edits load the list, change
 * it and pass it to route_stops_store, which writes both. The current-stop index is not part of
 * that store, so insertion and deletion shift it themselves and then recompute the route length.
 * Selling an industry and buying territory rights share only the company bookkeeping.
 */
#include "vesk-sim/trains/train.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/engine.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/build/rights.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/trains/arrive.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/chain.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/network.hpp"
#include "vesk-sim/trains/occupancy.hpp"
#include "vesk-sim/trains/placement.hpp"
#include "vesk-sim/trains/tile_stats.hpp"
#include "vesk-sim/view.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kelvo::sim {

namespace {

namespace tr = formats::train_record;
namespace cr = formats::car_record;
namespace stop = formats::route_stop;
namespace company = formats::company_record;
namespace station = formats::station_record;
namespace industry = formats::industry_record;

constexpr std::string_view TRAIN = "train";

// Engine-table row fields.

// Price modifiers: trains as a whole, then one per engine class.
constexpr std::uint32_t COST_KIND_TRAIN = 26;
// The engine's class byte is added to this, so class 2 looks up cost kind 29.
constexpr std::uint32_t COST_KIND_ENGINE = 27;

// The ACCOUNT values index the company's ACCOUNTS fields. The CATEGORY values index the yearly and
// lifetime totals, which are numbered differently: trains are 4 in one and 6 in the other.
constexpr std::uint64_t ACCOUNT_TRAINS = 4;
constexpr std::size_t CATEGORY_TRAINS = 6;      // running totals that follow the train value
constexpr std::size_t CATEGORY_INDUSTRIES = 3;  // running totals that take a sale's loss
constexpr std::uint64_t ACCOUNT_RIGHTS = 2;
constexpr std::uint64_t ACCOUNT_INDUSTRIES = 5;
constexpr std::uint64_t ACCOUNT_BOOK_VALUE = 7;

constexpr float FULL_SUPPLY = 100.0F;
constexpr float START_SPEED_FIGURE = 85.0F;
constexpr float START_TRIP_TIME = 2.0F;
constexpr std::uint8_t START_PRIORITY = 2;
constexpr std::uint8_t START_HALT_REASON = 3;
constexpr std::uint8_t START_TERRITORY = 1;
// Compared with the index given to stop_cargo_set, where it selects all stops of the route.
constexpr std::uint8_t NO_STOP = 255;
constexpr std::uint8_t FLAGS_CLEARED_AT_START = 0x37;  // bits 0-2, 4 and 5
constexpr std::uint8_t FLAG_OPTION_CARGO = 0x20;

constexpr std::uint8_t DEFAULT_CARGO_EXPANSION = 38;
constexpr std::uint8_t DEFAULT_SLOT_COUNT = 2;
// Bits 4-5 of a stop's flags hold the unload mode and bits 6-7 the load mode, each a number from 0
// to 3.
constexpr std::uint8_t UNLOAD_BITS = 0x30;
constexpr std::uint8_t LOAD_BITS = 0xC0;
// A two-stop route has two legs, there and back, so it carries 16 of this in total.
constexpr std::int32_t LEG_EXTRA = 8;  // added to every leg of the route length

const formats::DataImage& image(const TrainStepView& v) {
  return v.state().tables.image;
}

// Address of one field in one engine row: table start, plus row size times engine, plus field
// offset. The sum is formed in 64 bits and then cut to 32. The engine number is not range-checked
// here.
template <typename T>
std::uint32_t engine_va(std::uint32_t engine, formats::Field<T> field) {
  return static_cast<std::uint32_t>(std::int64_t{formats::ENGINE_TABLE_VA} +
                                    std::int64_t{formats::ENGINE_ROW_SIZE} * engine +
                                    static_cast<std::int64_t>(field.offset));
}

std::uint8_t engine_u8(const TrainStepView& v, std::uint32_t engine, formats::Field<std::uint8_t> field) {
  return image(v).read_u8(engine_va(engine, field));
}

void count(OpContext& ctx, std::string_view name) {
  ++ctx.view.counters().hit_entry(name);
}

// T is deduced from both the field and the amount, so their types must agree; the cast brings a
// promoted sum back to the field's width. Company 0 is not filtered here: train_delete and
// company_train_value_add test for it before calling.
template <typename T>
void company_add(TrainStepView& v, std::int32_t c, formats::Field<T> field, T amount) {
  v.record_put(PoolKind::Company, c, field,
               static_cast<T>(v.record_get(PoolKind::Company, c, field) + amount));
}

// The stop index as the train stores it: a signed byte, -1 for none.
std::int32_t current_index(const TrainStepView& v, std::int32_t t) {
  return v.record_get(PoolKind::Train, t, tr::CURRENT_STOP);
}
// The cast to a signed byte keeps the index intact because a route holds at most 128 stops, making
// 127 the highest index.
void current_index_set(TrainStepView& v, std::int32_t t, std::int32_t s) {
  v.record_put(PoolKind::Train, t, tr::CURRENT_STOP, static_cast<std::int8_t>(s));
}

std::int32_t stop_count(const TrainStepView& v, std::int32_t t) {
  return v.record_get(PoolKind::Train, t, tr::STOP_COUNT);
}

// The train's starting values; every other byte of the new record is zero.
void start_values(TrainStepView& v, std::int32_t t, std::int32_t owner) {
  const std::int16_t year = v.year;
  // Marks the train as being assembled. train_create clears this once the engine's cars are
  // attached; until then at_work reports the train as busy.
  v.record_put(PoolKind::Train, t, tr::ATTACHING, 1);
  v.record_put(PoolKind::Train, t, tr::OWN_ID, t);
  v.record_put(PoolKind::Train, t, tr::CREATION_YEAR, year);
  v.record_put(PoolKind::Train, t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(year));
  v.record_put(PoolKind::Train, t, tr::TERRITORY, START_TERRITORY);
  v.record_put(PoolKind::Train, t, tr::SUPPLY_A, FULL_SUPPLY);
  v.record_put(PoolKind::Train, t, tr::SUPPLY_B, FULL_SUPPLY);
  v.record_put(PoolKind::Train, t, tr::SUPPLY_C, FULL_SUPPLY);
  v.record_put(PoolKind::Train, t, tr::SPEED_FIGURE, START_SPEED_FIGURE);
  // The mask leaves bits 3, 6 and 7 of the flags as they are.
  v.record_put(
      PoolKind::Train, t, tr::FLAGS,
      static_cast<std::uint8_t>(v.record_get(PoolKind::Train, t, tr::FLAGS) & ~FLAGS_CLEARED_AT_START));
  v.record_put(PoolKind::Train, t, tr::LAST_UPDATE, v.clock);
  v.record_put(PoolKind::Train, t, tr::TRIP_TIME, START_TRIP_TIME);
  v.record_put(PoolKind::Train, t, tr::BASE_PRIORITY, START_PRIORITY);
  v.record_put(PoolKind::Train, t, tr::PRIORITY, START_PRIORITY);
  v.record_put(PoolKind::Train, t, tr::HALTED, 1);
  v.record_put(PoolKind::Train, t, tr::HALT_REASON, START_HALT_REASON);
  v.record_put(PoolKind::Train, t, tr::HELD_NEWEST, -1);
  v.record_put(PoolKind::Train, t, tr::HELD_OLDEST, -1);
  // A zeroed byte would name stop 0, so a train without a route needs an explicit -1.
  v.record_put(PoolKind::Train, t, tr::CURRENT_STOP, -1);
  v.record_put(PoolKind::Train, t, tr::RESET_DUE, 1);
  v.record_put(PoolKind::Train, t, tr::OWNER, owner);
}

// A new id can be lower than ids already listed, such as 3 arriving after 2 and 5, so the list is
// sorted again to stay in id order. Both the append and the sort can move entries: a reference to
// an entry taken earlier must not be used afterwards.
void extras_add(formats::Map& map, std::int32_t t) {
  map.train_extras.push_back({.stops = {}, .ring = {}, .train_id = static_cast<std::uint64_t>(t)});
  std::ranges::sort(map.train_extras, {}, &formats::TrainExtras::train_id);
}

// The engine's car, and its second car when it has one.
void engine_cars_attach(TrainStepView& v, std::int32_t t, std::uint32_t engine, std::uint64_t position) {
  // Only this first car receives the caller's position; a second car is attached with 0.
  train_attach_car(v, t, engine_u8(v, engine, formats::engine_row::CAR_TYPE), position);
  if (engine_u8(v, engine, formats::engine_row::SECOND_CAR) != 0)
    train_attach_car(v, t, engine_u8(v, engine, formats::engine_row::SECOND_CAR_TYPE), 0);
}

void option_cargo_flag(OpContext& ctx, std::int32_t t) {
  TrainStepView& v = ctx.view;
  if (v.option_a != 0) {
    record_gap(v.counters(), "train_create_570229",
               "not performed: the cargo flags of a new train under the first option flag", TRAIN);
    return;
  }
  v.record_put(PoolKind::Train, t, tr::FLAGS,
               static_cast<std::uint8_t>(v.record_get(PoolKind::Train, t, tr::FLAGS) & ~FLAG_OPTION_CARGO));
}

// Set for an electric engine whose placed first car stands on the placed train.
void first_car_traction(TrainStepView& v, std::int32_t t) {
  const std::int32_t first = v.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  // The class lookup runs before the other tests, so a negative id is replaced by 0 for that call.
  const bool set = car_engine_class(v, first > 0 ? first : 0) == ELECTRIC_ENGINE_CLASS &&
                   v.record_get(PoolKind::Train, t, tr::PLACED) != 0 && first > 0 &&
                   v.record_exists(PoolKind::Car, first) &&
                   v.record_get(PoolKind::Car, first, cr::PLACED) != 0;
  const std::uint8_t flags = v.record_get(PoolKind::Train, t, tr::FLAGS);
  // Written in both cases, so a traction bit left from before is cleared when the conditions fail.
  v.record_put(PoolKind::Train, t, tr::FLAGS,
               static_cast<std::uint8_t>(set ? flags | tr::FLAG_TRACTION : flags & ~tr::FLAG_TRACTION));
}

void option_a_stop_gap(TrainStepView& v) {
  if (v.option_a != 0)
    record_gap(v.counters(), "stop_cargo_570229",
               "not performed: the refresh of the stops' cargo lists under the first option flag", TRAIN);
}

// The new stop built from the stop before the insertion point, or a first stop.
formats::RouteStop new_stop(TrainStepView& v, const std::vector<formats::RouteStop>& stops, std::uint32_t at,
                            std::uint16_t station, std::uint8_t flag_bits, std::uint16_t x, std::uint16_t y) {
  formats::RouteStop s;
  const auto m = static_cast<std::uint32_t>(stops.size());
  if (m != 0) {
    // The stop before the insertion point, wrapping around: with three stops, at 2 gives stop 1
    // and at 0 gives stop 2, the last. Adding m first keeps the unsigned sum from dropping below
    // zero.
    const formats::RouteStop& before = stops[(m + at - 1) % m];
    s.slot_count = before.slot_count;
    // The waypoint bit is not inherited, so a stop added behind a waypoint does not become one
    // merely by copying its flags.
    s.flags = static_cast<std::uint8_t>(before.flags & ~stop::FLAG_WAYPOINT);
    s.cargo = before.cargo;
  } else if (v.option_b != 0) {
    record_gap(v.counters(), "stop_insert_570236",
               "not performed: the special cargo list of a first stop under the second option flag", TRAIN);
  } else if (v.option_a != 0) {
    s.flags = UNLOAD_BITS;
  }
  s.station = station;
  // flag_bits start at bit 3: a value of 1 sets 0x08. They are ORed in, so they can add to the
  // inherited flags but not clear any.
  s.flags = static_cast<std::uint8_t>(s.flags | (flag_bits * 8));
  // Stored for station stops too, although stop_position uses these coordinates only when the
  // waypoint flag is set.
  s.column = static_cast<std::int16_t>(x);
  s.row = static_cast<std::int16_t>(y);
  return s;
}

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A waypoint carries its own tile, while another stop takes the tile from its station's record at
// the time of the call.
Point stop_position(const TrainStepView& v, const formats::RouteStop& s) {
  if ((s.flags & stop::FLAG_WAYPOINT) != 0) return {s.column, s.row};
  return {static_cast<std::int32_t>(v.record_get(PoolKind::Station, s.station, station::COLUMN)),
          static_cast<std::int32_t>(v.record_get(PoolKind::Station, s.station, station::ROW))};
}

// trunc(sqrt(dx² + dy²)) with the game's 32-bit square sum.
std::int32_t leg_length(Point a, Point b) {
  // Each leg loses its fraction separately: offsets of 3 and 4 give 5, and offsets of 2 and 3 give
  // 3 rather than 3.6.
  const std::int32_t dx = core::wrap_sub(b.x, a.x);
  const std::int32_t dy = core::wrap_sub(b.y, a.y);
  const std::int32_t sum = core::wrap_add(core::wrap_mul(dx, dx), core::wrap_mul(dy, dy));
  return core::trunc_i32(std::sqrt(static_cast<double>(sum)));
}

// True while the train is halted for one of the listed working reasons, or while cars are being
// attached. The reason byte counts only together with HALTED. stop_cargo_set uses this to decide
// whether an arrival may have to be repeated.
bool at_work(const TrainStepView& v, std::int32_t t) {
  const std::uint8_t reason = v.record_get(PoolKind::Train, t, tr::HALT_REASON);
  const bool working_halt = reason == tr::HALT_UNLOADED || reason == tr::HALT_LOADING ||
                            reason == tr::HALT_LOAD_WAIT || reason == tr::HALT_CONSIST ||
                            reason == tr::HALT_ARRIVED;
  return (v.record_get(PoolKind::Train, t, tr::HALTED) != 0 && working_halt) ||
         v.record_get(PoolKind::Train, t, tr::ATTACHING) != 0;
}

// The flags byte of stop i; indices outside the route are left to the callers.
void stop_flags_edit(OpContext& ctx, std::int32_t t, std::int32_t i,
                     std::uint8_t (*edit)(std::uint8_t, std::uint8_t), std::uint8_t value) {
  // Works on a loaded copy and stores the whole list back. The callback is a plain function
  // pointer, so the lambdas passed in cannot capture; the mode travels through value instead.
  // Index 255 lies outside the route here and changes nothing, unlike in stop_cargo_set.
  std::vector<formats::RouteStop> stops = ctx.view.route_stops_load(t);
  if (i < 0 || static_cast<std::size_t>(i) >= stops.size()) return;
  formats::RouteStop& s = stops[static_cast<std::size_t>(i)];
  s.flags = edit(s.flags, value);
  route_stops_store(ctx, t, stops);
}

// Where the lead car stands, when it is placed; 0 otherwise.
std::uint64_t lead_position(const TrainStepView& v, std::int32_t t) {
  const std::int32_t lead = v.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  if (!v.record_exists(PoolKind::Car, lead) || v.record_get(PoolKind::Car, lead, cr::PLACED) == 0) return 0;
  return packed_position(static_cast<std::uint16_t>(v.record_get(PoolKind::Car, lead, cr::COLUMN)),
                         static_cast<std::uint16_t>(v.record_get(PoolKind::Car, lead, cr::ROW)),
                         v.record_get(PoolKind::Car, lead, cr::RING_INDEX));
}

// Releases the engine cars (kinds 0 and 1) at the head of the train.
void engine_cars_strip(TrainStepView& v, std::int32_t t) {
  // FIRST_CAR is read again on each pass, so the loop follows the head as cars are released and
  // ends at the first car of a kind above 1. The car pool's size plus one bounds the passes, so a
  // damaged chain cannot keep it running.
  for (std::size_t n = v.state().map.pool(PoolKind::Car).records.size() + 1; n-- > 0;) {
    const std::int32_t lead = v.record_get(PoolKind::Train, t, tr::FIRST_CAR);
    if (lead < 1 || !v.record_exists(PoolKind::Car, lead)) return;
    const std::uint8_t type = v.record_get(PoolKind::Car, lead, cr::CAR_TYPE);
    if (image(v).read_u8(car_type::field_va(type, car_type::KIND)) > 1) return;
    train_release_car(v, t, lead);
  }
}

}  // namespace

double train_engine_price(const TrainStepView& view, std::uint32_t engine, std::int32_t company,
                          std::int32_t territory) {
  const std::uint8_t kind = engine_u8(view, engine, formats::engine_row::CLASS);
  const float f1 = view.view_cost_factor(COST_KIND_ENGINE + kind, company, 0, territory);
  const float f2 = view.view_cost_factor(COST_KIND_TRAIN, company, 0, territory);
  const auto base =
      static_cast<std::int32_t>(image(view).read_u32(engine_va(engine, formats::engine_row::PRICE)));
  return static_cast<double>(base) * (static_cast<double>(f1) * static_cast<double>(f2));
}

TrainCreated train_create(OpContext& ctx, std::uint32_t engine, std::int32_t owner) {
  TrainStepView& v = ctx.view;
  formats::Map& map = v.state().map;
  // Refusal comes before the allocation, so it leaves no record, extras entry or booking behind.
  if (map.pool(PoolKind::Station).records.size() < 2) return {};
  formats::RecordPool& pool = map.pool(PoolKind::Train);
  const auto id = formats::pool_alloc(pool, ByteVec(pool.record_size, 0));
  if (!id) core::fatal("pool grows");
  const auto t = static_cast<std::int32_t>(*id);
  // The extras entry holds the train's stops, so it has to exist before a route can be stored for
  // this id.
  extras_add(map, t);
  count(ctx, "train_create");
  start_values(v, t, owner);
  company_add(v, owner, company::TRAIN_COUNT, 1);
  engine_cars_attach(v, t, engine, 0);
  // Assembly is over: the mark set in start_values goes before the weights are computed from the
  // attached cars.
  v.record_put(PoolKind::Train, t, tr::ATTACHING, 0);
  train_weights_refresh(v, t);
  option_cargo_flag(ctx, t);
  // The price depends on the territory that start_values wrote, so it cannot be worked out
  // earlier.
  const double price = train_engine_price(v, engine, owner, v.record_get(PoolKind::Train, t, tr::TERRITORY));
  // The record keeps whole units while the booking takes the unrounded price: 7500.75 is stored as
  // 7500 and booked as 7500.75.
  v.record_put(PoolKind::Train, t, tr::VALUE, core::trunc_i32(price));
  v.company_book_amount(owner, ACCOUNT_TRAINS, price);
  train_route_free(v, t);
  first_car_traction(v, t);
  return {.created = true, .train = t};
}

void stop_insert(OpContext& ctx, std::int32_t t, std::uint32_t index,
                 const std::optional<formats::RouteStop>& stop_template, std::uint16_t station,
                 std::uint8_t flag_bits, std::uint16_t x, std::uint16_t y) {
  TrainStepView& v = ctx.view;
  const std::int32_t m = t > 0 ? stop_count(v, t) : 0;
  // The current stop is a signed byte: a route holds at most 128 stops.
  if (static_cast<std::size_t>(m) >= stop::MAX_STOPS) return;
  // An index equal to the count appends: with three stops, 3 adds at the end and 4 falls back to
  // the front.
  const std::uint32_t at = index <= static_cast<std::uint32_t>(m) ? index : 0;
  // Each accepted insertion restarts the trip figures, even when the train is already under way.
  v.record_put(PoolKind::Train, t, tr::TRIP_TIME, START_TRIP_TIME);
  v.record_put(PoolKind::Train, t, tr::TRIP_START, v.clock);
  v.record_put(PoolKind::Train, t, tr::STOP_YEAR, static_cast<std::uint16_t>(v.year));
  std::vector<formats::RouteStop> stops = v.route_stops_load(t);
  const formats::RouteStop entry =
      stop_template ? *stop_template : new_stop(v, stops, at, station, flag_bits, x, y);
  stops.insert(stops.begin() + at, entry);
  route_stops_store(ctx, t, stops);
  // m is the count before the insertion. The first stop becomes the train's target; otherwise the
  // index moves up when the new stop lands at or before the current one, so the train keeps its
  // destination. With current stop 2, inserting at 2 makes it 3 and inserting at 3 leaves it
  // alone.
  if (m == 0)
    train_goto_stop(v, t, 0, true);
  else if (static_cast<std::int32_t>(at) <= current_index(v, t))
    current_index_set(v, t, current_index(v, t) + 1);
  route_length_update(ctx, t);
  option_a_stop_gap(v);
}

void stop_delete(OpContext& ctx, std::int32_t t, std::int32_t i) {
  TrainStepView& v = ctx.view;
  if (t < 1) return;
  const std::int32_t c = stop_count(v, t);
  if (i < 0 || i >= c) return;
  // A train heading for the doomed stop is sent on while the old list is still stored, so the
  // target is an old index. It wraps: deleting stop 2 of three sends the train to stop 0. A lone
  // stop has no successor, so this is skipped.
  if (c >= 2 && i == current_index(v, t)) train_goto_stop(v, t, (current_index(v, t) + 1) % c, true);
  // Stops behind the deleted one move down by one. Deleting current stop 0 of three first sends
  // the train to 1, and this turns that into 0, which is the same stop in the shortened list.
  if (i < current_index(v, t)) current_index_set(v, t, current_index(v, t) - 1);
  std::vector<formats::RouteStop> stops = v.route_stops_load(t);
  stops.erase(stops.begin() + i);
  route_stops_store(ctx, t, stops);
  route_length_update(ctx, t);
  // With no stops left the index returns to -1, the held route is released and the train halts for
  // want of a route.
  if (stops.empty()) {
    current_index_set(v, t, -1);
    train_route_free(v, t);
    train_set_state(v, t, 1, 1, tr::HALT_NO_ROUTE);
  }
  option_a_stop_gap(v);
}

// Changes the train's target, not the cargo slots of a stop; any nonzero flag counts as true.
void train_stop_cargo(OpContext& ctx, std::int32_t t, std::int32_t stop, std::uint8_t flag) {
  train_goto_stop(ctx.view, t, stop, flag != 0);
}

void stop_cargo_set(OpContext& ctx, std::int32_t t, std::int32_t index,
                    const std::array<std::uint8_t, stop::CARGO_SLOTS>& slots) {
  TrainStepView& v = ctx.view;
  const std::int32_t current = current_index(v, t);
  // Without a current stop there is no arrival to redo.
  const bool redo = at_work(v, t) && current >= 0;
  std::vector<formats::RouteStop> stops = v.route_stops_load(t);
  // A copy of the current stop as it was before the edit, kept only when the train is at work, to
  // show later whether its arrival is affected.
  const std::optional<formats::RouteStop> before =
      redo ? std::optional(stops.at(static_cast<std::size_t>(current))) : std::nullopt;
  // The count covers filled slots only: two cargoes with the rest EMPTY_SLOT give 2. The slots
  // themselves are stored in the order received.
  const auto n = static_cast<std::uint8_t>(
      std::ranges::count_if(slots, [](std::uint8_t c) { return c != stop::EMPTY_SLOT; }));
  for (std::size_t s = 0; s < stops.size(); ++s) {
    // 255 cannot be mistaken for a real stop, since the highest index is 127.
    if (index != NO_STOP && static_cast<std::size_t>(index) != s) continue;
    stops[s].slot_count = n;
    stops[s].cargo = slots;
  }
  route_stops_store(ctx, t, stops);
  // The whole stop is compared, so nothing is repeated when the edit went to another stop or wrote
  // the same slots again.
  if (!before || *before == stops[static_cast<std::size_t>(current)]) return;
  // A waypoint, or a stop whose station is gone, has no arrival to redo.
  if ((before->flags & stop::FLAG_WAYPOINT) != 0 || !v.record_exists(PoolKind::Station, before->station))
    return;
  // The old dwell end is dropped before the arrival at the same stop runs again with the new
  // slots.
  v.record_put(PoolKind::Train, t, tr::DWELL_END, 0);
  train_reach_station(v, t);
}

void stop_unload_mode_set(OpContext& ctx, std::int32_t t, std::int32_t index, std::uint8_t mode) {
  // Under the first option the mode argument is ignored and both unload bits are set.
  if (ctx.view.option_a != 0)
    return stop_flags_edit(
        ctx, t, index,
        [](std::uint8_t f, std::uint8_t) { return static_cast<std::uint8_t>(f | UNLOAD_BITS); }, mode);
  stop_flags_edit(
      ctx, t, index,
      [](std::uint8_t f, std::uint8_t m) {
        // Only the two unload bits change: mode 2 on flags 0xC8 gives 0xE8. The mask also limits
        // the mode to its low two bits, so 5 acts as 1.
        return static_cast<std::uint8_t>((f & ~UNLOAD_BITS) | ((m * 16) & UNLOAD_BITS));
      },
      mode);
}

void stop_load_mode_set(OpContext& ctx, std::int32_t t, std::int32_t index, std::uint8_t mode) {
  stop_flags_edit(
      ctx, t, index,
      [](std::uint8_t f, std::uint8_t m) { return static_cast<std::uint8_t>((m * 64) | (f & ~LOAD_BITS)); },
      mode);
}

void train_route_init(OpContext& ctx, std::int32_t t, std::int32_t source) {
  TrainStepView& v = ctx.view;
  // Copying goes through stop_insert rather than a single store, so the current stop, trip figures
  // and route length are set up as well. Position i appends only if the new train starts without
  // stops.
  if (source > 0 && v.record_exists(PoolKind::Train, source)) {
    const std::vector<formats::RouteStop> stops = v.route_stops_load(source);
    for (std::size_t i = 0; i < std::min(stops.size(), stop::MAX_STOPS); ++i)
      stop_insert(ctx, t, static_cast<std::uint32_t>(i), stops[i], 0, 0, 0, 0);
    return;
  }
  const std::int32_t owner = v.record_get(PoolKind::Train, t, tr::OWNER);
  const std::int32_t k = v.record_get(PoolKind::Company, owner, company::STATION_COUNT);
  const bool expansion =
      formats::get_or_zero(Bytes(v.state().map.header), formats::header_field::INDUSTRY_SET) != 0;
  const std::uint8_t cargo = expansion ? DEFAULT_CARGO_EXPANSION : 0;
  // Both counted slots get the same cargo, 38 when the header's industry set is nonzero and 0
  // otherwise.
  formats::RouteStop s{.slot_count = DEFAULT_SLOT_COUNT, .cargo = {cargo, cargo, 0, 0, 0, 0}};
  // A company with one station gets a single stop. With none it still gets two, and
  // company_station_nth is told of this through its first argument.
  for (std::uint32_t j = 0; j < (k == 1 ? 1U : 2U); ++j) {
    s.station = static_cast<std::uint16_t>(v.company_station_nth(k != 0, owner, j));
    stop_insert(ctx, t, j, s, 0, 0, 0, 0);
  }
}

void train_set_priority(OpContext& ctx, std::int32_t t, std::uint8_t priority) {
  TrainStepView& v = ctx.view;
  // A wrecked train, or one held by a breakdown or robbery, keeps its present priority; the
  // request is dropped, not remembered.
  if (t >= 1 && (v.record_get(PoolKind::Train, t, tr::WRECKED) != 0 ||
                 v.record_get(PoolKind::Train, t, tr::BREAKDOWN_HOLD) != 0 ||
                 v.record_get(PoolKind::Train, t, tr::ROBBERY_HOLD) != 0))
    return;
  // The base is stored apart from the current priority, which is derived from it: base 2 becomes 6
  // on the owner's own track, or 0 when the speed figure is too low.
  v.record_put(PoolKind::Train, t, tr::BASE_PRIORITY, priority);
  train_priority_refresh(v, t, priority);
}

void route_length_update(OpContext& ctx, std::int32_t t) {
  TrainStepView& v = ctx.view;
  // Cleared first, so a route with fewer than two stops ends with length 0.
  v.record_put(PoolKind::Train, t, tr::ROUTE_LENGTH, 0);
  const std::vector<formats::RouteStop> stops = v.route_stops_load(t);
  if (stops.size() < 2) return;
  Point at = stop_position(v, stops[0]);
  std::int32_t sum = 0;
  // The last pass wraps to stop 0 and adds the way back. Stops at (0,0) and (3,4) give 5 + 8 out
  // and 5 + 8 back, 26 in all.
  for (std::size_t i = 1; i <= stops.size(); ++i) {
    const Point next = stop_position(v, stops[i % stops.size()]);
    sum = core::wrap_add(sum, core::wrap_add(leg_length(at, next), LEG_EXTRA));
    at = next;
  }
  v.record_put(PoolKind::Train, t, tr::ROUTE_LENGTH, sum);
}

void route_stops_store(OpContext& ctx, std::int32_t t, std::span<const formats::RouteStop> stops) {
  TrainStepView& v = ctx.view;
  core::check_invariant(stops.size() <= stop::MAX_STOPS, "a route holds at most 128 stops");
  // The lookup yields a const entry of a map this operation may change; the cast permits writing
  // the stops.
  auto& extras = const_cast<formats::TrainExtras&>(train_extras_of(v.state().map, t));
  // Stops are encoded back to back at a fixed size, so stop i starts at i times that size.
  ByteVec bytes(stops.size() * stop::SIZE, 0);
  for (std::size_t i = 0; i < stops.size(); ++i)
    stops[i].encode(core::sub(MutBytes(bytes), i * stop::SIZE, stop::SIZE));
  // Count and bytes are replaced together because other code here trusts the count without
  // decoding the stops. CURRENT_STOP is not adjusted; callers that shift stops do that.
  v.record_put(PoolKind::Train, t, tr::STOP_COUNT, static_cast<std::uint8_t>(stops.size()));
  extras.stops = std::move(bytes);
}

void train_upgrade_clear(TrainStepView& v, std::int32_t t) {
  // A nonzero field means there is something to clear; at zero the flag is left alone too.
  if (v.record_get(PoolKind::Train, t, tr::UPGRADE_CLEARED) == 0) return;
  v.record_put(PoolKind::Train, t, tr::UPGRADE_CLEARED, 0u);
  v.record_put(PoolKind::Train, t, tr::FLAGS,
               static_cast<std::uint8_t>(v.record_get(PoolKind::Train, t, tr::FLAGS) & ~tr::FLAG_UPGRADE));
}

void train_delete(OpContext& ctx, std::int32_t t) {
  TrainStepView& v = ctx.view;
  count(ctx, "train_delete");
  v.record_put(PoolKind::Train, t, tr::DELETION_MARK, 1);
  train_upgrade_clear(v, t);
  // The owner is needed for both bookings below, so it is read before the field is zeroed.
  const std::int32_t owner = v.record_get(PoolKind::Train, t, tr::OWNER);
  company_train_value_add(ctx, owner, -static_cast<double>(v.record_get(PoolKind::Train, t, tr::VALUE)));
  // Trains of no company (0) count for nobody.
  if (owner != 0) company_add(v, owner, company::TRAIN_COUNT, -1);
  v.record_put(PoolKind::Train, t, tr::OWNER, 0);
  // Every release removes a car, so the loop ends even on a looping chain.
  for (std::size_t n = v.state().map.pool(PoolKind::Car).records.size() + 1; n-- > 0;) {
    // Cars go from the tail, with LAST_CAR read again after each release.
    const std::int32_t last = v.record_get(PoolKind::Train, t, tr::LAST_CAR);
    if (last == 0) break;
    train_release_car(v, t, last);
  }
  train_occupancy_set(v, t, -1, -1);
  // The extras entry and the record go last, since the steps above still read and write the train.
  v.extras_entry_remove(t);
  v.view_remove_record(PoolKind::Train, t);
}

void train_replace_engine(OpContext& ctx, std::int32_t t, std::uint32_t engine) {
  TrainStepView& v = ctx.view;
  count(ctx, "train_replace_engine");
  v.record_put(PoolKind::Train, t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(v.year));
  const std::int32_t owner = v.record_get(PoolKind::Train, t, tr::OWNER);
  // The old value must come off the accounts before VALUE is overwritten below.
  company_train_value_add(ctx, owner, -static_cast<double>(v.record_get(PoolKind::Train, t, tr::VALUE)));
  // Truncated before use, so the stored value and the booked amount start from the same whole
  // number, unlike in train_create.
  const std::int64_t price =
      core::trunc_sat(train_engine_price(v, engine, owner, v.record_get(PoolKind::Train, t, tr::TERRITORY)));
  v.record_put(PoolKind::Train, t, tr::VALUE, static_cast<std::int32_t>(static_cast<std::uint32_t>(price)));
  v.company_book_amount(owner, ACCOUNT_TRAINS, static_cast<double>(price));
  v.record_put(PoolKind::Train, t, tr::INCIDENT_TILES, 0);
  // Read while the cars are still on the map; once they are taken off, lead_position would return
  // 0 and the new engine would lose its place.
  const std::uint64_t position = lead_position(v, t);
  // Saved before train_set_state overwrites it, and kept in SAVED_REASON below.
  const std::uint8_t reason = v.record_get(PoolKind::Train, t, tr::HALT_REASON);
  train_set_state(v, t, 1, 1, tr::HALT_BLOCKED);
  walk_cars(v, v.record_get(PoolKind::Train, t, tr::FIRST_CAR),
            [&](std::int32_t c) { car_take_off_map(v, c); });
  train_occupancy_set(v, t, -1, -1);
  v.record_put(PoolKind::Train, t, tr::PLACED, 0);
  v.record_put(PoolKind::Train, t, tr::SAVED_REASON, reason);
  engine_cars_strip(v, t);
  v.record_put(PoolKind::Train, t, tr::SUPPLY_A, FULL_SUPPLY);
  v.record_put(PoolKind::Train, t, tr::SUPPLY_B, FULL_SUPPLY);
  v.record_put(PoolKind::Train, t, tr::SUPPLY_C, FULL_SUPPLY);
  // What remains after the strip is the cargo part. Its two ends are remembered and the train's
  // chain is emptied, so the new engine cars are attached to an empty train; the links between the
  // kept cars stay.
  const std::int32_t kept_first = v.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  const std::int32_t kept_last = v.record_get(PoolKind::Train, t, tr::LAST_CAR);
  v.record_put(PoolKind::Train, t, tr::FIRST_CAR, 0);
  v.record_put(PoolKind::Train, t, tr::LAST_CAR, 0);
  engine_cars_attach(v, t, engine, position);
  if (kept_first != 0) {
    // Joins the two chains. If the new engine part ends in car 13 and cars 7 to 9 were kept, 7
    // gets 13 in front, 13 gets 7 behind, and LAST_CAR returns to 9. Without kept cars the engine
    // part is the whole train.
    const std::int32_t tail = v.record_get(PoolKind::Train, t, tr::LAST_CAR);
    v.record_put(PoolKind::Car, kept_first, cr::IN_FRONT, static_cast<std::int16_t>(tail));
    v.record_put(PoolKind::Car, tail, cr::BEHIND, static_cast<std::int16_t>(kept_first));
    if (kept_last != 0) v.record_put(PoolKind::Train, t, tr::LAST_CAR, kept_last);
  }
  train_route_free(v, t);
  traction_flag_update(v, t);
}

void company_train_value_add(OpContext& ctx, std::int32_t owner, double amount) {
  TrainStepView& v = ctx.view;
  if (owner == 0) return;
  // The same signed amount goes to the account and both running totals, so they move in step; a
  // sale passes a negative amount.
  company_add(v, owner, company::ACCOUNTS.at(ACCOUNT_TRAINS), amount);
  company_add(v, owner, company::INCOME_OF_YEAR.at(CATEGORY_TRAINS), amount);
  company_add(v, owner, company::LIFETIME_INCOME.at(CATEGORY_TRAINS), amount);
}

void industry_sell(OpContext& ctx, std::int32_t owner, std::int32_t building) {
  TrainStepView& v = ctx.view;
  // No company has nothing to sell and no accounts to book on.
  if (owner == 0 || building < 1) return;
  // Only the present owner can sell; for another company's building nothing is booked.
  if (v.record_get(PoolKind::Industry, building, industry::OWNER) != owner) return;
  const std::int32_t value = v.record_get(PoolKind::Industry, building, industry::PRICE_PAID);
  // Half the price paid, rounded down. A price of 1001 gives a loss of 500: cash rises by 501, the
  // industry account falls by 1001 and both running totals fall by 500.
  const double loss = value >> 1;
  v.record_put(PoolKind::Company, owner, company::CACHE_STAMP, 0);
  company_add(v, owner, company::ACCOUNTS.at(ACCOUNT_INDUSTRIES), -static_cast<double>(value));
  v.record_put(PoolKind::Company, owner, company::CASH,
               (v.record_get(PoolKind::Company, owner, company::CASH) + value) - loss);
  company_add(v, owner, company::INCOME_OF_YEAR.at(CATEGORY_INDUSTRIES), -loss);
  company_add(v, owner, company::LIFETIME_INCOME.at(CATEGORY_INDUSTRIES), -loss);
  company_add(v, owner, company::ACCOUNTS.at(ACCOUNT_BOOK_VALUE), loss);
  // With the owner cleared, a repeated sale by the same company stops at the ownership test.
  v.record_put(PoolKind::Industry, building, industry::OWNER, 0);
}

void territory_rights_buy(OpContext& ctx, std::int32_t buyer, std::int32_t territory, std::uint8_t rights,
                          std::int32_t price) {
  // Company 0 would name every company to the rights setter.
  if (buyer == 0) return;
  // Each requested right is granted by its own call, while the price is booked once for the whole
  // bundle, however many bits are set.
  for (std::uint8_t bit : {RIGHT_RUN_TRAINS, RIGHT_LAY_TRACK, RIGHT_BUY_BUILDINGS, RIGHT_BUILD_STATIONS})
    if ((rights & bit) != 0) territory_rights_set(ctx, territory, bit, 1, buyer, false);
  ctx.view.company_book_amount(buyer, ACCOUNT_RIGHTS, price);
}

}  // namespace kelvo::sim
