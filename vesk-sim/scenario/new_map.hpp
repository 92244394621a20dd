#pragma once
// New maps from a template scenario, and the preview picture every map
// carries in its header.

#include "vesk-formats/map.hpp"

namespace kelvo::sim {

inline constexpr std::size_t PREVIEW_SIDE = 170;
inline constexpr std::size_t PREVIEW_BYTES = PREVIEW_SIDE * PREVIEW_SIDE;
// The preview's pixel values.
inline constexpr std::uint8_t PREVIEW_NOTHING = 0;
inline constexpr std::uint8_t PREVIEW_OUTLINE = 1;
inline constexpr std::uint8_t PREVIEW_WATER = 2;
inline constexpr std::uint8_t PREVIEW_LAND = 3;

// The template emptied of every placed object, with a flat tile grid of the
// base kind, its first territory alone, and the new name and size.
formats::Map editor_new_map_from_template(const formats::Map& map_template, std::uint32_t width,
                                          std::uint32_t height, std::uint8_t base_kind, Bytes name);
// 170 × 170 pixels: land and water samples, the map's edge, coasts and
// territory borders.
ByteVec map_build_preview(const formats::Map& map);
void map_write_preview(formats::Map& map);

}  // namespace kelvo::sim
