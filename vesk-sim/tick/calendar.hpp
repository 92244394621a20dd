#pragma once
// The services the minute clock calls, held so that a test can put fakes in
// that record their order and arguments.

#include "vesk-sim/state.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/tick/week_end.hpp"
#include "vesk-sim/tick/year_end.hpp"

#include <functional>

namespace kelvo::sim {

class World;
class TrainStepView;

struct CalendarServices {
  std::function<void(SimState&, World&)> week_end = sim_week_end;
  std::function<void(SimState&, World&)> month_end = sim_month_end;
  std::function<void(SimState&, World&)> year_end = sim_year_end;
  std::function<void(TrainStepView&, std::int32_t)> anim_step;
  std::function<void(TrainStepView&, std::int32_t, std::uint32_t, std::uint8_t)> train_step;

  CalendarServices();
};

}  // namespace kelvo::sim
