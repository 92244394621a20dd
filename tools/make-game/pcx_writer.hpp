#pragma once
// PCX pictures for the map editor's heightmap import: a run-length encoder
// for one paletted plane or three colour planes, and the synthetic valley.

#include "tools/make-game/make_game.hpp"
#include "vesk-core/bytes.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace kelvo::mkgame {

// One 8-bit plane of width × height indices with its 256-colour palette.
core::ByteVec pcx_encode_indexed(std::uint16_t width, std::uint16_t height, core::Bytes pixels,
                                 const std::array<std::uint8_t, 768>& palette);
// Up to four planes of width × height bytes each (three for red, green, blue).
core::ByteVec pcx_encode_planes(std::uint16_t width, std::uint16_t height,
                                const std::vector<core::ByteVec>& planes);

// The valley picture: 200 × 150 greys, a bright ridge in the north and a
// dark valley in the south.
inline constexpr std::uint16_t VALLEY_WIDTH = 200;
inline constexpr std::uint16_t VALLEY_HEIGHT = 150;
core::ByteVec valley_greys();
std::array<std::uint8_t, 768> grey_palette();

// The New Map dialog's default picture: 64 × 48 greys rising from west to
// east.
inline constexpr std::uint16_t EXAMPLE_WIDTH = 64;
inline constexpr std::uint16_t EXAMPLE_HEIGHT = 48;
core::ByteVec example_ramp();

// valley.pcx (one plane and its grey palette) and valley24.pcx (three
// planes); EXAMPLE.PCX and EXAMPLE24.PCX the same way with the ramp.
std::expected<void, std::string> write_heightmaps(GameFolder& folder);

}  // namespace kelvo::mkgame
