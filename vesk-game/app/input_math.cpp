#include "vesk-game/app/input_math.hpp"

#include "vesk-core/exact.hpp"

namespace kelvo::game {
double panel_height(double h) {
  const double scaled = 215.0 * std::clamp(h / 620.0, 1.0, 2.0);
  const double lower = 0.4 * h;
  const double m = std::isnan(lower) ? scaled : std::min(lower, scaled);
  return std::round(std::max(150.0, m));
}

std::uint64_t list_box_visible(double logical_height) {
  const double s = std::clamp(logical_height / 620.0, 1.0, 2.0);
  const double row = std::round(s * 19);
  const double free = panel_height(logical_height) - std::round(s * 22) - 2 * std::round(s * 8) - 4 -
                      std::round(s * 28) - std::round(s * 19) - 4;
  const double visible = std::floor(free / row);
  return visible >= 1 ? static_cast<std::uint64_t>(visible) : 1;
}

}  // namespace kelvo::game
