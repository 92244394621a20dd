/*
 * Checks how sprites from the game archives become the numbered pictures and skin frames of the
 * screens, and whether text drawn on them can be read. The loader returns a store of pictures and
 * a set of slots; a slot holds a picture's number in that store, or nothing if its source is
 * missing or broken. Some tests load the synthetic game folder as it is, others put sheets of
 * their own in the archive that takes precedence. The contrast tests sample pixels of the loaded
 * pictures and measure text colours against them.
 */
#include "vesk-game/startup/artwork.hpp"

#include "pictures.hpp"
#include "tools/make-game/imb_writer.hpp"
#include "tools/make-game/qba_writer.hpp"
#include "vesk-formats/lad.hpp"
#include "vesk-game/editor/modal.hpp"
#include "vesk-game/menus/panel.hpp"
#include "vesk-ui/builders.hpp"

#include <gtest/gtest.h>

namespace kelvo::game {
namespace {

using formats::ARCHIVE_NAMES;

// The synthetic folder's archives with `overrides` in the newest patch's place.
render::Assets assets_with(std::vector<mkgame::ArchiveEntry> overrides, bool with_base = true) {
  // Entry 0 is looked up before the others, so a file in overrides hides the one of the same name
  // in the base archives. The loop starts at 1 because entry 0 is filled separately below.
  std::array<core::ByteVec, render::ARCHIVE_COUNT> archives;
  if (with_base) {
    for (std::size_t n = 1; n < render::ARCHIVE_COUNT; ++n) {
      auto bytes = core::read_file(testing::game_dir() / "data" / ARCHIVE_NAMES[n]);
      // A base archive that cannot be read leaves its entry empty and is passed over.
      if (bytes) archives[n] = std::move(*bytes);
    }
  }
  archives[0] = mkgame::qba_write(overrides);
  return render::Assets::from_archives(std::move(archives)).value();
}

mkgame::SpriteOut grey_sprite(int w, int h) {
  mkgame::Picture p(w, h);
  // Shades run along the diagonals from 1 to 200 and then start over, so neighbouring pixels
  // differ and index 0 does not occur.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.set(x, y, static_cast<std::uint8_t>(1 + (x + y) % 200));
  return mkgame::lad_sprite(p, formats::LAD_ROWS, false);
}

mkgame::SpriteOut glyph_sprite(int w, int h) {
  mkgame::FontPicture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.set(x, y, formats::FontPixel::Index, static_cast<std::uint8_t>(40 + x));
  return mkgame::font_sprite(p, false);
}

// One image per sprite; a missing sprite leaves its image without chunks.
core::ByteVec sheet(std::vector<std::optional<mkgame::SpriteOut>> sprites) {
  std::vector<mkgame::ImageOut> images;
  for (auto& s : sprites) {
    mkgame::ImageOut img;
    // The image is added even without a sprite, because its position in the sheet is its number:
    // leaving it out would shift each later image down by one.
    if (s) img.chunks.push_back({.data = {}, .sprites = {std::move(*s)}});
    images.push_back(std::move(img));
  }
  return mkgame::write_imb(images);
}

std::size_t present(std::span<const PictureId> ids) {
  return static_cast<std::size_t>(
      std::count_if(ids.begin(), ids.end(), [](const PictureId& p) { return p.has_value(); }));
}

// Every picture of the list side by side in rows, on a dark ground.
void write_contact_sheet(const ui::PictureStore& store) {
  constexpr std::uint32_t WIDTH = 2400, GAP = 6;
  // First pass: finds a place for each picture, left to right. One that would cross the right edge
  // starts a new row below the tallest of the current row; a picture 1024 wide at x = 1400 would
  // end at 2424, past 2400, and so moves down. No picture may be wider than the sheet.
  std::uint32_t x = 0, y = 0, row_h = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
  for (const ui::StorePicture& p : store.pictures()) {
    if (x + p.width > WIDTH) x = 0, y += row_h + GAP, row_h = 0;
    at.emplace_back(x, y);
    x += p.width + GAP;
    row_h = std::max(row_h, p.height);
  }
  std::uint32_t height = y + row_h;
  std::vector<std::uint8_t> px(std::size_t{WIDTH} * height * 4);
  // The alpha of 255 set here is final, as the copying below writes just the three colour bytes.
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 40, px[i + 1] = 20, px[i + 2] = 50, px[i + 3] = 255;
  for (std::size_t k = 0; k < at.size(); ++k) {
    const ui::StorePicture& p = store.pictures()[k];
    for (std::uint32_t r = 0; r < p.height; ++r)
      for (std::uint32_t c = 0; c < p.width; ++c) {
        // Four bytes to a pixel: s walks the picture by its own width, d the sheet by WIDTH,
        // offset by the place found in the first pass.
        const std::uint8_t* s = p.pixels.data() + 4 * (std::size_t{r} * p.width + c);
        std::uint8_t* d = px.data() + 4 * ((std::size_t{at[k].second} + r) * WIDTH + at[k].first + c);
        // Transparent pixels show as a chequer, the empty station view too.
        if (s[3] == 0) {
          std::uint8_t v = ((r / 8 + c / 8) % 2) ? 90 : 120;
          d[0] = d[1] = d[2] = v;
        } else {
          // Copies the colour without blending, so a half-transparent pixel shows at full
          // strength.
          std::copy(s, s + 3, d);
        }
      }
  }
  testing::write_picture("artwork_contact_sheet.png", WIDTH, height, px);
}

TEST(Artwork, EverySlotFromTheSyntheticFolder) {
  // The slots hold numbers and not pictures, so they mean something only together with the store
  // returned beside them.
  auto [store, slots] = load_artwork_pictures(testing::game_assets());
  EXPECT_TRUE(slots.background);
  ASSERT_TRUE(slots.frame_pair);
  EXPECT_TRUE(slots.panel_frame);
  EXPECT_EQ(slots.buttons.size(), 13U);
  EXPECT_TRUE(slots.eagled_a && slots.eagled_b);
  EXPECT_TRUE(slots.paper);
  EXPECT_EQ(present(slots.yearend), 4U);
  EXPECT_EQ(present(slots.winlose), 3U);
  EXPECT_EQ(present(slots.tool_pictures), TOOL_SHEET_COUNT);
  EXPECT_TRUE(slots.tool_misc_picture);
  ASSERT_TRUE(slots.station_view_picture);

  const auto& pics = store.pictures();
  // 100 x 40 and 90 x 50 frames: both cropped to 90 x 40, then enlarged.
  for (std::uint32_t id : {slots.frame_pair->first, slots.frame_pair->second}) {
    EXPECT_EQ(pics[id].width, 180U);
    EXPECT_EQ(pics[id].height, 80U);
    EXPECT_EQ(pics[id].scale, 2U);
  }
  // Picture numbers follow the loading order.
  EXPECT_EQ(*slots.background, 0U);
  // Number 0 is the background, 1 and 2 the frame pair, 3 the panel frame, and the first button
  // takes 4 and 5. A change in the loading order shows up here.
  EXPECT_EQ(slots.frame_pair->first, 1U);
  EXPECT_EQ(*slots.panel_frame, 3U);
  EXPECT_EQ(slots.buttons.begin()->second, (std::pair<std::uint32_t, std::uint32_t>{4, 5}));
  const ui::StorePicture& sv = pics[*slots.station_view_picture];
  EXPECT_EQ(sv.width, 1024U);
  EXPECT_EQ(sv.height, 569U);
  // The station view is the last picture loaded; the skin test below counts on that for its number
  // of slots.
  EXPECT_EQ(*slots.station_view_picture, pics.size() - 1);
  // The background was flattened: nothing in it is transparent.
  const ui::StorePicture& bg = pics[*slots.background];
  // Starts at byte 3 and steps by 4, so it visits the alpha bytes alone. ASSERT stops at the first
  // bad pixel instead of reporting thousands.
  for (std::size_t p = 3; p < bg.pixels.size(); p += 4) ASSERT_EQ(bg.pixels[p], 255);
  write_contact_sheet(store);
}

TEST(Artwork, LoadSetsTheSkinFrames) {
  Artwork art = Artwork::load(testing::game_assets());
  ASSERT_TRUE(art.skin.panel_frame);
  // The skin refers to frames by the same picture numbers as the slots, so both must point into
  // one store.
  EXPECT_EQ(art.skin.panel_frame->picture, *art.panel_frame);
  EXPECT_FLOAT_EQ(art.skin.panel_frame->left, 18);
  EXPECT_FLOAT_EQ(art.skin.panel_frame->bottom, 18);
  ASSERT_TRUE(art.skin.button_frames);
  EXPECT_EQ(art.skin.button_frames->first.picture, art.frame_pair->first);
  EXPECT_EQ(art.skin.button_frames->second.picture, art.frame_pair->second);
  EXPECT_FLOAT_EQ(art.skin.button_frames->second.top, 8);
  EXPECT_EQ(art.skin.colours, ui::SKIN_COLOURS);
  // One skin slot for each picture: the station view has the highest number, and one more than
  // that is the count.
  EXPECT_EQ(art.skin.slots.size(), *art.station_view_picture + 1);
}

TEST(Artwork, MissingPiecesLeaveTheirSlotsEmpty) {
  // Image 37 of the buttons missing; of the decorations, image 5 empty and
  // image 7 of zero width.
  std::vector<std::optional<mkgame::SpriteOut>> buttons;
  for (int n = 0; n < 44; ++n) buttons.push_back(n == 37 ? std::nullopt : std::optional(grey_sprite(20, 8)));
  std::vector<std::optional<mkgame::SpriteOut>> emblems;
  for (int n = 0; n < 9; ++n)
    emblems.push_back(n == 5 ? std::nullopt : std::optional(glyph_sprite(n == 7 ? 0 : 6, 5)));
  render::Assets assets = assets_with({{"mainbut.imb", sheet(std::move(buttons))},
                                       {"eagled.imb", sheet(std::move(emblems))},
                                       {"setupb.imb", core::ByteVec{1, 2, 3}},
                                       {"bpraisea.win", core::ByteVec{9, 9}}});
  auto [store, slots] = load_artwork_pictures(assets);
  // A button needs two neighbouring images, plain and pressed. With image 37 gone the pair 36 and
  // 37 is dropped as a whole, which takes 13 buttons to 12, and 38 keeps its own number.
  EXPECT_EQ(slots.buttons.size(), 12U);
  EXPECT_FALSE(slots.buttons.contains(36));
  EXPECT_TRUE(slots.buttons.contains(38));
  EXPECT_TRUE(slots.eagled_a);
  EXPECT_FALSE(slots.eagled_b);
  // A sheet that cannot be decoded empties the slot filled from it and no other: the panel frame
  // and the second tool sheet still load.
  EXPECT_FALSE(slots.frame_pair);
  EXPECT_TRUE(slots.panel_frame);
  EXPECT_FALSE(slots.tool_pictures[0]);
  EXPECT_TRUE(slots.tool_pictures[1]);
  // A button picture: 20 x 8 enlarged, greys from the ramp.
  const ui::StorePicture& b = store.pictures()[slots.buttons.at(0).first];
  EXPECT_EQ(b.width, 40U);
  EXPECT_EQ(b.scale, 2U);
  // Every picture in the list is at least one pixel.
  for (const ui::StorePicture& p : store.pictures()) EXPECT_GE(p.width * p.height, 1U);

  // Nothing at all: every slot empty, and loading still succeeds.
  Artwork none = Artwork::load(assets_with({}, false));
  EXPECT_FALSE(none.background || none.station_view_picture || none.panel_frame || none.frame_pair);
  // Without any archive content loading must still return an artwork, and the skin then has no
  // frames to draw.
  EXPECT_TRUE(none.buttons.empty());
  EXPECT_FALSE(none.skin.panel_frame || none.skin.button_frames);
}

TEST(Artwork, Flatten) {
  render::Sprite s{core::ByteVec{10, 20, 30, 255, 0, 0, 0, 0, 21, 40, 60, 128, 7, 7, 7, 0}, 4, 1, 0, 0};
  flatten(s);
  // Transparent pixels take the plain mean of the others and become opaque: (10 + 21) / 2 gives 15
  // after rounding down, then 30 and 45. The pixel with alpha 128 counts in full and keeps its
  // alpha.
  EXPECT_EQ(s.pixels, (core::ByteVec{10, 20, 30, 255, 15, 30, 45, 255, 21, 40, 60, 128, 15, 30, 45, 255}));
  render::Sprite clear{core::ByteVec(16, 0), 2, 2, 0, 0};
  // With no visible pixel there is no mean to take, so the sprite stays as it is and a division by
  // zero is avoided.
  flatten(clear);
  EXPECT_EQ(clear.pixels, core::ByteVec(16, 0));
  render::Sprite opaque{core::ByteVec{1, 2, 3, 255}, 1, 1, 0, 0};
  flatten(opaque);
  EXPECT_EQ(opaque.pixels, (core::ByteVec{1, 2, 3, 255}));
}

}  // namespace
}  // namespace kelvo::game

namespace kelvo::game {
namespace {

// The mean colour of a picture's middle half, where text is drawn.
ui::Rgba8 middle_colour(const ui::StorePicture& p) {
  std::array<std::uint64_t, 3> sum{};
  std::uint64_t n = 0;
  // A quarter is left off on each side, which keeps the frame's border out of the mean; for 80
  // rows this takes rows 20 to 59.
  for (std::uint32_t y = p.height / 4; y < p.height * 3 / 4; ++y)
    for (std::uint32_t x = p.width / 4; x < p.width * 3 / 4; ++x, ++n)
      for (std::size_t c = 0; c < 3; ++c) sum[c] += p.pixels[(std::size_t{y} * p.width + x) * 4 + c];
  // A picture one pixel wide or high has an empty middle half, since 1 * 3 / 4 is 0; n is then 0
  // and the result is black.
  const auto mean = [&](std::size_t c) { return static_cast<std::uint8_t>(n == 0 ? 0 : sum[c] / n); };
  return {mean(0), mean(1), mean(2), 255};
}

ui::Rgba8 dimmed(ui::Rgba8 c, float k) {
  // The cap at 255 keeps a factor above 1 from leaving the byte's range. Fractions are cut off, so
  // 101 at 0.5 becomes 50.
  const auto f = [k](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0F, v * k)); };
  return {f(c.r), f(c.g), f(c.b), 255};
}

// Every text colour the screens draw on the skin's panels and buttons reads
// at a contrast of at least 4.5 to 1 against what lies behind it.
TEST(Artwork, TextsReadOnTheSkin) {
  // Checks the measure itself before relying on it: black on white is the largest possible ratio,
  // (1 + 0.05) / (0 + 0.05) = 21, and grey 118 on white lies just above 4.5.
  EXPECT_NEAR(ui::contrast_ratio({0, 0, 0, 255}, {255, 255, 255, 255}), 21.0, 1e-9);
  EXPECT_NEAR(ui::contrast_ratio({118, 118, 118, 255}, {255, 255, 255, 255}), 4.54, 0.01);
  auto [store, slots] = load_artwork_pictures(testing::game_assets());
  ASSERT_TRUE(slots.panel_frame && slots.frame_pair);
  const ui::Rgba8 panel = middle_colour(store.pictures().at(*slots.panel_frame));
  const ui::Rgba8 button = middle_colour(store.pictures().at(slots.frame_pair->first));
  const ui::Rgba8 pressed = middle_colour(store.pictures().at(slots.frame_pair->second));
  const ui::SkinColours& skin = ui::SKIN_COLOURS;
  struct Case {
    const char* what;
    ui::Rgba8 text;
    ui::Rgba8 behind;
  };
  // A table's block is drawn over the panel, so text in it is measured against the two blended and
  // not against the block's own colour.
  const ui::Rgba8 block = ui::over(ui::BLOCK_COLOUR, panel);
  const Case cases[] = {
      {"cell on the panel", ui::CELL_COLOUR, panel},
      {"key, hint, chairman on the panel", ui::KEY_COLOUR, panel},
      {"heading on the panel", ui::HEADER_COLOUR, panel},
      {"loss on the panel", ui::NEGATIVE_COLOUR, panel},
      {"cell in a table", ui::CELL_COLOUR, block},
      {"key in a table", ui::KEY_COLOUR, block},
      {"heading in a table", ui::HEADER_COLOUR, block},
      {"loss in a table", ui::NEGATIVE_COLOUR, block},
      {"menu value on the panel", menu_panel::VALUE_COLOUR, panel},
      {"menu note on the panel", menu_panel::NOTE_COLOUR, panel},
      {"editor form tan", FORM_TAN, panel},
      {"editor form cream", FORM_CREAM, panel},
      {"editor form gold", FORM_GOLD, panel},
      {"editor form red", FORM_RED, panel},
      {"button text on its frame", skin[3], button},
      {"selected button text", skin[3], pressed},
      {"active tab (a disabled button) on its dimmed frame", skin[2], dimmed(button, 0.5F)},
      {"frameless button", skin[0], skin[6]},
      {"frameless disabled button", skin[2], dimmed(skin[6], 0.5F)},
  };
  // EXPECT lets the loop go on after a failure, so one run lists each unreadable pair. The int
  // casts print the channels as numbers, where bytes would come out as characters.
  for (const Case& c : cases)
    EXPECT_GE(ui::contrast_ratio(c.text, c.behind), ui::MIN_TEXT_CONTRAST)
        << c.what << ": " << int(c.behind.r) << "," << int(c.behind.g) << "," << int(c.behind.b);
}

// The labels the main window's button pictures carry read on their plaques:
// the letters against every shade of the plaque's face around them.
TEST(Artwork, ButtonLabelsReadOnTheirPlaques) {
  auto [store, slots] = load_artwork_pictures(testing::game_assets());
  ASSERT_FALSE(slots.buttons.empty());
  const auto at = [](const ui::StorePicture& p, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* c = &p.pixels[(std::size_t{y} * p.width + x) * 4];
    return ui::Rgba8{c[0], c[1], c[2], 255};
  };
  std::size_t labelled = 0;
  for (const auto& [n, pair] : slots.buttons) {
    for (const std::uint32_t id : {pair.first, pair.second}) {
      const ui::StorePicture& p = store.pictures().at(id);
      const ui::Rgba8 face = at(p, p.width / 2, 8);  // above the letters
      // No label position is given, so the letters are found by search: the pixel that contrasts
      // most with the face is taken as the letter colour. An 8-pixel border is left out on each
      // side because its edges could stand out more than the letters do.
      ui::Rgba8 letter = face;
      // Written as y + 8 < height because the numbers are unsigned: height - 8 would wrap around
      // to a huge value for a picture lower than 8 pixels.
      for (std::uint32_t y = 8; y + 8 < p.height; ++y)
        for (std::uint32_t x = 8; x + 8 < p.width; ++x)
          if (ui::contrast_ratio(at(p, x, y), face) > ui::contrast_ratio(letter, face)) letter = at(p, x, y);
      if (ui::contrast_ratio(letter, face) < 1.5) continue;  // a plaque without a label
      ++labelled;
      // Starts at 21, the highest ratio there is, and falls to the lowest found. Pixels within 1.5
      // of the face count as plaque; the rest are letters or their soft edges and are passed over.
      double worst = 21;
      for (std::uint32_t y = 8; y + 8 < p.height; ++y)
        for (std::uint32_t x = 8; x + 8 < p.width; ++x)
          if (ui::contrast_ratio(at(p, x, y), face) < 1.5)
            worst = std::min(worst, ui::contrast_ratio(letter, at(p, x, y)));
      EXPECT_GE(worst, ui::MIN_TEXT_CONTRAST) << "button picture " << n << " (" << id << ")";
    }
  }
  // Guards against the skip above: if the search found no letters, nothing would be measured and
  // the test would pass empty. Twelve buttons with two pictures each make 24.
  EXPECT_GE(labelled, 24U);  // twelve labelled buttons, plain and pressed
}

// The editor's side panel writes light labels on its pictures' wood and dark
// digits and arrows on their plaques; Undo is dark on the strip's plaque and
// the help line light in its well.
TEST(Artwork, EditorPanelLabelsReadOnTheirPictures) {
  auto [store, slots] = load_artwork_pictures(testing::game_assets());
  ASSERT_TRUE(slots.tool_misc_picture);
  const ui::Rgba8 light{238, 228, 200, 255};
  const ui::Rgba8 black{0, 0, 0, 255};
  struct Spot {
    std::size_t sheet;  // 0 raise ... 8 overview; 9 the shared strip
    std::uint32_t x, y;
    bool dark_text;
    const char* what;
  };
  // The positions are in pixels of the stored picture, after any enlargement, so a change of scale
  // moves them off their labels.
  const Spot cases[] = {
      {0, 72, 140, false, "height sub-mode label"},
      {0, 439, 20, true, "brush size digit"},
      {1, 403, 40, true, "page arrow"},
      {1, 439, 150, true, "brush size digit"},
      {2, 439, 30, true, "fill mode sign"},
      {2, 439, 134, true, "fill mode sign"},
      {3, 50, 150, false, "tree kind name"},
      {6, 118, 134, false, "add hint"},
      {7, 200, 80, false, "bulldoze panel"},
      {8, 200, 80, false, "overview hint"},
      {9, 220, 27, false, "help line"},
      {9, 396, 23, true, "Undo"},
  };
  for (const Spot& c : cases) {
    // The strip shared by the tools has a slot of its own, so 9 must be caught before it is used
    // as an index into tool_pictures.
    const std::optional<std::uint32_t> id =
        c.sheet == 9 ? slots.tool_misc_picture : slots.tool_pictures[c.sheet];
    ASSERT_TRUE(id) << c.what;
    const ui::StorePicture& p = store.pictures().at(*id);
    // Has to come before the pixel is read, since the index below is not checked: a position past
    // the right edge would quietly read from the next row, and one below the picture from outside
    // its pixels.
    ASSERT_TRUE(c.x < p.width && c.y < p.height)
        << c.what << " in a picture of " << p.width << "x" << p.height;
    const std::uint8_t* px = &p.pixels[(std::size_t{c.y} * p.width + c.x) * 4];
    const ui::Rgba8 behind{px[0], px[1], px[2], 255};
    // The colour counts as the ground behind the text only if the pixel is opaque; otherwise
    // something beneath it would show through and the ratio would mean nothing.
    EXPECT_EQ(px[3], 255) << c.what;
    EXPECT_GE(ui::contrast_ratio(c.dark_text ? black : light, behind), ui::MIN_TEXT_CONTRAST)
        << c.what << " on " << int(behind.r) << "," << int(behind.g) << "," << int(behind.b);
  }
}

}  // namespace
}  // namespace kelvo::game
