#pragma once
// The engine's one view of the game's archives: entries found by name hash
// (the newest patch winning), image sheets with their palettes, and sheet
// pictures decoded to RGBA. Opened once, then shared read-only.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/font.hpp"
#include "vesk-formats/lad.hpp"
#include "vesk-formats/qba.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace kelvo::render {

using core::Bytes;
using core::ByteVec;
using formats::ArchiveOpenError;

inline constexpr std::size_t ARCHIVE_COUNT = std::size(formats::ARCHIVE_NAMES);

// One decoded picture: RGBA rows, and where its top-left corner lies
// relative to the point it is drawn at.
struct Sprite {
  ByteVec pixels;  // width * height * 4
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::int32_t x_offset = 0;
  std::int32_t y_offset = 0;
  bool operator==(const Sprite&) const = default;
};

// A parsed sheet with the palettes its images colour their pictures with.
// The sheet's pictures are views into the archive bytes of the `Assets`
// that loaded it, which must outlive the sheet.
struct SpriteSheet {
  formats::ImbSheet sheet;
  std::map<std::uint32_t, formats::Palette> palettes;

  std::size_t image_count() const { return sheet.images.size(); }
  std::optional<Sprite> decode(std::size_t image, std::size_t chunk, std::size_t picture,
                               std::uint64_t palette_variant) const;
};

struct EntryLocation {
  std::uint32_t archive = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

class Assets {
 public:
  static std::expected<Assets, ArchiveOpenError> open(const std::filesystem::path& game_dir);
  // The same over archive contents already in memory, in priority order
  // (newest patch first; an empty buffer stands for a missing archive).
  static std::expected<Assets, ArchiveOpenError> from_archives(std::array<ByteVec, ARCHIVE_COUNT> archives);

  std::optional<Bytes> get(std::string_view name) const;
  bool contains(std::string_view name) const;
  std::optional<formats::ImbSheet> imb(std::string_view name) const;
  std::optional<formats::Palette> palette(std::uint32_t number) const;
  std::optional<SpriteSheet> sprite_sheet(std::string_view name) const;

  std::size_t entry_count() const { return index_.size(); }
  // Archives that hold any bytes.
  std::size_t archives_opened() const {
    return static_cast<std::size_t>(
        std::count_if(archives_.begin(), archives_.end(), [](const ByteVec& a) { return !a.empty(); }));
  }

 private:
  std::array<ByteVec, ARCHIVE_COUNT> archives_;
  std::unordered_map<std::uint32_t, EntryLocation> index_;
};

// Colours of pictures without a palette: index k is grey k / 8 in all three
// 5-bit channels.
const formats::ColourSet& grey_ramp();

// A 5-bit colour channel widened to 8 bits: floor(c * 255 / 31).
constexpr std::uint8_t widen_5bit(std::uint32_t c) {
  return static_cast<std::uint8_t>((c * 2156535u) >> 18);
}

}  // namespace kelvo::render
