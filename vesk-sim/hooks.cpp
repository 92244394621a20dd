/*
 * Builds one default-filled SimHooks on first call and shares it afterwards.
 */
#include "vesk-sim/hooks.hpp"

namespace kelvo::sim {

const SimHooks& default_hooks() {
  static const SimHooks hooks;
  return hooks;
}

}  // namespace kelvo::sim
