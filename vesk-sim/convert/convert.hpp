#pragma once
// Conversion of version 9020 maps into the 9032 layouts the simulation works
// on, the fix-ups every started scenario needs, and those every save gets.
// Owns: conversion of older map and save layouts and the rebuild after
// loading.
// Calls: build/ (station links), trains/ (train fix-ups), scenario/ (rule
// compilation).

#include "vesk-formats/map.hpp"

#include <cstdint>

namespace kelvo::sim {

// The four bytes that fill room the old layout lacks, taken by position mod 4.
inline constexpr std::array<std::uint8_t, 4> FILL_PATTERN{0x0D, 0xF0, 0xAD, 0xBA};

// A 9032 copy of `map`. Version 9020 is converted (redrawing the terrain
// variants with `rng_range`, which advances) and upgraded; a map above 9031
// comes back unchanged.
formats::Map convert_map(const formats::Map& map, std::uint32_t& rng_range);
// Fix-ups of a 9032 map that starts a scenario.
void upgrade_map(formats::Map& map);
// Fix-ups of the map a save is written from.
void save_fixups(formats::Map& map);

}  // namespace kelvo::sim
