// Reads the synthetic game folder through the real readers.

#include "tools/make-game/sounds.hpp"
#include "tools/make-game/text_table_writer.hpp"
#include "tools/make-game/win_writer.hpp"
#include "vesk-formats/artwork.hpp"
#include "vesk-formats/atomic_file.hpp"
#include "vesk-formats/pcm.hpp"
#include "vesk-formats/qba.hpp"
#include "vesk-formats/text_table.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kelvo::formats {
namespace {

namespace fs = std::filesystem;

const fs::path kGame = KELVO_TEST_GAME;

TEST(GameFolder, PatchArchiveTakesPrecedence) {
  auto set = open_archive_set(kGame);
  ASSERT_TRUE(set) << set.error().text();
  ASSERT_EQ(set->paths().size(), 2u);
  EXPECT_EQ(set->paths()[0].filename(), "VESK_06.QBA");

  ByteVec patched = mkgame::make_tone(11025, 16, mkgame::kPatchedHz, 120);
  Bytes found = set->find(mkgame::kPatchedSound).value();
  EXPECT_EQ(ByteVec(found.begin(), found.end()), patched);
  // The base archive holds the same name with other content.
  Bytes base = qba_find(set->archives().subspan(1), mkgame::kPatchedSound).value();
  EXPECT_NE(ByteVec(base.begin(), base.end()), patched);
}

TEST(GameFolder, SoundsDecodeInBothSampleFormats) {
  auto set = open_archive_set(kGame).value();
  int eight = 0;
  for (const mkgame::SoundSpec& s : mkgame::kSounds) {
    SCOPED_TRACE(s.name);
    Bytes raw = set.find(s.name).value();
    auto pcm = pcm_to_i16(s.rate, 1, s.bits, raw);
    ASSERT_TRUE(pcm) << pcm.error().text();
    EXPECT_EQ(pcm->samples.size(), s.rate * 120 / 1000);
    eight += s.bits == 8;
  }
  EXPECT_GT(eight, 0);
}

TEST(GameFolder, WindowFilesNameTheirButtonPictures) {
  auto set = open_archive_set(kGame).value();
  for (const mkgame::ToolButton& button : mkgame::kToolButtons) {
    SCOPED_TRACE(button.name);
    auto rec = ArtRecord::parse(set.find(fmt::format("{}.win", button.name)).value());
    ASSERT_TRUE(rec) << rec.error().text();
    auto it =
        std::find_if(rec->items.begin(), rec->items.end(), [](const ArtItem& i) { return i.id == 2000; });
    ASSERT_NE(it, rec->items.end());
    EXPECT_EQ(ArtRecord::first_u16(*it), button.picture);
  }
  auto paint = ArtRecord::parse(set.find("BPPAINTT.WIN").value()).value();
  auto misc = std::find_if(paint.items.begin(), paint.items.end(),
                           [](const ArtItem& i) { return i.name == "bpmisc.imb"; });
  ASSERT_NE(misc, paint.items.end());
  EXPECT_EQ(ArtRecord::first_u16(*misc), mkgame::kMiscPicture);
}

TEST(GameFolder, TextTableAnswersItsLists) {
  auto bytes = read_file(kGame / "default2.lng");
  ASSERT_TRUE(bytes) << bytes.error().text();
  auto table = TextTable::parse(*bytes);
  ASSERT_TRUE(table) << table.error().text();
  EXPECT_TRUE(table->get(451));
  EXPECT_EQ(table->get(95), "A new kind of building appeared:\nsee the map.");
  EXPECT_EQ(table->get(96), "Tabs\tand \"quotes\" and a backslash \\ stay as written.");
  EXPECT_EQ(table->get_in(mkgame::kCompanyNamesList, 0), table->get(mkgame::kCompanyNamesBase));
  EXPECT_TRUE(table->get_in(mkgame::kCompanyNamesList, 39));
  EXPECT_FALSE(table->get_in(mkgame::kCompanyNamesList, 40));
  EXPECT_TRUE(table->get_in(mkgame::kCargoList, 43));
  EXPECT_EQ(table->get_in(mkgame::kCargoList, 43), "Caf\u00e9 Beans");
  for (auto list : {mkgame::kStationBuildingsList, mkgame::kCityTypeList, mkgame::kCitySizeList}) {
    EXPECT_TRUE(table->get_in(list, 2)) << list;
  }
}

}  // namespace
}  // namespace kelvo::formats
