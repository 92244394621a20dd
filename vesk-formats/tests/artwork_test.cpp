/*
 * Checks the reader of window descriptions against files built in memory by the matching writer.
 * Valid files are written, parsed and compared field by field, with one item of each of the ten
 * kinds and with no items. Broken files are made by patching or cutting a small valid one, and
 * each must give the exact error with its tag, offset and size, so the expected numbers depend on
 * the byte layout of that one file.
 */
#include "vesk-formats/artwork.hpp"

#include "tools/make-game/win_writer.hpp"

#include <gtest/gtest.h>

namespace kelvo::formats {
namespace {

using mkgame::win_write;
using mkgame::WinFile;
using mkgame::WinItem;

// Builds an item for the writer. The kind indexes ART_EXTRA_TAG, and extra text is set just for
// kinds with a nonzero tag there, the same condition the parsed items are checked against.
WinItem item(std::uint8_t kind, std::uint16_t id, std::string name, ByteVec data = {}) {
  WinItem it;
  it.kind = kind;
  it.id = id;
  it.name = std::move(name);
  it.kind_data = std::move(data);
  if (ART_EXTRA_TAG[kind] != 0) it.extra_text = "extra " + std::to_string(kind);
  return it;
}

TEST(ArtRecord, ReadsHeaderTitleAndItemsOfEveryKind) {
  WinFile f;
  // The explicit length of 9 carries the zero byte and "junk" into the string; without it the
  // string would already stop at "Main".
  f.title = std::string("Main\0junk", 9);  // the title ends at its zero byte
  f.fields = {1, -2, 3, 4, 5, 6, 7, -8};
  for (std::uint8_t k = 0; k < 10; ++k)
    f.items.push_back(item(k, static_cast<std::uint16_t>(100 + k), "it\xC3\xA9m", {0x34, 0x12, 9}));
  f.items[3].x = 0x01020304;
  ByteVec bytes = win_write(f);

  auto rec = ArtRecord::parse(bytes);
  ASSERT_TRUE(rec) << rec.error().text();
  EXPECT_EQ(rec->title, "Main");
  EXPECT_EQ(rec->fields, f.fields);
  // The raw header begins after the four-byte tag, so the field at file offset 13 is at 9 here.
  EXPECT_EQ(get_i32(rec->header_raw, 13 - 4), 1);
  ASSERT_EQ(rec->items.size(), 10u);
  for (std::uint8_t k = 0; k < 10; ++k) {
    const ArtItem& it = rec->items[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(it.kind, k);
    EXPECT_EQ(it.id, 100 + k);
    EXPECT_EQ(it.name, "it\u00e9m");
    // Three bytes went in, but the data comes back at the full length for its kind, for example 10
    // bytes for kind 2.
    EXPECT_EQ(it.kind_data.size(), ART_BLOCK_SIZE[k] - 53);
    EXPECT_EQ(it.extra_text.has_value(), ART_EXTRA_TAG[k] != 0);
    EXPECT_EQ(get_u16(it.common, 0), it.id);
    // Every item starts with the bytes 34 12, yet only kind 2 yields them as a number,
    // little-endian 0x1234.
    EXPECT_EQ(ArtRecord::first_u16(it), k == 2 ? std::optional<std::uint16_t>(0x1234) : std::nullopt);
  }
  EXPECT_EQ(rec->items[0].extra_text, "extra 0");
  EXPECT_EQ(rec->items[8].extra_text, "extra 8");
  EXPECT_EQ(rec->items[2].kind_data.size(), 10u);
  EXPECT_EQ(get_i32(rec->items[3].bytes_7, 0), 0x01020304);
}

TEST(ArtRecord, EmptyItemList) {
  WinFile f;
  f.title = "Empty";
  auto rec = ArtRecord::parse(win_write(f));
  ASSERT_TRUE(rec);
  EXPECT_TRUE(rec->items.empty());
  EXPECT_EQ(rec->title, "Empty");
}

TEST(ArtRecord, CorruptFilesFailWithTheirValues) {
  WinFile one;
  one.title = "T";  // T = 1: the item list starts at 82, the kind bit at 86
  one.items.push_back(item(2, 2000, "pic"));
  const ByteVec good = win_write(one);
  // Returns a copy with four bytes overwritten at a file offset. With a one-byte title the length
  // is at 73, the title at 77, the list tag at 78 and the first item's tag at 82.
  auto with = [&](std::size_t at, std::uint32_t v) {
    ByteVec b = good;
    put_le<std::uint32_t>(b, at, v);
    return b;
  };
  // One byte short: the tag takes 4 and the header needs 65, which makes 69.
  ByteVec short68(68, 0);
  put_le<std::uint32_t>(short68, 0, 2000);
  // Drops the closing tag of the list, the last four bytes; the item's own end tag sits just
  // before it.
  ByteVec no_end = good;
  no_end.resize(good.size() - 4);

  struct Case {
    const char* what;
    ByteVec bytes;
    ArtError error;
  };
  // TooShort holds the tag, the offset and the bytes needed; WrongTag the expected tag, the one
  // found and its offset; BadKind the value and its offset. The title length 0xFFFFFFF0 also
  // catches a bounds check done in 32 bits, where 77 plus that length wraps to 61.
  const Case cases[] = {
      {"68 bytes", short68, {ArtError::TooShort{2000, 4, 65}}},
      {"2 bytes", ByteVec{0xD0, 0x07}, {ArtError::TooShort{2000, 0, 4}}},
      {"wrong first tag", with(0, 2001), {ArtError::WrongTag{2000, 2001, 0}}},
      {"wrong title tag", with(69, 3005), {ArtError::WrongTag{3006, 3005, 69}}},
      {"title longer than the file", with(73, 0xFFFFFFF0), {ArtError::TooShort{3006, 77, 0xFFFFFFF0}}},
      {"unknown tag in the list", with(78, 2005), {ArtError::WrongTag{2001, 2005, 78}}},
      {"unknown item tag", with(82, 2003), {ArtError::WrongTag{2002, 2003, 82}}},
      {"kind bit 3", with(86, 3), {ArtError::BadKind{3, 86}}},
      {"kind bit 0", with(86, 0), {ArtError::BadKind{0, 86}}},
      {"kind bit 1024", with(86, 1024), {ArtError::BadKind{1024, 86}}},
      {"name length past the end", with(119, 1000), {ArtError::TooShort{3001, 123, 1000}}},
      {"no end tag", no_end, {ArtError::TooShort{2002, no_end.size(), 4}}},
      {"item end tag wrong", with(good.size() - 8, 2004), {ArtError::WrongTag{2003, 2004, good.size() - 8}}},
  };
  for (const Case& c : cases) {
    auto rec = ArtRecord::parse(c.bytes);
    ASSERT_FALSE(rec) << c.what;
    EXPECT_EQ(rec.error(), c.error) << c.what << ": " << rec.error().text();
  }
  EXPECT_EQ(ArtRecord::parse(short68).error().text(),
            "window description is truncated: tag 2000 needs 65 bytes at offset 4");
  EXPECT_EQ(ArtRecord::parse(with(0, 2001)).error().text(),
            "window description has tag 2001 at offset 0, expected 2000");
  EXPECT_EQ(ArtRecord::parse(with(86, 3)).error().text(),
            "window description has item kind bit 0x3 at offset 86, not a power of two up to 0x200");

  // Every cut of a valid file fails cleanly.
  for (std::size_t n = 0; n < good.size(); ++n) {
    // Cuts run from 0 bytes to one short of the whole; the full file parsing below shows that the
    // cut alone causes the failure.
    EXPECT_FALSE(ArtRecord::parse(Bytes(good).first(n))) << n;
  }
  EXPECT_TRUE(ArtRecord::parse(good));
}

}  // namespace
}  // namespace kelvo::formats
