#pragma once
// Tile entry accounting: what a train counts each time its lead car enters a
// new tile (tiles per track owner, traffic on the track, the priority the
// conflict test compares), and the reset of those statistics.

#include <cstdint>

namespace kelvo::sim {

class TrainStepView;

// The priority threshold (f32) the speed figure must pass for a nonzero priority.
inline constexpr std::uint32_t PRIORITY_THRESHOLD_VA = 0x537814;

void train_tile_enter(TrainStepView& view, std::int32_t train, std::int32_t column, std::int32_t row);
void train_tile_stats_reset(TrainStepView& view, std::int32_t train);
// The current priority from a base priority: raised by 4 on the owner's own
// track, 0 while the speed figure is at or below the threshold.
void train_priority_refresh(TrainStepView& view, std::int32_t train, std::uint8_t base);

}  // namespace kelvo::sim
