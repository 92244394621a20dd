/*
 * Builds the terrain's texture arrays from the game's image sheets. TextureArrays::load calls
 * load_layers for each sheet, which decodes the images, scales their colour by alpha and passes
 * the pixels to mip_chain, which halves them with downsample_half down to a single pixel. Scaling
 * comes before halving, so clear pixels lend no colour to the averages.
 */
#include "vesk-render/textures.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace kelvo::render {

namespace {

constexpr std::size_t LEVEL0_BYTES = std::size_t{LAYER_SIZE} * LAYER_SIZE * 4;

TextureLayer empty_layer() {
  TextureLayer layer;
  for (ByteVec& level : layer.levels) level.assign(4, 0);
  return layer;
}

void append(std::vector<TextureLayer>& to, std::vector<TextureLayer> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

std::uint64_t word8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void premultiply_pixel(std::uint8_t* px) {
  const std::uint32_t a = px[3];
  if (a == 255) return;  // (c * 255 + 127) / 255 is c: most of the art is opaque
  if (a == 0) {          // and the rest mostly clear
    px[0] = px[1] = px[2] = 0;
    return;
  }
  // The 127 rounds to nearest: 100 at alpha 130 gives 13127 / 255 = 51, where 13000 / 255 would be
  // cut to 50.
  for (std::size_t c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>((px[c] * a + 127) / 255);
}

}  // namespace

void premultiply(core::MutBytes rgba) {
  // Two pixels at a time: a pair both opaque stays, a pair both clear
  // becomes zero, as each would alone.
  static constexpr std::array<std::uint8_t, 8> ALPHA_BYTES{0, 0, 0, 0xFF, 0, 0, 0, 0xFF};
  // Built from bytes, the mask falls on the two alpha bytes in either byte order.
  const std::uint64_t alphas = std::bit_cast<std::uint64_t>(ALPHA_BYTES);
  std::size_t p = 0;
  for (; p + 8 <= rgba.size(); p += 8) {
    const std::uint64_t a = word8(rgba.data() + p) & alphas;
    if (a == alphas) continue;
    if (a == 0) {
      std::memset(rgba.data() + p, 0, 8);
      continue;
    }
    premultiply_pixel(rgba.data() + p);
    premultiply_pixel(rgba.data() + p + 4);
  }
  // An odd number of pixels leaves one over for this line; a tail shorter than four bytes is not
  // touched.
  if (p + 4 <= rgba.size()) premultiply_pixel(rgba.data() + p);
}

HalfImage downsample_half(Bytes pixels, std::uint64_t w, std::uint64_t h) {
  HalfImage out;
  out.width = w < 2 ? 1 : w / 2;
  out.height = h < 2 ? 1 : h / 2;
  out.pixels.assign(out.width * out.height * 4, 0);
  if (w % 2 == 0 && h % 2 == 0 && pixels.size() >= w * h * 4) {
    // Every box lies inside: the rows are read without clamping. The two
    // pixels of a box's row are read as one word, whose channels are summed
    // in 16-bit lanes, where a sum of four bytes and the rounding fits: the
    // even channels in one word, the odd ones in another, then each word's
    // halves are added.
    constexpr std::uint64_t LANES = 0x00FF00FF00FF00FF, HALF = 0x0002000200020002;
    // The shift folds the word's high half onto its low half, so the box's sums stand in the low
    // 32 bits; what is left above them goes in the cast below.
    auto box_sum = [](std::uint64_t top, std::uint64_t bottom) {
      const std::uint64_t s = (top & LANES) + (bottom & LANES);
      return s + (s >> 32);
    };
    for (std::uint64_t i = 0; i < out.height; ++i) {
      const std::uint8_t* top = pixels.data() + 2 * i * w * 4;
      const std::uint8_t* bottom = top + w * 4;
      std::uint8_t* d = out.pixels.data() + i * out.width * 4;
      for (std::uint64_t j = 0; j < out.width; ++j, d += 4, top += 8, bottom += 8) {
        const std::uint64_t t = word8(top), b = word8(bottom);
        const std::uint64_t even = box_sum(t, b) + HALF, odd = box_sum(t >> 8, b >> 8) + HALF;
        // Dividing by 4 moves bits of one lane into the top of the lane below, so LANES masks them
        // off before the words are joined. Channel bytes 10, 20, 30 and 41 sum to 101, with the
        // rounding 103, and give 25.
        const auto v = static_cast<std::uint32_t>(((even >> 2) & LANES) | (((odd >> 2) & LANES) << 8));
        std::memcpy(d, &v, 4);
      }
    }
    return out;
  }
  // The clamp serves a side of 1, whose output is also 1: the box reads its only column or row
  // twice.
  auto at = [&](std::uint64_t x, std::uint64_t y) {
    return pixels.data() + (std::min(y, h - 1) * w + std::min(x, w - 1)) * 4;
  };
  for (std::uint64_t i = 0; i < out.height; ++i)
    for (std::uint64_t j = 0; j < out.width; ++j) {
      const std::uint8_t* s00 = at(2 * j, 2 * i);
      const std::uint8_t* s01 = at(2 * j + 1, 2 * i);
      const std::uint8_t* s10 = at(2 * j, 2 * i + 1);
      const std::uint8_t* s11 = at(2 * j + 1, 2 * i + 1);
      std::uint8_t* d = out.pixels.data() + (i * out.width + j) * 4;
      for (std::size_t c = 0; c < 4; ++c)
        d[c] = static_cast<std::uint8_t>((s00[c] + s01[c] + s10[c] + s11[c] + 2) >> 2);
    }
  return out;
}

TextureLayer mip_chain(ByteVec level0) {
  std::vector<ByteVec> levels;
  levels.push_back(std::move(level0));
  // level0 must hold 64 x 64 RGBA pixels, as the sizes here are not taken from it. Six halvings
  // down to 1 give the seven levels the layer has room for.
  std::uint64_t size = LAYER_SIZE;
  while (size > 1) {
    HalfImage half = downsample_half(levels.back(), size, size);
    levels.push_back(std::move(half.pixels));
    size = half.width;
  }
  core::check_invariant(levels.size() == MIP_LEVELS, "MIP_LEVELS levels");
  TextureLayer layer;
  std::move(levels.begin(), levels.end(), layer.levels.begin());
  return layer;
}

void pad_layers(std::vector<TextureLayer>& layers, std::size_t count) {
  while (layers.size() < count) layers.push_back(empty_layer());
}

std::vector<TextureLayer> load_layers(const Assets& assets, std::string_view name) {
  std::vector<TextureLayer> layers;
  auto sheet = assets.sprite_sheet(name);
  if (!sheet) return layers;
  layers.reserve(sheet->image_count());
  for (std::size_t k = 0; k < sheet->image_count(); ++k) {
    auto sprite = sheet->decode(k, 0, 0, MAP_COLOUR_SET);
    ByteVec pixels;
    // An image that fails to decode or is not 64 x 64 becomes a clear layer instead of being
    // skipped, so the images after it keep their layer numbers.
    if (sprite && sprite->width == LAYER_SIZE && sprite->height == LAYER_SIZE)
      pixels = std::move(sprite->pixels);
    else
      pixels.assign(LEVEL0_BYTES, 0);
    premultiply(pixels);
    layers.push_back(mip_chain(std::move(pixels)));
  }
  return layers;
}

TextureArrays TextureArrays::load(const Assets& assets) {
  TextureArrays arrays;
  arrays.track = load_layers(assets, "tracks.imb");
  // Padding must come before the append: if tracks.imb gave 60 layers, five empty ones follow and
  // the first image of trackd.imb is layer 65.
  pad_layers(arrays.track, TRACK_PAD);
  append(arrays.track, load_layers(assets, "trackd.imb"));
  arrays.river_road = load_layers(assets, "riveran.imb");
  pad_layers(arrays.river_road, RIVER_ROAD_PAD);
  append(arrays.river_road, load_layers(assets, "road.imb"));
  arrays.ground = load_layers(assets, "ground.imb");
  arrays.ocean = load_layers(assets, "groceana.imb");
  arrays.beach = load_layers(assets, "grbeacha.imb");
  return arrays;
}

}  // namespace kelvo::render
