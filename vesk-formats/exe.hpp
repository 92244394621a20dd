#pragma once
// The game executable as a source of data tables: the file with its section
// list, read by virtual address, and the flat patched copy of its data area
// that the simulation reads with typed reads.

#include "vesk-core/bytes.hpp"
#include "vesk-core/fatal.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::formats {

// The data area of the executable: [DATA_IMAGE_BASE, DATA_IMAGE_END).
inline constexpr std::uint32_t DATA_IMAGE_BASE = 0x535000;
inline constexpr std::uint32_t DATA_IMAGE_END = 0x565000;
inline constexpr std::size_t DATA_IMAGE_SIZE = DATA_IMAGE_END - DATA_IMAGE_BASE;
// The image is fetched in two ranges, each of which must lie in one section.
inline constexpr std::uint32_t DATA_IMAGE_SPLIT = 0x539000;

// Tables that the image patch and the data tables both work on.
inline constexpr std::uint32_t ENGINE_TABLE_VA = 0x53CEC0;
inline constexpr std::uint32_t ENGINE_ROW_SIZE = 58;
inline constexpr std::uint32_t ENGINE_COUNT = 66;
inline constexpr std::uint32_t MODEL_TABLE_VA = 0x53DDB8;
inline constexpr std::uint32_t MODEL_ROW_SIZE = 57;
inline constexpr std::uint32_t MODEL_COUNT = 175;
// One u16 text id per engine type: the type's name in the text table.
inline constexpr std::uint32_t ENGINE_NAME_IDS_VA = 0x5534F4;

// What is wrong with the file's headers; the text is static.
struct BadImage {
  std::string_view what;
  bool operator==(const BadImage&) const = default;
};
// A read whose bytes the file does not back.
struct Unmapped {
  std::uint32_t va = 0;
  std::uint64_t needed = 0;
  bool operator==(const Unmapped&) const = default;
};
// A table value used as an index lies outside the table it indexes.
struct BadIndex {
  std::string_view what;
  std::uint32_t va = 0;
  std::int64_t value = 0;
  bool operator==(const BadIndex&) const = default;
};

struct DataError {
  std::variant<BadImage, Unmapped, BadIndex> error;
  bool operator==(const DataError&) const = default;
  std::string text() const;
};

struct ExeSection {
  std::uint32_t va = 0;           // VirtualAddress + image base, wrapping
  std::uint32_t file_offset = 0;  // PointerToRawData
  std::uint32_t size = 0;         // SizeOfRawData; only file bytes are readable
  bool operator==(const ExeSection&) const = default;
};

class ExeImage {
 public:
  static std::expected<ExeImage, DataError> parse(ByteVec bytes);

  // The n bytes at va; the whole range must lie in the file bytes of one section.
  std::expected<Bytes, DataError> read_bytes(std::uint32_t va, std::uint64_t n) const;
  std::expected<std::uint32_t, DataError> read_u32(std::uint32_t va) const;
  std::expected<std::vector<std::uint32_t>, DataError> read_u32s(std::uint32_t va, std::uint32_t count) const;

  const ByteVec& bytes() const { return bytes_; }
  const std::vector<ExeSection>& sections() const { return sections_; }
  std::uint32_t image_base() const { return image_base_; }

 private:
  ByteVec bytes_;
  std::vector<ExeSection> sections_;
  std::uint32_t image_base_ = 0;
};

// The executable's data area, patched with derived values. Reads are made at
// addresses of the game's layout; an address outside the image is a broken
// invariant.
class DataImage {
 public:
  static std::expected<DataImage, DataError> build(const ExeImage& exe);
  // Checks and patches an unpatched image of exactly DATA_IMAGE_SIZE bytes.
  static std::expected<DataImage, DataError> from_raw(ByteVec raw);

  std::uint8_t read_u8(std::uint32_t va) const { return get_u8(bytes_, offset(va)); }
  std::uint16_t read_u16(std::uint32_t va) const { return get_u16(bytes_, offset(va)); }
  std::uint32_t read_u32(std::uint32_t va) const { return get_u32(bytes_, offset(va)); }
  float read_f32(std::uint32_t va) const { return get_f32(bytes_, offset(va)); }
  double read_f64(std::uint32_t va) const { return get_f64(bytes_, offset(va)); }
  // The `n` bytes from `va` on.
  Bytes read(std::uint32_t va, std::size_t n) const { return core::sub(bytes_, offset(va), n); }

  Bytes bytes() const { return bytes_; }
  MutBytes bytes_mut() { return bytes_; }
  bool operator==(const DataImage&) const = default;

 private:
  explicit DataImage(ByteVec bytes) : bytes_(std::move(bytes)) {}
  // Inline: the simulation reads the tables through it all the time.
  static std::size_t offset(std::uint32_t va) {
    if (va < DATA_IMAGE_BASE) [[unlikely]]
      core::fatal("VA below the data image");
    return va - DATA_IMAGE_BASE;
  }
  ByteVec bytes_;
};

// Offset of a virtual address inside the data image (no bounds check).
constexpr std::size_t image_offset(std::uint32_t va) {
  return va - DATA_IMAGE_BASE;
}

}  // namespace kelvo::formats
