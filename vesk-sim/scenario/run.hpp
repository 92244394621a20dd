#pragma once
// Running the scenario rules of one trigger kind.
// The runner is a stand-in with its final signature: it records a gap and
// leaves the rules as they were, until it is written here.

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>

namespace kelvo::sim {

class World;

// What a run of the rules works on. It owns the rule state for the run; the
// runner leaves it here when it is done.
struct EventRunCtx {
  std::optional<RuleState> rules;
  SimState& state;
  std::uint32_t& game_random;
  World& answers;  // questions go to the player through World::ask_player
  GameClock clock = 0;
};

// Runs the working rules of the kind in list order; sets a fired rule's flag
// and appends the rules that undo temporary effects at the end of the list.
void run_scenario_events(std::uint8_t kind, EventRunCtx& ctx, std::uint32_t& range_random);

}  // namespace kelvo::sim
