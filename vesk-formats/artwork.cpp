/*
 * Parses a tagged window description into an ArtRecord. One Reader moves forward through the
 * bytes: parse takes the header and title, then loops over items, handing each to read_item until
 * the list's end tag. Every step returns std::expected, so the first missing byte, wrong tag or
 * bad kind ends the parse with its offset, and no partial record is returned.
 */
#include "vesk-formats/artwork.hpp"

#include "vesk-core/try.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

namespace kelvo::formats {

namespace {

constexpr std::uint32_t TAG_RECORD = 2000;
constexpr std::uint32_t TAG_ITEMS = 2001;
constexpr std::uint32_t TAG_ITEM = 2002;
constexpr std::uint32_t TAG_ITEM_END = 2003;
constexpr std::uint32_t TAG_LIST_END = 2004;
constexpr std::uint32_t TAG_TITLE = 3006;
constexpr std::uint32_t TAG_TEXT1 = 3007;
constexpr std::uint32_t TAG_TEXT2 = 3000;
constexpr std::uint32_t TAG_NAME = 3001;

constexpr std::uint16_t PICTURE_KIND = 2;

// Reads the record's parts in order; the first failure is kept as the value.
class Reader {
 public:
  explicit Reader(Bytes b) : cur_(b) {}

  // The tag only labels the error; nothing here compares it with the data.
  std::expected<Bytes, ArtError> take(std::uint32_t tag, std::size_t n) {
    std::size_t at = cur_.pos();
    auto b = cur_.take(n);
    if (!b) return std::unexpected(ArtError{ArtError::TooShort{tag, at, n}});
    return *b;
  }
  std::expected<std::uint32_t, ArtError> u32(std::uint32_t tag) {
    KELVO_TRY(b, take(tag, 4));
    return get_u32(b, 0);
  }
  std::expected<void, ArtError> tag(std::uint32_t expected) {
    std::size_t at = cur_.pos();
    KELVO_TRY(found, u32(expected));
    if (found != expected) return std::unexpected(ArtError{ArtError::WrongTag{expected, found, at}});
    return {};
  }
  // Tag, u32 length, then that many ISO 8859-1 bytes, kept up to the first zero.
  std::expected<std::string, ArtError> text(std::uint32_t tag_value) {
    KELVO_TRY_VOID(tag(tag_value));
    KELVO_TRY(len, u32(tag_value));
    // The length comes from the file, but take refuses one that exceeds the remaining bytes before
    // any string is built.
    KELVO_TRY(b, take(tag_value, len));
    return latin1_field(b);
  }
  std::size_t pos() const { return cur_.pos(); }

 private:
  ByteCursor cur_;
};

// Expects the item's opening tag to have been consumed by parse already, and starts at the kind
// bit.
std::expected<ArtItem, ArtError> read_item(Reader& r) {
  ArtItem item;
  const std::size_t kind_at = r.pos();
  KELVO_TRY(bit, r.u32(TAG_ITEM));
  // Zero has no single bit and is refused too. The bound of 512 keeps k within 0 to 9, the range
  // of both tables indexed below: bit 8 gives kind 3, with a 145-byte block and extra tag 3008.
  if (!std::has_single_bit(bit) || bit > 512)
    return std::unexpected(ArtError{ArtError::BadKind{bit, kind_at}});
  const int k = std::countr_zero(bit);
  item.kind = static_cast<std::uint8_t>(k);

  // These two texts are not kept, but must be read to reach the name.
  for (std::uint32_t t : {TAG_TEXT1, TAG_TEXT2}) {
    KELVO_TRY_VOID(r.text(t));
  }
  KELVO_TRY(name, r.text(TAG_NAME));
  item.name = std::move(name);

  // The smallest block is 53 bytes, so the fixed offsets below fit every kind; kind 4 has exactly
  // 53 and leaves kind_data empty.
  KELVO_TRY(block, r.take(TAG_ITEM, ART_BLOCK_SIZE[k]));
  std::copy_n(block.begin(), ART_COMMON_SIZE, item.common.begin());
  std::copy_n(block.begin() + 7, item.bytes_7.size(), item.bytes_7.begin());
  item.id = get_u16(block, 0);
  item.byte_4 = get_u8(block, 4);
  item.word_5 = get_u16(block, 5);
  item.byte_35 = get_u8(block, 35);
  item.kind_data.assign(block.begin() + ART_COMMON_SIZE, block.end());

  // For kinds without an extra tag extra_text stays unset, which differs from an empty text.
  if (ART_EXTRA_TAG[k] != 0) {
    KELVO_TRY(extra, r.text(ART_EXTRA_TAG[k]));
    item.extra_text = std::move(extra);
  }
  KELVO_TRY_VOID(r.tag(TAG_ITEM_END));
  return item;
}

}  // namespace

std::string ArtError::text() const {
  if (const auto* s = std::get_if<TooShort>(&value))
    return fmt::format("window description is truncated: tag {} needs {} bytes at offset {}", s->tag,
                       s->needed, s->offset);
  if (const auto* w = std::get_if<WrongTag>(&value))
    return fmt::format("window description has tag {} at offset {}, expected {}", w->found, w->offset,
                       w->expected);
  const auto& k = std::get<BadKind>(value);
  return fmt::format(
      "window description has item kind bit {:#x} at offset {}, not a power of two up to 0x200", k.found,
      k.offset);
}

std::expected<ArtRecord, ArtError> ArtRecord::parse(Bytes bytes) {
  Reader r(bytes);
  ArtRecord rec;
  KELVO_TRY_VOID(r.tag(TAG_RECORD));
  KELVO_TRY(header, r.take(TAG_RECORD, ART_HEADER_SIZE));
  std::copy(header.begin(), header.end(), rec.header_raw.begin());
  // The table counts from the start of the file, while header begins after the 4-byte tag: 13
  // becomes 9.
  for (std::size_t i = 0; i < 8; ++i) rec.fields[i] = get_i32(header, ART_FIELD_AT[i] - 4);

  KELVO_TRY(title, r.text(TAG_TITLE));
  rec.title = std::move(title);
  KELVO_TRY_VOID(r.tag(TAG_ITEMS));

  // Each pass consumes at least a tag, so the loop ends even when the end tag is absent, with
  // TooShort.
  for (;;) {
    const std::size_t at = r.pos();
    KELVO_TRY(tag, r.u32(TAG_ITEM));
    // Bytes after the end tag are not looked at.
    if (tag == TAG_LIST_END) return rec;
    if (tag != TAG_ITEM) return std::unexpected(ArtError{ArtError::WrongTag{TAG_ITEM, tag, at}});
    KELVO_TRY(item, read_item(r));
    rec.items.push_back(std::move(item));
  }
}

std::optional<std::uint16_t> ArtRecord::first_u16(const ArtItem& item) {
  if (item.kind != PICTURE_KIND) return std::nullopt;
  // A parsed kind 2 item has 63 - 53 = 10 bytes here; an item built by hand with fewer than 2
  // gives nothing.
  return load_le<std::uint16_t>(item.kind_data, 0);
}

}  // namespace kelvo::formats
