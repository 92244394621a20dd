#include "vesk-formats/artwork.hpp"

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

  std::expected<Bytes, ArtError> take(std::uint32_t tag, std::size_t n) {
    std::size_t at = cur_.pos();
    auto b = cur_.take(n);
    if (!b) return std::unexpected(ArtError{ArtError::TooShort{tag, at, n}});
    return *b;
  }
  std::expected<std::uint32_t, ArtError> u32(std::uint32_t tag) {
    auto b = take(tag, 4);
    if (!b) return std::unexpected(b.error());
    return get_u32(*b, 0);
  }
  std::expected<void, ArtError> tag(std::uint32_t expected) {
    std::size_t at = cur_.pos();
    auto found = u32(expected);
    if (!found) return std::unexpected(found.error());
    if (*found != expected) return std::unexpected(ArtError{ArtError::WrongTag{expected, *found, at}});
    return {};
  }
  // Tag, u32 length, then that many ISO 8859-1 bytes, kept up to the first zero.
  std::expected<std::string, ArtError> text(std::uint32_t tag_value) {
    if (auto t = tag(tag_value); !t) return std::unexpected(t.error());
    auto len = u32(tag_value);
    if (!len) return std::unexpected(len.error());
    auto b = take(tag_value, *len);
    if (!b) return std::unexpected(b.error());
    return latin1_field(*b);
  }
  std::size_t pos() const { return cur_.pos(); }

 private:
  ByteCursor cur_;
};

std::expected<ArtItem, ArtError> read_item(Reader& r) {
  ArtItem item;
  const std::size_t kind_at = r.pos();
  auto bit = r.u32(TAG_ITEM);
  if (!bit) return std::unexpected(bit.error());
  if (!std::has_single_bit(*bit) || *bit > 512)
    return std::unexpected(ArtError{ArtError::BadKind{*bit, kind_at}});
  const int k = std::countr_zero(*bit);
  item.kind = static_cast<std::uint8_t>(k);

  for (std::uint32_t t : {TAG_TEXT1, TAG_TEXT2}) {
    if (auto skipped = r.text(t); !skipped) return std::unexpected(skipped.error());
  }
  auto name = r.text(TAG_NAME);
  if (!name) return std::unexpected(name.error());
  item.name = std::move(*name);

  auto block = r.take(TAG_ITEM, ART_BLOCK_SIZE[k]);
  if (!block) return std::unexpected(block.error());
  std::copy_n(block->begin(), ART_COMMON_SIZE, item.common.begin());
  std::copy_n(block->begin() + 7, item.bytes_7.size(), item.bytes_7.begin());
  item.id = get_u16(*block, 0);
  item.byte_4 = get_u8(*block, 4);
  item.word_5 = get_u16(*block, 5);
  item.byte_35 = get_u8(*block, 35);
  item.kind_data.assign(block->begin() + ART_COMMON_SIZE, block->end());

  if (ART_EXTRA_TAG[k] != 0) {
    auto extra = r.text(ART_EXTRA_TAG[k]);
    if (!extra) return std::unexpected(extra.error());
    item.extra_text = std::move(*extra);
  }
  if (auto end = r.tag(TAG_ITEM_END); !end) return std::unexpected(end.error());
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
  if (auto t = r.tag(TAG_RECORD); !t) return std::unexpected(t.error());
  auto header = r.take(TAG_RECORD, ART_HEADER_SIZE);
  if (!header) return std::unexpected(header.error());
  std::copy(header->begin(), header->end(), rec.header_raw.begin());
  for (std::size_t i = 0; i < 8; ++i) rec.fields[i] = get_i32(*header, ART_FIELD_AT[i] - 4);

  auto title = r.text(TAG_TITLE);
  if (!title) return std::unexpected(title.error());
  rec.title = std::move(*title);
  if (auto t = r.tag(TAG_ITEMS); !t) return std::unexpected(t.error());

  for (;;) {
    const std::size_t at = r.pos();
    auto tag = r.u32(TAG_ITEM);
    if (!tag) return std::unexpected(tag.error());
    if (*tag == TAG_LIST_END) return rec;
    if (*tag != TAG_ITEM) return std::unexpected(ArtError{ArtError::WrongTag{TAG_ITEM, *tag, at}});
    auto item = read_item(r);
    if (!item) return std::unexpected(item.error());
    rec.items.push_back(std::move(*item));
  }
}

std::optional<std::uint16_t> ArtRecord::first_u16(const ArtItem& item) {
  if (item.kind != PICTURE_KIND) return std::nullopt;
  return load_le<std::uint16_t>(item.kind_data, 0);
}

}  // namespace kelvo::formats
