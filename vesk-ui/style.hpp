#pragma once
// The shared vocabulary of text-bearing nodes: colours, text styles and the
// choice of font set by language.

#include <cstdint>
#include <string_view>

namespace kelvo::ui {

// A colour of four bytes R, G, B, A. As a little-endian u32 constant
// 0xffc8e4ee is R 238, G 228, B 200, A 255.
struct Rgba8 {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;

  static constexpr Rgba8 from_u32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
  }
  constexpr std::uint32_t to_u32() const {
    return std::uint32_t{r} | std::uint32_t{g} << 8 | std::uint32_t{b} << 16 | std::uint32_t{a} << 24;
  }
  bool operator==(const Rgba8&) const = default;
};

struct TextStyle {
  float size = 0;  // logical pixels; the renderer multiplies by the UI scale
  std::uint16_t weight = 400;
  std::uint8_t family = 0;  // face 0 to 3 within the language's font set
  bool uppercase = false;
  bool shadow = false;
  bool operator==(const TextStyle&) const = default;
};

// A colour with alpha laid over an opaque one.
Rgba8 over(Rgba8 top, Rgba8 below);
// The contrast ratio of two opaque colours, 1 to 21, as WCAG defines it
// from their relative luminances; text wants at least 4.5.
double contrast_ratio(Rgba8 a, Rgba8 b);
inline constexpr double MIN_TEXT_CONTRAST = 4.5;

// The eleven text style classes builders pick from, named by the sizes and
// faces they give (bold unless noted); the sizes are before any scaling.
enum class TextClass : std::uint8_t {
  Caption = 0,  // 13
  Small = 1,    // 11: forms, lists, body text of the menus
  Heading = 2,  // 13: titles and buttons of the menus
  Large = 3,    // 23: the dialogs' buttons and steppers
  Huge = 4,     // 40
  Medium = 5,   // 17
  Label = 6,    // 20
  Accent = 7,   // 19, regular, the fourth face
  Body = 8,     // 17, regular, the second face: the dialogs' texts
  Display = 9,  // 53, regular capitals, the third face
  Banner = 10,  // as Display
};
inline constexpr std::uint8_t TEXT_STYLE_CLASSES = 11;

// The style of a class; a class past Banner behaves as Banner.
TextStyle text_style(TextClass cls);

enum class FontSet : std::uint8_t { Latin = 0, Cyrillic = 1, Chinese = 2 };

// The font set of a language tag, by its primary subtag.
FontSet font_set_for(std::string_view tag);

}  // namespace kelvo::ui
