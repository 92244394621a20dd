#include "vesk-sim/build/command.hpp"

#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/context.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace industry = formats::industry_record;
using formats::get;

// Engine rows: price and engine type.
constexpr std::uint32_t ENGINE_PRICE_VA = formats::ENGINE_TABLE_VA + 12;
constexpr std::uint32_t ENGINE_KIND_VA = formats::ENGINE_TABLE_VA + 40;
// Building-type rows: base price at +0, kind at +9.
constexpr std::uint32_t BUILDING_KIND_OFFSET = 9;
// Industry-type rows: 1 at +1 when buildings of the type may be bought.
constexpr std::uint32_t INDUSTRY_BUYABLE_OFFSET = 1;

constexpr std::uint32_t COST_KIND_BUILDING = 8;
constexpr std::uint32_t COST_KIND_TRAIN = 26;
constexpr std::uint32_t COST_KIND_ENGINE = 27;
// The purchase dialog prices trains for territory 1; the check agrees with it.
constexpr std::int32_t TRAIN_PRICE_TERRITORY = 1;
constexpr std::uint8_t TRADE_GAME_LEVEL = 2;
constexpr std::uint8_t RIGHT_BUY_BUILDINGS = 2;

const formats::DataImage& image(OpContext& ctx) {
  return ctx.view.state().tables.image;
}

std::uint8_t validate_buy_train(OpContext& ctx, const BuyTrainArgs& a) {
  if (a.engine < 0 || a.engine >= static_cast<std::int32_t>(formats::ENGINE_COUNT)) return REFUSAL_OTHER;
  const auto row = static_cast<std::uint32_t>(a.engine) * formats::ENGINE_ROW_SIZE;
  const std::uint8_t kind = image(ctx).read_u8(ENGINE_KIND_VA + row);
  const auto base = static_cast<std::int32_t>(image(ctx).read_u32(ENGINE_PRICE_VA + row));
  const double price =
      double{ctx.view.view_cost_factor(COST_KIND_TRAIN, a.company, 0, TRAIN_PRICE_TERRITORY)} *
      double{ctx.view.view_cost_factor(COST_KIND_ENGINE + kind, a.company, 0, TRAIN_PRICE_TERRITORY)} * base;
  return price > ctx.view.company_cash(a.company) ? REFUSAL_CASH : VALIDATION_ALLOWED;
}

// The territory of the tile nearest (x, y) on the map; 0 on an empty map.
std::int32_t clamped_tile_territory(const formats::Map& map, std::int32_t x, std::int32_t y) {
  if (map.width == 0 || map.height == 0) return 0;
  const auto cx = std::clamp<std::int64_t>(x, 0, static_cast<std::int64_t>(map.width) - 1);
  const auto cy = std::clamp<std::int64_t>(y, 0, static_cast<std::int64_t>(map.height) - 1);
  return get(map.tile(static_cast<std::size_t>(cy) * map.width + static_cast<std::size_t>(cx)),
             formats::tile_field::TERRITORY);
}

std::uint8_t validate_place_building(OpContext& ctx, const PlaceBuildingArgs& a) {
  if (a.type < 0 || a.type >= static_cast<std::int32_t>(formats::BUILDING_TYPE_COUNT)) return REFUSAL_OTHER;
  const std::uint32_t row =
      formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * static_cast<std::uint32_t>(a.type);
  // Only station types may be placed by a player; nothing is priced otherwise.
  if (image(ctx).read_u8(row + BUILDING_KIND_OFFSET) != 0) return REFUSAL_BUILDING_TYPE;
  const std::int32_t territory = clamped_tile_territory(ctx.view.state().map, a.x, a.y);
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
  return image(ctx).read_u8(formats::GROWTH_TABLE_VA + formats::GROWTH_ROW_SIZE * type +
                            INDUSTRY_BUYABLE_OFFSET) == 1;
}

std::uint8_t validate_trade_building(OpContext& ctx, const TradeBuildingArgs& a) {
  if (!a.buy) return VALIDATION_ALLOWED;
  const TrainStepView& v = ctx.view;
  if (global_u8(v, formats::global_field::GAME_LEVEL) != TRADE_GAME_LEVEL ||
      global_u8(v, formats::global_field::BUILDING_PURCHASE) == 0)
    return REFUSAL_TRADE;
  const std::uint8_t type = v.record_get(PoolKind::Industry, a.building, industry::INDUSTRY_TYPE);
  const std::uint8_t territory = v.record_get(PoolKind::Industry, a.building, industry::TERRITORY);
  const bool owned = v.record_get(PoolKind::Industry, a.building, industry::OWNER) != 0;
  if (!industry_type_buyable(ctx, type) || owned ||
      (v.company_territory_rights(a.company, territory) & RIGHT_BUY_BUILDINGS) == 0)
    return REFUSAL_TRADE;
  const auto price = static_cast<double>(v.industry_price(a.building, a.company));
  return v.company_cash(a.company) < price ? REFUSAL_CASH : VALIDATION_ALLOWED;
}

}  // namespace

std::uint8_t player_command_validate(OpContext& ctx, const PlayerCommand& command) {
  if (command.names_company() && !ctx.view.record_exists(PoolKind::Company, command.company()))
    return REFUSAL_MISSING;
  switch (static_cast<CommandTag>(command.kind())) {
    case CommandTag::Bulldoze: {
      const std::int32_t area = bulldoze_args(command).area;
      return area < 0 || area > BULLDOZE_AREA_MAX ? REFUSAL_OTHER : VALIDATION_ALLOWED;
    }
    case CommandTag::LayTrack: {
      const std::int32_t bridge = lay_track_args(command).bridge_type;
      return bridge < BRIDGE_TYPE_MIN || bridge > BRIDGE_TYPE_MAX ? REFUSAL_OTHER : VALIDATION_ALLOWED;
    }
    case CommandTag::PlaceBuilding:
      return validate_place_building(ctx, place_building_args(command));
    case CommandTag::BuyTrain:
      return validate_buy_train(ctx, buy_train_args(command));
    case CommandTag::TradeBuilding:
      return validate_trade_building(ctx, trade_building_args(command));
    default:
      return VALIDATION_ALLOWED;
  }
}

}  // namespace kelvo::sim
