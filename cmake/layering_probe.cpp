// Compiled with the include path of vesk-formats only: the simulation sits
// above it, so the second include must not be found.
#include "vesk-core/bytes.hpp"
#include "vesk-sim/world.hpp"
