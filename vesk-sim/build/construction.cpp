#include "vesk-sim/build/construction.hpp"

#include "vesk-sim/build/station.hpp"
#include "vesk-sim/context.hpp"

namespace kelvo::sim {

// Loading an older game links every station again.
void station_footprint_place(OpContext& ctx, std::int32_t station) {
  station_link_buildings(ctx, station);
}

}  // namespace kelvo::sim
