#pragma once
// Train operations the train step and the other subsystems call.
// Owns: train creation, routes and stops, the per-train step, cargo on cars
// and periodic train upkeep.
// Calls: build/ (station and rights records at stops), economy/ (cargo revenue
// and the shared generator), anim/ (smoke and steam), ai/ (the rule view for
// incidents).

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"
#include "vesk-sim/trains/arrive.hpp"
#include "vesk-sim/trains/conflict.hpp"
#include "vesk-sim/trains/consist.hpp"
#include "vesk-sim/trains/follow.hpp"
#include "vesk-sim/trains/loading.hpp"
#include "vesk-sim/trains/lots.hpp"
#include "vesk-sim/trains/network.hpp"
#include "vesk-sim/trains/occupancy.hpp"
#include "vesk-sim/trains/path.hpp"
#include "vesk-sim/trains/periodic.hpp"
#include "vesk-sim/trains/placement.hpp"
#include "vesk-sim/trains/stop_work.hpp"
#include "vesk-sim/trains/supply.hpp"
#include "vesk-sim/trains/target_speed.hpp"
#include "vesk-sim/trains/tile_path.hpp"
#include "vesk-sim/trains/tile_stats.hpp"
#include "vesk-sim/trains/train.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;
class TrainStepView;

// Look-ahead and motion.
// The distance (16.16) the lead car may move; the car is unchanged afterwards.
std::int32_t lead_car_probe(TrainStepView& view, std::int32_t lead_car, std::int32_t distance);
// Moves a car by at most the budget (16.16); answers the distance moved.
std::int32_t car_move(TrainStepView& view, std::int32_t car, std::int32_t budget);

}  // namespace kelvo::sim
