#pragma once
// Train steps the command executor calls that are not written yet. Each is a
// stand-in with its final signature: it records a gap under its own name.

#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Refreshes the cargo lists of one stop.
void train_stop_cargo(OpContext& ctx, std::int32_t train, std::int32_t stop, std::uint8_t flag);

}  // namespace kelvo::sim
