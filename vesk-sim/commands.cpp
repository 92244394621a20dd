#include "vesk-sim/commands.hpp"

namespace kelvo::sim {

PlayerCommand PlayerCommand::make(std::uint8_t kind, std::int32_t company) {
  PlayerCommand c;
  c.bytes[0] = kind;
  core::put_le<std::int32_t>(c.bytes, 4, company);
  return c;
}

bool PlayerCommand::names_company() const {
  switch (static_cast<CommandTag>(kind())) {
    case CommandTag::Bulldoze:
    case CommandTag::LayTrack:
    case CommandTag::PlaceBuilding:
    case CommandTag::BuyTrain:
    case CommandTag::BuyRights:
    case CommandTag::TradeBuilding:
      return true;
    default:
      return false;
  }
}

BulldozeArgs bulldoze_args(const PlayerCommand& c) {
  return {c.i32_at(4), c.i32_at(8), c.i32_at(12), c.i32_at(16)};
}
LayTrackArgs lay_track_args(const PlayerCommand& c) {
  return {c.u8_at(1),   c.u8_at(2),   c.i32_at(4),  c.i32_at(8),  c.i32_at(12),
          c.i32_at(16), c.i32_at(20), c.i32_at(24), c.i32_at(28), c.i32_at(32)};
}
PlaceBuildingArgs place_building_args(const PlayerCommand& c) {
  return {c.i32_at(4), c.i32_at(8), c.i32_at(12), c.i32_at(16), c.i32_at(20)};
}
StationImprovementsArgs station_improvements_args(const PlayerCommand& c) {
  return {c.i32_at(4), c.i32_at(8)};
}
BuyTrainArgs buy_train_args(const PlayerCommand& c) {
  return {c.i32_at(4), c.i32_at(12), c.i32_at(16)};
}
BuyRightsArgs buy_rights_args(const PlayerCommand& c) {
  return {c.u8_at(1), c.i32_at(4), c.i32_at(8), c.i32_at(12)};
}
TradeBuildingArgs trade_building_args(const PlayerCommand& c) {
  return {c.u8_at(1) != 0, c.i32_at(4), c.i32_at(8)};
}

}  // namespace kelvo::sim
