/*
 * Checks what draw_node emits for each kind of node: coloured and textured quads, and text entries
 * with their boxes and clips. Most tests build a one-node tree with Drawn, set pointer or focus
 * state directly on its Ui, draw into a rect and read the layer back through quads. Counts and
 * indices in the assertions depend on the drawing order, such as fill, then border, then
 * highlights. The last tests call the colour, clipping and font helpers directly.
 */
#include "vesk-ui/draw.hpp"

#include "test_skin.hpp"
#include "vesk-ui/ui_renderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kelvo::ui {
namespace {

struct Quad {
  float x0, y0, x1, y1;
  std::array<float, 4> colour;
  std::array<float, 4> uv;  // u0, v0, u1, v1
};

// Six vertices make a quad, and vertices 0 and 4 are taken as its top left and bottom right
// corners. The colour is read from the first vertex only. The result is a copy, so it outlives the
// next draw.
std::vector<Quad> quads(const DrawLayer& layer) {
  std::vector<Quad> out;
  for (std::size_t i = 0; i + 6 <= layer.quads.size(); i += 6) {
    const VertexIn& tl = layer.quads[i];
    const VertexIn& br = layer.quads[i + 4];
    out.push_back(
        {tl.pos[0], tl.pos[1], br.pos[0], br.pos[1], tl.color, {tl.uv[0], tl.uv[1], br.uv[0], br.uv[1]}});
  }
  return out;
}

std::array<float, 4> floats(Rgba8 c) {
  return colour_floats(c, false);
}

// One node of a kind in a tree of its own, drawn at the given UI scale into a rect of physical pixels.
struct Drawn {
  Skin skin;
  Ui ui;
  std::size_t node = 0;
  DrawLayer layer{};
  explicit Drawn(NodeKind kind, bool frames = false, std::uint32_t scale = 100)
      : skin(testing::test_skin(frames)), ui(scale) {
    node = ui.root(std::move(kind), {});
  }
  // Starts from an empty layer each time, so counts cover one draw. The layer stays in the member,
  // where tests read its texts after the call; the next draw overwrites it.
  const DrawLayer& draw(const Rect& r) {
    layer = {};
    draw_node(layer, draw_context(ui, skin, false), ui, node, r);
    return layer;
  }
};

TEST(PanelDrawing, OutlineWidthFollowsTheRoundedScale) {
  // A scale of 1.5 rounds to a line of 2 pixels, 1.25 to a line of 1.
  for (auto [scale, width] : {std::pair{150u, 2.0f}, {125u, 1.0f}}) {
    Drawn d(NodeKind{NodeKind::Panel{PanelStyle::Outline, Rgba8{255, 0, 0, 255}}}, false, scale);
    const float s = static_cast<float>(scale) / 100;
    auto q = quads(d.draw({10 * s, 10 * s, 100 * s, 40 * s}));
    ASSERT_EQ(q.size(), 4u) << scale;
    // The rect has equal x and y, so x stands for both below. At 1.25 the position 12.5 rounds to
    // 13.
    const float x = std::round(10 * s), w = std::round(100 * s), h = std::round(40 * s);
    EXPECT_FLOAT_EQ(q[0].x0, x);
    EXPECT_FLOAT_EQ(q[0].y1 - q[0].y0, width);
    EXPECT_FLOAT_EQ(q[0].x1 - q[0].x0, w);
    EXPECT_FLOAT_EQ(q[1].y1, x + h);  // bottom strip ends at the rect's bottom
    EXPECT_FLOAT_EQ(q[2].x1 - q[2].x0, width);
    // The side strips leave out the rows of the top and bottom ones, so no corner is painted
    // twice.
    EXPECT_FLOAT_EQ(q[2].y1 - q[2].y0, h - 2 * width);
  }
}

TEST(PanelDrawing, FramedPanelFallsBackToFillBorderAndInnerLine) {
  Drawn bare(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}}, false);
  auto q = quads(bare.draw({0, 0, 100, 50}));
  // One fill, four strips of the border and four of the inner line; the inner line therefore
  // starts at index 5.
  ASSERT_EQ(q.size(), 1u + 4 + 4);
  EXPECT_EQ(q[0].colour, floats(SKIN_COLOURS[4]));
  EXPECT_EQ(q[1].colour, floats(SKIN_COLOURS[5]));
  EXPECT_FLOAT_EQ(q[5].x0, 3);  // inner outline at inset 3s
  EXPECT_FLOAT_EQ(q[5].colour[3], 0x50 / 255.0f);

  Drawn framed(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}}, true);
  q = quads(framed.draw({0, 0, 100, 50}));
  // Nine parts, row by row from the top left, so 0 and 8 are opposite corners.
  ASSERT_EQ(q.size(), 9u);
  EXPECT_FLOAT_EQ(q[0].x1, 6);   // corner keeps the inset
  EXPECT_FLOAT_EQ(q[8].x0, 94);  // and so does the opposite one
  const PictureSlot& slot = framed.skin.slots[testing::PANEL_PICTURE];
  EXPECT_FLOAT_EQ(q[0].uv[0], slot.u_min);
  EXPECT_FLOAT_EQ(q[8].uv[3], slot.v_max);
}

TEST(PanelDrawing, NineSliceShrinksBothBordersOfASmallRect) {
  Drawn d(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}}, true, 200);
  auto q = quads(d.draw({0, 0, 12, 100}));  // borders want 2 x 12 = 24 across
  // The middle column has no width and is left out: 2 columns x 3 rows.
  ASSERT_EQ(q.size(), 6u);
  // The two borders share the 12 pixels, 6 each instead of 12.
  EXPECT_FLOAT_EQ(q[0].x1, 6);
  const PictureSlot& slot = d.skin.slots[testing::PANEL_PICTURE];
  // The corner is cropped rather than squeezed: at scale 2, 6 pixels show 6 x 0.5 = 3 texels of
  // the picture.
  EXPECT_FLOAT_EQ(q[0].uv[2], slot.u_min + 6 * 0.5f / d.skin.atlas_w);
}

TEST(ListDrawing, RowsHighlightAndScrollbar) {
  NodeKind::List list;
  list.rows = {"a", "b", "c", "d", "e"};
  list.row_height = 20;
  Drawn d(NodeKind{list});
  d.draw({0, 0, 100, 100});
  ASSERT_EQ(d.layer.texts.size(), 5u);
  // The rows start inside the 1-pixel border, so the fifth would end at 101 and is cut at 100.
  EXPECT_FLOAT_EQ(d.layer.texts[0].top, 1);
  EXPECT_FLOAT_EQ(d.layer.texts[4].clip.y + d.layer.texts[4].clip.h, 100);  // clipped to the node
  EXPECT_EQ(quads(d.layer).size(), 5u);                                     // fill and border only

  // A sixth row no longer fits, which brings in the scrollbar; its thumb is the last quad.
  d.ui.node(d.node).kind.get<NodeKind::List>()->rows.push_back("f");
  auto q = quads(d.draw({0, 0, 100, 100}));
  ASSERT_EQ(d.layer.texts.size(), 5u);
  const Quad& thumb = q.back();
  EXPECT_FLOAT_EQ(thumb.x1 - thumb.x0, 8);
  // The track is the height inside the border, 98, and 5 of 6 rows are visible.
  EXPECT_NEAR(thumb.y1 - thumb.y0, 98.0f * 5 / 6, 1e-4);
  // The text gives up 2 pixels to the border, 8 to the scrollbar and 12 to padding.
  EXPECT_FLOAT_EQ(d.layer.texts[0].box_w, 100 - 2 - 8 - 12);
}

TEST(ListDrawing, ALowListStillShowsOneRow) {
  NodeKind::List list;
  list.rows = {"a", "b"};
  list.row_height = 20;
  Drawn d(NodeKind{list});
  d.draw({0, 0, 100, 10});
  EXPECT_EQ(d.layer.texts.size(), 1u);
  // Negative and NaN heights also count as one row. The last quotient is beyond the range of float
  // and of the integer result, so it has to saturate: converting such a value to an integer is
  // undefined in C++.
  EXPECT_EQ(visible_rows(-5, 20), 1u);
  EXPECT_EQ(visible_rows(std::nanf(""), 20), 1u);
  EXPECT_EQ(visible_rows(1e30f, 1e-10f), std::numeric_limits<std::uint64_t>::max());
}

TEST(ListDrawing, SelectedRowUnderThePointerKeepsTheSelectionColour) {
  NodeKind::List list;
  list.rows = {"a", "b", "c"};
  list.row_height = 20;
  list.selected = 1;
  Drawn d(NodeKind{list});
  d.ui.hover = d.node;
  // Fill and border, the selected row, then the hovered row when it is another one.
  for (auto [py, want, count] : {std::tuple{30.0f, 9, 6u}, {50.0f, 10, 7u}}) {
    d.ui.pointer_x = 50;
    d.ui.pointer_y = py;
    auto q = quads(d.draw({0, 0, 100, 100}));
    ASSERT_EQ(q.size(), count) << py;
    EXPECT_EQ(q.back().colour, floats(SKIN_COLOURS[static_cast<std::size_t>(want)])) << py;
  }
}

TEST(ButtonDrawing, PressedDisabledButtonWithoutFrames) {
  Drawn d(NodeKind{NodeKind::Button{.text = "Go", .enabled = false}});
  d.ui.hover = d.ui.pressed = d.node;
  auto q = quads(d.draw({0, 0, 80, 30}));
  ASSERT_GE(q.size(), 1u);
  // Being disabled does not suppress the pressed fill; it halves red, green and blue and leaves
  // alpha alone. The text is not halved, since it has its own disabled colour.
  auto fill = floats(PRESSED_BUTTON_FILL);
  for (int i = 0; i < 3; ++i) fill[static_cast<std::size_t>(i)] *= 0.5f;
  EXPECT_EQ(q[0].colour, fill);
  ASSERT_EQ(d.layer.texts.size(), 1u);
  EXPECT_EQ(d.layer.texts[0].colour, SKIN_COLOURS[2]);
  EXPECT_EQ(d.layer.texts[0].align, ALIGN_CENTRE);
  EXPECT_FLOAT_EQ(d.layer.texts[0].left, 6);
  // Padding of 6 on both sides: 80 - 12 = 68.
  EXPECT_FLOAT_EQ(d.layer.texts[0].box_w, 68);
}

TEST(ButtonDrawing, FramedToggleTintsAndOutlinesItsSelection) {
  Drawn d(NodeKind{NodeKind::Toggle{
              .text = "straße", .style = {.size = 10, .uppercase = true, .shadow = true}, .selected = true}},
          true);
  d.ui.hover = d.node;
  auto q = quads(d.draw({0, 0, 80, 30}));
  // Nine frame parts, then four strips for the selection outline.
  ASSERT_EQ(q.size(), 9u + 4);
  // Index 4 is the middle part. The tint goes above 1, so it must not be clamped on the way to the
  // vertex.
  EXPECT_FLOAT_EQ(q[4].colour[0], 1.2f);  // hovered and enabled: brighter
  const PictureSlot& down = d.skin.slots[testing::BUTTON_DOWN_PICTURE];
  EXPECT_FLOAT_EQ(q[0].uv[0], down.u_min);  // a selected toggle is drawn down
  ASSERT_EQ(d.layer.texts.size(), 1u);
  // Upper case can lengthen the text: the single letter ß becomes SS, so the mapping is not one
  // character to one.
  EXPECT_EQ(d.layer.texts[0].text, "STRASSE");
  EXPECT_FALSE(d.layer.texts[0].shadow);  // never on skin frames
  EXPECT_EQ(d.layer.texts[0].colour, SKIN_COLOURS[3]);
}

TEST(PictureButtonDrawing, PressedWithoutPressedPictureShowsTheTextButton) {
  Drawn d(NodeKind{NodeKind::PictureButton{.text = "Map", .picture = testing::ICON_PICTURE}});
  auto q = quads(d.draw({0, 0, 24, 24}));
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(d.layer.texts.empty());
  // The button has no picture for the pressed state, so its text appears in place of the icon.
  d.ui.hover = d.ui.pressed = d.node;
  d.draw({0, 0, 24, 24});
  ASSERT_EQ(d.layer.texts.size(), 1u);
  EXPECT_EQ(d.layer.texts[0].text, "Map");

  // An unplaced or unknown picture falls back the same way.
  Drawn unknown(NodeKind{NodeKind::PictureButton{.text = "X", .picture = 999}});
  unknown.draw({0, 0, 24, 24});
  EXPECT_EQ(unknown.layer.texts.size(), 1u);
}

TEST(ImageDrawing, Fits) {
  PictureStore store;
  store.push(testing::painted(200, 100, [](auto, auto) { return Rgba8{1, 2, 3, 255}; }));
  Skin skin = Skin::from_sheets(std::move(store), SKIN_COLOURS);
  const PictureSlot& s = skin.slots[0];
  Ui ui(100);
  auto draw = [&](std::uint8_t fit) {
    DrawLayer layer;
    // Each call adds a further root to the same tree and draws just that node.
    const std::size_t n = ui.root(NodeKind{NodeKind::Image{0, fit}}, {});
    draw_node(layer, draw_context(ui, skin, false), ui, n, {0, 0, 100, 100});
    return quads(layer);
  };
  // Fitting 200 x 100 into a square of 100 halves it to 100 x 50, centred with 25 pixels above and
  // below. The white tint leaves the picture's colours as they are.
  auto contain = draw(3);
  ASSERT_EQ(contain.size(), 1u);
  EXPECT_FLOAT_EQ(contain[0].y0, 25);
  EXPECT_FLOAT_EQ(contain[0].y1, 75);
  EXPECT_EQ(contain[0].colour, (std::array<float, 4>{1, 1, 1, 1}));
  auto cover = draw(1);
  // Filling the square keeps the full height and shows 100 of the 200 columns, so a quarter is cut
  // from each side.
  const float du = 0.25f * (s.u_max - s.u_min);
  EXPECT_FLOAT_EQ(cover[0].uv[0], s.u_min + du);
  EXPECT_FLOAT_EQ(cover[0].uv[1], s.v_min);
  auto top_kept = draw(2);
  EXPECT_FLOAT_EQ(top_kept[0].uv[3], s.v_max);
  // The value 7 is none of the fits above and stretches the whole picture over the rect.
  auto stretched = draw(7);
  EXPECT_FLOAT_EQ(stretched[0].uv[0], s.u_min);
  EXPECT_FLOAT_EQ(stretched[0].y1, 100);
}

TEST(PictureDrawing, RunsOfEqualPixelsBecomeOneQuad) {
  auto px = std::make_shared<std::vector<std::uint8_t>>(
      std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255});
  Drawn d(NodeKind{NodeKind::Picture{px, 4, 1, 0}});
  auto q = quads(d.draw({0, 0, 10, 4}));
  // Each pixel is 2.5 wide. The two green ones merge into one quad from 2.5 to 7.5, and neighbours
  // round the same edge, so they meet without a gap.
  ASSERT_EQ(q.size(), 3u);
  EXPECT_FLOAT_EQ(q[0].x1, 3);  // 2.5 rounds away from zero
  EXPECT_FLOAT_EQ(q[1].x0, 3);
  EXPECT_FLOAT_EQ(q[1].x1, 8);  // 7.5
  EXPECT_FLOAT_EQ(q[2].x1, 10);
  EXPECT_EQ(q[1].colour, (std::array<float, 4>{0, 1, 0, 1}));
}

TEST(PictureDrawing, ShortOrOverflowingPixelCountsDrawNothing) {
  // One byte short of the 16 that 4 x 1 pixels need.
  auto px = std::make_shared<std::vector<std::uint8_t>>(15, std::uint8_t{255});
  // Multiplied by 4 this is 2 to the power of 64, which wraps to 0 in 64 bits; a plain product
  // would then accept the 15 bytes.
  const std::uint64_t huge = std::uint64_t{1} << 62;
  for (auto [w, h] : {std::pair<std::uint64_t, std::uint64_t>{4, 1}, {huge, 4}, {4, huge}, {0, 1}, {1, 0}}) {
    Drawn d(NodeKind{NodeKind::Picture{px, w, h, 0}});
    EXPECT_TRUE(d.draw({0, 0, 10, 10}).quads.empty()) << w << " x " << h;
  }
}

TEST(HotspotDrawing, HoverSelectionAndFocus) {
  Drawn d(NodeKind{NodeKind::Hotspot{.selected = true}});
  d.ui.hover = d.ui.focus = d.node;
  auto q = quads(d.draw({0, 0, 40, 40}));
  // The hover fill, four strips for the selection and four for the focus line, in that order.
  ASSERT_EQ(q.size(), 1u + 4 + 4);
  EXPECT_EQ(q[0].colour, floats(HOTSPOT_HOVER));
  EXPECT_FLOAT_EQ(q[5].x0, 1);  // focus: inner outline at inset s
}

TEST(TextViewDrawing, LinesAndNarrowScrollbar) {
  NodeKind::TextView tv;
  tv.lines = {"one", "two", "three", "four"};
  tv.first_line = 1;
  tv.line_height = 10;
  tv.colour = {1, 2, 3, 4};
  Drawn d(NodeKind{tv});
  auto q = quads(d.draw({0, 0, 50, 20}));
  // Two lines of 10 fit in 20 pixels, starting from first_line. The row reported is the index in
  // the whole text, not the place on the screen.
  ASSERT_EQ(d.layer.texts.size(), 2u);
  EXPECT_EQ(d.layer.texts[0].text, "two");
  EXPECT_EQ(d.layer.texts[0].row, 1u);
  EXPECT_FLOAT_EQ(d.layer.texts[1].top, 10);
  // Unlike the list there is no border or padding here: only the scrollbar's 6 pixels come off 50.
  EXPECT_FLOAT_EQ(d.layer.texts[0].box_w, 44);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_FLOAT_EQ(q[1].x1 - q[1].x0, 6);
  EXPECT_FLOAT_EQ(q[1].y1 - q[1].y0, 12);  // max(20 x 2 / 4, 12)
}

TEST(Colours, SrgbLinearisationAndShadowAlpha) {
  EXPECT_FLOAT_EQ(srgb_to_linear(0), 0);
  EXPECT_FLOAT_EQ(srgb_to_linear(255), 1);
  EXPECT_NEAR(srgb_to_linear(128), 0.2158605f, 1e-6);
  // 10 / 255 is about 0.039, still on the straight part of the curve, while 128 is on the power
  // part.
  EXPECT_NEAR(srgb_to_linear(10), 10 / 255.0f / 12.92f, 1e-7);
  // Alpha is coverage, not light, so it is only divided by 255 even when the colours are
  // linearised.
  EXPECT_EQ(colour_floats({128, 0, 0, 128}, true)[3], 128 / 255.0f);
  // The shadow fades with its text: opaque text keeps the shadow's own alpha, invisible text has
  // none.
  EXPECT_EQ(shadow_alpha(192, 255), 192);
  EXPECT_EQ(shadow_alpha(192, 0), 0);
  EXPECT_EQ(shadow_alpha(255, 255), 255);
}

TEST(Colours, ClipBoundsSaturate) {
  // The bounds grow outwards to whole pixels: the left edge 1.5 goes down to 1, the top -0.5 to -1
  // where truncation would give 0, and the right edge 1.5 + 2.25 = 3.75 up to 4. The bottom is too
  // large for the integer type and stops at its maximum.
  const ClipBounds b = clip_bounds({1.5f, -0.5f, 2.25f, 1e20f});
  EXPECT_EQ(b.left, 1);
  EXPECT_EQ(b.top, -1);
  EXPECT_EQ(b.right, 4);
  EXPECT_EQ(b.bottom, std::numeric_limits<std::int32_t>::max());
  // NaN has no nearest integer and becomes 0.
  EXPECT_EQ(clip_bounds({std::nanf(""), 0, 1, 1}).left, 0);
}

// Samples the table by font set and face number, the same number that TextStyle carries as its
// family.
TEST(FontSets, TableAndFactors) {
  EXPECT_EQ(font_choice(FontSet::Latin, 2).family, "Anton");
  EXPECT_EQ(font_choice(FontSet::Cyrillic, 0).family, "Cormorant SC");
  EXPECT_FLOAT_EQ(font_choice(FontSet::Cyrillic, 2).factor, 0.95f);
  EXPECT_EQ(font_choice(FontSet::Cyrillic, 3).family, "Marck Script");
  EXPECT_FLOAT_EQ(font_choice(FontSet::Chinese, 1).factor, 1.12f);
}

}  // namespace
}  // namespace kelvo::ui
