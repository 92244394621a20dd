#pragma once
// Town buildings: creating the buildings towns grow, testing whether a
// building type fits a site, the scan of track-blocked tiles those tests
// read, a building's links to the stations in reach, the field-flags grid,
// and destroying a building while its record stays, marked destroyed.

#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

// The bytes the allocator leaves in a fresh record, repeated from the
// record's first byte in the pool's memory.
inline constexpr std::array<std::uint8_t, 4> FILL_PATTERN{0x0D, 0xF0, 0xAD, 0xBA};
// Above this many bytes of records a grown pool's memory is not pattern-filled.
inline constexpr std::uint64_t FILL_LIMIT = 520175;

// Creates a town building of `type` anchored at (x, y) at the head of the
// town's chain; `random` is the simulation's range generator. False, with
// nothing changed and nothing counted, when the Industry pool is full.
bool create_town_building(SimState& state, std::uint16_t town, GameClock minute, std::uint16_t year,
                          const formats::GrowthTables& growth, std::uint32_t& random, std::int32_t x,
                          std::int32_t y, std::uint32_t type);

// Whether `type` fits with its anchor at (x, y). The first reads track from
// the scan (none outside its rectangle), the second from the tiles.
bool town_site_test_a(const SimState& state, const TownScan& scan, const formats::DataImage& image,
                      std::int32_t x, std::int32_t y, std::uint32_t type, bool strict);
bool town_site_test_b(const SimState& state, const formats::DataImage& image, std::int32_t x, std::int32_t y,
                      std::uint32_t type, bool strict);

// The track-blocked byte of every tile of the inclusive rectangle; 0 off
// the map. An inverted rectangle gives an empty scan.
TownScan town_area_scan(SimState& state, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// Links the building to every live station in reach, until the Link pool is full.
void building_link_stations(SimState& state, std::int32_t building);

// Takes the field-flags cache out of the state, or computes the grid afresh.
ByteVec field_flags_grid(SimState& state);

// Whether building destruction may sell the building and remove its station,
// which need an operation over the train step.
enum class TrainStep : std::uint8_t { None, Run };

// Destroys the building: the town, its waiting lots, its station links, its
// owner's share, its station, its marks and its fields let go of it, and its
// record stays, marked destroyed. Nothing for id 0, a missing or an already
// destroyed building.
void building_destroy(SimState& state, std::uint32_t& random, GameClock clock, std::uint32_t& game_random,
                      TrainStep step, std::uint32_t building);

}  // namespace kelvo::sim
