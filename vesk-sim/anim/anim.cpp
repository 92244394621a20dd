#include "vesk-sim/anim/anim.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view ANIM = "animated objects";

}  // namespace

void anim_object_step(TrainStepView& view, std::int32_t) {
  record_missing_step(view.counters(), "anim_object_step", ANIM);
}

}  // namespace kelvo::sim
