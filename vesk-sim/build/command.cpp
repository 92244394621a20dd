/*
 * Checks player commands and carries them out. Both entry points switch on the command's tag and
 * decode the payload into the struct for that tag. Validation covers prices, ranges and rights and
 * changes nothing, while execution tests that the named records exist and then calls the routines
 * that alter the world. Execution does not repeat the cash and range tests made here, so a command
 * has to pass validation first. The answer is a result with a refused flag, a code and a payload
 * such as a cost or a new id.
 */
#include "vesk-sim/build/command.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/growth_row.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/build/bulldoze.hpp"
#include "vesk-sim/build/construction.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/build/rights.hpp"
#include "vesk-sim/build/route.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/trains/train.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace industry = formats::industry_record;
using formats::get;

// Building-type rows: base price at +0, kind at +9.
constexpr std::uint32_t BUILDING_KIND_OFFSET = 9;
// Industry-type rows: 1 at +1 when buildings of the type may be bought.

constexpr std::uint32_t COST_KIND_BUILDING = 8;
// The purchase dialog prices trains for territory 1; the check agrees with it.
constexpr std::int32_t TRAIN_PRICE_TERRITORY = 1;
constexpr std::uint8_t TRADE_GAME_LEVEL = 2;
constexpr std::uint32_t SIZE_IMPROVEMENTS = 0x06;  // medium and large
// The four lowest bits, which makes 15 the highest mask a rights purchase may carry.
constexpr std::uint8_t RIGHTS_ALL = 0x0F;

const formats::DataImage& image(OpContext& ctx) {
  return ctx.view.state().tables.image;
}

std::uint8_t validate_buy_train(OpContext& ctx, const BuyTrain& a) {
  // The range is tested on the signed value, before the cast below could turn a negative engine
  // into a huge index.
  if (a.engine < 0 || a.engine >= static_cast<std::int32_t>(formats::ENGINE_COUNT)) return REFUSAL_OTHER;
  const double price =
      train_engine_price(ctx.view, static_cast<std::uint32_t>(a.engine), a.company, TRAIN_PRICE_TERRITORY);
  // Cash equal to the price is enough; the purchase is refused when the price is higher.
  return price > ctx.view.company_cash(a.company) ? REFUSAL_CASH : VALIDATION_ALLOWED;
}

// The territory of the tile nearest (x, y) on the map; 0 on an empty map.
std::int32_t clamped_tile_territory(const formats::Map& map, std::int32_t x, std::int32_t y) {
  // Without this return the upper bound below would be -1, and clamping to a range whose end lies
  // before its start is undefined.
  if (map.width == 0 || map.height == 0) return 0;
  // On a map 100 tiles wide, x = -3 becomes 0 and x = 250 becomes 99, so a position off the map
  // still finds a territory for the price.
  const auto cx = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(map.width) - 1);
  const auto cy = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(map.height) - 1);
  return get(map.tile(static_cast<std::size_t>(cy) * map.width + static_cast<std::size_t>(cx)),
             formats::tile_field::TERRITORY);
}

std::uint8_t validate_place_building(OpContext& ctx, const PlaceBuilding& a) {
  // The type has to be in range before it is multiplied into a row address, or the reads below
  // would leave the table.
  if (a.type < 0 || a.type >= static_cast<std::int32_t>(formats::BUILDING_TYPE_COUNT)) return REFUSAL_OTHER;
  const std::uint32_t row =
      formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * static_cast<std::uint32_t>(a.type);
  // Only station types may be placed by a player; nothing is priced otherwise.
  if (image(ctx).read_u8(row + BUILDING_KIND_OFFSET) != 0) return REFUSAL_BUILDING_TYPE;
  const std::int32_t territory = clamped_tile_territory(ctx.view.state().map, a.x, a.y);
  // The base price is scaled by the company's cost factor in the territory. This covers money
  // only; whether the building fits is tested at execution.
  const double price = double{ctx.view.view_cost_factor(COST_KIND_BUILDING, a.company, 0, territory)} *
                       image(ctx).read_u32(row);
  return price > ctx.view.company_cash(a.company) ? REFUSAL_CASH : VALIDATION_ALLOWED;
}

// A byte of the global state block; 0 where the block is shorter.
std::uint8_t global_u8(const TrainStepView& v, formats::Field<std::uint8_t> field) {
  const ByteVec& global = v.state().map.global;
  return global.size() >= field.end() ? get(global, field) : 0;
}

bool industry_type_buyable(OpContext& ctx, std::uint8_t type) {
  // Types past the table would read unrelated data: never buyable.
  if (type >= formats::GROWTH_COUNT) return false;
  // The byte must be exactly 1; other nonzero values do not make the type buyable.
  return image(ctx).read_u8(formats::GROWTH_TABLE_VA + formats::GROWTH_ROW_SIZE * type +
                            formats::growth_row::BUYABLE.offset) == 1;
}

std::uint8_t validate_trade_building(OpContext& ctx, const TradeBuilding& a) {
  // A sale is not priced here, and the building's existence is tested at execution.
  if (!a.buy) return VALIDATION_ALLOWED;
  const TrainStepView& v = ctx.view;
  // A global block too short for these fields reads as 0, which fails both tests and so refuses
  // the purchase.
  if (global_u8(v, formats::global_field::GAME_LEVEL) != TRADE_GAME_LEVEL ||
      global_u8(v, formats::global_field::BUILDING_PURCHASE) == 0)
    return REFUSAL_TRADE;
  const std::uint8_t type = v.record_get(PoolKind::Industry, a.building, industry::INDUSTRY_TYPE);
  const std::uint8_t territory = v.record_get(PoolKind::Industry, a.building, industry::TERRITORY);
  // An owner of 0 means the building is free. Any other owner blocks the purchase, the buyer
  // itself included.
  const bool owned = v.record_get(PoolKind::Industry, a.building, industry::OWNER) != 0;
  if (!industry_type_buyable(ctx, type) || owned ||
      (v.company_territory_rights(a.company, territory) & RIGHT_BUY_BUILDINGS) == 0)
    return REFUSAL_TRADE;
  const auto price = static_cast<double>(v.industry_price(a.building, a.company));
  return v.company_cash(a.company) < price ? REFUSAL_CASH : VALIDATION_ALLOWED;
}

// A size purchase is paid for but changes no station: refused before it is.
std::uint8_t validate_improvements(const StationImprovements& a) {
  // One size bit is enough to refuse the whole purchase: mask 0x03 is refused for its bit 0x02,
  // while 0x09 passes.
  return (static_cast<std::uint32_t>(a.mask) & SIZE_IMPROVEMENTS) != 0 ? REFUSAL_OTHER : VALIDATION_ALLOWED;
}

// The price and the rights come from the sender.
std::uint8_t validate_buy_rights(const BuyRights& a) {
  // A price of 0 passes. Mask 0 names no right, and 16 has a bit outside the four known ones, so
  // both are refused.
  return a.price < 0 || a.mask < 1 || a.mask > RIGHTS_ALL ? REFUSAL_OTHER : VALIDATION_ALLOWED;
}

CommandResult done(std::int32_t payload = 0) {
  return command_result(false, 0, payload);
}

CommandResult refused(std::uint8_t code) {
  return command_result(true, code, 0);
}

// Zero and negative ids name nothing and are turned away before the pool is asked.
bool names(OpContext& ctx, PoolKind kind, std::int32_t id) {
  return id > 0 && ctx.view.record_exists(kind, id);
}

// Valid indexes run from 0 to the stop count less one, so a train without stops has none. The
// train's record is read here, so callers test that the train exists first.
bool stop_inside(OpContext& ctx, std::int32_t train, std::int32_t index) {
  return index >= 0 && index < ctx.view.record_get(PoolKind::Train, train, formats::train_record::STOP_COUNT);
}

// A laid route answers its cost with the no-route code byte left in place;
// the screens read the refused flag alone.
CommandResult execute_lay_track(OpContext& ctx, const LayTrack& a) {
  ctx.acting_company = a.company;
  const TrackResult r = track_lay_route(ctx, {.company = a.company,
                                              .x1 = a.x1,
                                              .y1 = a.y1,
                                              .x2 = a.x2,
                                              .y2 = a.y2,
                                              .start_direction = a.start_dir,
                                              .end_direction = a.end_dir,
                                              .bridge_type = a.bridge_type,
                                              .single = a.single,
                                              .electric = a.electric});
  // This runs whether or not any track was laid.
  tiles_mark_pending(ctx);
  // Nothing laid is what counts as refused, and the payload is then 0 instead of the route's cost.
  return command_result(r.laid == 0, REFUSAL_NO_ROUTE, r.laid == 0 ? 0 : r.cost);
}

// One more record fits in the pool.
bool pool_has_room(const formats::RecordPool& pool) {
  // The comparison is strict after adding one: with a limit of 100, 98 live records leave room and
  // 99 do not.
  return pool.live_count + 1 < formats::pool_slot_limit(pool.kind, pool.linked);
}

CommandResult execute_place_building(OpContext& ctx, const PlaceBuilding& a) {
  if (building_placement_check(ctx, a.x, a.y, static_cast<std::uint32_t>(a.type), a.company) ==
      PLACEMENT_REFUSED)
    return refused(REFUSAL_PLACEMENT);
  // Creation cannot fail half-way: a full pool refuses before anything changes.
  const formats::Map& map = ctx.view.state().map;
  // Both pools are tested together, before the creation call, so a lack of room in either leaves
  // the world as it was.
  if (!pool_has_room(map.pool(PoolKind::Industry)) || !pool_has_room(map.pool(PoolKind::Station)))
    return refused(REFUSAL_OTHER);
  ctx.acting_company = a.company;
  return done(
      building_create_at(ctx, {.x = a.x, .y = a.y, .type = a.type, .company = a.company, .style = a.style}));
}

CommandResult execute_buy_train(OpContext& ctx, const BuyTrain& a) {
  const TrainCreated t = train_create(ctx, static_cast<std::uint32_t>(a.engine), a.company);
  // The train id may be used only after this test; the route setup below needs a train that
  // exists.
  if (!t.created) return refused(REFUSAL_TRAIN_NOT_CREATED);
  train_route_init(ctx, t.train, a.copy_from);
  return done(t.train);
}

CommandResult execute_set_consist(OpContext& ctx, const SetConsist& c) {
  if (!names(ctx, PoolKind::Train, c.train)) return refused(REFUSAL_MISSING);
  // The screens take this answer, code set with the flag clear, as done.
  if (c.index != WHOLE_ROUTE && !stop_inside(ctx, c.train, c.index))
    return command_result(false, REFUSAL_MISSING, 0);
  // The command's slots are handed over as they are, so a change in either count stops the build
  // here.
  static_assert(std::tuple_size_v<decltype(c.slots)> == formats::route_stop::CARGO_SLOTS);
  stop_cargo_set(ctx, c.train, c.index, c.slots);
  return done();
}

// The tags that name a train at byte 4.
CommandResult execute_train_tag(OpContext& ctx, const PlayerCommand& c) {
  // The train id sits at the same place in these commands, so one layout serves to read it. The
  // cases below decode the payload again in their own layout.
  const std::int32_t train = decode<TrainStart>(c).train;
  if (!names(ctx, PoolKind::Train, train)) return refused(REFUSAL_MISSING);
  switch (static_cast<CommandTag>(c.kind())) {
    case CommandTag::StopInsert: {
      const StopInsert a = decode<StopInsert>(c);
      stop_insert(ctx, train, static_cast<std::uint32_t>(a.position), std::nullopt,
                  static_cast<std::uint16_t>(a.station), a.flag, static_cast<std::uint16_t>(a.x),
                  static_cast<std::uint16_t>(a.y));
      break;
    }
    case CommandTag::StopDelete: {
      const std::int32_t index = decode<StopDelete>(c).index;
      // A delete outside the route is refused, unlike the two mode changes below, which skip a bad
      // index and still answer done.
      if (!stop_inside(ctx, train, index)) return refused(REFUSAL_MISSING);
      stop_delete(ctx, train, index);
      break;
    }
    case CommandTag::TrainDelete:
      train_delete(ctx, train);
      break;
    case CommandTag::ReplaceEngine:
      train_replace_engine(ctx, train, static_cast<std::uint32_t>(decode<ReplaceEngine>(c).engine));
      break;
    case CommandTag::StopCargo:
      train_stop_cargo(ctx, train, decode<StopCargo>(c).index, 1);
      break;
    case CommandTag::StopFieldB: {
      const StopFieldB a = decode<StopFieldB>(c);
      if (stop_inside(ctx, train, a.index)) stop_load_mode_set(ctx, train, a.index, a.value);
      break;
    }
    case CommandTag::TrainFlags:
      train_set_priority(ctx, train, decode<TrainFlags>(c).value);
      break;
    case CommandTag::TrainStart:
      // The last update is moved to the present clock, so the time the train stood before its
      // start does not count as time since that update.
      ctx.view.record_put(PoolKind::Train, train, formats::train_record::LAST_UPDATE, ctx.view.clock);
      ctx.view.record_put(PoolKind::Train, train, formats::train_record::PLACEMENT_ALLOWED, std::uint8_t{1});
      break;
    case CommandTag::StopFieldA: {
      const StopFieldA a = decode<StopFieldA>(c);
      if (stop_inside(ctx, train, a.index)) stop_unload_mode_set(ctx, train, a.index, a.value);
      break;
    }
    default:
      // Reached when a tag inside the table has a case neither here nor in the main switch, so a
      // newly added tag needs one of the two.
      core::fatal("not a train command");
  }
  return done();
}

CommandResult execute_buy_rights(OpContext& ctx, const BuyRights& a) {
  if (!names(ctx, PoolKind::Territory, a.territory)) return refused(REFUSAL_MISSING);
  territory_rights_buy(ctx, a.company, a.territory, a.mask, a.price);
  return done();
}

CommandResult execute_trade_building(OpContext& ctx, const TradeBuilding& a) {
  if (!names(ctx, PoolKind::Industry, a.building)) return refused(REFUSAL_MISSING);
  // One command serves both directions: the flag chooses between paying for the building and
  // selling it, and the payload is 0 either way.
  if (a.buy)
    ctx.view.company_pay_industry(a.company, a.building);
  else
    industry_sell(ctx, a.company, a.building);
  return done();
}

}  // namespace

CommandResult player_command_execute(OpContext& ctx, const PlayerCommand& c) {
  switch (static_cast<CommandTag>(c.kind())) {
    case CommandTag::Bulldoze: {
      const Bulldoze a = decode<Bulldoze>(c);
      // The last argument is false because this is the real removal and not a quote.
      return bulldoze_building(ctx, a.company, a.x, a.y, a.area, false);
    }
    case CommandTag::LayTrack:
      return execute_lay_track(ctx, decode<LayTrack>(c));
    case CommandTag::PlaceBuilding:
      return execute_place_building(ctx, decode<PlaceBuilding>(c));
    case CommandTag::StationImprovements: {
      const StationImprovements a = decode<StationImprovements>(c);
      if (!names(ctx, PoolKind::Station, a.station)) return refused(REFUSAL_MISSING);
      // The payload is whatever the purchase routine returns, passed on unchanged.
      return done(station_buy_improvements(ctx, a.station, static_cast<std::uint32_t>(a.mask)));
    }
    case CommandTag::BuyTrain:
      return execute_buy_train(ctx, decode<BuyTrain>(c));
    case CommandTag::SetConsist:
      return execute_set_consist(ctx, decode<SetConsist>(c));
    case CommandTag::BuyRights:
      return execute_buy_rights(ctx, decode<BuyRights>(c));
    case CommandTag::TradeBuilding:
      return execute_trade_building(ctx, decode<TradeBuilding>(c));
    default:
      // Commands are built by the screens; a tag beyond the table does nothing.
      if (c.kind() >= COMMAND_TAG_COUNT) return refused(REFUSAL_OTHER);
      // The tags left over here are taken as train commands, which share the test that their train
      // exists.
      return execute_train_tag(ctx, c);
  }
}

std::uint8_t player_command_validate(OpContext& ctx, const PlayerCommand& command) {
  // This comes first because the checks below look up cash, prices and rights by company.
  if (command.names_company() && !ctx.view.record_exists(PoolKind::Company, command.company()))
    return REFUSAL_MISSING;
  switch (static_cast<CommandTag>(command.kind())) {
    case CommandTag::Bulldoze: {
      const std::int32_t area = decode<Bulldoze>(command).area;
      // Both ends are allowed: radius 0 and radius 20 pass, 21 is refused.
      return area < 0 || area > BULLDOZE_AREA_MAX ? REFUSAL_OTHER : VALIDATION_ALLOWED;
    }
    case CommandTag::LayTrack: {
      const std::int32_t bridge = decode<LayTrack>(command).bridge_type;
      // The bridge type has to be 1, 2 or 3 even when the route may need no bridge.
      return bridge < BRIDGE_TYPE_MIN || bridge > BRIDGE_TYPE_MAX ? REFUSAL_OTHER : VALIDATION_ALLOWED;
    }
    case CommandTag::PlaceBuilding:
      return validate_place_building(ctx, decode<PlaceBuilding>(command));
    case CommandTag::BuyTrain:
      return validate_buy_train(ctx, decode<BuyTrain>(command));
    case CommandTag::TradeBuilding:
      return validate_trade_building(ctx, decode<TradeBuilding>(command));
    case CommandTag::StationImprovements:
      return validate_improvements(decode<StationImprovements>(command));
    case CommandTag::BuyRights:
      return validate_buy_rights(decode<BuyRights>(command));
    default:
      // The remaining tags have no price or range to test here. Execution tests the train they
      // name and refuses a tag beyond the table.
      return VALIDATION_ALLOWED;
  }
}

}  // namespace kelvo::sim
