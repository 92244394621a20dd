/*
 * Enlarges pictures to twice their size and lays them out in atlas pages with smaller levels for
 * minified drawing. pack builds the first page from a whole set at once, sorted by height and
 * placed on shelves. add_picture later finds room for single pictures on further pages, with the
 * caller's AtlasSpace recording how far they are filled. Both premultiply the pixels before
 * deriving the smaller levels, and both describe a picture by its place in the atlas and its
 * native size.
 */
#include "vesk-render/atlas.hpp"

#include "vesk-render/textures.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace kelvo::render {

namespace {

// The widest and tallest native pictures whose enlarged cell still fits the atlas.
constexpr std::uint64_t MAX_NATIVE_WIDTH = (ATLAS_WIDTH - 2 * ATLAS_BORDER) / BAKE_SCALE;
constexpr std::uint64_t MAX_NATIVE_HEIGHT = (ATLAS_MAX_HEIGHT - 2 * ATLAS_BORDER) / BAKE_SCALE;

// Writes the low byte first, which is red, the reverse of how pixel_at puts a value together.
void put_pixel(Sprite& s, std::uint64_t x, std::uint64_t y, std::uint32_t v) {
  std::uint8_t* p = s.pixels.data() + (y * s.width + x) * 4;
  for (std::size_t c = 0; c < 4; ++c) p[c] = static_cast<std::uint8_t>(v >> (8 * c));
}

// The position is that of the picture itself, inside its border, not that of the cell.
struct Placement {
  bool placed = false;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
};

// Shelf packing in the given order; returns the placements and the atlas height.
std::uint64_t shelve(std::span<const Sprite> big, std::span<const std::size_t> order,
                     std::vector<Placement>& places) {
  std::uint64_t y = 0, x = 0, shelf = 0;
  for (std::size_t n : order) {
    const std::uint64_t w = big[n].width + 2 * ATLAS_BORDER, h = big[n].height + 2 * ATLAS_BORDER;
    if (w > ATLAS_WIDTH) continue;
    // The row is full, so the next shelf starts below the tallest cell of this one.
    if (x + w > ATLAS_WIDTH) {
      y += shelf;
      x = 0;
      shelf = 0;
    }
    // Too tall for the space that is left. The loop goes on, since a shorter picture later in the
    // order may still fit.
    if (y + h > ATLAS_MAX_HEIGHT) continue;
    places[n] = {true, x + ATLAS_BORDER, y + ATLAS_BORDER};
    shelf = std::max(shelf, h);
    x += w;
  }
  // Rounds the used height up to a multiple of 16, and to at least 16: 33 becomes 48, and an empty
  // set gives 16.
  return std::max<std::uint64_t>(16, (y + shelf + 15) / 16 * 16);
}

}  // namespace

// Outside the picture and fully transparent both read as 0, so a colour left under alpha 0 can't
// make two transparent pixels differ in scale2x.
std::uint32_t pixel_at(const Sprite& s, std::int64_t col, std::int64_t row) {
  if (col < 0 || row < 0 || std::uint64_t(col) >= s.width || std::uint64_t(row) >= s.height) return 0;
  const std::uint8_t* p = s.pixels.data() + (std::uint64_t(row) * s.width + std::uint64_t(col)) * 4;
  if (p[3] == 0) return 0;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

Sprite scale2x(const Sprite& s) {
  Sprite out;
  out.width = s.width * 2;
  out.height = s.height * 2;
  // Offsets stay in native units, like the sizes in the atlas entries.
  out.x_offset = s.x_offset;
  out.y_offset = s.y_offset;
  out.pixels.assign(out.width * out.height * 4, 0);
  for (std::int64_t y = 0; y < std::int64_t(s.height); ++y)
    for (std::int64_t x = 0; x < std::int64_t(s.width); ++x) {
      // A is above, B right, C left and D below. Each quarter of P takes the colour of its two
      // adjacent neighbours if they match and the other sides don't continue it. This smooths
      // diagonal steps, while flat areas and straight edges keep P.
      const std::uint32_t P = pixel_at(s, x, y), A = pixel_at(s, x, y - 1), B = pixel_at(s, x + 1, y),
                          C = pixel_at(s, x - 1, y), D = pixel_at(s, x, y + 1);
      const auto ox = std::uint64_t(2 * x), oy = std::uint64_t(2 * y);
      put_pixel(out, ox, oy, C == A && C != D && A != B ? A : P);
      put_pixel(out, ox + 1, oy, A == B && A != C && B != D ? B : P);
      put_pixel(out, ox, oy + 1, D == C && D != B && C != A ? C : P);
      put_pixel(out, ox + 1, oy + 1, B == D && B != A && D != C ? D : P);
    }
  return out;
}

SpriteAtlas SpriteAtlas::pack(std::span<const Sprite> sprites) {
  // A picture too large for the atlas is never placed, so it is not
  // enlarged either: a damaged sheet may hold pictures of hundreds of MiB
  // enlarged.
  std::vector<Sprite> big(sprites.size());
  for (std::size_t n = 0; n < sprites.size(); ++n) {
    if (sprites[n].width <= MAX_NATIVE_WIDTH && sprites[n].height <= MAX_NATIVE_HEIGHT)
      big[n] = scale2x(sprites[n]);
    else
      big[n] = Sprite{{}, sprites[n].width * 2, sprites[n].height * 2, 0, 0};
  }
  // Tall pictures first, so a shelf wastes little height. The stable sort keeps equal heights in
  // input order, and the order holds indices, so entries still match the caller's sprites.
  std::vector<std::size_t> order(sprites.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return big[a].height > big[b].height; });

  std::vector<Placement> places(sprites.size());
  SpriteAtlas atlas;
  atlas.height = shelve(big, order, places);
  atlas.entries.assign(sprites.size(), AtlasEntry{});
  ByteVec& level0 = atlas.levels[0];
  level0.assign(atlas.width * atlas.height * 4, 0);
  const auto fw = float(atlas.width), fh = float(atlas.height);
  for (std::size_t n = 0; n < sprites.size(); ++n) {
    // Pictures without a place keep the default entry set above.
    if (!places[n].placed || big[n].width == 0) continue;
    Sprite& pic = big[n];
    // Has to come before the copy, because the smaller levels are computed from these pixels.
    premultiply(pic.pixels);
    const std::size_t row_bytes = pic.width * 4;
    for (std::uint64_t r = 0; r < pic.height; ++r)
      std::memcpy(level0.data() + ((places[n].y + r) * atlas.width + places[n].x) * 4,
                  pic.pixels.data() + r * row_bytes, row_bytes);
    const auto px = float(places[n].x), py = float(places[n].y);
    // The first rectangle covers the enlarged picture as fractions of the atlas, the second gives
    // offset and size in native pixels.
    atlas.entries[n] =
        AtlasEntry{1,
                   {px / fw, py / fh, (px + float(pic.width)) / fw, (py + float(pic.height)) / fh},
                   {float(sprites[n].x_offset), float(sprites[n].y_offset), float(sprites[n].width),
                    float(sprites[n].height)}};
  }
  // Each level is made from the one before it, so they have to be built in rising order.
  for (std::size_t l = 1; l < ATLAS_LEVELS; ++l) {
    HalfImage half =
        downsample_half(atlas.levels[l - 1], atlas.level_width(l - 1), atlas.level_height(l - 1));
    atlas.levels[l] = std::move(half.pixels);
  }
  return atlas;
}

// Returns nothing when the space has no room left, and a result with a default entry when the
// picture is empty or too large to ever be placed. The caller's space changes only when a place is
// found.
std::optional<AddedPicture> add_picture(AtlasSpace& space, const Sprite& picture) {
  AddedPicture out;
  if (picture.width == 0 || picture.height == 0 || picture.width > MAX_NATIVE_WIDTH ||
      picture.height > MAX_NATIVE_HEIGHT)
    return out;
  // Rounds the enlarged size up to a multiple of the border and adds a border on both sides. A
  // scale of 2 and a border of 8 would take 5 to 10, then 16, then 32. Cells thus start at
  // multiples of the border.
  auto cell = [](std::uint64_t native) {
    return (native * BAKE_SCALE + ADDED_BORDER - 1) / ADDED_BORDER * ADDED_BORDER + 2 * ADDED_BORDER;
  };
  const std::uint64_t w = cell(picture.width), h = cell(picture.height);
  if (w > space.width || h > space.height) return std::nullopt;
  // Works on a copy, so returning without a place leaves the caller's space as it was.
  AtlasSpace at = space;
  // The packed page's free space is not used: its pictures lie only a few
  // texels apart, so one added there would blend into their smaller levels.
  if (at.pages == 1) at = {space.width, space.height, 2, 0, 0, 0};
  if (at.x + w > at.width) {
    at.y += at.shelf;
    at.x = 0;
    at.shelf = 0;
  }
  // A new page starts empty, and the cell fits it because its size was checked against the whole
  // page above.
  if (at.y + h > at.height) at = {space.width, space.height, at.pages + 1, 0, 0, 0};
  if (at.pages > MAX_ATLAS_PAGES) return std::nullopt;
  out.page = at.pages - 1;
  out.x = at.x;
  out.y = at.y;
  out.width = w;
  out.height = h;
  at.x += w;
  at.shelf = std::max(at.shelf, h);
  space = at;

  Sprite big = scale2x(picture);
  premultiply(big.pixels);
  ByteVec& level0 = out.levels[0];
  level0.assign(w * h * 4, 0);
  const std::size_t row_bytes = big.width * 4;
  for (std::uint64_t r = 0; r < big.height; ++r)
    std::memcpy(level0.data() + ((ADDED_BORDER + r) * w + ADDED_BORDER) * 4,
                big.pixels.data() + r * row_bytes, row_bytes);
  // The cell's size is halved along with the level: level 2 is made from an image of w / 2 by h /
  // 2.
  for (std::size_t l = 1; l < ATLAS_LEVELS; ++l)
    out.levels[l] = downsample_half(out.levels[l - 1], w >> (l - 1), h >> (l - 1)).pixels;
  // The page number is added to the horizontal coordinate: a picture a quarter across page 1
  // starts at 1.25. The border after it keeps its right edge below the next whole number.
  const auto fw = float(space.width), fh = float(space.height), page = float(out.page);
  const auto px = float(out.x + ADDED_BORDER), py = float(out.y + ADDED_BORDER);
  out.entry = AtlasEntry{
      1,
      {page + px / fw, py / fh, page + (px + float(big.width)) / fw, (py + float(big.height)) / fh},
      {float(picture.x_offset), float(picture.y_offset), float(picture.width), float(picture.height)}};
  return out;
}

}  // namespace kelvo::render
