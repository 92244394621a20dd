#pragma once
// Train creation, replacement and deletion.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as a refused or empty call does, until the step
// is written here.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
class TrainStepView;
struct OpContext;
class TrainStepView;

void train_delete(OpContext& ctx, std::int32_t train);
void train_route_free(TrainStepView& view, std::uint32_t train);

// A point along a track piece, in 1/64 of a tile from the piece's tile; below
// 0 or from 64 up it lies in the neighbouring tile.
struct PathPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t z = 0;
};
PathPoint tile_path_point(OpCounters& counters, Bytes image, std::uint8_t entry, std::uint8_t exit,
                          std::int32_t distance, std::uint8_t piece);
// One train's step over the minutes of a linear pass; it may delete the train.
void train_step(TrainStepView& view, std::int32_t train, std::uint32_t minutes, std::uint8_t flag);

// Runs the supply step of the stations linked to the industry for a code of
// its production.
void industry_notify_stations(TrainStepView& view, std::int32_t industry, std::uint8_t code);
// Recomputes the station's supply and demand figures.
void station_supply_step(TrainStepView& view, std::int32_t station);
// Takes an expired or delivered lot out of the game: off its industry's
// chain, then its record freed.
void station_unlink_lot(TrainStepView& view, std::int32_t lot);
// Books one train's monthly running costs.
void train_monthly_costs(TrainStepView& view, std::int32_t train);

}  // namespace kelvo::sim
