/*
 * Decodes the pictures of the drawn art to RGBA and packs them into one opaque PNG.
 * write_contact_sheet fills a game folder with art, runs decode_all_pictures over each archive's
 * entries, shrinks the wide results, gives each picture a place and then paints it there. The
 * pictures and their places are two lists joined by index, so neither may be reordered between the
 * layout and the painting. A picture that fails to decode is skipped and counted, while a failure
 * to draw the art, encode the PNG or write the file ends the run with an error text.
 */
#include "tools/make-game/contact_sheet.hpp"

#include "tools/make-game/art.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/font.hpp"
#include "vesk-formats/lad.hpp"

#include "vesk-core/png.hpp"

#include <algorithm>
#include <map>

namespace kelvo::mkgame {

namespace {

// Ignores case, so "A.IMB" matches too. The lambda takes unsigned char because std::tolower is
// undefined for negative values other than EOF.
bool ends_with_imb(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".imb";
}

// Scales a five-bit channel to eight bits, rounding down, as c5 * 255 / 31 would: 31 gives
// 66852585 >> 18 = 255, 16 gives 131 and 0 stays 0. The largest product still fits in 32 bits.
std::uint8_t widen(unsigned c5) {
  return static_cast<std::uint8_t>((c5 * 2156535u) >> 18);
}

// Here i counts pixels, not bytes, and out.pixels must already have its full size. A transparent
// pixel still gets its colour; only its alpha is 0.
void put_colour(Rgba& out, std::size_t i, std::uint16_t colour, bool opaque) {
  const formats::Rgb555 c = formats::rgb555(colour);
  out.pixels[4 * i] = widen(c.r);
  out.pixels[4 * i + 1] = widen(c.g);
  out.pixels[4 * i + 2] = widen(c.b);
  out.pixels[4 * i + 3] = opaque ? 255 : 0;
}

}  // namespace

std::vector<Rgba> decode_all_pictures(const std::vector<ArchiveEntry>& entries, std::size_t variant,
                                      std::size_t* failures) {
  // Names are matched exactly here, and of two entries with the same name the later one wins.
  std::map<std::string, const ArchiveEntry*> by_name;
  for (const ArchiveEntry& e : entries) by_name[e.name] = &e;
  // The colour set of each palette number, parsed at its first use.
  std::map<std::uint32_t, std::optional<formats::ColourSet>> sets;
  // An empty optional is stored before the lookup, so a missing or unreadable palette is
  // remembered and not tried again. The returned reference stays valid as more palettes are added,
  // since std::map does not move its elements.
  auto colour_set = [&](std::uint32_t number) -> const std::optional<formats::ColourSet>& {
    auto [it, added] = sets.try_emplace(number);
    if (!added) return it->second;
    auto pal = by_name.find(formats::palette_file_name(static_cast<std::int32_t>(number)));
    if (pal != by_name.end()) {
      auto p = formats::Palette::parse(pal->second->bytes);
      // A variant past the end falls back to the last set: variant 22 of a palette with 3 sets
      // takes set 2.
      if (p && !p->sets.empty()) it->second = p->sets[std::min(variant, p->sets.size() - 1)];
    }
    return it->second;
  };
  // Stands in for a palette when a sprite has none. 0x0421 is a one in each of the three five-bit
  // channels, so k / 8 gives 32 grey steps, from 0 for k below 8 up to 0x7FFF for k = 255.
  formats::ColourSet grey{};
  for (int k = 0; k < 256; ++k) grey[std::size_t(k)] = static_cast<std::uint16_t>((k / 8) * 0x0421);

  std::size_t failed = 0;
  std::vector<Rgba> out;
  for (const ArchiveEntry& e : entries) {
    if (!ends_with_imb(e.name)) continue;
    auto sheet = formats::ImbSheet::parse(e.bytes);
    if (!sheet) {
      // An unreadable sheet counts as one failure, however many pictures it holds.
      ++failed;
      continue;
    }
    const bool glyphs = is_glyph_sheet(e.name);
    for (const formats::ImbImage& img : sheet->images) {
      const std::optional<formats::ColourSet>& set = colour_set(img.palette_number());
      for (const formats::ImbChunk& chunk : img.chunks) {
        for (const formats::ImbSprite& s : chunk.sprites) {
          const formats::ColourSet* colours = s.paletted() ? (set ? &*set : nullptr) : &grey;
          if (!colours) {
            // A sprite that wants a palette is not shown in grey when that palette is missing; it
            // counts as a failure.
            ++failed;
            continue;
          }
          Rgba pic;
          if (glyphs) {
            auto g = formats::BitmapFont::parse(s);
            if (!g) {
              ++failed;
              continue;
            }
            pic = {int(g->width), int(g->height),
                   std::vector<std::uint8_t>(std::size_t(g->width) * g->height * 4)};
            // A glyph pixel is two bytes, its kind and then a value. For a shade the value sets a
            // grey of 4 + 3 * v in each channel, so 0 gives 4 and 9 gives 31, the most five bits
            // hold; for other kinds it is an index into the colour set.
            for (std::size_t i = 0; i < std::size_t(g->width) * g->height; ++i) {
              const auto kind = static_cast<formats::FontPixel>(g->pixels[2 * i]);
              const std::uint8_t v = g->pixels[2 * i + 1];
              if (kind == formats::FontPixel::Shade)
                put_colour(pic, i, std::uint16_t(0x0421 * (4 + 3 * v)), true);
              else
                put_colour(pic, i, (*colours)[v], kind != formats::FontPixel::None);
            }
          } else {
            auto lad = formats::lad_decode(s);
            if (!lad || lad->width == 0 || lad->height == 0) {
              ++failed;
              continue;
            }
            pic = {int(lad->width), int(lad->height), std::vector<std::uint8_t>(lad->index.size() * 4)};
            // A pixel shows only if its index is not 0 and its mask is exactly 1; other mask
            // values come out transparent.
            for (std::size_t i = 0; i < lad->index.size(); ++i)
              put_colour(pic, i, (*colours)[lad->index[i]], lad->index[i] != 0 && lad->mask[i] == 1);
          }
          out.push_back(std::move(pic));
        }
      }
    }
  }
  if (failures) *failures = failed;
  return out;
}

namespace {

// Pictures wider than this are shown at a quarter of their size.
constexpr int SHRINK_ABOVE = 256;
constexpr int SHEET_WIDTH = 2048;
constexpr int GAP = 2;

// Keeps the top left pixel of each 4 by 4 block without blending, so no new colours appear. The
// minimum of 1 keeps a wide strip less than 4 pixels high visible: 300 by 3 becomes 75 by 1.
Rgba shrink(const Rgba& p) {
  Rgba s{std::max(1, p.width / 4), std::max(1, p.height / 4), {}};
  s.pixels.resize(std::size_t(s.width) * s.height * 4);
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      for (int c = 0; c < 4; ++c)
        s.pixels[(std::size_t(y) * s.width + x) * 4 + c] =
            p.pixels[(std::size_t(y * 4) * p.width + x * 4) * 4 + c];
  return s;
}

}  // namespace

std::expected<void, std::string> write_contact_sheet(const std::filesystem::path& file) {
  GameFolder folder(std::filesystem::path{});
  if (auto art = add_art(folder); !art) return art;
  std::vector<Rgba> pictures;
  for (const auto& [archive, entries] : folder.archives())
    for (Rgba& p : decode_all_pictures(entries, 22))
      pictures.push_back(p.width > SHRINK_ABOVE ? shrink(p) : std::move(p));

  // Shelf packing, left to right, row by row.
  struct Place {
    int x, y;
  };
  std::vector<Place> places;
  int x = GAP, y = GAP, shelf = 0;
  for (const Rgba& p : pictures) {
    // Starts a new shelf when the picture and its right gap would pass the edge: at x = 1800 a
    // width of 256 needs 2058, more than 2048. The new shelf lies below the tallest picture of the
    // old one.
    if (x + p.width + GAP > SHEET_WIDTH) {
      x = GAP;
      y += shelf + GAP;
      shelf = 0;
    }
    places.push_back({x, y});
    x += p.width + GAP;
    shelf = std::max(shelf, p.height);
  }
  // The last shelf is still open, so its height is added here. With no pictures the sheet is 2 + 0
  // + 2 = 4 rows high.
  Rgba sheet{SHEET_WIDTH, y + shelf + GAP, {}};
  sheet.pixels.resize(std::size_t(sheet.width) * sheet.height * 4);
  for (std::size_t i = 0; i < sheet.pixels.size(); i += 4) {  // a dark checkerboard shows transparency
    const std::size_t px = (i / 4) % std::size_t(sheet.width), py = (i / 4) / std::size_t(sheet.width);
    // The squares are 8 pixels wide: pixel (0, 0) gets 64 and (8, 0) gets 48.
    const std::uint8_t v = ((px / 8 + py / 8) % 2) ? 48 : 64;
    sheet.pixels[i] = sheet.pixels[i + 1] = sheet.pixels[i + 2] = v;
    sheet.pixels[i + 3] = 255;
  }
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const Rgba& p = pictures[k];
    for (int py = 0; py < p.height; ++py)
      for (int px = 0; px < p.width; ++px) {
        const std::uint8_t* src = &p.pixels[(std::size_t(py) * p.width + px) * 4];
        if (src[3] == 0) continue;
        std::uint8_t* dst =
            &sheet.pixels[(std::size_t(places[k].y + py) * sheet.width + places[k].x + px) * 4];
        // Copies the three colour bytes only, so the sheet keeps its alpha of 255 throughout.
        std::copy(src, src + 3, dst);
      }
  }
  auto png = core::encode_png_rgba(static_cast<std::uint32_t>(sheet.width),
                                   static_cast<std::uint32_t>(sheet.height), sheet.pixels);
  if (!png) return std::unexpected("PNG encoding failed: " + png.error());
  auto written = core::write_file_atomic(file, *png);
  if (!written) return std::unexpected(written.error().text());
  return {};
}

}  // namespace kelvo::mkgame
