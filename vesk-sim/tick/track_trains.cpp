/*
 * Clears the occupancy list of a track piece by deleting whole trains, not just list entries. Each
 * round reads the tile's piece and the list head afresh, since the deletion before it may have
 * changed either; the wider call repeats this for the neighbours the piece points to.
 */
#include "vesk-sim/tick/track_trains.hpp"

#include "vesk-formats/records/p80.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/trains/train.hpp"

namespace kelvo::sim {

namespace {

namespace track = formats::track_record;
namespace p80 = formats::p80_record;

// The tile's track piece when its record exists, else 0.
std::int32_t piece_at(const TrainStepView& v, std::int32_t x, std::int32_t y) {
  const std::int32_t k = v.tile_track_id(x, y);
  return v.record_exists(PoolKind::Track, k) ? k : 0;
}

void unlink_first(TrainStepView& v, std::int32_t piece, std::int32_t first) {
  // The link to the next record has to be read before the first one is freed.
  v.record_put(PoolKind::Track, piece, track::P80_HEAD, v.record_get(PoolKind::P80, first, p80::NEXT));
  if (v.record_exists(PoolKind::P80, first))
    v.state().map.pool(PoolKind::P80).free(static_cast<std::uint64_t>(first));
}

}  // namespace

void track_tile_trains_delete(OpContext& ctx, std::int32_t x, std::int32_t y) {
  TrainStepView& v = ctx.view;
  if (!on_map(v.state().map, x, y)) return;
  for (;;) {
    const std::int32_t piece = piece_at(v, x, y);
    const std::uint16_t first = piece == 0 ? 0 : v.record_get(PoolKind::Track, piece, track::P80_HEAD);
    if (first == 0) return;
    const std::int32_t train = v.record_get(PoolKind::P80, first, p80::TRAIN);
    if (!v.record_exists(PoolKind::Train, train)) {
      unlink_first(v, piece, first);
      continue;
    }
    train_delete(ctx, train);
    // The same piece with the same head means that another round would only repeat this one.
    if (piece_at(v, x, y) == piece && v.record_get(PoolKind::Track, piece, track::P80_HEAD) == first) return;
  }
}

void track_tile_remove_trains(OpContext& ctx, std::int32_t x, std::int32_t y) {
  const TrainStepView& v = ctx.view;
  if (!on_map(v.state().map, x, y)) return;
  const std::int32_t piece = piece_at(v, x, y);
  // Copied before the deletions, so the neighbours visited are those the piece had at the start; a
  // value of 5 stands for directions 0 and 2. Neighbours off the map are passed over by the call
  // itself.
  const std::uint8_t bits = v.record_get(PoolKind::Track, piece, track::CONNECTION);
  if (bits == 0) return;
  track_tile_trains_delete(ctx, x, y);
  for (std::uint32_t d = 0; d < 8; ++d)
    if (bits & (1u << d)) track_tile_trains_delete(ctx, x + DIR_DX[d], y + DIR_DY[d]);
}

}  // namespace kelvo::sim
