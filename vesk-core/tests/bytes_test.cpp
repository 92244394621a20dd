/*
 * Pins down the byte helpers: little-endian writing and loading, the cursor, the small stack
 * buffer and Latin-1 conversion. Two kinds of access are kept apart: load_le and the cursor answer
 * nothing when bytes run out, while get_ and put_ calls treat that as a broken invariant and stop
 * the process.
 */
#include "vesk-core/bytes.hpp"

#include <gtest/gtest.h>

namespace kelvo::core {
namespace {

TEST(Bytes, LittleEndianRoundTrip) {
  ByteWriter w;
  w.u8(0xAB).u16(0x1234).i32(-2).f32(1.5f).f64(-0.25).u32(0xDEADBEEF);
  ByteVec v = w.take();
  // The fields are packed without padding, so they start at 0, 1, 3, 7, 11 and 19.
  ASSERT_EQ(v.size(), 1u + 2 + 4 + 4 + 8 + 4);
  EXPECT_EQ(v[1], 0x34);
  EXPECT_EQ(v[2], 0x12);
  EXPECT_EQ(get_u8(v, 0), 0xAB);
  EXPECT_EQ(get_u16(v, 1), 0x1234);
  EXPECT_EQ(get_i32(v, 3), -2);
  EXPECT_EQ(get_f32(v, 7), 1.5f);
  EXPECT_EQ(get_f64(v, 11), -0.25);
  EXPECT_EQ(get_u32(v, 19), 0xDEADBEEFu);

  put_le<std::int16_t>(v, 1, -1);
  EXPECT_EQ(get_u16(v, 1), 0xFFFF);
}

TEST(Bytes, UntrustedLoadsAnswerNothingPastTheEnd) {
  ByteVec v{1, 2, 3};
  EXPECT_EQ(load_le<std::uint16_t>(v, 1), std::optional<std::uint16_t>(0x0302));
  EXPECT_FALSE(load_le<std::uint16_t>(v, 2));
  EXPECT_FALSE(load_le<std::uint8_t>(v, 3));
  // Adding 4 to this offset would wrap round to 2 and seem to lie inside the 3 bytes.
  EXPECT_FALSE(load_le<std::uint32_t>(v, SIZE_MAX - 1));  // no overflow in the bounds test

  ByteCursor c(v);
  EXPECT_EQ(c.read<std::uint8_t>(), std::optional<std::uint8_t>(1));
  EXPECT_FALSE(c.read<std::uint32_t>());
  EXPECT_EQ(c.pos(), 1u);  // a failed read leaves the position
  EXPECT_FALSE(c.take(3));
  ASSERT_TRUE(c.take(2));
  EXPECT_EQ(c.remaining(), 0u);
}

TEST(BytesDeathTest, CheckedAccessBeyondARecordStops) {
  ByteVec v(4);
  // Bytes 1 to 4 are asked for, but the last one is 3.
  EXPECT_DEATH(get_u32(v, 1), "beyond a block of 4 bytes");
  EXPECT_DEATH(put_le<std::uint16_t>(v, 3, 1), "broken invariant");
}

TEST(Bytes, ShortBytesOnTheStackAndPastIt) {
  const auto vec = [](Bytes b) { return ByteVec(b.begin(), b.end()); };
  // Zeros or a copy, below, at and past the stack's size.
  for (const std::size_t size : {0u, 3u, 4u, 5u}) {
    EXPECT_EQ(vec(ShortBytes<4>(size).bytes()), ByteVec(size, 0)) << size;
    ByteVec v(size);
    // Counting from 1 keeps every byte nonzero, so a copy cannot be mistaken for the zero fill.
    for (std::size_t i = 0; i < size; ++i) v[i] = static_cast<std::uint8_t>(i + 1);
    const ByteVec want = v;
    ShortBytes<4> copy{Bytes(v)};
    v.assign(size, 9);  // the copy keeps its own bytes
    EXPECT_EQ(vec(copy.bytes()), want) << size;
    if (size == 0) continue;
    copy.span()[size - 1] = 7;  // written where it is read
    EXPECT_EQ(copy.bytes()[size - 1], 7) << size;
  }
}

TEST(Bytes, Latin1Text) {
  ByteVec v{'a', 0xE9, 0, 'z'};
  // The explicit length 5 is needed because the text holds a zero, which latin1_field below stops
  // at.
  EXPECT_EQ(latin1_to_utf8(v), std::string("a\xC3\xA9\0z", 5));
  EXPECT_EQ(latin1_to_utf8(Bytes(v).first(2)), "a\xC3\xA9");
  EXPECT_EQ(latin1_to_utf8(Bytes(v).first(1)), "a");
  EXPECT_EQ(latin1_field(v), "a\xC3\xA9");
  // The last three bytes are one character above 0xFF, so they give a single '?'.
  EXPECT_EQ(utf8_to_latin1("a\xC3\xA9\xE4\xB8\xAD"), std::optional<ByteVec>(ByteVec{'a', 0xE9, '?'}));
  // In order: a sequence cut short, an overlong zero, a surrogate, and a byte UTF-8 never uses.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF"}) {
    EXPECT_FALSE(utf8_to_latin1(bad)) << bad;
  }
  // For a stored field nothing is refused: invalid bytes become '?' too.
  EXPECT_EQ(latin1_lossy("a\xC3\xA9\xFFz\xE4\xB8\xAD"), (ByteVec{'a', 0xE9, '?', 'z', '?'}));
}

}  // namespace
}  // namespace kelvo::core
