#pragma once
// The terrain's texture arrays, built on the processor with all their mip
// levels: ground, ocean, track pieces, river and road pieces, and shores.
// Layer numbers are positions in these lists, so the padding is fixed.

#include "vesk-render/assets.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvo::render {

inline constexpr std::size_t MIP_LEVELS = 7;
inline constexpr std::uint32_t LAYER_SIZE = 64;
// The colour set of the map's art.
inline constexpr std::uint64_t MAP_COLOUR_SET = 22;
// Where the second sheet of the track and river-and-road arrays starts
// when the first holds fewer images.
inline constexpr std::size_t TRACK_PAD = 65;
inline constexpr std::size_t RIVER_ROAD_PAD = 90;

// Seven levels of RGBA bytes, premultiplied: 64, 32, ... 1 pixels square. An
// empty layer has one transparent pixel in every level.
struct TextureLayer {
  std::array<ByteVec, MIP_LEVELS> levels;
};

struct TextureArrays {
  std::vector<TextureLayer> ground;
  std::vector<TextureLayer> ocean;
  std::vector<TextureLayer> track;
  std::vector<TextureLayer> river_road;
  std::vector<TextureLayer> beach;

  static TextureArrays load(const Assets& assets);
};

std::vector<TextureLayer> load_layers(const Assets& assets, std::string_view sheet);
void pad_layers(std::vector<TextureLayer>& layers, std::size_t count);
TextureLayer mip_chain(ByteVec level0);

struct HalfImage {
  ByteVec pixels;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
// One 2 x 2 box reduction; odd sizes repeat the last column or row.
HalfImage downsample_half(Bytes pixels, std::uint64_t width, std::uint64_t height);

// Colour channels scaled by alpha, rounded: (c * a + 127) / 255.
void premultiply(core::MutBytes rgba);

}  // namespace kelvo::render
