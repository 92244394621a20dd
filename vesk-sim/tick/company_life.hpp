#pragma once
// The company life cycle: founding and the confiscations of a liquidation.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as a refused or empty call does, until the step
// is written here.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

CommandResult company_found(SimState& state, World& world, const FoundingRequest& request);
void confiscate_trains_a(OpContext& ctx, std::uint32_t owner, std::int32_t value, bool flag);
void confiscate_trains_b(OpContext& ctx, std::uint32_t id, std::int32_t value);
void confiscate_industries(OpContext& ctx, std::uint32_t id, std::int32_t value);
void confiscate_dispatch(OpContext& ctx, std::uint32_t id, std::int32_t value, std::uint8_t kind,
                         std::uint8_t flag);

}  // namespace kelvo::sim
