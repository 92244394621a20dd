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

// A company's track from (x1, y1) to (x2, y2); x2 = -1, or the origin
// again, means the origin's neighbour in the start direction.
struct TrackRequest {
  std::int32_t company = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;
  std::int32_t x2 = -1;
  std::int32_t y2 = 0;
  std::int32_t start_direction = -1;  // 0..7, -1 = free
  std::int32_t end_direction = -1;
  std::int32_t bridge_type = 1;  // 1..3
  std::uint8_t single = 0;
  std::uint8_t electric = 0;
};

struct TrackResult {
  std::uint8_t laid = 0;  // 0: no route, nothing changed
  std::int32_t cost = 0;
  std::int32_t cells = 0;
  bool operator==(const TrackResult&) const = default;
};

// Searches the route, shapes the ground, lays, doubles, grades and prices
// the pieces, books the cost and keeps the construction boxes and networks.
TrackResult track_lay_route(OpContext& ctx, const TrackRequest& request);
// Writes or extends the Track record of one tile and keeps the counters.
void lay_track_piece(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint8_t bits,
                     std::uint8_t river_kind, std::uint8_t water_span, std::int32_t company);
// Makes the tile's track double (1) or single (0); the tile must carry track.
void track_set_double(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint8_t value);

}  // namespace kelvo::sim
