#include "vesk-render/textures.hpp"

#include "vesk-core/fatal.hpp"

#include <algorithm>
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

}  // namespace

void premultiply(core::MutBytes rgba) {
  for (std::size_t p = 0; p + 3 < rgba.size(); p += 4) {
    const std::uint32_t a = rgba[p + 3];
    if (a == 255) continue;  // (c * 255 + 127) / 255 is c: most of the art is opaque
    if (a == 0) {            // and the rest mostly clear
      rgba[p] = rgba[p + 1] = rgba[p + 2] = 0;
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c)
      rgba[p + c] = static_cast<std::uint8_t>((rgba[p + c] * a + 127) / 255);
  }
}

HalfImage downsample_half(Bytes pixels, std::uint64_t w, std::uint64_t h) {
  HalfImage out;
  out.width = w < 2 ? 1 : w / 2;
  out.height = h < 2 ? 1 : h / 2;
  out.pixels.assign(out.width * out.height * 4, 0);
  if (w % 2 == 0 && h % 2 == 0 && pixels.size() >= w * h * 4) {
    // Every box lies inside: the rows are read without clamping. A pixel's
    // four channels are summed at once, two in each half of a word, where
    // a sum of four bytes and the rounding fits.
    constexpr std::uint32_t LANES = 0x00FF00FF, HALF = 0x00020002;
    auto word = [](const std::uint8_t* p) {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    };
    for (std::uint64_t i = 0; i < out.height; ++i) {
      const std::uint8_t* top = pixels.data() + 2 * i * w * 4;
      const std::uint8_t* bottom = top + w * 4;
      std::uint8_t* d = out.pixels.data() + i * out.width * 4;
      for (std::uint64_t j = 0; j < out.width; ++j, d += 4, top += 8, bottom += 8) {
        const std::uint32_t a = word(top), b = word(top + 4), c = word(bottom), e = word(bottom + 4);
        const std::uint32_t even = (a & LANES) + (b & LANES) + (c & LANES) + (e & LANES) + HALF;
        const std::uint32_t odd =
            ((a >> 8) & LANES) + ((b >> 8) & LANES) + ((c >> 8) & LANES) + ((e >> 8) & LANES) + HALF;
        const std::uint32_t v = ((even >> 2) & LANES) | (((odd >> 2) & LANES) << 8);
        std::memcpy(d, &v, 4);
      }
    }
    return out;
  }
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
