#pragma once
// The year end: closes the game year in one fixed order (engine value,
// industries, the annual review, the report and the price index, the
// company year end, persons, trains, territories and towns, the industries'
// reset, track wear) and opens the next one (clock, theft, inputs, the
// year's message, the start-of-year rules).

#include "vesk-sim/economy/industry.hpp"
#include "vesk-sim/state.hpp"

namespace kelvo::sim {

class World;

void sim_year_end(SimState& state, World& world);

// The computer companies' engine value from their delivery times and a
// randomised pick of an available engine.
std::uint8_t year_engine_value(SimState& state, World& world);

// The context of a yearly pile recount; it holds the state's industry type
// table until `end_reset_context` puts it back.
ProductionContext reset_context(SimState& state, GameClock t, std::uint16_t year);
void end_reset_context(SimState& state, ProductionContext& context);
// Clears the yearly bytes of the station that serves the industry.
void clear_industry_station(SimState& state, Bytes industry);

}  // namespace kelvo::sim
