/*
 * Loads the archives into memory, indexes their entries by name hash and turns them into sheets,
 * palettes and RGBA pictures. open reads the files and hands them to from_archives, which builds
 * the index from the base archive up to the newest patch. Lookups go through get, which returns
 * views into the stored bytes, so sheets made from them depend on the Assets object staying alive.
 * sprite_sheet gathers the palettes that decode later needs, so decoding a picture no longer
 * touches the archives.
 */
#include "vesk-render/assets.hpp"

#include "vesk-core/atomic_file.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace kelvo::render {

namespace {

using formats::ColourSet;

// The archives are ordered newest first, so the base is the last one. It is the only one that may
// not be missing.
constexpr std::size_t BASE_ARCHIVE = ARCHIVE_COUNT - 1;

}  // namespace

// Eight neighbouring indices share a grey. Index 100 gives 12, and 12 x 0x0421 = 0x318C puts 12 in
// each channel; index 255 gives 0x7FFF. The table is built on first use and then shared.
const ColourSet& grey_ramp() {
  static const ColourSet ramp = [] {
    ColourSet r{};
    for (std::uint32_t k = 0; k < r.size(); ++k) r[k] = static_cast<std::uint16_t>((k / 8) * 0x0421);
    return r;
  }();
  return ramp;
}

std::expected<Assets, ArchiveOpenError> Assets::open(const std::filesystem::path& game_dir) {
  std::array<ByteVec, ARCHIVE_COUNT> archives;
  for (std::size_t n = 0; n < ARCHIVE_COUNT; ++n) {
    const std::filesystem::path path = game_dir / "data" / formats::ARCHIVE_NAMES[n];
    auto bytes = core::read_file(path);
    // A missing patch leaves its buffer empty, which from_archives skips. A patch that exists but
    // can't be read is an error, as is any failure on the base.
    if (bytes) {
      archives[n] = std::move(*bytes);
    } else if (!bytes.error().missing || n == BASE_ARCHIVE) {
      return std::unexpected(ArchiveOpenError{ArchiveOpenError::Io{path, bytes.error().reason}});
    }
  }
  return from_archives(std::move(archives));
}

std::expected<Assets, ArchiveOpenError> Assets::from_archives(std::array<ByteVec, ARCHIVE_COUNT> archives) {
  Assets assets;
  assets.archives_ = std::move(archives);
  // The base archive first, so each newer patch replaces what it shares; an
  // empty file holds no directory and adds nothing.
  for (std::size_t n = ARCHIVE_COUNT; n-- > 0;) {
    const ByteVec& bytes = assets.archives_[n];
    if (bytes.empty()) continue;
    auto dir = formats::QbaArchive::parse(bytes);
    if (!dir)
      return std::unexpected(
          ArchiveOpenError{ArchiveOpenError::Qba{std::string(formats::ARCHIVE_NAMES[n]), dir.error()}});
    // Offsets are turned into positions within the whole archive. They aren't checked against its
    // size here; get does that on each lookup.
    for (const formats::QbaEntry& e : dir->entries)
      assets.index_[e.hash] =
          EntryLocation{static_cast<std::uint32_t>(n), dir->base + e.offset, dir->base + e.offset + e.size};
  }
  return assets;
}

std::optional<Bytes> Assets::get(std::string_view name) const {
  auto it = index_.find(formats::qba_name_hash(name));
  if (it == index_.end()) return std::nullopt;
  const EntryLocation& at = it->second;
  const ByteVec& archive = archives_[at.archive];
  // A damaged directory may point past the archive, or its sum may wrap so that the end comes
  // before the start. Both count as not found.
  if (at.start > at.end || at.end > archive.size()) return std::nullopt;
  return Bytes(archive).subspan(at.start, at.end - at.start);
}

// Only asks the index, so an entry with a bad range is contained although get returns nothing for
// it.
bool Assets::contains(std::string_view name) const {
  return index_.contains(formats::qba_name_hash(name));
}

std::optional<formats::ImbSheet> Assets::imb(std::string_view name) const {
  auto bytes = get(name);
  if (!bytes) return std::nullopt;
  auto sheet = formats::ImbSheet::parse(*bytes);
  if (!sheet) return std::nullopt;
  return std::move(*sheet);
}

std::optional<formats::Palette> Assets::palette(std::uint32_t number) const {
  // The number is padded to four digits: 7 becomes PALT0007.PAL.
  auto bytes = get(fmt::format("PALT{:04}.PAL", number));
  if (!bytes) return std::nullopt;
  auto palette = formats::Palette::parse(*bytes);
  if (!palette) return std::nullopt;
  return std::move(*palette);
}

std::optional<SpriteSheet> Assets::sprite_sheet(std::string_view name) const {
  auto sheet = imb(name);
  if (!sheet) return std::nullopt;
  SpriteSheet out{std::move(*sheet), {}};
  for (const formats::ImbImage& image : out.sheet.images) {
    // The first picture of the first chunk decides whether an image needs a palette. Images
    // without one are left to the grey ramp.
    if (image.chunks.empty() || image.chunks[0].sprites.empty()) continue;
    if (!image.chunks[0].sprites[0].paletted()) continue;
    const std::uint32_t number = image.palette_number();
    // Images may share a palette, which is then loaded once. One that can't be loaded fails the
    // whole sheet.
    if (out.palettes.contains(number)) continue;
    auto palette = this->palette(number);
    if (!palette) return std::nullopt;
    out.palettes.emplace(number, std::move(*palette));
  }
  return out;
}

std::optional<Sprite> SpriteSheet::decode(std::size_t image, std::size_t chunk, std::size_t picture,
                                          std::uint64_t palette_variant) const {
  const formats::ImbSprite* source = sheet.sprite(image, chunk, picture);
  if (source == nullptr) return std::nullopt;
  auto lad = formats::lad_decode(*source);
  if (!lad || lad->width == 0 || lad->height == 0) return std::nullopt;

  const ColourSet* table = &grey_ramp();
  if (source->paletted()) {
    auto it = palettes.find(sheet.images[image].palette_number());
    if (it == palettes.end() || it->second.sets.empty()) return std::nullopt;
    const auto& sets = it->second.sets;
    // A variant beyond the last set uses the last: with 4 sets, variant 9 gives set 3. The check
    // for empty sets above keeps size() - 1 from wrapping.
    table = &sets[static_cast<std::size_t>(std::min<std::uint64_t>(palette_variant, sets.size() - 1))];
  }

  Sprite out;
  out.width = lad->width;
  out.height = lad->height;
  out.x_offset = static_cast<std::int32_t>(source->x_offset);
  out.y_offset = static_cast<std::int32_t>(source->y_offset);
  out.pixels.assign(std::size_t{lad->width} * lad->height * 4, 0);
  // Each of the 256 colours widened once, not once per pixel, as the whole
  // pixel a shown and a masked index make: colour 0 is never shown.
  std::array<std::array<std::array<std::uint8_t, 4>, 256>, 2> colours;
  for (std::size_t i = 0; i < 256; ++i) {
    const formats::Rgb555 c = formats::rgb555((*table)[i]);
    const std::array<std::uint8_t, 4> px{widen_5bit(c.r), widen_5bit(c.g), widen_5bit(c.b), 0};
    colours[0][i] = colours[1][i] = px;
    // Only alpha differs between the two tables, so a hidden pixel keeps its colour with alpha 0.
    colours[1][i][3] = i != 0 ? 255 : 0;
  }
  // If index and mask differ in length, the pixels past the shorter one stay transparent black.
  const std::size_t n = std::min(lad->index.size(), lad->mask.size());
  std::uint8_t* px = out.pixels.data();
  for (std::size_t p = 0; p < n; ++p, px += 4)
    std::memcpy(px, colours[lad->mask[p] == 1 ? 1 : 0][lad->index[p]].data(), 4);
  return out;
}

}  // namespace kelvo::render
