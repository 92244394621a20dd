#pragma once
// Station supply and demand: what each station can load and what it accepts,
// by cargo index, rebuilt from the industries linked to it, the lots waiting
// at its linked neighbour stations, the industry-type table and the data
// image's constants.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// Data-image constants of the tables.
inline constexpr std::uint32_t LEVEL_SCALE_VA = 0x5375B4;   // f32 Z
inline constexpr std::uint32_t YOUNG_ADDEND_VA = 0x537768;  // f64 K1
inline constexpr std::uint32_t YOUNG_FACTOR_VA = 0x537758;  // f64 K2

// Rebuilds the station's supply counts, production rates, supply and
// acceptance flags, demand amounts and cargo levels. A station under removal
// keeps its tables; a missing station stops the program.
void station_supply_step(TrainStepView& view, std::int32_t station);

// One station of the week-end and month-end passes, counted: rebuilt on the
// current layout; older layouts keep their tables and record a gap.
void station_recompute_supply_demand(TrainStepView& view, std::int32_t station);

// An industry made a lot of the cargo: each linked station counts it, then
// rebuilds its tables and counts the notification.
void industry_notify_stations(TrainStepView& view, std::int32_t industry, std::uint8_t cargo);

}  // namespace kelvo::sim
