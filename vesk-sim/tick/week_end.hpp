#pragma once
// The week end: every active industry recounts its piles and produces its
// week, the producing ones tell their stations, every station recomputes its
// supply; and the industry type table that production reads.

#include "vesk-sim/economy/industry.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

class World;

inline constexpr std::int32_t ECONOMY_STATES = 5;

// The global state block's economy state clamped to 0..4.
std::int32_t economy_state_of(Bytes global);

void sim_week_end(SimState& state, World& world);
// Rebuilds the state's industry type table for the year.
void industry_rebuild_inputs(SimState& state, std::uint16_t year);
WeekTerritoryTable week_territory_table(const SimState& state);

}  // namespace kelvo::sim
