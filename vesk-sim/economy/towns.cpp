#include "vesk-sim/economy/towns.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view ECONOMY = "economy and finance";

}  // namespace

std::uint8_t TownAreaScan::at(std::int64_t col, std::int64_t row) const {
  if (col < x || row < y || col >= std::int64_t{x} + width || row >= std::int64_t{y} + height) return 0;
  const auto i = static_cast<std::size_t>((row - y) * width + (col - x));
  return i < bytes.size() ? bytes[i] : 0;
}

void town_year_step(SimState& state, World&, bool) {
  record_missing_step(state.counters, "town_year_step", ECONOMY);
}

ByteVec town_area_refresh(SimState& state) {
  record_missing_step(state.counters, "town_area_refresh", ECONOMY);
  return ByteVec(state.map.tile_count(), 0);
}
TownAreaScan town_area_scan(SimState& state, std::int32_t x0, std::int32_t y0, std::int32_t, std::int32_t) {
  record_missing_step(state.counters, "town_area_scan", ECONOMY);
  return {x0, y0, 0, 0, {}};
}
void building_destroy(SimState& state, std::uint32_t&, GameClock, std::uint32_t&, std::uint32_t) {
  record_missing_step(state.counters, "building_destroy", ECONOMY);
}

}  // namespace kelvo::sim
