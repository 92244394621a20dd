#include "vesk-sim/build/route.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"

#include <algorithm>
#include <array>

namespace kelvo::sim {

namespace {

constexpr std::array<std::int32_t, 8> DX{0, 1, 1, 1, 0, -1, -1, -1};
constexpr std::array<std::int32_t, 8> DY{-1, -1, 0, 1, 1, 1, 0, -1};
// Where each corner lies from a tile's top-left vertex.
constexpr std::array<std::int32_t, 4> CORNER_DX{0, 1, 1, 0};
constexpr std::array<std::int32_t, 4> CORNER_DY{0, 0, 1, 1};
constexpr std::uint8_t RIVER = formats::tile_field::KIND_RIVER;

std::int32_t clamp_height(std::int32_t h) {
  return std::clamp(h, LEVEL_HEIGHT_MIN, LEVEL_HEIGHT_MAX);
}

const formats::Map& map_of(const OpContext& ctx) {
  return ctx.view.state().map;
}

std::int64_t vertex_of(const formats::Map& map, std::int32_t x, std::int32_t y, std::uint32_t k) {
  return (std::int64_t{y} + CORNER_DY[k & 3]) * static_cast<std::int64_t>(map.width + 1) + x +
         CORNER_DX[k & 3];
}

// A corner's height; 0 outside the grid.
std::int32_t height(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t k) {
  return ctx.view.tile_corner_height(x, y, k & 3);
}

bool river_at(const OpContext& ctx, std::int32_t x, std::int32_t y) {
  const formats::Map& map = map_of(ctx);
  if (!tile_on_map(map, x, y)) return false;
  return (map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x))[0] & RIVER) != 0;
}

struct Corner {
  std::int32_t x;
  std::int32_t y;
  std::uint32_t k;
};

// Levels two corners: where one is held the other follows it; where both
// are free they meet halfway (rounded down).
bool level_pair(OpContext& ctx, Corner a, Corner b) {
  const std::int32_t ha = height(ctx, a.x, a.y, a.k), hb = height(ctx, b.x, b.y, b.k);
  if (ha == hb) return true;
  const bool fa = vertex_free(ctx, a.x, a.y, a.k), fb = vertex_free(ctx, b.x, b.y, b.k);
  if (!fa && !fb) return false;
  if (!fa) {
    vertex_set(ctx, vertex_of(map_of(ctx), b.x, b.y, b.k), clamp_height(ha));
  } else if (!fb) {
    vertex_set(ctx, vertex_of(map_of(ctx), a.x, a.y, a.k), clamp_height(hb));
  } else {
    const std::int32_t mid = clamp_height((ha + hb) >> 1);
    vertex_set(ctx, vertex_of(map_of(ctx), a.x, a.y, a.k), mid);
    vertex_set(ctx, vertex_of(map_of(ctx), b.x, b.y, b.k), mid);
  }
  return true;
}

bool level_straight(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t d, bool first_pass) {
  const std::uint32_t q = d >> 1;
  const std::uint32_t f0 = q, f1 = (q + 1) & 3, b0 = q ^ 2, b1 = (q - 1) & 3;
  const std::int32_t nx = x + DX[d], ny = y + DY[d];
  if (first_pass &&
      !(level_edge(ctx, x, y, f0, f1) && level_edge(ctx, x, y, b0, b1) && level_edge(ctx, nx, ny, f0, f1)))
    return false;
  if (vertex_free(ctx, x, y, f0) && vertex_free(ctx, x, y, f1)) {
    const std::int32_t s = height(ctx, x, y, f0) + height(ctx, x, y, b0) + height(ctx, nx, ny, f0) + 1;
    const std::int32_t h = clamp_height(s / 3);
    vertex_set(ctx, vertex_of(map_of(ctx), x, y, f0), h);
    vertex_set(ctx, vertex_of(map_of(ctx), x, y, f1), h);
  }
  return true;
}

bool level_diagonal(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t d, bool first_pass) {
  const std::uint32_t c = ((d + 1) >> 1) & 3, a = (c - 1) & 3, b = (c + 1) & 3;
  const std::int32_t nx = x + DX[d], ny = y + DY[d];
  const std::int32_t hc = height(ctx, x, y, c);
  if (height(ctx, x, y, a) == hc && height(ctx, x, y, b) == hc && height(ctx, nx, ny, a) == hc &&
      height(ctx, nx, ny, b) == hc)
    return true;
  if (!vertex_free(ctx, x, y, c)) {
    if (!first_pass) return true;
    return level_edge(ctx, x, y, a, b) && level_edge(ctx, nx, ny, a, b);
  }
  if (first_pass && !(level_edge(ctx, x, y, a, b) && level_edge(ctx, nx, ny, a, b))) return false;
  const std::int32_t s = height(ctx, x, y, c) + 1 + height(ctx, nx, ny, a) + height(ctx, x, y, a);
  vertex_set(ctx, vertex_of(map_of(ctx), x, y, c), clamp_height(s / 3));
  return true;
}

}  // namespace

void vertex_set(OpContext& ctx, std::int64_t vertex, std::int32_t h) {
  if (auto& list = ctx.elevation_changes) {
    const bool known =
        std::ranges::any_of(*list, [vertex](const OpContext::VertexChange& c) { return c.vertex == vertex; });
    if (!known && vertex >= INT32_MIN && vertex <= INT32_MAX) {
      std::int32_t old = 0;
      const auto& e = ctx.view.state().map.elevations;
      if (vertex >= 0 && static_cast<std::uint64_t>(vertex) < e.size())
        old = static_cast<std::int16_t>(e[static_cast<std::size_t>(vertex)]);
      list->push_back({static_cast<std::int32_t>(vertex), old});
    }
  }
  auto& e = ctx.view.state().map.elevations;
  if (vertex < 0 || static_cast<std::uint64_t>(vertex) >= e.size()) return;
  const auto stored = static_cast<std::uint16_t>(static_cast<std::int16_t>(h));
  e[static_cast<std::size_t>(vertex)] = stored;
}

void corner_set(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t corner, std::int32_t h) {
  vertex_set(ctx, vertex_of(map_of(ctx), x, y, corner), clamp_height(h));
}

bool vertex_free(const OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t k) {
  const formats::Map& map = map_of(ctx);
  // The tile that has this vertex at its corner p, for p = 0..3.
  const std::int64_t vx = std::int64_t{x} + CORNER_DX[k & 3], vy = std::int64_t{y} + CORNER_DY[k & 3];
  for (std::uint32_t p = 0; p < 4; ++p) {
    const std::int64_t tx = vx - CORNER_DX[p], ty = vy - CORNER_DY[p];
    if (!tile_on_map(map, tx, ty)) continue;
    const Bytes t = map.tile(static_cast<std::size_t>(ty) * map.width + static_cast<std::size_t>(tx));
    const std::uint16_t id = formats::get(t, formats::tile_field::TRACK);
    if (id == 0) continue;
    const std::uint8_t pieces = ctx.view.record_get(PoolKind::Track, id, formats::track_record::CONNECTION);
    if (pieces & ((p & 1) ? 0x77 : 0xEE)) return false;
  }
  return true;
}

bool level_edge(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t k1, std::uint32_t k2) {
  return level_pair(ctx, {x, y, k1}, {x, y, k2});
}

bool level_vertex_pair(OpContext& ctx, std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       std::uint32_t k1, std::uint32_t k2) {
  return level_pair(ctx, {x1, y1, k1}, {x2, y2, k2});
}

bool level_segment(OpContext& ctx, std::int32_t x, std::int32_t y, std::uint32_t d, bool first_pass) {
  core::check_invariant(d < 8, "levelling direction beyond 7");
  if (river_at(ctx, x, y) || river_at(ctx, x + DX[d], y + DY[d])) return false;
  return d % 2 == 0 ? level_straight(ctx, x, y, d, first_pass) : level_diagonal(ctx, x, y, d, first_pass);
}

bool level_span(OpContext& ctx, std::int32_t x1, std::int32_t y1, std::uint32_t d, std::int32_t x2,
                std::int32_t y2) {
  core::check_invariant(d < 8, "levelling direction beyond 7");
  if (d % 2 == 1) return level_vertex_pair(ctx, x1, y1, x2, y2, ((d + 5) >> 1) & 3, ((d + 1) >> 1) & 3);
  const std::uint32_t q = d >> 1;
  const std::uint32_t f0 = q, f1 = (q + 1) & 3, b0 = q ^ 2, b1 = (q - 1) & 3;
  if (!level_edge(ctx, x1, y1, b0, b1) || !level_edge(ctx, x2, y2, f0, f1)) return false;
  if (!vertex_free(ctx, x1, y1, b0)) return true;
  if (vertex_free(ctx, x1, y1, b1) && vertex_free(ctx, x2, y2, f0) && vertex_free(ctx, x2, y2, f1)) {
    const std::int32_t s = height(ctx, x1, y1, b0) + height(ctx, x2, y2, f1) + height(ctx, x2, y2, f0) +
                           height(ctx, x1, y1, b1) + 2;
    const std::int32_t h = s >> 2;
    vertex_set(ctx, vertex_of(map_of(ctx), x1, y1, b0), clamp_height(h));
    vertex_set(ctx, vertex_of(map_of(ctx), x1, y1, b1), clamp_height(h));
    corner_set(ctx, x2, y2, f0, h);
    corner_set(ctx, x2, y2, f1, h);
  }
  return true;
}

}  // namespace kelvo::sim
