/*
 * Pins the pure functions behind styling with tables of inputs and expected results: snapping,
 * stepping and deriving the interface scale, the text style of a class, the font set of a language
 * tag and the packing of a colour. No GPU or font is needed and the tests share no state. The
 * tables lean on edge values, where rounding, clamping or integer width would show.
 */
#include "vesk-ui/style.hpp"
#include "vesk-ui/ui_scale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo::ui {
namespace {

// The nearest step wins, so the switch from 100 to 125 lies between 112 and 113. The last input
// guards the rounding: adding 12 to 4294967290 in 32 bits would give 6, which clamps to 100
// instead of 300.
TEST(UiScale, SnapsToStepsOf25Within100To300) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {
      {0, 100},   {112, 100}, {113, 125}, {162, 150},  {163, 175},         {287, 275},
      {288, 300}, {299, 300}, {400, 300}, {1000, 300}, {4294967295u, 300}, {4294967290u, 300},
  };
  for (auto [in, out] : cases) EXPECT_EQ(snap_ui_scale(in), out) << in;
}

TEST(UiScale, StepsAddInSixtyFourBits) {
  struct Case {
    std::uint32_t p;
    std::int32_t n;
    std::uint32_t out;
  };
  const Case cases[] = {
      {100, -1, 100},
      {275, 2, 300},
      {150, 1, 175},
      {150, -1, 125},
      {200, std::numeric_limits<std::int32_t>::min(), 100},
      {4294967295u, std::numeric_limits<std::int32_t>::max(), 300},  // would wrap in 32 bits
      {4294967295u, 1, 300},                                         // 24 after a 32-bit wrap
  };
  for (const Case& c : cases) EXPECT_EQ(step_ui_scale(c.p, c.n), c.out) << c.p << " " << c.n;
}

// The factor is a fraction of 100 percent: 1.9 becomes 190, which is nearer to 200 than to 175.
// NaN and negative factors end at the lower limit, infinity at the upper one.
TEST(UiScale, FromMonitorFactorThroughTheSaturatingConversion) {
  const std::pair<double, std::uint32_t> cases[] = {
      {1.25, 125},         {1.1, 100},   {1.9, 200},
      {4.0, 300},          {0.0, 100},   {-3.0, 100},
      {std::nan(""), 100}, {1e300, 300}, {std::numeric_limits<double>::infinity(), 300},
      {42949672.96, 300},  // 4294967296 after rounding: clamped, not wrapped to 0
  };
  for (auto [f, out] : cases) EXPECT_EQ(ui_scale_from_factor(f), out) << f;
}

// Values past the named range, here 11 and 255, must give the same style as classes 9 and 10
// rather than fail.
TEST(TextStyle, ElevenClassesWithSinglePrecisionSizes) {
  struct Case {
    std::uint8_t cls;
    float size;
    std::uint16_t weight;
    std::uint8_t family;
    bool uppercase;
  };
  const Case cases[] = {
      {0, 13, 700, 0, false},  {1, 11, 700, 0, false}, {2, 13, 700, 0, false}, {3, 23, 700, 0, false},
      {4, 40, 700, 0, false},  {5, 17, 700, 0, false}, {6, 20, 700, 0, false}, {7, 19, 400, 3, false},
      {8, 17, 400, 1, false},  {9, 53, 400, 2, true},  {10, 53, 400, 2, true}, {11, 53, 400, 2, true},
      {255, 53, 400, 2, true},
  };
  for (const Case& c : cases) {
    TextStyle s = text_style(static_cast<TextClass>(c.cls));
    EXPECT_EQ(s, (TextStyle{c.size, c.weight, c.family, c.uppercase, false})) << int(c.cls);
  }
}

// The part before the first '-' or '_' must match exactly, in lower case. So "rus" and "RU" fall
// back to Latin, and so does "-ru", whose first part is empty.
TEST(FontSet, ChosenByTheExactPrimarySubtag) {
  const std::pair<const char*, FontSet> cases[] = {
      {"ru", FontSet::Cyrillic},   {"ru-RU", FontSet::Cyrillic}, {"uk_UA", FontSet::Cyrillic},
      {"mk", FontSet::Cyrillic},   {"zh-CN", FontSet::Chinese},  {"ja", FontSet::Chinese},
      {"ko_KR", FontSet::Chinese}, {"pt-BR", FontSet::Latin},    {"en", FontSet::Latin},
      {"RU", FontSet::Latin},      {"rus", FontSet::Latin},      {"", FontSet::Latin},
      {"-ru", FontSet::Latin},
  };
  for (auto [tag, set] : cases) EXPECT_EQ(font_set_for(tag), set) << tag;
}

// Red sits in the lowest byte: 0xee is 238, 0xe4 is 228, 0xc8 is 200, and the top byte 0xff is
// alpha.
TEST(Rgba8, LittleEndianConstant) {
  EXPECT_EQ(Rgba8::from_u32(0xffc8e4ee), (Rgba8{238, 228, 200, 255}));
  EXPECT_EQ((Rgba8{238, 228, 200, 255}).to_u32(), 0xffc8e4eeu);
}

}  // namespace
}  // namespace kelvo::ui
