/*
 * Checks how sound effects get from archive bytes to playable frames. The event table maps an
 * event number to a sound id, a volume and a loop flag, and the row table maps that id to a file
 * name and sample format. Loading walks the rows, takes each file from the first archive that has
 * it and converts it to stereo float frames. Small archives built in memory stand in for real
 * ones.
 */
#include "vesk-audio/sfx.hpp"

#include "tools/make-game/qba_writer.hpp"
#include "vesk-audio/tests/fixture.hpp"

#include <gtest/gtest.h>

namespace kelvo::audio {
namespace {

using core::ByteVec;
using formats::QbaArchive;
using mkgame::ArchiveEntry;
using testing::pcm16;

TEST(SoundTables, RowsAndEvents) {
  std::size_t rows = 0;
  for (int id = 0; id < 256; ++id) {
    auto row = sfx_row(static_cast<std::uint8_t>(id));
    if (!row) continue;
    ++rows;
    EXPECT_EQ(row->sound_id, id);
    EXPECT_EQ(row->channels, 1);
  }
  // The ids run from 1 to 124 with a gap at 114, which makes 123 rows.
  EXPECT_EQ(rows, 123u);
  EXPECT_EQ(sfx_row(0), std::nullopt);
  EXPECT_EQ(sfx_row(114), std::nullopt);
  EXPECT_EQ(sfx_row(125), std::nullopt);
  EXPECT_EQ(sfx_row(1), (SoundFile{"buttu61m.raw", 11025, 1, 1, 16}));
  EXPECT_EQ(sfx_row(5), (SoundFile{"clock82m.raw", 22050, 5, 1, 8}));
  EXPECT_EQ(sfx_row(62), (SoundFile{"TIREF62M.RAW", 11025, 62, 1, 16}));
  EXPECT_EQ(sfx_row(124), (SoundFile{"flyby61m.raw", 11025, 124, 1, 16}));

  EXPECT_EQ(sound_event(0), (SoundEvent{1, 100, false}));
  EXPECT_EQ(sound_event(3), (SoundEvent{4, 90, false}));
  EXPECT_EQ(sound_event(28), (SoundEvent{115, 82, false}));
  EXPECT_EQ(sound_event(43), (SoundEvent{35, 50, true}));
  EXPECT_EQ(sound_event(46), (SoundEvent{5, 70, true}));
  EXPECT_EQ(sound_event(55), (SoundEvent{76, 90, false}));
  EXPECT_EQ(sound_event(56), (SoundEvent{111, 100, false}));
  EXPECT_EQ(sound_event(255), (SoundEvent{111, 100, false}));
  // Every event names a sound that has a row.
  for (int kind = 0; kind < 56; ++kind) EXPECT_TRUE(sfx_row(sound_event(kind).sound_id)) << kind;
}

TEST(Pcm16ToFrames, MonoStereoAndWiderGroups) {
  // Samples are divided by 32768, so 16384 becomes 0.5 and -32768 exactly -1. A mono sample is
  // copied to both sides.
  SoundClip mono = pcm16_to_frames({{-32768, 0, 16384}, 11025, 1});
  EXPECT_EQ(mono.sample_rate, 11025u);
  EXPECT_EQ(*mono.frames, (std::vector<StereoFrame>{{-1, -1}, {0, 0}, {0.5f, 0.5f}}));
  SoundClip stereo = pcm16_to_frames({{16384, -16384, 8192}, 22050, 2});
  EXPECT_EQ(*stereo.frames, (std::vector<StereoFrame>{{0.5f, -0.5f}}));
  // A third channel is dropped, and so is the incomplete last group.
  SoundClip three = pcm16_to_frames({{16384, -16384, 32767, 8192, 0, 0, 1}, 11025, 3});
  EXPECT_EQ(*three.frames, (std::vector<StereoFrame>{{0.5f, -0.5f}, {0.25f, 0}}));
}

class LoadSoundTable : public ::testing::Test {
 protected:
  // Builds and parses archives in search order. Both vectors are members, so the file bytes live
  // on beside the archives parsed from them, and files_ is complete before the first parse.
  std::expected<SoundSlots, AudioError> load(std::vector<std::vector<ArchiveEntry>> archives) {
    files_.clear();
    parsed_.clear();
    for (const auto& entries : archives) files_.push_back(mkgame::qba_write(entries));
    for (const ByteVec& f : files_) parsed_.push_back(QbaArchive::parse(f).value());
    return load_sound_table(parsed_);
  }
  std::vector<ByteVec> files_;
  std::vector<QbaArchive> parsed_;
};

TEST_F(LoadSoundTable, FirstArchiveWinsAndMissingSlotsStayEmpty) {
  // Samples are little-endian: 00 40 is 0x4000 = 16384, or 0.5, while the base copy holds two
  // samples of -16384. A single frame of 0.5 proves that the patch was used.
  ByteVec patch = {0x00, 0x40};  // 16384
  ByteVec base = {0x00, 0xC0, 0x00, 0xC0};
  auto slots = load({{{"BUTTU61M.RAW", patch}}, {{"buttu61m.raw", base}, {"anncl61m.raw", base}}});
  ASSERT_TRUE(slots) << slots.error().text();
  ASSERT_TRUE((*slots)[1]);
  EXPECT_EQ(*(*slots)[1]->frames, (std::vector<StereoFrame>{{0.5f, 0.5f}}));
  ASSERT_TRUE((*slots)[111]);
  EXPECT_EQ((*slots)[111]->frames->size(), 2u);
  std::size_t filled = 0;
  for (const auto& slot : *slots) filled += slot.has_value();
  EXPECT_EQ(filled, 2u);
}

TEST_F(LoadSoundTable, EightBitClockAndBadSizes) {
  auto slots = load({{{"clock82m.raw", {0, 128, 255}}}});
  ASSERT_TRUE(slots) << slots.error().text();
  EXPECT_EQ((*slots)[5]->sample_rate, 22050u);
  // Eight-bit samples are unsigned around 128, so 0 becomes -1, 128 becomes 0 and 255 becomes
  // 127/128 = 0.9921875.
  EXPECT_EQ(*(*slots)[5]->frames, (std::vector<StereoFrame>{{-1, -1}, {0, 0}, {0.9921875f, 0.9921875f}}));

  // One bad sound fails the whole table, even though the other entry is valid.
  auto odd = load({{{"scro261m.raw", pcm16(4)}, {"buttu61m.raw", {1, 2, 3}}}});
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().text(), "sound buttu61m.raw: blob of 3 bytes is not a whole number of 2-byte frames");
}

}  // namespace
}  // namespace kelvo::audio
