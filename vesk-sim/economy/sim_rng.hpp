#pragma once
// The headline step: one draw of the game's generator, counted in the global
// state block.

#include "vesk-core/bytes.hpp"

#include <cstdint>

namespace kelvo::sim {

class World;

// Steps the world's game generator, sets the headline flag and adds 1 to the
// headline counter, returning its new value. A block too short for the
// counter is a broken invariant.
std::int32_t sim_rng_step(core::MutBytes global, World& world);
// The same over the game generator's state itself.
std::int32_t sim_rng_step(core::MutBytes global, std::uint32_t& game_random);

}  // namespace kelvo::sim
