/*
 * Tests the station picture from the bottom up: the sheet names picked for an improvement bit and
 * a style, one sprite blended and clipped on an RGBA canvas, then whole pictures drawn from the
 * game archives. The whole pictures are compared only with each other; the PNG files written are
 * not checked here.
 */
#include "vesk-game/screen/stationview.hpp"

#include "pictures.hpp"

#include <gtest/gtest.h>

namespace kelvo::game {
namespace {

// Pixels lie row by row, four bytes each. Red is the lowest byte of the returned value and alpha
// the highest, so opaque green reads 0xFF00FF00.
std::uint32_t pixel(const core::ByteVec& canvas, std::uint32_t x, std::uint32_t y) {
  return core::get_u32(canvas, 4 * (std::size_t{y} * STATION_VIEW_WIDTH + x));
}

TEST(StationView, SheetNames) {
  struct Case {
    std::uint32_t bit;
    std::uint8_t style;
    const char* name;
  };
  // The third letter depends on the bit as well as the style: style 4 gives B for bit 2 but V for
  // bit 28.
  for (Case c : {Case{0, 7, "SDKSTAT1.imb"}, Case{0, 1, "SDCSTAT1.imb"}, Case{2, 4, "SDBSTAT3.imb"},
                 Case{5, 2, "SDMRESTS.imb"}, Case{6, 5, "SDMRESTB.imb"}, Case{5, 3, "SDVRESTS.imb"},
                 Case{28, 4, "SDVtrees.imb"}, Case{3, 5, "SDVPHONE.imb"}}) {
    // The second name is the SDV sheet with the same ending, equal to the first where that is
    // already SDV.
    auto [name, plain] = improvement_sheets(c.bit, c.style);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(plain.substr(0, 3), "SDV");
    EXPECT_EQ(plain.substr(3), name.substr(3));
  }
}

TEST(StationView, BlendingAndClipping) {
  core::ByteVec canvas(std::size_t{STATION_VIEW_WIDTH} * STATION_VIEW_HEIGHT * 4, 0);
  // Half-covering red at the top left, partly off the canvas.
  render::Sprite half{core::ByteVec(2 * 2 * 4, 0), 2, 2, -1, -1};
  for (std::size_t p = 0; p < 4; ++p) {
    half.pixels[4 * p] = 255;
    half.pixels[4 * p + 3] = 128;
  }
  draw_on_canvas(canvas, half);
  // Only the sprite's bottom right pixel lands on the canvas. Over clear black its red becomes 255
  // * 128 / 255 = 128, with alpha 128.
  EXPECT_EQ(pixel(canvas, 0, 0), 0x80000080u);
  EXPECT_EQ(pixel(canvas, 1, 0), 0u);
  // Opaque green replaces it; a transparent pixel leaves it.
  render::Sprite green{core::ByteVec{0, 255, 0, 255, 9, 9, 9, 0}, 2, 1, 0, 0};
  draw_on_canvas(canvas, green);
  EXPECT_EQ(pixel(canvas, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(pixel(canvas, 1, 0), 0u);
  // Offsets far beyond the canvas, in either direction, draw nothing.
  core::ByteVec before = canvas;
  // At -2 a sprite 2 wide ends at column -1, just outside. Adding a size to INT32_MAX would
  // overflow 32 bits, so the extremes test the clipping arithmetic.
  for (std::int32_t off : {INT32_MIN, INT32_MAX, 1024, -2}) {
    render::Sprite far{core::ByteVec(2 * 2 * 4, 255), 2, 2, off, off == -2 ? 600 : off};
    draw_on_canvas(canvas, far);
  }
  EXPECT_EQ(canvas, before);
  // Covers columns 1022 to 1024 and rows 567 to 569; the pixel read below is its middle one.
  render::Sprite corner{core::ByteVec(3 * 3 * 4, 255), 3, 3, 1022, 567};
  draw_on_canvas(canvas, corner);
  EXPECT_EQ(pixel(canvas, 1023, 568), 0xFFFFFFFFu);
}

TEST(StationView, PicturesFromTheArchives) {
  const render::Assets& assets = testing::game_assets();
  auto bare = draw_station_view(assets, 0, 0, 0);
  ASSERT_TRUE(bare);
  // Background numbers are clamped to 1 .. 13.
  EXPECT_EQ(draw_station_view(assets, -3, 0, 0), bare);
  EXPECT_EQ(draw_station_view(assets, 12, 0, 0), draw_station_view(assets, 40, 0, 0));
  EXPECT_NE(draw_station_view(assets, 12, 0, 0), bare);
  // Bits above 28 change nothing.
  EXPECT_EQ(draw_station_view(assets, 0, 0, 0xE0000000u), bare);
  auto some = draw_station_view(assets, 3, 1, 1u << 0 | 1u << 3 | 1u << 11 | 1u << 26);
  // Sets bits 0 to 28, every bit that can change the picture.
  auto all = draw_station_view(assets, 5, 5, (1u << 29) - 1);
  ASSERT_TRUE(some && all);
  EXPECT_NE(*some, *all);
  testing::write_picture("station_bare.png", STATION_VIEW_WIDTH, STATION_VIEW_HEIGHT, *bare);
  testing::write_picture("station_some.png", STATION_VIEW_WIDTH, STATION_VIEW_HEIGHT, *some);
  testing::write_picture("station_all.png", STATION_VIEW_WIDTH, STATION_VIEW_HEIGHT, *all);

  // Without any of the sheets there is no picture.
  auto empty = render::Assets::from_archives({}).value();
  EXPECT_FALSE(draw_station_view(empty, 0, 0, ~0u));
}

}  // namespace
}  // namespace kelvo::game
