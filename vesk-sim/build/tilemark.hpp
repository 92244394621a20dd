#pragma once
// Tile marks: the chain of mark records on each tile that ties it to the
// buildings, places and owners standing on it, and the derived marks byte
// (flat, overlay, overlay edge, occupied, even shade).

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>

namespace kelvo::sim {

inline constexpr std::uint8_t MARK_FLAT = 0x01;
inline constexpr std::uint8_t MARK_OVERLAY = 0x04;
inline constexpr std::uint8_t MARK_OVERLAY_EDGE = 0x08;
inline constexpr std::uint8_t MARK_OCCUPIED = 0x10;
inline constexpr std::uint8_t MARK_EVEN_SHADE = 0x20;
// The saved-tile records sit in the map's fifteenth pool.
inline constexpr std::size_t SAVED_TILE_POOL = 14;

// Callers pass tiles on the map. Adding stops the program when the pool cannot grow.
std::uint16_t tile_mark_add(formats::Map& map, std::int32_t x, std::int32_t y, std::uint8_t kind,
                            std::int32_t value);
void tile_mark_remove(formats::Map& map, std::int32_t x, std::int32_t y, std::uint8_t kind,
                      std::int32_t value);
// tile_mark_remove from (x0, y0) followed at once by tile_mark_add on (x, y):
// a mark that moves, its record's slot given back and the next taken in one go.
void tile_mark_move(formats::Map& map, std::int32_t x0, std::int32_t y0, std::int32_t x, std::int32_t y,
                    std::uint8_t kind, std::int32_t value);
// A mark that is gone again within the step that adds it (a smoke puff
// removed as soon as it is stepped) is never stored: tile_mark_churn leaves
// what tile_mark_add followed by tile_mark_remove of that mark leaves (the
// chain as it was, the Struct pool's allocator moved on, the building-mark
// flag recomputed). tile_mark_churn_check says whether that holds, and gives
// the flag: the chain ends or reaches a lower kind within its records, and
// none of its marks of the kind before that point could be the new one, whose
// value will be a slot of `named` that is free now or beyond its capacity.
std::optional<bool> tile_mark_churn_check(const formats::Map& map, std::int32_t x, std::int32_t y,
                                          std::uint8_t kind, const formats::RecordPool& named);
// tile_mark_churn_check's answer for the tile last asked about, kept while
// nothing it reads can have changed: a chain changes only as marks are added
// and removed, each of which writes the Struct pool's free bitmap, and the
// named pool's free slots change only with its own bitmap. Smoke puffs and
// the emission after them ask about the same tile in turn.
class MarkChurnMemo {
 public:
  // Inline: every smoke object asks.
  std::optional<bool> check(const formats::Map& map, std::int32_t x, std::int32_t y, std::uint8_t kind,
                            const formats::RecordPool& named) {
    if (!on_map(map, x, y)) return {};
    const formats::RecordPool& marks = map.pool(PoolKind::Struct);
    const std::size_t t = static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x);
    const Key key{&map,
                  &named,
                  x,
                  y,
                  kind,
                  formats::get(map.tile(t), formats::tile_field::CHAIN),
                  marks.free_bitmap.writes(),
                  marks.records.size(),
                  named.free_bitmap.writes()};
    // A default key names no map, so the first call always works the answer out.
    if (key != key_) work_out(key);
    return answer_;
  }

 private:
  struct Key {
    const formats::Map* map = nullptr;
    const formats::RecordPool* named = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t kind = 0;
    std::uint16_t chain = 0;
    std::uint64_t mark_writes = 0;
    std::size_t mark_records = 0;
    std::uint64_t named_writes = 0;
    bool operator==(const Key&) const = default;
  };
  void work_out(const Key& key);

  Key key_;
  std::optional<bool> answer_;
};
// n of tile_mark_churn on a tile whose flag already is `marked`: the slot
// steps alone. Inline: a run of smoke objects on one tile takes them.
// The Struct pool hands out ids below 65536 only, so each would fit the
// chain's 16-bit links.
inline void tile_mark_churn_slots(formats::PoolChurn& marks, std::size_t n) {
  if (marks.run(n) != n) core::fatal("pool grows");
}
// `marks` churns the map's Struct pool (several churns in a row share it).
// Inline: the first smoke object on each tile takes it.
inline void tile_mark_churn(formats::Map& map, formats::PoolChurn& marks, std::int32_t x, std::int32_t y,
                            bool marked) {
  namespace tile = formats::tile_field;
  tile_mark_churn_slots(marks, 1);
  MutBytes t = map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
  const std::uint8_t flags = formats::get(t, tile::FLAGS);
  formats::put(
      t, tile::FLAGS,
      static_cast<std::uint8_t>(marked ? flags | tile::FLAG_HAS_MARKED : flags & ~tile::FLAG_HAS_MARKED));
}
// The id of the first mark of that kind, 0 when none.
std::uint16_t tile_mark_first(const formats::Map& map, std::int32_t x, std::int32_t y, std::uint8_t kind);
// The value of the first mark of that kind; none off the map or without one.
std::optional<std::int32_t> tile_mark_value(const formats::Map& map, std::int32_t x, std::int32_t y,
                                            std::uint8_t kind);
bool tile_has_building(const formats::Map& map, std::int32_t x, std::int32_t y);

// The rectangle (inclusive) clamped to the map; none when nothing is left.
std::optional<TileRect> tile_rect_on_map(const formats::Map& map, const TileRect& rect);

// Re-mark the rectangle (inclusive), clamped to the map.
void tiles_mark_flat(formats::Map& map, const TileRect& rect);
void tiles_mark_structures(formats::Map& map, const TileRect& rect);
// The even-shade marks of the rectangle widened by one tile.
void tiles_refresh_marks(OpCounters& counters, formats::Map& map, const TileRect& rect);

// Shade 0..31 of a tile from its corner heights.
std::int32_t tile_shade(const formats::Map& map, std::int32_t x, std::int32_t y);

// Restores and frees a building's saved tiles.
void saved_tiles_restore(formats::Map& map, std::uint16_t first, std::int32_t origin_x,
                         std::int32_t origin_y);

}  // namespace kelvo::sim
