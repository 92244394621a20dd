#pragma once
// The interface scale in percent: steps of 25 between 100 and 300.

#include <cstdint>

namespace kelvo::ui {

inline constexpr std::uint32_t MIN_UI_SCALE = 100;
inline constexpr std::uint32_t MAX_UI_SCALE = 300;
inline constexpr std::uint32_t UI_SCALE_STEP = 25;

// The nearest multiple of 25 (a remainder of 13 or more goes up), held
// between 100 and 300. Takes 64 bits so that callers with wider sums share it.
constexpr std::uint32_t snap_ui_scale_wide(std::uint64_t percent) {
  // Below the top of the range the sum cannot wrap; above it the result is 300 anyway.
  if (percent >= MAX_UI_SCALE) return MAX_UI_SCALE;
  std::uint64_t v = (percent + 12) / UI_SCALE_STEP * UI_SCALE_STEP;
  if (v <= MIN_UI_SCALE) return MIN_UI_SCALE;
  if (v >= MAX_UI_SCALE) return MAX_UI_SCALE;
  return static_cast<std::uint32_t>(v);
}

constexpr std::uint32_t snap_ui_scale(std::uint32_t percent) {
  return snap_ui_scale_wide(percent);
}

// The scale `steps` steps of 25 away from `percent`, snapped.
std::uint32_t step_ui_scale(std::uint32_t percent, std::int32_t steps);

// The scale for a monitor scale factor; NaN and huge factors give a valid scale.
std::uint32_t ui_scale_from_factor(double factor);

}  // namespace kelvo::ui
