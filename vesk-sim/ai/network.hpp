#pragma once
// A computer company's network: the first line of a new company and the
// extension of an existing network. Both are stand-ins with their final
// signatures: each records a gap under its own name and finds nothing,
// until the step is written here.

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// True when a first line was found; a dry run (1) builds nothing.
bool ai_plan_first_line(OpContext& ctx, std::uint8_t dry_run);
// True when the context's company extended its network.
bool ai_extend_network(OpContext& ctx);

}  // namespace kelvo::sim
