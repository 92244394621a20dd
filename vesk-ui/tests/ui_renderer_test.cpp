/*
 * Draws interface trees on a headless GPU and checks pixels, the text cache and buffer sizes. The
 * fixture opens a device with validation on, make() builds a renderer with the test skin, and
 * frame() draws a Ui into an offscreen target and reads the pixels back. Validation messages are
 * collected during the test and turned into failures at its end, so a test can fail without a
 * failing check of its own. Some tests also write PNG files to a temporary directory, to be looked
 * at.
 */
#include "vesk-ui/ui_renderer.hpp"

#include "test_skin.hpp"
#include "vesk-render/offscreen.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace kelvo::ui {
namespace {

namespace fs = std::filesystem;
using render::OFFSCREEN_FORMAT;

const Rgba8 TEXT_COLOUR{238, 228, 200, 255};

// The sample tree: every node kind in one window of 640 x 400 logical pixels.
struct Sample {
  std::size_t panel = 0, list = 0, picture = 0;
};

// Children are placed relative to their parent: a child at (252, 112) in a panel at (10, 10) is
// drawn at (262, 122).
NodeLayout at(float x, float y, float w, float h) {
  return {x, y, w, h};
}

// The order of the children matters, since hover, press and focus are set further down by position
// in the panel's list. A node added before the buttons would move these states to other nodes.
Sample build_sample(Ui& ui) {
  Sample s;
  const TextStyle title{.size = 18, .weight = 700, .family = 0, .shadow = true};
  const TextStyle body{.size = 13, .weight = 400, .family = 1};
  const TextStyle button{.size = 12, .weight = 700, .family = 1, .uppercase = true};
  s.panel = ui.root(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}}, at(10, 10, 300, 230));
  ui.child(s.panel, Node::label("Ordavin Railways", title, TEXT_COLOUR, ALIGN_CENTRE), at(10, 8, 280, 28));
  const char* names[] = {"Build", "Hover", "Press", "Off"};
  for (int i = 0; i < 4; ++i) {
    ui.child(s.panel, NodeKind{NodeKind::Button{.text = names[i], .style = button, .enabled = i != 3}},
             at(12 + 70 * static_cast<float>(i), 44, 64, 26));
  }
  ui.child(s.panel, NodeKind{NodeKind::Toggle{.text = "On", .style = button, .selected = true}},
           at(12, 78, 64, 26));
  ui.child(s.panel, NodeKind{NodeKind::Toggle{.text = "Off", .style = button}}, at(82, 78, 64, 26));
  ui.child(s.panel,
           NodeKind{NodeKind::PictureButton{
               .text = "", .picture = testing::ICON_PICTURE, .pressed_picture = testing::ICON_DOWN_PICTURE}},
           at(160, 78, 26, 26));
  ui.child(s.panel,
           NodeKind{NodeKind::PictureButton{.text = "",
                                            .picture = testing::ICON_PICTURE,
                                            .pressed_picture = testing::ICON_DOWN_PICTURE,
                                            .highlighted = true}},
           at(192, 78, 26, 26));
  ui.child(s.panel, NodeKind{NodeKind::PictureButton{.text = "Map", .style = button}}, at(224, 78, 64, 26));
  ui.child(s.panel, NodeKind{NodeKind::Hotspot{.selected = true}}, at(12, 112, 40, 30));
  // The same picture once for each fit value from 0 to 3, in boxes of 40 x 30. The picture is 40 x
  // 20, so its shape differs from the box and the fits can be told apart.
  for (std::uint8_t fit = 0; fit < 4; ++fit) {
    ui.child(s.panel, NodeKind{NodeKind::Image{testing::IMAGE_PICTURE, fit}},
             at(60 + 48 * static_cast<float>(fit), 112, 40, 30));
  }
  auto px = std::make_shared<std::vector<std::uint8_t>>();
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      // Integer division groups the texels into 2 x 2 blocks, and blocks with an even sum are
      // dark. Texels (0, 0) to (1, 1) are therefore (40, 90, 200), the colour SamplePictures looks
      // for.
      const bool dark = (x / 2 + y / 2) % 2 == 0;
      px->insert(px->end(),
                 {static_cast<std::uint8_t>(dark ? 40 : 220), static_cast<std::uint8_t>(dark ? 90 : 60),
                  static_cast<std::uint8_t>(dark ? 200 : 50), 255});
    }
  s.picture = ui.child(s.panel, NodeKind{NodeKind::Picture{px, 8, 6, 0}}, at(252, 112, 40, 30));
  ui.child(s.panel,
           NodeKind{NodeKind::Label{"A wrapped label that runs over several lines of its box", body,
                                    TEXT_COLOUR, true, ALIGN_LEFT}},
           at(12, 150, 130, 70));
  ui.child(s.panel,
           NodeKind{NodeKind::TextView{
               {"Text view line one", "line two", "line three", "line four"}, 0, body, 16, TEXT_COLOUR}},
           at(150, 150, 140, 64));

  const std::size_t right =
      ui.root(NodeKind{NodeKind::Panel{PanelStyle::Fill, {24, 30, 26, 220}}}, at(320, 10, 310, 230));
  // Seven rows of 20 need 140, more than the 104 of the box, so the list has rows that do not fit.
  NodeKind::List list{.rows = {"First row", "Selected row", "Row under the pointer", "Fourth row",
                               "Fifth row", "Sixth row", "Seventh row"},
                      .first_row = 0,
                      .style = body,
                      .row_height = 20};
  list.selected = 1;
  s.list = ui.child(right, NodeKind{list}, at(10, 10, 290, 104));
  const TextStyle label{.size = 14, .weight = 400, .family = 1, .shadow = true};
  const char* texts[] = {"Latin: Goods train", "Русский: товарный поезд", "中文：货运列车",
                         "Shrunk to fit its box a little", "Shortened because this text is far too long"};
  // The first three labels get ample width; the last two get 160 and 120, so that the fitting code
  // has work to do in the sample.
  for (int i = 0; i < 5; ++i) {
    ui.child(right, NodeKind{NodeKind::Label{texts[i], label, TEXT_COLOUR, false, ALIGN_LEFT}},
             at(10, 122 + 20 * static_cast<float>(i), i < 3 ? 290 : (i == 3 ? 160 : 120), 20));
  }
  // Focus on the second button, the pointer pressing the third.
  const auto& kids = ui.node(s.panel).children;
  // Child 0 is the title, so kids[1] to kids[4] are the four buttons: kids[3] is "Press" and
  // kids[2] is "Hover".
  ui.hover = ui.pressed = kids[3];
  ui.focus = kids[2];
  return s;
}

class UiRendererGpu : public ::testing::Test {
 protected:
  // The callback keeps a pointer to the fixture and stores messages instead of failing at once, as
  // they can arrive in the middle of a GPU call.
  void SetUp() override {
    gpu::InstanceDesc desc{.validation = true,
                           .on_message = [this](std::string_view m) { messages.emplace_back(m); }};
    auto dq = render::headless_gpu(desc);
    ASSERT_TRUE(dq) << dq.error().text();
    gpu = *dq;
  }
  // The renderer goes first because its objects belong to the device, then the device itself. The
  // messages are read last, so that those raised while objects are destroyed count too.
  void TearDown() override {
    renderer.reset();
    gpu = {};
    for (const auto& m : messages) ADD_FAILURE() << "validation: " << m;
  }

  // Replaces the renderer of an earlier call, whose reference must no longer be used. Counters
  // such as shapings() and the text cache start afresh with the new one.
  UiRenderer& make(bool frames, gpu::TextureFormat format = OFFSCREEN_FORMAT) {
    renderer = std::make_unique<UiRenderer>(
        UiRenderer::create(gpu.device, gpu.queue, format, testing::test_skin(frames)));
    return *renderer;
  }

  // Clears the target and draws the tree with the current renderer, so make() has to come first.
  // The size is in physical pixels; the tree's own scale is held by the Ui. A failed render is
  // reported here and gives an empty list.
  std::vector<std::uint8_t> frame(Ui& ui, std::uint32_t w, std::uint32_t h) {
    auto px = render::render_offscreen(gpu.device, gpu.queue, w, h, [&](const gpu::TextureView& target) {
      renderer->draw(gpu.device, gpu.queue, target, w, h, ui, FrameLoad::clear_to(NO_GAME_VIEW_CLEAR));
    });
    EXPECT_TRUE(px) << px.error().text();
    return px ? *px : std::vector<std::uint8_t>{};
  }

  // The process id in the name keeps runs at the same time from overwriting each other's pictures.
  // The directory is left in place after the test.
  static fs::path out_dir() {
    const fs::path dir = fs::temp_directory_path() / ("kelvo-ui-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
  }

  void save(const std::string& name, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& px) {
    const fs::path file = out_dir() / name;
    ASSERT_TRUE(render::save_png(file, w, h, px));
    std::printf("sample picture: %s\n", file.c_str());
  }

  // Declared before the device and the renderer, so it is destroyed after them and the callback
  // still has a list to write to.
  std::vector<std::string> messages;
  gpu::DeviceAndQueue gpu;
  std::unique_ptr<UiRenderer> renderer;
};

// Rows follow each other without padding, four bytes to a pixel. The coordinates are physical and
// are not checked against the size.
std::array<int, 4> pixel(const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t x,
                         std::uint32_t y) {
  const std::size_t i = (std::size_t{y} * w + x) * 4;
  return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

int to_srgb_byte(double linear) {
  const double c = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return static_cast<int>(std::lround(c * 255));
}

// Compares red, green and blue; the alpha value in got is ignored.
void expect_near(std::array<int, 4> got, std::array<int, 3> want, int tol, const char* what) {
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " channel " << i;
}

// The result is a count of rows, not an index. At 8 texels a row has 32 bytes, so byte 95 is the
// last of row 2 and gives 3, while byte 96 opens row 3 and gives 4. Zero rows after the last used
// one are left out, but zero rows before it are counted.
TEST(AtlasRows, EndAtTheLastRowWithANonZeroByte) {
  struct Case {
    const char* what;
    std::uint32_t w, h;
    std::optional<std::size_t> set_byte;  // the one non-zero byte
    std::uint32_t rows;
  } cases[] = {
      {"all zero", 8, 6, std::nullopt, 0},
      {"no width", 0, 6, std::nullopt, 0},
      {"first byte of the first row", 8, 6, 0, 1},
      {"last byte of a middle row", 8, 6, 3 * 32 - 1, 3},
      {"first byte of a middle row", 8, 6, 3 * 32, 4},
      {"last byte of the last row", 8, 6, 6 * 32 - 1, 6},
  };
  for (const Case& c : cases) {
    Skin skin;
    skin.atlas_w = c.w;
    skin.atlas_h = c.h;
    skin.atlas_pixels.assign(std::size_t{c.w} * c.h * 4, 0);
    if (c.set_byte) skin.atlas_pixels[*c.set_byte] = 0x80;
    EXPECT_EQ(atlas_rows_in_use(skin), c.rows) << c.what;
  }
}

// The atlas follows the target in being sRGB or not, but keeps its RGBA order even when the target
// is BGRA.
TEST_F(UiRendererGpu, CreatesItsObjectsForTheTargetFormat) {
  EXPECT_EQ(make(false, gpu::TextureFormat::Bgra8UnormSrgb).atlas().format(),
            gpu::TextureFormat::Rgba8UnormSrgb);
  EXPECT_TRUE(renderer->srgb());
  EXPECT_EQ(renderer->vertex_capacity(), 131072u);
  EXPECT_EQ(make(false, gpu::TextureFormat::Bgra8Unorm).atlas().format(), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_FALSE(renderer->srgb());
}

TEST_F(UiRendererGpu, EmptyTreeClearsTheTarget) {
  make(false);
  // A Ui without roots: the frame is still counted and cleared, but no text renderer is made for
  // it.
  Ui ui(100);
  const auto px = frame(ui, 32, 16);
  const int r = to_srgb_byte(0.008), g = to_srgb_byte(0.01);
  expect_near(pixel(px, 32, 5, 5), {r, g, r}, 1, "clear colour");
  EXPECT_EQ(renderer->frame(), 1u);
  EXPECT_EQ(renderer->text_renderer_count(), 0u);
}

TEST_F(UiRendererGpu, UpdatePictureWritesOnlyAMatchingPixelList) {
  make(false);
  Ui ui(100);
  ui.root(NodeKind{NodeKind::Image{testing::ICON_PICTURE, 0}}, at(0, 0, 24, 24));
  // The picture needs 24 x 24 x 4 = 2304 bytes; the wrong list has 2400.
  const std::vector<std::uint8_t> red(24 * 24 * 4, 0), wrong(25 * 24 * 4, 0);
  std::vector<std::uint8_t> green(24 * 24 * 4);
  for (std::size_t i = 0; i < green.size(); i += 4) green[i + 1] = 255, green[i + 3] = 255;
  renderer->update_picture(gpu.queue, testing::ICON_PICTURE, wrong);
  // The pixels would fit, but no picture has this index, so the call must change nothing.
  renderer->update_picture(gpu.queue, 999, green);
  auto px = frame(ui, 24, 24);
  // Pixel (12, 12) is the centre of the disc in the icon picture, so it shows the disc's own
  // colour until the matching update arrives.
  expect_near(pixel(px, 24, 12, 12), {236, 200, 60}, 2, "unchanged picture");
  renderer->update_picture(gpu.queue, testing::ICON_PICTURE, green);
  px = frame(ui, 24, 24);
  expect_near(pixel(px, 24, 12, 12), {0, 255, 0}, 1, "updated picture");
}

TEST_F(UiRendererGpu, ManyQuadsGrowTheVertexBuffer) {
  make(false);
  Ui ui(100);
  for (int i = 0; i < 5000; ++i)
    ui.root(NodeKind{NodeKind::Panel{PanelStyle::Fill, {200, 0, 0, 255}}}, at(0, 0, 4, 4));
  frame(ui, 8, 8);
  // Eight times the starting capacity of 131072, reached within a single frame.
  EXPECT_EQ(renderer->vertex_capacity(), 1048576u);
}

// Entries are keyed by node and row, and an entry lasts while its text is drawn. The counter
// shapings() adds up over the renderer's life, so each step checks the sum so far: one label and
// three rows make 4, the row that scrolls in makes 5, the new label text 6, and the label shown
// again 7.
TEST_F(UiRendererGpu, TextCacheShapesOnlyWhatChanged) {
  make(false);
  Ui ui(100);
  const TextStyle style{.size = 14, .family = 1};
  const std::size_t label = ui.root(Node::label("Steady", style, TEXT_COLOUR, ALIGN_LEFT), at(0, 0, 200, 20));
  NodeKind::List list{.rows = {"a", "b", "c", "d", "e", "f"}, .style = style, .row_height = 20};
  const std::size_t rows = ui.root(NodeKind{list}, at(0, 30, 200, 62));  // three rows shown
  frame(ui, 220, 100);
  EXPECT_EQ(renderer->shapings(), 4u);
  ui.node(label).kind.get<NodeKind::Label>()->colour = {255, 0, 0, 255};
  frame(ui, 220, 100);
  EXPECT_EQ(renderer->shapings(), 4u) << "a colour change never reshapes";
  ui.node(rows).kind.get<NodeKind::List>()->first_row = 1;
  frame(ui, 220, 100);
  EXPECT_EQ(renderer->shapings(), 5u) << "only the row that came into view";
  // The key holds the row's index in the list, not its place on the screen; otherwise 0 would
  // still be present after scrolling.
  EXPECT_FALSE(renderer->text_cache().contains({rows, 0})) << "the row that left loses its entry";
  ui.set_text(label, "Changed");
  frame(ui, 220, 100);
  EXPECT_EQ(renderer->shapings(), 6u);
  // The frame drawn while the label is hidden drops its entry. Without that frame in between, the
  // cached text would still be valid.
  ui.node(label).visible = false;
  frame(ui, 220, 100);
  ui.node(label).visible = true;
  frame(ui, 220, 100);
  EXPECT_EQ(renderer->shapings(), 7u) << "a text that was not drawn is shaped again";
}

TEST_F(UiRendererGpu, FittingShrinksThenShortens) {
  make(false);
  Ui ui(100);
  const TextStyle style{.size = 20, .family = 1};
  const std::size_t n = ui.root(Node::label("Wide text", style, TEXT_COLOUR, ALIGN_LEFT), at(0, 0, 1000, 30));
  frame(ui, 100, 40);
  // The box of 1000 leaves the text at its full size, so this is its natural width.
  const float w = widest_line(renderer->text_cache().at({n, NO_ROW}).buffer);
  ASSERT_GT(w, 10);

  ui.node(n).width = w / 1.5f;
  frame(ui, 100, 40);
  const ShapedText& shrunk = renderer->text_cache().at({n, NO_ROW});
  // The box is short by a factor of 1.5, so the size becomes 20 x 0.98 / 1.5, about 13.07, still
  // above the limit of 11.
  EXPECT_NEAR(shrunk.buffer.font_size, 20 * 0.98f / 1.5f, 0.01);
  EXPECT_LE(widest_line(shrunk.buffer), w / 1.5f);
  // The entry keeps the text as given, also when what is drawn differs from it.
  EXPECT_EQ(shrunk.source, "Wide text");

  ui.node(n).width = w / 3;
  const std::uint64_t before = renderer->shapings();
  frame(ui, 100, 40);
  const ShapedText& cut = renderer->text_cache().at({n, NO_ROW});
  // Fitting by size alone would need 20 x 0.98 / 3, about 6.5. That is under the limit, so the
  // size stops at 11 and the text is cut.
  EXPECT_FLOAT_EQ(cut.buffer.font_size, 20 * 0.55f);
  EXPECT_GT(renderer->shapings(), before + 2) << "shortened at least once";
  EXPECT_LE(widest_line(cut.buffer), w / 3);
  // Copied out now, because the next frame shapes this node again and the reference into the cache
  // would no longer show the cut text.
  const std::uint32_t last_glyph = cut.buffer.lines.at(0).glyphs.back().glyph;

  // A field's caret stays in sight: the start of the text gives way instead.
  ui.node(n).kind = Node::label("Wide text_", style, TEXT_COLOUR, ALIGN_LEFT);
  // A label with just the underscore supplies the glyph index to compare with. It uses the same
  // style, as glyph indices have a meaning only within one face.
  const std::size_t caret = ui.root(Node::label("_", style, TEXT_COLOUR, ALIGN_LEFT), at(0, 0, 1000, 30));
  frame(ui, 100, 40);
  const ShapedText& field = renderer->text_cache().at({n, NO_ROW});
  EXPECT_LE(widest_line(field.buffer), w / 3);
  const std::uint32_t underscore =
      renderer->text_cache().at({caret, NO_ROW}).buffer.lines.at(0).glyphs.back().glyph;
  EXPECT_EQ(field.buffer.lines.at(0).glyphs.back().glyph, underscore);
  EXPECT_NE(last_glyph, underscore);
}

// The line height is 1.25 times the style's size, 25 for 20, in both sets. The glyph size is
// multiplied on top of that: 20 x 1.12 = 22.4 for Chinese and 20 x 1.3 = 26 for Cyrillic. Changing
// font_set between frames must also replace text that is already cached.
TEST_F(UiRendererGpu, FontSetsScaleSizeButNotLineHeight) {
  make(false);
  Ui ui(100);
  const std::size_t n =
      ui.root(Node::label("字", {.size = 20, .family = 0}, TEXT_COLOUR, ALIGN_LEFT), at(0, 0, 90, 30));
  renderer->font_set = FontSet::Chinese;
  frame(ui, 100, 40);
  EXPECT_FLOAT_EQ(renderer->text_cache().at({n, NO_ROW}).buffer.font_size, 22.4f);
  EXPECT_FLOAT_EQ(renderer->text_cache().at({n, NO_ROW}).buffer.line_height, 25);
  renderer->font_set = FontSet::Cyrillic;
  frame(ui, 100, 40);
  EXPECT_FLOAT_EQ(renderer->text_cache().at({n, NO_ROW}).buffer.font_size, 26);
  EXPECT_FLOAT_EQ(renderer->text_cache().at({n, NO_ROW}).height, 25);
}

// A size that is too small, not a number or infinite must be turned away before shaping, so there
// is neither a cache entry nor a shaping to count.
TEST_F(UiRendererGpu, UnusableTextSizesAreNotDrawn) {
  make(false);
  Ui ui(100);
  for (float size : {0.3f, std::nanf(""), INFINITY}) {
    ui.root(Node::label("x", {.size = size}, TEXT_COLOUR, ALIGN_LEFT), at(0, 0, 20, 20));
  }
  frame(ui, 20, 20);
  EXPECT_TRUE(renderer->text_cache().empty());
  EXPECT_EQ(renderer->shapings(), 0u);
}

// The sample tree at scales 100 and 200 on frames, once without frames, and its
// labels in each font set; the pictures are written for looking at.
TEST_F(UiRendererGpu, SamplePictures) {
  for (auto [frames, scale] : {std::pair{true, 100u}, {true, 200u}, {false, 100u}}) {
    make(frames);
    Ui ui(scale);
    const Sample s = build_sample(ui);
    // At scale 100 the pointer is over the list's third row, at 200 over the pressed button.
    if (scale == 100) {
      ui.pointer_x = 400;
      // The list starts at 20 and its rows one pixel lower; two rows of 20 and half a row more
      // lead to the middle of the third.
      ui.pointer_y = 20 + 1 + 2 * 20 + 10;
      ui.hover = s.list;
    }
    const float k = static_cast<float>(scale) / 100;
    // The picture is 250 logical pixels high, enough for the two panels, which end at 240.
    const auto w = static_cast<std::uint32_t>(640 * k), h = static_cast<std::uint32_t>(250 * k);
    const auto px = frame(ui, w, h);
    save(std::string(frames ? "framed-" : "plain-") + std::to_string(scale) + ".png", w, h, px);
    // Takes logical window coordinates and scales them, so the checks below hold for both scales.
    const auto pos = [&](float x, float y) {
      return pixel(px, w, static_cast<std::uint32_t>(x * k), static_cast<std::uint32_t>(y * k));
    };
    // The Picture's top left run is opaque (40, 90, 200).
    expect_near(pos(252 + 10 + 1, 112 + 10 + 1), {40, 90, 200}, 1, "picture run");
    // The selected row: skin colour 9 over the list fill over the right panel's fill over the clear colour.
    const auto selected = pos(330 + 280, 20 + 1 + 20 + 10);
    const auto plain_row = pos(330 + 280, 20 + 1 + 3 * 20 + 10);
    EXPECT_GT(selected[0], plain_row[0] + 40) << "selected row is lighter";
    // Without a frame picture the panel's left edge at x 10 is a plain border colour. With frames
    // that place shows the picture's edge instead.
    if (!frames) expect_near(pos(10, 120), {138, 124, 85}, 1, "panel border");
  }
}

// A renderer made in steps, its pipelines drawn once before the skin came,
// draws what one made at once draws, for both kinds of target.
TEST_F(UiRendererGpu, AWarmedUpRendererDrawsTheSameFrames) {
  for (const gpu::TextureFormat format : {OFFSCREEN_FORMAT, gpu::TextureFormat::Rgba8Unorm}) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (const bool warm : {false, true}) {
      if (warm) {
        // The skin comes last: the pipelines are made and drawn with before there is an atlas, and
        // set_skin then has to leave nothing behind from the warm-up.
        renderer = std::make_unique<UiRenderer>(UiRenderer::create_without_skin(gpu.device, format));
        renderer->warm_up(gpu.device, gpu.queue, format);
        renderer->set_skin(gpu.device, gpu.queue, testing::test_skin(true));
      } else {
        make(true, format);
      }
      Ui ui(100);
      build_sample(ui);
      // Two frames, since the second one starts with a filled text cache and buffers already in
      // use.
      for (int n = 0; n < 2; ++n) {
        // Calls render_offscreen itself, because frame() does not pass a format and this test
        // needs both.
        auto px = render::render_offscreen(
            gpu.device, gpu.queue, 640, 250,
            [&](const gpu::TextureView& target) {
              renderer->draw(gpu.device, gpu.queue, target, 640, 250, ui,
                             FrameLoad::clear_to(NO_GAME_VIEW_CLEAR));
            },
            format);
        ASSERT_TRUE(px) << px.error().text();
        frames.push_back(std::move(*px));
      }
    }
    // The order is direct first, direct second, warmed first, warmed second, so 0 pairs with 2 and
    // 1 with 3. The bytes must be equal, without a tolerance.
    EXPECT_EQ(frames[0], frames[2]);
    EXPECT_EQ(frames[1], frames[3]);
  }
}

// Lays out a grid for each font set: the four families downwards and three scripts across. The
// checks cover validation messages, a picture that can be saved and a cache that is not empty;
// whether the glyphs look right is left to the eye.
TEST_F(UiRendererGpu, ScriptPictures) {
  for (FontSet set : {FontSet::Latin, FontSet::Cyrillic, FontSet::Chinese}) {
    make(true);
    renderer->font_set = set;
    Ui ui(100);
    const std::size_t root = ui.root(NodeKind{NodeKind::Panel{PanelStyle::Frame, {}}}, at(0, 0, 420, 170));
    const char* texts[] = {"Goods train to Ordavin", "Товарный поезд до Ордавина", "开往奥达文的货运列车"};
    for (std::uint8_t family = 0; family < 4; ++family) {
      for (int t = 0; t < 3; ++t) {
        // Columns are 135 apart and 130 wide, so a long text must be fitted to its box instead of
        // running into the next column.
        ui.child(root,
                 Node::label(texts[t], {.size = 13, .family = family, .shadow = family == 0}, TEXT_COLOUR,
                             ALIGN_LEFT),
                 at(10 + 135 * static_cast<float>(t), 10 + 38 * static_cast<float>(family), 130, 32));
      }
    }
    const auto px = frame(ui, 420, 170);
    save("scripts-" + std::to_string(static_cast<int>(set)) + ".png", 420, 170, px);
    EXPECT_FALSE(renderer->text_cache().empty());
  }
}

}  // namespace
}  // namespace kelvo::ui
