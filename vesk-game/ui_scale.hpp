#pragma once
// The interface scale in percent: steps of 25 between 100 and 300.

#include <cstdint>

namespace kelvo::game {

inline constexpr std::uint32_t MIN_UI_SCALE = 100;
inline constexpr std::uint32_t MAX_UI_SCALE = 300;

// The nearest multiple of 25 (a remainder of 13 or more goes up), held
// between 100 and 300.
constexpr std::uint32_t snap_ui_scale(std::uint32_t percent) {
  // 64-bit so that the values near the top of the range do not wrap.
  std::uint64_t v = (std::uint64_t{percent} + 12) / 25 * 25;
  if (v <= MIN_UI_SCALE) return MIN_UI_SCALE;
  if (v >= MAX_UI_SCALE) return MAX_UI_SCALE;
  return static_cast<std::uint32_t>(v);
}

}  // namespace kelvo::game
