#pragma once
// Heightmaps from PCX pictures: the reader of the (untrusted) file, the
// sampling of its brightness into corner heights, and the import into a map.

#include "vesk-sim/state.hpp"

#include <array>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

namespace kelvo::sim {

inline constexpr std::size_t PCX_PALETTE_BYTES = 768;
// The most plane bytes a picture may decode to, all planes together.
inline constexpr std::uint64_t PCX_MAX_BYTES = 67108864;

enum class PcxError : std::uint8_t { TooShort, NoPalette, BadPlanes, TooLarge };

// What the new-map dialog shows for any of them.
std::string_view pcx_error_text(PcxError e);

// A decoded picture: 1 to 4 planes of line × height bytes each; a one-plane
// picture always has its palette, a picture of several planes never.
class PcxImage {
 public:
  using Palette = std::array<std::uint8_t, PCX_PALETTE_BYTES>;
  // Nothing when the sizes do not fit the planes.
  static std::optional<PcxImage> indexed(std::uint32_t line, std::uint32_t height, ByteVec plane,
                                         const Palette& palette);
  static std::optional<PcxImage> planar(std::uint32_t line, std::uint32_t height,
                                        std::vector<ByteVec> planes);

  const std::vector<ByteVec>& planes() const { return planes_; }
  const std::optional<Palette>& palette() const { return palette_; }
  std::uint32_t line() const { return line_; }  // bytes a row, also the width sampled
  std::uint32_t height() const { return height_; }

 private:
  PcxImage() = default;
  std::vector<ByteVec> planes_;
  std::optional<Palette> palette_;
  std::uint32_t line_ = 0;
  std::uint32_t height_ = 0;
};

std::expected<PcxImage, PcxError> pcx_decode(Bytes file);
// (W + 1) × (H + 1) corner heights, row by row, each within -255 … 510.
std::vector<std::int16_t> pcx_to_heights(const PcxImage& image, std::uint32_t map_width,
                                         std::uint32_t map_height, std::int32_t scale);
// Replaces the map's heights by the picture's and paints it lush grass;
// answers the whole map.
TileRect editor_import_heightmap(SimState& state, std::uint32_t& random, const PcxImage& image,
                                 std::int32_t scale);

}  // namespace kelvo::sim
