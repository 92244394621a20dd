/*
 * Decodes the interface sheets into one picture store and notes the number each stored picture
 * gets, so that drawing code can refer to pictures by number. load_artwork_pictures passes the
 * same store and slots through the loaders one after another; a loader decodes, reshapes where
 * needed, pushes, and records the returned number. Input that is absent or does not decode leaves
 * its slot empty, and the remaining loaders still run. Artwork::load then hands the store to the
 * skin and sets the skin's frames from the recorded numbers.
 */
#include "vesk-game/startup/artwork.hpp"

#include "vesk-formats/artwork.hpp"
#include "vesk-formats/font.hpp"
#include "vesk-game/screen/stationview.hpp"
#include "vesk-render/atlas.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace kelvo::game {
namespace {

using render::Sprite;

// Each entry is the idle image of a button and the image after it is the pressed one, so 20 stands
// for images 20 and 21. The entry is also the key in the buttons map.
constexpr std::array<std::uint32_t, 13> BUTTON_IMAGES{0, 2, 4, 6, 8, 20, 22, 24, 32, 34, 36, 38, 42};
// The position here is the index into tool_pictures, and each name serves for both the .win record
// and the .imb sheet.
constexpr std::array<std::string_view, TOOL_SHEET_COUNT> TOOL_SHEETS{
    "bpraisea", "bppaintt", "bpfillte", "bpaddtre", "bpremtre",
    "bpterrit", "bpaddbui", "bpbulldz", "bpovervw",
};
constexpr std::uint16_t TOOL_CONTROL = 2000;
constexpr std::uint32_t ENLARGED = 2;

// Image n of a loaded sheet: chunk 0, picture 0, colour set 0.
std::optional<Sprite> sprite_of(const std::optional<render::SpriteSheet>& sheet, std::size_t n) {
  if (!sheet) return std::nullopt;
  return sheet->decode(n, 0, 0, 0);
}

std::optional<Sprite> sprite_picture(const render::Assets& assets, std::string_view name, std::size_t n) {
  return sprite_of(assets.sprite_sheet(name), n);
}

// Moves only the pixels out of the sprite, so its width and height can still be read afterwards.
// The scale is recorded, not applied: the caller must already have enlarged the pixels.
ui::StorePicture store_picture(Sprite s, std::uint32_t scale) {
  return ui::StorePicture{std::move(s.pixels), static_cast<std::uint32_t>(s.width),
                          static_cast<std::uint32_t>(s.height), scale};
}

// Keeps the top-left w by h pixels. Neither may exceed the size of s, or the copy would read past
// its rows.
Sprite crop(const Sprite& s, std::uint64_t w, std::uint64_t h) {
  Sprite out{core::ByteVec(w * h * 4), w, h, s.x_offset, s.y_offset};
  for (std::uint64_t row = 0; row < h; ++row) {
    // Source and target rows differ in length: cropping from width 10 to 8, row 1 starts at byte
    // 40 in s and at byte 32 in out.
    auto from = s.pixels.begin() + static_cast<std::ptrdiff_t>(row * s.width * 4);
    std::copy(from, from + static_cast<std::ptrdiff_t>(w * 4),
              out.pixels.begin() + static_cast<std::ptrdiff_t>(row * w * 4));
  }
  return out;
}

// The colour table of a glyph picture: colour set 0 of its image's palette,
// or the grey ramp for a picture without one.
std::optional<formats::ColourSet> glyph_colours(const render::Assets& assets, const formats::ImbImage& image,
                                                const formats::ImbSprite& sprite) {
  if (!sprite.paletted()) return render::grey_ramp();
  auto palette = assets.palette(image.palette_number());
  if (!palette || palette->sets.empty()) return std::nullopt;
  return palette->sets.front();
}

// Glyph picture of image n: index pixels in their colour, the rest transparent.
std::optional<ui::StorePicture> glyph_picture(const render::Assets& assets, std::string_view name,
                                              std::size_t n) {
  auto sheet = assets.imb(name);
  if (!sheet || n >= sheet->images.size()) return std::nullopt;
  const formats::ImbImage& image = sheet->images[n];
  if (image.chunks.empty() || image.chunks.front().sprites.empty()) return std::nullopt;
  const formats::ImbSprite& sprite = image.chunks.front().sprites.front();
  auto font = formats::BitmapFont::parse(sprite);
  // The skin holds pictures of at least one pixel.
  if (!font || font->width == 0 || font->height == 0) return std::nullopt;
  auto colours = glyph_colours(assets, image, sprite);
  if (!colours) return std::nullopt;
  // Zero-filled, so a pixel the loop skips stays fully transparent.
  ui::StorePicture out{std::vector<std::uint8_t>(std::size_t{font->width} * font->height * 4, 0), font->width,
                       font->height, 1};
  for (std::uint32_t y = 0; y < font->height; ++y) {
    for (std::uint32_t x = 0; x < font->width; ++x) {
      if (font->kind(x, y) != formats::FontPixel::Index) continue;
      formats::Rgb555 c = formats::rgb555((*colours)[font->value(x, y)]);
      std::uint8_t* px = out.pixels.data() + 4 * (std::size_t{y} * font->width + x);
      px[0] = render::widen_5bit(c.r);
      px[1] = render::widen_5bit(c.g);
      px[2] = render::widen_5bit(c.b);
      px[3] = 255;
    }
  }
  return out;
}

PictureId push_glyph(ui::PictureStore& store, const render::Assets& assets, std::string_view name,
                     std::size_t n) {
  auto picture = glyph_picture(assets, name, n);
  if (!picture) return std::nullopt;
  return store.push(std::move(*picture));
}

void load_background(ui::PictureStore& store, const render::Assets& assets, ArtworkSlots& slots) {
  auto bg = sprite_picture(assets, "setup.imb", 0);
  if (!bg) return;
  flatten(*bg);
  slots.background = store.push(store_picture(std::move(*bg), 1));
}

void load_frames(ui::PictureStore& store, const render::Assets& assets, ArtworkSlots& slots) {
  auto frames = assets.sprite_sheet("setupb.imb");
  auto a = sprite_of(frames, 0);
  auto b = sprite_of(frames, 1);
  // The two frames are used as a pair, so one without the other is dropped. Both are cut to their
  // common size: 40 by 20 and 38 by 22 both become 38 by 20. Flattening comes first, so the mean
  // colour is taken over the whole picture.
  if (a && b) {
    flatten(*a);
    flatten(*b);
    std::uint64_t w = std::min(a->width, b->width);
    std::uint64_t h = std::min(a->height, b->height);
    std::uint32_t first = store.push(store_picture(render::scale2x(crop(*a, w, h)), ENLARGED));
    std::uint32_t second = store.push(store_picture(render::scale2x(crop(*b, w, h)), ENLARGED));
    slots.frame_pair = std::pair{first, second};
  }
  if (auto panel = sprite_picture(assets, "setupp.imb", 2)) {
    flatten(*panel);
    slots.panel_frame = store.push(store_picture(render::scale2x(*panel), ENLARGED));
  }
}

void load_buttons(ui::PictureStore& store, const render::Assets& assets, ArtworkSlots& slots) {
  auto sheet = assets.sprite_sheet("mainbut.imb");
  for (std::uint32_t n : BUTTON_IMAGES) {
    auto idle = sprite_of(sheet, n);
    auto pressed = sprite_of(sheet, n + 1);
    // A button needs both states; a missing one leaves the key out of the map and the loop goes on
    // with the next button. These pictures are not flattened, so their transparent pixels are not
    // filled in.
    if (!idle || !pressed) continue;
    std::uint32_t first = store.push(store_picture(render::scale2x(*idle), ENLARGED));
    std::uint32_t second = store.push(store_picture(render::scale2x(*pressed), ENLARGED));
    slots.buttons.emplace(n, std::pair{first, second});
  }
}

// The numbers of a run of glyph images, present only when all gave a picture.
template <std::size_t N>
std::optional<std::array<std::uint32_t, N>> all_of(const std::array<PictureId, N>& ids) {
  std::array<std::uint32_t, N> out{};
  for (std::size_t k = 0; k < N; ++k) {
    // One missing picture empties the whole set; those already pushed stay in the store without a
    // slot.
    if (!ids[k]) return std::nullopt;
    out[k] = *ids[k];
  }
  return out;
}

void load_decorations(ui::PictureStore& store, const render::Assets& assets, ArtworkSlots& slots) {
  std::array<PictureId, 3> a;
  std::array<PictureId, 6> b;
  for (std::size_t n = 0; n < 3; ++n) a[n] = push_glyph(store, assets, "eagled.imb", n);
  for (std::size_t n = 0; n < 6; ++n) b[n] = push_glyph(store, assets, "eagled.imb", n + 3);
  slots.eagled_a = all_of(a);
  slots.eagled_b = all_of(b);
}

void load_pages(ui::PictureStore& store, const render::Assets& assets, ArtworkSlots& slots) {
  slots.paper = push_glyph(store, assets, "paper.imb", 0);
  // These start at image 1, so slot 0 holds image 1 and slot 3 holds image 4, while winlose starts
  // at image 0. Here each slot can be empty on its own.
  for (std::size_t k = 0; k < slots.yearend.size(); ++k)
    slots.yearend[k] = push_glyph(store, assets, "yearend.imb", k + 1);
  for (std::size_t k = 0; k < slots.winlose.size(); ++k)
    slots.winlose[k] = push_glyph(store, assets, "winlose.imb", k);
}

std::optional<formats::ArtRecord> window_record(const render::Assets& assets, std::string_view sheet) {
  auto bytes = assets.get(fmt::format("{}.win", sheet));
  if (!bytes) return std::nullopt;
  auto record = formats::ArtRecord::parse(*bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

// The image number of the first control matching `is_it`, when it holds one.
template <typename Match>
std::optional<std::uint16_t> control_image(const formats::ArtRecord& record, Match is_it) {
  // Only the first match is asked; if it holds no number, later matches are not tried.
  auto it = std::find_if(record.items.begin(), record.items.end(), is_it);
  if (it == record.items.end()) return std::nullopt;
  return formats::ArtRecord::first_u16(*it);
}

// The .win record tells which image of the .imb sheet to take: the control with id TOOL_CONTROL
// gives the number for push_glyph. A tool whose record, control or image is missing keeps an empty
// slot.
void load_tools(ui::PictureStore& store, const render::Assets& assets, ArtworkSlots& slots) {
  for (std::size_t k = 0; k < TOOL_SHEETS.size(); ++k) {
    auto record = window_record(assets, TOOL_SHEETS[k]);
    if (!record) continue;
    auto n = control_image(*record, [](const formats::ArtItem& item) { return item.id == TOOL_CONTROL; });
    if (!n) continue;
    slots.tool_pictures[k] = push_glyph(store, assets, fmt::format("{}.imb", TOOL_SHEETS[k]), *n);
  }
  auto paint = window_record(assets, "bppaintt");
  if (!paint) return;
  auto n = control_image(*paint, [](const formats::ArtItem& item) { return item.name == "bpmisc.imb"; });
  if (n) slots.tool_misc_picture = push_glyph(store, assets, "bpmisc.imb", *n);
}

}  // namespace

// Works in two passes, since the mean must be known before a pixel can be filled. A pixel with any
// non-zero alpha counts fully towards the mean and keeps its own colour and alpha.
void flatten(Sprite& picture) {
  std::array<std::uint64_t, 3> sum{};
  std::uint64_t count = 0;
  for (std::size_t p = 0; p + 3 < picture.pixels.size(); p += 4) {
    if (picture.pixels[p + 3] == 0) continue;
    for (std::size_t c = 0; c < 3; ++c) sum[c] += picture.pixels[p + c];
    ++count;
  }
  // With no visible pixel there is no mean; returning here leaves the picture as it is and avoids
  // a division by zero.
  if (count == 0) return;
  for (std::size_t p = 0; p + 3 < picture.pixels.size(); p += 4) {
    if (picture.pixels[p + 3] != 0) continue;
    for (std::size_t c = 0; c < 3; ++c) picture.pixels[p + c] = static_cast<std::uint8_t>(sum[c] / count);
    picture.pixels[p + 3] = 255;
  }
}

std::pair<ui::PictureStore, ArtworkSlots> load_artwork_pictures(const render::Assets& assets) {
  ui::PictureStore store;
  ArtworkSlots slots;
  load_background(store, assets, slots);
  load_frames(store, assets, slots);
  load_buttons(store, assets, slots);
  load_decorations(store, assets, slots);
  load_pages(store, assets, slots);
  load_tools(store, assets, slots);
  // Reserves a picture by size instead of decoding one, and only when this sheet exists; otherwise
  // the slot stays empty.
  if (assets.contains("sdmbkg1.imb"))
    slots.station_view_picture = store.new_picture(STATION_VIEW_WIDTH, STATION_VIEW_HEIGHT);
  return {std::move(store), std::move(slots)};
}

Artwork Artwork::load(const render::Assets& assets) {
  auto [store, slots] = load_artwork_pictures(assets);
  // The slots are moved into art here, so the code below has to read the numbers from art.
  Artwork art{std::move(slots), ui::Skin::from_sheets(std::move(store), ui::SKIN_COLOURS)};
  if (art.panel_frame) {
    art.skin.panel_frame = ui::SkinFrame{PANEL_FRAME_INSET, PANEL_FRAME_INSET, PANEL_FRAME_INSET,
                                         PANEL_FRAME_INSET, *art.panel_frame};
  }
  if (art.frame_pair) {
    auto frame = [](std::uint32_t picture) {
      return ui::SkinFrame{BUTTON_FRAME_INSET, BUTTON_FRAME_INSET, BUTTON_FRAME_INSET, BUTTON_FRAME_INSET,
                           picture};
    };
    art.skin.button_frames = std::pair{frame(art.frame_pair->first), frame(art.frame_pair->second)};
  }
  return art;
}

}  // namespace kelvo::game
