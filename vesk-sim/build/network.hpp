#pragma once
// Station networks over the track, the trains' routes after station
// changes, and bulldozing a tile.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and changes nothing, until the step is written here.

#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

void station_networks_rebuild(OpContext& ctx);
void station_routes_refresh(OpContext& ctx);
// With the context's deferred rebuild set, the station networks are left
// alone. `extra` may be null; `out` takes a value no caller uses yet.
void bulldoze_area(OpContext& ctx, std::int32_t column, std::int32_t row, std::int32_t mode,
                   std::int32_t* extra, std::int32_t& out);

}  // namespace kelvo::sim
