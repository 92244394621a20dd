#pragma once
// Input records handed to the widget tree and the events it hands back.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kelvo::ui {

// Key codes below this are typed characters (Unicode scalar values); from
// it up they are the special keys below.
inline constexpr std::uint32_t SPECIAL_KEY_BASE = 0x110000;
// A Button's accelerator when it has none.
inline constexpr std::uint32_t NO_ACCEL = 0xFFFFFFFF;

enum class SpecialKey : std::uint32_t {
  Tab = 0,
  ShiftTab = 1,
  Enter = 2,
  Space = 3,
  None = 4,  // never sent; does nothing
  Up = 5,
  Down = 6,
  PageUp = 7,
  PageDown = 8,
  Home = 9,
  End = 10,
};

constexpr std::uint32_t special_key_code(SpecialKey k) {
  return SPECIAL_KEY_BASE + static_cast<std::uint32_t>(k);
}

struct UiInput {
  enum class Kind : std::uint8_t {
    PointerMoved = 0,
    PointerLeft = 1,
    ButtonPressed = 2,
    ButtonReleased = 3,
    Wheel = 4,
    Key = 5,
  };
  Kind kind = Kind::PointerLeft;
  bool secondary = false;  // a button other than the primary one; changes nothing
  float x = 0;             // PointerMoved, physical pixels of the window
  float y = 0;
  float wheel_lines = 0;   // Wheel, positive towards the top of a list
  std::uint32_t code = 0;  // Key

  static UiInput pointer_moved(float x, float y) { return {.kind = Kind::PointerMoved, .x = x, .y = y}; }
  static UiInput pointer_left() { return {.kind = Kind::PointerLeft}; }
  static UiInput pressed(bool secondary = false) {
    return {.kind = Kind::ButtonPressed, .secondary = secondary};
  }
  static UiInput released(bool secondary = false) {
    return {.kind = Kind::ButtonReleased, .secondary = secondary};
  }
  static UiInput wheel(float lines) { return {.kind = Kind::Wheel, .wheel_lines = lines}; }
  static UiInput key(std::uint32_t code) { return {.kind = Kind::Key, .code = code}; }
  static UiInput key(SpecialKey k) { return key(special_key_code(k)); }
};

struct UiEvent {
  enum class Kind : std::uint32_t { Click = 0, RowSelected = 1, Position = 2 };
  Kind kind = Kind::Click;
  std::uint32_t action = 0;
  std::uint64_t row = 0;  // RowSelected
  float x = 0;            // Position: fractions 0 to 1 of the node's rect
  float y = 0;
  bool operator==(const UiEvent&) const = default;

  static UiEvent click(std::uint32_t action) { return {.kind = Kind::Click, .action = action}; }
  static UiEvent row_selected(std::uint32_t action, std::uint64_t row) {
    return {.kind = Kind::RowSelected, .action = action, .row = row};
  }
  static UiEvent position(std::uint32_t action, float x, float y) {
    return {.kind = Kind::Position, .action = action, .x = x, .y = y};
  }
};

struct Ui;
// A pre-order walk of the tree: (root ordinal, node index) pairs.
using VisitList = std::vector<std::pair<std::size_t, std::size_t>>;

// The focusable nodes of a pre-order list, in order.
std::vector<std::size_t> focusable_nodes(const Ui& ui,
                                         std::span<const std::pair<std::size_t, std::size_t>> order);

// The action id of the first enabled Button of the list whose accelerator
// matches the character (ASCII capitals match their small letters).
std::optional<std::uint32_t> match_accelerator(const Ui& ui,
                                               std::span<const std::pair<std::size_t, std::size_t>> order,
                                               std::uint32_t character);

}  // namespace kelvo::ui
