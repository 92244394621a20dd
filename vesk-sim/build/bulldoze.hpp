#pragma once
// Bulldozing: a disc of tiles cleared of track and overlays with its price,
// the goodwill it costs and its refusals, and the track removal beneath it.
// A refusal pointer makes a routine a quote: it checks each removal, carries
// it out on the live records and rolls the track back afterwards, keeping
// the company counters. Without one the removal stays and is counted.

#include "vesk-sim/commands.hpp"

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Inner codes of the track routines.
inline constexpr std::int32_t TRACK_REFUSAL_STATION = 1;
inline constexpr std::int32_t TRACK_REFUSAL_OWNER = 2;
inline constexpr std::int32_t TRACK_REFUSAL_TRAIN = 3;

// Clears the disc of the radius around (x, y) for the company; company 0 is
// the editor. Buildings are checked but left standing.
CommandResult bulldoze_building(OpContext& ctx, std::int32_t company, std::int32_t x, std::int32_t y,
                                std::int32_t radius, bool quote_only);
// The track of one tile with the rest of its bridge or span.
void bulldoze_track_at(OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t company,
                       std::int32_t* refusal, std::int32_t& cost);
// The track of the rectangle (inclusive) and the half-edges leading into it.
void track_rect_clear(OpContext& ctx, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                      std::int32_t company, std::int32_t* refusal, std::int32_t& cost);
// Removes the directions of the mask from the tile's piece; true when it changed.
bool track_tile_clear(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint8_t mask, std::int32_t company,
                      std::int32_t* refusal, std::int32_t& cost);
// Leaves the tile's piece with the remaining bits; with none the piece goes,
// counted off its owner when counting, and its value is added to the cost.
void track_piece_cut(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint8_t remaining,
                     std::int32_t owner, bool counting, std::int32_t& cost);

}  // namespace kelvo::sim
