#pragma once
// Small arithmetic shared by the input handlers: rounding with saturation,
// list scrolling, the bottom panel's size and the keys the widget tree
// navigates by.

#include "vesk-ui/input.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvo::game {

// Rounds halves away from zero into an i32; NaN gives 0, the rest saturates.
constexpr std::int32_t round_sat_i32(double v) {
  if (v != v) return 0;
  const double r = std::round(v);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// max(row + delta, 0) without wrapping.
constexpr std::uint64_t scroll_rows(std::uint64_t row, std::int64_t delta) {
  if (delta >= 0) {
    const auto d = static_cast<std::uint64_t>(delta);
    return row > std::numeric_limits<std::uint64_t>::max() - d ? std::numeric_limits<std::uint64_t>::max()
                                                               : row + d;
  }
  const std::uint64_t d = 0 - static_cast<std::uint64_t>(delta);
  return row > d ? row - d : 0;
}

// The control panel's height in UI units for a window height in UI units.
double panel_height(double h);
// The rows the main window's list box shows for a window height in UI units.
std::uint64_t list_box_visible(double logical_height);

// Enter on the main keys or on the number pad.
bool is_enter_key(std::uint8_t key);
// The navigation keys the widget tree knows, Tab and Enter aside.
std::optional<ui::SpecialKey> navigation_key(std::uint8_t key);

}  // namespace kelvo::game
