#pragma once
// Construction: the placement check of building types and the station
// links of a loaded older game.
// Owns: construction commands and their checks, track routes, stations and
// improvements, buildings, bulldozing and tile marks.
// Calls: ai/ (the route search for track), trains/ (trains and stops that a
// removal touches), economy/ (company figures for costs), scenario/ (the coast
// pass after terrain edits), convert/ (station links of older games).

#include "vesk-sim/build/command.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

// 0 when the type fits with its anchor at (x, y), 2 when it is refused;
// company 0 is no company.
std::uint8_t building_placement_check(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t type,
                                      std::int32_t company);
void station_footprint_place(OpContext& ctx, std::int32_t station);

}  // namespace kelvo::sim
