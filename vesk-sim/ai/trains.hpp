#pragma once
// A computer company's trains: reviewing, buying and routing them. A
// stand-in with its final signature: it records a gap under its own name
// and changes nothing, until the step is written here.

namespace kelvo::sim {

struct OpContext;

void ai_manage_trains(OpContext& ctx);

}  // namespace kelvo::sim
