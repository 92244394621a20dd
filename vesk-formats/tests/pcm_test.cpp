/*
 * Checks that pcm_to_i16 turns 8-bit and 16-bit PCM blobs into signed 16-bit samples, and that bad
 * formats and partial frames come back as a PcmError with exact text.
 */
#include "vesk-formats/pcm.hpp"

#include <gtest/gtest.h>

namespace kelvo::formats {
namespace {

TEST(Pcm, EightBitIsUnsignedAroundSilence) {
  auto s = pcm_to_i16(22050, 1, 8, ByteVec{0x00, 0x80, 0xFF, 0x7F});
  ASSERT_TRUE(s);
  // Each byte becomes (b - 128) * 256, so 0xFF gives 127 * 256 = 32512 and 0x7F gives -256.
  EXPECT_EQ(s->samples, (std::vector<std::int16_t>{-32768, 0, 32512, -256}));
  EXPECT_EQ(s->sample_rate, 22050u);
  EXPECT_EQ(s->channels, 1);
}

TEST(Pcm, SixteenBitIsSignedLittleEndianInterleaved) {
  auto s = pcm_to_i16(11025, 2, 16, ByteVec{0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->samples, (std::vector<std::int16_t>{1, -1, -32768, 32767}));
  EXPECT_EQ(s->channels, 2);
  // An empty blob is zero whole frames, so it succeeds with no samples.
  auto empty = pcm_to_i16(11025, 1, 16, ByteVec{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->samples.empty());
}

TEST(Pcm, BadFormatsAndPartialFrames) {
  struct Case {
    std::uint8_t channels, bits;
    std::size_t len;
    PcmError error;
    const char* text;
  };
  // A frame is channels * bits / 8 bytes: 255 channels of 16 bits need 510, which does not fit in
  // the 8-bit channel type.
  const Case cases[] = {
      {0, 16, 4, {PcmError::Format{0, 16}}, "unsupported sample format: 0 channels, 16 bits"},
      {1, 24, 6, {PcmError::Format{1, 24}}, "unsupported sample format: 1 channels, 24 bits"},
      {1, 0, 0, {PcmError::Format{1, 0}}, "unsupported sample format: 1 channels, 0 bits"},
      {2, 16, 6, {PcmError::Frames{6, 4}}, "blob of 6 bytes is not a whole number of 4-byte frames"},
      {1, 16, 3, {PcmError::Frames{3, 2}}, "blob of 3 bytes is not a whole number of 2-byte frames"},
      {255,
       16,
       512,
       {PcmError::Frames{512, 510}},
       "blob of 512 bytes is not a whole number of 510-byte frames"},
  };
  for (const Case& c : cases) {
    // Parentheses make c.len zero bytes; braces would list two elements.
    auto s = pcm_to_i16(11025, c.channels, c.bits, ByteVec(c.len, 0));
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error(), c.error);
    EXPECT_EQ(s.error().text(), c.text);
  }
}

}  // namespace
}  // namespace kelvo::formats
