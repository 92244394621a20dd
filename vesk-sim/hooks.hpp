#pragma once
// The steps a World calls while it runs, held so that a test can run the
// World's protocols against steps of its own.

#include "vesk-sim/build/construction.hpp"
#include "vesk-sim/economy/shares.hpp"
#include "vesk-sim/scenario/run.hpp"
#include "vesk-sim/tick/calendar.hpp"
#include "vesk-sim/tick/clock.hpp"
#include "vesk-sim/tick/triggers.hpp"

#include <functional>

namespace kelvo::sim {

struct SimHooks {
  std::function<void(SimState&, World&, std::int32_t)> advance = sim_advance;
  std::function<std::uint8_t(OpContext&, const PlayerCommand&)> validate = player_command_validate;
  std::function<CommandResult(OpContext&, const PlayerCommand&)> execute = player_command_execute;
  std::function<void(SimState&, World&, std::uint8_t)> fire_trigger = event_fire_trigger;
  std::function<void(std::uint8_t, EventRunCtx&, std::uint32_t&)> run_events = run_scenario_events;
  std::function<std::uint8_t(OpContext&, std::int32_t, std::int32_t, std::uint32_t, std::int32_t)>
      placement_check = building_placement_check;
  CalendarServices calendar;
  ShareServices shares;
};

const SimHooks& default_hooks();

}  // namespace kelvo::sim
