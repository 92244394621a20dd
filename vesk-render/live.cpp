/*
 * Turns the simulation's Car and Anim records into lists of vehicles and smoke whose positions are
 * in fractional tiles. One pass over each pool, in stored order, skips the records that have
 * nothing to show and joins tile and sub-tile offset into one float per axis. The world is only
 * read.
 */
#include "vesk-render/live.hpp"

#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/car.hpp"

namespace kelvo::render {

namespace {

namespace cr = formats::car_record;
namespace an = formats::anim_record;

// Records shorter than this lack a field the snapshot reads.
constexpr std::size_t CAR_READ_SIZE = cr::PLACED.end();
constexpr std::size_t ANIM_READ_SIZE = an::STORED_SIZE;
constexpr float SUB_TILE = 0.015625F;  // a position offset is in 1/64 of a tile
constexpr std::uint8_t HIDDEN_FRAME = 255;

// Tile 10 with offset 32 gives 10.5; a negative offset lands before the tile, so tile 0 with -1
// gives -0.015625.
float tile_plus(std::uint16_t tile, std::int32_t offset) {
  return static_cast<float>(tile) + static_cast<float>(offset) * SUB_TILE;
}

// Offsets from 192 up reach back into the previous tile.
std::int32_t signed_offset(std::uint8_t b) {
  // 191 stays 191, while 192 becomes -64 (one whole tile back) and 255 becomes -1.
  return b < 192 ? std::int32_t{b} : std::int32_t{b} - 256;
}

}  // namespace

LiveSnapshot live_snapshot(const sim::SimState& world) {
  LiveSnapshot out;
  for (const formats::PoolRecord& rec : world.map.pool(formats::PoolKind::Car).records) {
    const core::Bytes b = rec.bytes;
    // The size test must come first, since it guards the field reads after it.
    if (b.size() < CAR_READ_SIZE || formats::get(b, cr::PLACED) == 0) continue;
    const std::int16_t col = formats::get(b, cr::COLUMN);
    const std::int16_t row = formats::get(b, cr::ROW);
    // A negative tile would wrap in the unsigned casts below, -1 becoming 65535.
    if (col < 0 || row < 0) continue;
    // Car points are added as stored, without signed_offset; the mask keeps the heading in 0 to 7.
    out.vehicles.push_back({static_cast<std::uint32_t>(rec.id),
                            tile_plus(static_cast<std::uint16_t>(col), formats::get(b, cr::POINT_X)),
                            tile_plus(static_cast<std::uint16_t>(row), formats::get(b, cr::POINT_Y)),
                            formats::get(b, cr::CAR_TYPE),
                            static_cast<std::uint8_t>(formats::get(b, cr::HEADING) & 7)});
  }
  for (const formats::PoolRecord& rec : world.map.pool(formats::PoolKind::Anim).records) {
    const core::Bytes b = rec.bytes;
    if (b.size() < ANIM_READ_SIZE) continue;
    const std::uint8_t kind = formats::get(b, an::KIND);
    if ((kind != an::KIND_DRIFTING && kind != an::KIND_STILL) || formats::get(b, an::PHASE) == HIDDEN_FRAME)
      continue;
    out.smoke.push_back({static_cast<std::uint32_t>(rec.id),
                         tile_plus(static_cast<std::uint16_t>(formats::get(b, an::COLUMN)),
                                   signed_offset(formats::get(b, an::OFFSET_X))),
                         tile_plus(static_cast<std::uint16_t>(formats::get(b, an::ROW)),
                                   signed_offset(formats::get(b, an::OFFSET_Y))),
                         static_cast<float>(formats::get(b, an::HEIGHT)), formats::get(b, an::SUB_KIND),
                         formats::get(b, an::PHASE)});
  }
  return out;
}

}  // namespace kelvo::render
