#pragma once
// The check a player's construction or train command passes before it runs,
// and its execution.

#include "vesk-sim/commands.hpp"

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

inline constexpr std::int32_t BULLDOZE_AREA_MAX = 20;
inline constexpr std::int32_t BRIDGE_TYPE_MIN = 1;
inline constexpr std::int32_t BRIDGE_TYPE_MAX = 3;

// VALIDATION_ALLOWED, or the refusal code. Reads only.
std::uint8_t player_command_validate(OpContext& ctx, const PlayerCommand& command);
// Carries out a command the validation allowed.
CommandResult player_command_execute(OpContext& ctx, const PlayerCommand& command);

}  // namespace kelvo::sim
