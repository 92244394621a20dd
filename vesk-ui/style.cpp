/*
 * Resolves style classes to text styles and language tags to font sets, and does the arithmetic
 * for laying one colour over another and measuring contrast. Nothing here keeps state: text_style
 * indexes a constant table, and contrast_ratio passes both colours through luminance and linear.
 */
#include "vesk-ui/style.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::ui {
namespace {

double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  // The sRGB decoding curve: a straight line near black, a power curve above it.
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgba8 c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

struct StyleClass {
  float base;
  float factor;
  std::uint16_t weight;
  std::uint8_t family;
  bool uppercase;
};

constexpr std::array<StyleClass, TEXT_STYLE_CLASSES> STYLE_CLASSES{{
    {8, 1.65f, 700, 0, false},
    {6, 1.65f, 700, 0, false},
    {8, 1.65f, 700, 0, false},
    {14, 1.65f, 700, 0, false},
    {24, 1.65f, 700, 0, false},
    {10, 1.65f, 700, 0, false},
    {12, 1.65f, 700, 0, false},
    {11, 1.7f, 400, 3, false},
    {13, 1.3f, 400, 1, false},
    {46, 1.15f, 400, 2, true},
    {46, 1.15f, 400, 2, true},
}};

// Classes below this one are never smaller than 11 before rounding.
constexpr std::uint8_t FLOORED_CLASSES = 7;
constexpr float MIN_FLOORED_SIZE = 11;

}  // namespace

TextStyle text_style(TextClass text_class) {
  const auto cls = std::min<std::uint8_t>(static_cast<std::uint8_t>(text_class), TEXT_STYLE_CLASSES - 1);
  const StyleClass& c = STYLE_CLASSES[cls];
  // The product stays in single precision: 10 x 1.65 is exactly 16.5 there and rounds to 17.
  float size = c.base * c.factor;
  // Small gives 6 x 1.65 = 9.9 and is raised to 11.
  if (cls < FLOORED_CLASSES) size = std::max(size, MIN_FLOORED_SIZE);
  return {.size = std::round(size), .weight = c.weight, .family = c.family, .uppercase = c.uppercase};
}

FontSet font_set_for(std::string_view tag) {
  // Without a separator find_first_of returns npos and substr keeps the whole tag. Matching is
  // case-sensitive: "zh-TW" finds its set, "ZH" falls through to Latin.
  std::string_view primary = tag.substr(0, tag.find_first_of("_-"));
  if (primary.size() != 2) return FontSet::Latin;
  for (std::string_view t : {"ru", "uk", "bg", "sr", "be", "mk"})
    if (primary == t) return FontSet::Cyrillic;
  for (std::string_view t : {"zh", "ja", "ko"})
    if (primary == t) return FontSet::Chinese;
  return FontSet::Latin;
}

Rgba8 over(Rgba8 top, Rgba8 below) {
  const auto mix = [&](std::uint8_t t, std::uint8_t b) {
    // With alpha 255 this returns the top channel exactly, with alpha 0 the lower one.
    return static_cast<std::uint8_t>(std::lround((t * top.a + b * (255 - top.a)) / 255.0));
  };
  return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), 255};
}

double contrast_ratio(Rgba8 a, Rgba8 b) {
  const double la = luminance(a), lb = luminance(b);
  // Ordering the two luminances makes the arguments interchangeable; white against black gives
  // 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace kelvo::ui
