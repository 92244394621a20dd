#include "vesk-sim/build/network.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view CONSTRUCTION = "construction";

}  // namespace

void station_networks_rebuild(OpContext& ctx) {
  record_missing_step(ctx.view.counters(), "station_networks_rebuild", CONSTRUCTION);
}
void station_routes_refresh(OpContext& ctx) {
  record_missing_step(ctx.view.counters(), "station_routes_refresh", CONSTRUCTION);
}
void bulldoze_area(OpContext& ctx, std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t&) {
  record_missing_step(ctx.view.counters(), "bulldoze_area", CONSTRUCTION);
}

}  // namespace kelvo::sim
