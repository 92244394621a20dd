#pragma once
// The map editor's places, territories, buildings and bulldozing, and the
// refresh of towns and farm fields around a terrain change. Buildings,
// bulldozing and fields are construction's and the economy's steps, run
// here the way the editor needs them.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/scenario/paint.hpp"
#include "vesk-sim/state.hpp"

#include <string>

namespace kelvo::sim {

class World;

// Result codes of territory removal (the scenario options' codes).
inline constexpr std::uint8_t TERRITORY_MISSING = 5;
inline constexpr std::uint8_t TERRITORY_FIRST = 6;
inline constexpr std::uint8_t TERRITORY_REMAPPED = 7;

// The place marked on a tile, or 0; a chain is followed at most 63 links.
std::uint16_t editor_place_id_at(SimState& state, std::int32_t column, std::int32_t row);
// A new place record of at least 180 bytes: id, tile, map bounds, name
// (21 bytes at most) and one draw for its intensity.
ByteVec place_record_new(SimState& state, std::uint64_t record_size, std::uint32_t id, std::int32_t column,
                         std::int32_t row, std::uint32_t width, std::uint32_t height, std::uint32_t& random,
                         Bytes name);
PlaceSummary place_summary(std::uint16_t id, Bytes record);
std::string place_name_text(Bytes record);
TerritorySummary territory_summary(Bytes record);
std::string territory_name_text(Bytes record);
// Removes a territory, its tiles going to territory 1; 255 when done.
std::uint8_t territory_remove(SimState& state, std::uint32_t id);

// Places a building of the type with its fields; a 32-bit result code, the
// new building's id in the upper half on success.
std::uint64_t editor_place_building(SimState& state, World& world, std::int32_t column, std::int32_t row,
                                    std::uint32_t type, std::uint8_t rotation);
// Clears the disc and destroys the buildings on it.
std::uint16_t editor_bulldoze(SimState& state, World& world, std::int32_t column, std::int32_t row,
                              std::int32_t radius);
// Brings towns and farm fields over the area up to date after a change.
void editor_refresh_area(SimState& state, std::uint32_t& random, const AreaRect& area);

}  // namespace kelvo::sim
