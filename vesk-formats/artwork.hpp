#pragma once
// Window description files (.win): a tagged binary record with a header, a
// title and a list of items, each with a name and a fixed block of layout
// values whose size depends on the item's kind.

#include "vesk-core/bytes.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kelvo::formats {

// The layout's fixed sizes, shared with the writer of the synthetic game.
inline constexpr std::size_t ART_HEADER_SIZE = 65;  // after the first tag
inline constexpr std::size_t ART_COMMON_SIZE = 53;
// File offsets of the header fields a to h.
inline constexpr std::size_t ART_FIELD_AT[8] = {13, 17, 37, 41, 45, 49, 53, 57};
// The fixed block's size by kind.
inline constexpr std::size_t ART_BLOCK_SIZE[10] = {82, 77, 63, 145, 53, 69, 69, 79, 97, 85};
// The tag of the extra text of kinds 0, 1, 3 and 8; 0 for the other kinds.
inline constexpr std::uint32_t ART_EXTRA_TAG[10] = {3002, 3003, 0, 3008, 0, 0, 0, 0, 3009, 0};

struct ArtItem {
  std::string name;                       // for some items a picture sheet name
  ByteVec kind_data;                      // the block's bytes after the common 53
  std::optional<std::string> extra_text;  // kinds 0, 1, 3 and 8 only
  std::array<std::uint8_t, 8> bytes_7{};  // the 8 bytes at 7 of the block
  std::uint16_t id = 0;                   // u16 at 0
  std::uint16_t word_5 = 0;               // u16 at 5
  std::uint8_t kind = 0;                  // bit number of the kind bit, 0..9
  std::uint8_t byte_4 = 0;
  std::uint8_t byte_35 = 0;
  std::array<std::uint8_t, 53> common{};  // the raw common block
};

struct ArtError {
  // The bytes ran out before a tag, a length or the data it announces.
  struct TooShort {
    std::uint32_t tag = 0;  // the tag being read
    std::uint64_t offset = 0;
    std::uint64_t needed = 0;
    bool operator==(const TooShort&) const = default;
  };
  struct WrongTag {
    std::uint32_t expected = 0;
    std::uint32_t found = 0;
    std::uint64_t offset = 0;
    bool operator==(const WrongTag&) const = default;
  };
  // A kind bit that is not a power of two up to 512.
  struct BadKind {
    std::uint32_t found = 0;
    std::uint64_t offset = 0;
    bool operator==(const BadKind&) const = default;
  };
  std::variant<TooShort, WrongTag, BadKind> value;

  std::string text() const;
  bool operator==(const ArtError&) const = default;
};

struct ArtRecord {
  std::string title;
  std::vector<ArtItem> items;
  std::array<std::int32_t, 8> fields{};                    // header fields a to h
  std::array<std::uint8_t, ART_HEADER_SIZE> header_raw{};  // file bytes 4 to 68

  static std::expected<ArtRecord, ArtError> parse(Bytes bytes);
  // The first u16 of a kind-2 item's kind data (a picture index), or nothing.
  static std::optional<std::uint16_t> first_u16(const ArtItem& item);
};

}  // namespace kelvo::formats
