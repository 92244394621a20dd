#include "vesk-sim/trains/trains.hpp"

#include "vesk-sim/context.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view TRAINS = "trains";

}  // namespace

void train_delete(OpContext& ctx, std::int32_t) {
  record_missing_step(ctx.view.counters(), "train_delete", TRAINS);
}
void train_route_free(TrainStepView& view, std::uint32_t) {
  record_missing_step(view.counters(), "train_route_free", TRAINS);
}

}  // namespace kelvo::sim
