/*
 * Brings a stepped percentage or a monitor factor into unsigned range, then lets the shared snap
 * choose the valid scale.
 */
#include "vesk-ui/ui_scale.hpp"

#include "vesk-core/exact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::ui {

std::uint32_t step_ui_scale(std::uint32_t percent, std::int32_t steps) {
  std::int64_t a = std::int64_t{percent} + std::int64_t{UI_SCALE_STEP} * steps;
  // 100 with -5 steps gives -25; without the floor at 0 the unsigned cast would wrap and snap to
  // 300, not 100.
  return snap_ui_scale_wide(static_cast<std::uint64_t>(std::max<std::int64_t>(a, 0)));
}

std::uint32_t ui_scale_from_factor(double factor) {
  std::int64_t r = core::trunc_sat(std::round(factor * 100.0));
  // Clamped so the 32-bit cast cannot wrap; a factor of 1.13 gives 113, which snaps to 125.
  r = std::clamp<std::int64_t>(r, 0, std::numeric_limits<std::uint32_t>::max());
  return snap_ui_scale(static_cast<std::uint32_t>(r));
}

}  // namespace kelvo::ui
