#pragma once
// Ground levelling under new track: the route's pieces lie level across and
// rise smoothly along it, corner by corner, without moving a corner that
// existing track rests on. Every moved vertex is recorded with its first
// height in the context's change list, when there is one.

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

inline constexpr std::int32_t LEVEL_HEIGHT_MIN = -255;
inline constexpr std::int32_t LEVEL_HEIGHT_MAX = 510;

// Stores the height (a vertex outside the grid is only recorded).
void vertex_set(OpContext& ctx, std::int64_t vertex, std::int32_t height);
// Corner 0..3 (clockwise from the top-left) of a tile, height clamped first.
void corner_set(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t corner, std::int32_t height);
// Whether no track on the tiles around the vertex rests on it.
bool vertex_free(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t corner);
bool level_edge(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t k1, std::uint32_t k2);
bool level_vertex_pair(OpContext& ctx, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       std::uint32_t k1, std::uint32_t k2);
// The step from tile (x, y) toward direction d (0..7).
bool level_segment(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t d, bool first_pass);
// Both ends of a bridge from (x1, y1), leaving toward d, to (x2, y2).
bool level_span(OpContext& ctx, std::int32_t x1, std::int32_t y1, std::uint32_t d, std::int32_t x2,
                std::int32_t y2);

}  // namespace kelvo::sim
