/*
 * Parses a PE32 file into a section list, serves reads by virtual address from its raw bytes, and
 * builds a flat data image with derived fields filled in. ExeImage::parse takes over the file
 * bytes, and read_bytes maps an address through the sections to a view of them. DataImage::build
 * joins two such reads and hands them to from_raw, which checks the engine links before
 * patch_image writes through them. Bad file contents come back as a DataError, while a wrongly
 * sized image is a broken invariant.
 */
#include "vesk-formats/exe.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-core/try.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::formats {

namespace {

// Read as little-endian, so the file starts with the bytes 4D 5A, the letters MZ.
constexpr std::uint16_t MZ = 0x5A4D;
constexpr std::uint32_t PE_SIGNATURE = 0x4550;
constexpr std::uint16_t PE32_MAGIC = 0x10B;
constexpr std::uint64_t SECTION_HEADER_SIZE = 40;
// The fields in use end at byte 24, so the last header may be cut off after that.
constexpr std::uint64_t SECTION_HEADER_USED = 24;

DataError bad_image(std::string_view what) {
  return DataError{BadImage{what}};
}
DataError unmapped(std::uint32_t va, std::uint64_t n) {
  return DataError{Unmapped{va, n}};
}

// u32 at off of b, which the caller has checked to hold it.
std::uint32_t u32_at(Bytes b, std::uint64_t off) {
  return get_u32(b, static_cast<std::size_t>(off));
}
std::uint16_t u16_at(Bytes b, std::uint64_t off) {
  return get_u16(b, static_cast<std::size_t>(off));
}

}  // namespace

std::string DataError::text() const {
  struct Visitor {
    std::string operator()(const BadImage& e) const { return fmt::format("not a PE32 image: {}", e.what); }
    std::string operator()(const Unmapped& e) const {
      return fmt::format("virtual range {:#x}..+{:#x} is not backed by file data", e.va, e.needed);
    }
    std::string operator()(const BadIndex& e) const {
      return fmt::format("table value {} at {:#x} is out of range for {}", e.value, e.va, e.what);
    }
  };
  // The visitor needs an overload for each alternative of the variant, or this does not compile.
  return std::visit(Visitor{}, error);
}

std::expected<ExeImage, DataError> ExeImage::parse(ByteVec bytes) {
  const Bytes b = bytes;
  const std::uint64_t len = b.size();
  if (len < 2 || u16_at(b, 0) != MZ) return std::unexpected(bad_image("missing MZ"));
  if (len < 64) return std::unexpected(bad_image("truncated header"));
  // Held in 64 bits so that adding offsets to a u32 from the file cannot wrap and slip past the
  // length checks. The field ends at byte 64, the minimum tested above.
  const std::uint64_t pe = u32_at(b, 0x3C);
  if (len < pe + 4 || u32_at(b, pe) != PE_SIGNATURE)
    return std::unexpected(bad_image("missing PE signature"));
  if (len < pe + 26) return std::unexpected(bad_image("truncated header"));
  if (u16_at(b, pe + 24) != PE32_MAGIC) return std::unexpected(bad_image("not PE32"));
  if (len < pe + 56) return std::unexpected(bad_image("truncated header"));

  const std::uint16_t count = u16_at(b, pe + 6);
  const std::uint16_t optional_size = u16_at(b, pe + 20);
  const std::uint32_t image_base = u32_at(b, pe + 52);
  // The section table follows the optional header, whose size the file states: with 224 it starts
  // at pe + 248.
  const std::uint64_t table = pe + 24 + optional_size;

  std::vector<ExeSection> sections;
  sections.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t h = table + SECTION_HEADER_SIZE * i;
    if (len < h + SECTION_HEADER_USED) return std::unexpected(bad_image("truncated header"));
    sections.push_back({.va = static_cast<std::uint32_t>(u32_at(b, h + 12) + image_base),
                        .file_offset = u32_at(b, h + 20),
                        .size = u32_at(b, h + 16)});
  }

  ExeImage image;
  // b is a view of bytes, so the move waits until the last header has been read.
  image.bytes_ = std::move(bytes);
  image.sections_ = std::move(sections);
  image.image_base_ = image_base;
  return image;
}

std::expected<Bytes, DataError> ExeImage::read_bytes(std::uint32_t va, std::uint64_t n) const {
  for (const ExeSection& s : sections_) {
    if (va < s.va) continue;
    const std::uint64_t rel = va - s.va;
    // In a section of 0x200 bytes, 4 bytes at rel 0x1FC just fit, while at 0x1FE the end is 0x202
    // and the section is passed over.
    if (rel + n > s.size) continue;
    // The first section that holds the range decides; a file that cuts its
    // raw data short does not let the read fall through to a later section.
    const std::uint64_t pos = s.file_offset + rel;
    if (pos + n > bytes_.size()) return std::unexpected(unmapped(va, n));
    return Bytes(bytes_).subspan(static_cast<std::size_t>(pos), static_cast<std::size_t>(n));
  }
  return std::unexpected(unmapped(va, n));
}

std::expected<std::uint32_t, DataError> ExeImage::read_u32(std::uint32_t va) const {
  KELVO_TRY(b, read_bytes(va, 4));
  return get_u32(b, 0);
}

std::expected<std::vector<std::uint32_t>, DataError> ExeImage::read_u32s(std::uint32_t va,
                                                                         std::uint32_t count) const {
  // The 64-bit product keeps a count of 0x40000000 from wrapping to 0 bytes. The vector is
  // allocated only after the range is found.
  KELVO_TRY(b, read_bytes(va, 4ull * count));
  std::vector<std::uint32_t> out(count);
  for (std::uint32_t i = 0; i < count; ++i) out[i] = get_u32(b, 4ull * i);
  return out;
}

namespace {

std::uint32_t model_va(std::uint32_t k) {
  return MODEL_TABLE_VA + MODEL_ROW_SIZE * k;
}
// Engine rows may be named by a signed index; -1 lands just before the table.
std::size_t engine_off(std::int32_t e) {
  // A negative product wraps when cast, and the addition wraps it back: for -1, 32448 - 58 =
  // 32390.
  return image_offset(ENGINE_TABLE_VA) +
         static_cast<std::size_t>(static_cast<std::int64_t>(ENGINE_ROW_SIZE) * e);
}

// A model row of kind 0 or 1 names an engine row that the patch writes to;
// -1 stands for none, anything else outside the table is damage.
std::expected<void, DataError> check_engine_links(Bytes img) {
  for (std::uint32_t k = 0; k < MODEL_COUNT; ++k) {
    const std::size_t row = image_offset(model_va(k));
    // The patch does not follow the engine byte of other kinds, so it may hold anything.
    if (get_u8(img, row + 46) > 1) continue;
    const auto e = static_cast<std::int8_t>(get_u8(img, row + 47));
    if (e < -1 || e >= static_cast<std::int32_t>(ENGINE_COUNT))
      return std::unexpected(DataError{BadIndex{"the engine of a model row", model_va(k) + 47, e}});
  }
  return {};
}

void patch_image(MutBytes img) {
  // Rows go in ascending order, so if several models of one kind name the same engine, the last
  // one's index stays.
  for (std::uint32_t k = 0; k < MODEL_COUNT; ++k) {
    const std::size_t row = image_offset(model_va(k));
    std::fill_n(sub(img, row + 8, 16).begin(), 16, std::uint8_t{0});
    std::fill_n(sub(img, row + 34, 4).begin(), 4, std::uint8_t{0});
    const std::uint8_t kind = get_u8(img, row + 46);
    if (kind > 1) continue;
    // For -1 this is the 58 bytes before the table, still inside the image, so the writes leave
    // engine 0 alone.
    const std::size_t eng = engine_off(static_cast<std::int8_t>(get_u8(img, row + 47)));
    if (kind == 0) {
      put_le<std::uint8_t>(img, eng + 44, static_cast<std::uint8_t>(k));
    } else {
      put_le<std::uint8_t>(img, eng + 45, static_cast<std::uint8_t>(k));
      put_le<std::uint8_t>(img, eng + 43, 1);
    }
    put_le<std::uint16_t>(img, row + 28, get_u16(img, eng + 1));
    put_le<std::uint16_t>(img, row + 30, get_u16(img, eng + 3));
  }
  // Runs after the model loop because it reads the indexes and flag set there. Two u16 values can
  // reach 131070, so the sum is stored as a u32.
  for (std::uint32_t e = 0; e < ENGINE_COUNT; ++e) {
    const std::size_t eng = engine_off(static_cast<std::int32_t>(e));
    std::uint32_t sum = get_u16(img, image_offset(model_va(get_u8(img, eng + 44))) + 26);
    if (get_u8(img, eng + 43) != 0) sum += get_u16(img, image_offset(model_va(get_u8(img, eng + 45))) + 26);
    put_le<std::uint32_t>(img, eng + 46, sum);
  }
  // Engine 3's first year is fixed up, and with it its model's first year.
  const std::size_t eng3 = engine_off(3);
  // The model loop has already copied the old year to the model's +28, so both places must be
  // written.
  put_le<std::uint16_t>(img, eng3 + 1, 1955);
  put_le<std::uint16_t>(img, image_offset(model_va(get_u8(img, eng3 + 44))) + 28, 1955);
}

}  // namespace

std::expected<DataImage, DataError> DataImage::from_raw(ByteVec raw) {
  check_invariant(raw.size() == DATA_IMAGE_SIZE, "data image of the wrong size");
  // Must come before the patch, which uses the engine indexes as write offsets without testing
  // them.
  KELVO_TRY_VOID(check_engine_links(raw));
  patch_image(raw);
  return DataImage(std::move(raw));
}

std::expected<DataImage, DataError> DataImage::build(const ExeImage& exe) {
  KELVO_TRY(low, exe.read_bytes(DATA_IMAGE_BASE, DATA_IMAGE_SPLIT - DATA_IMAGE_BASE));
  KELVO_TRY(high, exe.read_bytes(DATA_IMAGE_SPLIT, DATA_IMAGE_END - DATA_IMAGE_SPLIT));
  ByteVec raw;
  raw.reserve(DATA_IMAGE_SIZE);
  // Low goes first and high follows without a gap, since image_offset is a plain subtraction of
  // the base.
  raw.insert(raw.end(), low.begin(), low.end());
  raw.insert(raw.end(), high.begin(), high.end());
  return from_raw(std::move(raw));
}

}  // namespace kelvo::formats
