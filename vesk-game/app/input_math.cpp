/*
 * Turns a window height in UI units into the panel's height and, from that, the rows its list box
 * can show, and maps raw key codes to the widget tree's navigation keys.
 */
#include "vesk-game/app/input_math.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-game/startup/keys.hpp"

namespace kelvo::game {
double panel_height(double h) {
  const double scaled = 215.0 * std::clamp(h / 620.0, 1.0, 2.0);
  const double lower = 0.4 * h;
  // At height 620 this picks 215 over 248, and at 300 the 150 floor replaces 120; NaN also ends at
  // 150.
  const double m = std::isnan(lower) ? scaled : std::min(lower, scaled);
  return std::round(std::max(150.0, m));
}

std::uint64_t list_box_visible(double logical_height) {
  const double s = std::clamp(logical_height / 620.0, 1.0, 2.0);
  const double row = std::round(s * 19);
  const double free = panel_height(logical_height) - std::round(s * 22) - 2 * std::round(s * 8) - 4 -
                      std::round(s * 28) - std::round(s * 19) - 4;
  // At height 620, free is 122 and row is 19, so six rows show.
  const double visible = std::floor(free / row);
  return visible >= 1 ? static_cast<std::uint64_t>(visible) : 1;
}

bool is_enter_key(std::uint8_t key) {
  return key == KEY_ENTER || key == KEY_NUMPAD_ENTER;
}

std::optional<ui::SpecialKey> navigation_key(std::uint8_t key) {
  using ui::SpecialKey;
  switch (key) {
    case KEY_HOME:
      return SpecialKey::Home;
    case KEY_END:
      return SpecialKey::End;
    case KEY_PAGE_UP:
      return SpecialKey::PageUp;
    case KEY_PAGE_DOWN:
      return SpecialKey::PageDown;
    case KEY_ARROW_UP:
      return SpecialKey::Up;
    case KEY_ARROW_DOWN:
      return SpecialKey::Down;
    default:
      return std::nullopt;
  }
}

}  // namespace kelvo::game
