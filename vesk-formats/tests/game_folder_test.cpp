// Reads the synthetic game folder through the real readers.

#include "tools/make-game/sounds.hpp"
#include "tools/make-game/text_table_writer.hpp"
#include "tools/make-game/win_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/artwork.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/exe.hpp"
#include "vesk-formats/font.hpp"
#include "vesk-formats/lad.hpp"
#include "vesk-formats/pcm.hpp"
#include "vesk-formats/qba.hpp"
#include "vesk-formats/text_table.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kelvo::formats {
namespace {

namespace fs = std::filesystem;

const fs::path GAME = KELVO_TEST_GAME;

// A name held by both archives must be answered from the patch archive, which comes first in the
// search order.
TEST(GameFolder, PatchArchiveTakesPrecedence) {
  auto set = open_archive_set(GAME);
  ASSERT_TRUE(set) << set.error().text();
  ASSERT_EQ(set->paths().size(), 2u);
  EXPECT_EQ(set->paths()[0].filename(), "VESK_06.QBA");

  ByteVec patched = mkgame::make_tone(11025, 16, mkgame::PATCHED_HZ, 120);
  Bytes found = set->find(mkgame::PATCHED_SOUND).value();
  EXPECT_EQ(ByteVec(found.begin(), found.end()), patched);
  // The base archive holds the same name with other content.
  Bytes base = qba_find(set->archives().subspan(1), mkgame::PATCHED_SOUND).value();
  // Skipping the first archive reaches the base copy. If both copies were equal, the check above
  // would pass with either order.
  EXPECT_NE(ByteVec(base.begin(), base.end()), patched);
}

// The renderer draws a vehicle from the sheets named after its model row's
// sprite name, one per view: every row must name sheets the archive holds.
TEST(GameFolder, EveryVehicleTypeHasItsSprites) {
  auto set = open_archive_set(GAME).value();
  auto exe = ExeImage::parse(read_file(GAME / "VESK_KRAN.EXE").value());
  ASSERT_TRUE(exe) << exe.error().text();
  auto tables = load_data_tables(*exe);
  ASSERT_TRUE(tables) << tables.error().text();
  for (std::uint32_t k = 0; k < MODEL_COUNT; ++k) {
    std::string name;
    // The sprite name is the first five bytes of the model row, read from the image because the
    // name is stored there as plain characters.
    for (std::uint32_t i = 0; i < 5; ++i)
      name.push_back(static_cast<char>(tables->image.read_u8(MODEL_TABLE_VA + MODEL_ROW_SIZE * k + i)));
    // The view number comes before the name, so a row named "abcde" needs cr1abcde.imb to
    // cr4abcde.imb.
    for (int view = 1; view <= 4; ++view) {
      EXPECT_TRUE(set.find(fmt::format("cr{}{}.imb", view, name))) << "row " << k << " " << name;
    }
  }
}

TEST(GameFolder, SoundsDecodeInBothSampleFormats) {
  auto set = open_archive_set(GAME).value();
  int eight = 0;
  for (const mkgame::SoundPlan& s : mkgame::SOUNDS) {
    SCOPED_TRACE(s.name);
    Bytes raw = set.find(s.name).value();
    auto pcm = pcm_to_i16(s.rate, 1, s.bits, raw);
    ASSERT_TRUE(pcm) << pcm.error().text();
    // Each sound is mono and lasts 120 milliseconds, so the sample count depends on the rate
    // alone: 11025 gives 1323. A 16-bit sound read as 8-bit would give twice as many.
    EXPECT_EQ(pcm->samples.size(), s.rate * 120 / 1000);
    eight += s.bits == 8;
  }
  // Makes sure the list holds at least one 8-bit sound, since otherwise that format would go
  // untested without notice.
  EXPECT_GT(eight, 0);
}

// True when picture n of a sheet exists and decodes as a glyph picture.
bool glyph_picture(const ArchiveSet& set, const std::string& sheet, std::size_t n) {
  auto bytes = set.find(sheet);
  if (!bytes) return false;
  auto parsed = ImbSheet::parse(*bytes);
  // The order matters: each test makes sure that the element indexed by the next one exists.
  if (!parsed || n >= parsed->images.size() || parsed->images[n].chunks.empty() ||
      parsed->images[n].chunks[0].sprites.empty())
    return false;
  // Only the first sprite of the first chunk is decoded, as that is where a glyph picture is
  // expected.
  return BitmapFont::parse(parsed->images[n].chunks[0].sprites[0]).has_value();
}

TEST(GameFolder, WindowFilesNameTheirButtonPictures) {
  auto set = open_archive_set(GAME).value();
  for (const mkgame::ToolButton& button : mkgame::TOOL_BUTTONS) {
    SCOPED_TRACE(button.name);
    auto rec = ArtRecord::parse(set.find(fmt::format("{}.win", button.name)).value());
    ASSERT_TRUE(rec) << rec.error().text();
    // The item with id 2000 carries the button's picture number as its first 16-bit value.
    auto it =
        std::find_if(rec->items.begin(), rec->items.end(), [](const ArtItem& i) { return i.id == 2000; });
    ASSERT_NE(it, rec->items.end());
    EXPECT_EQ(ArtRecord::first_u16(*it), button.picture);
    // The window file and the sheet share the button's name, and the number stored in the first
    // must be a picture that decodes in the second.
    EXPECT_TRUE(glyph_picture(set, fmt::format("{}.imb", button.name), button.picture));
  }
  // This window takes its picture from a shared sheet, so the item is found by the sheet's name
  // and not by an id.
  auto paint = ArtRecord::parse(set.find("BPPAINTT.WIN").value()).value();
  auto misc = std::find_if(paint.items.begin(), paint.items.end(),
                           [](const ArtItem& i) { return i.name == "bpmisc.imb"; });
  ASSERT_NE(misc, paint.items.end());
  EXPECT_EQ(ArtRecord::first_u16(*misc), mkgame::MISC_PICTURE);
  EXPECT_TRUE(glyph_picture(set, "bpmisc.imb", mkgame::MISC_PICTURE));
}

TEST(GameFolder, TextTableAnswersItsLists) {
  auto bytes = read_file(GAME / "default2.lng");
  ASSERT_TRUE(bytes) << bytes.error().text();
  auto table = TextTable::parse(*bytes);
  ASSERT_TRUE(table) << table.error().text();
  EXPECT_TRUE(table->get(451));
  EXPECT_EQ(table->get(95), "A new kind of building appeared:\nsee the map.");
  EXPECT_EQ(table->get(96), "Tabs\tand \"quotes\" and a backslash \\ stay as written.");
  // A list entry is the list's base number plus the index, so entry 0 and the base must give the
  // same text.
  EXPECT_EQ(table->get_in(mkgame::COMPANY_NAMES_LIST, 0), table->get(mkgame::COMPANY_NAMES_BASE));
  EXPECT_TRUE(table->get_in(mkgame::COMPANY_NAMES_LIST, 39));
  // The list has 40 names, 0 to 39. An index past the end gives no text, rather than running on
  // into whatever follows.
  EXPECT_FALSE(table->get_in(mkgame::COMPANY_NAMES_LIST, 40));
  EXPECT_TRUE(table->get_in(mkgame::CARGO_LIST, 43));
  // The accented letter checks that text outside ASCII comes back as UTF-8.
  EXPECT_EQ(table->get_in(mkgame::CARGO_LIST, 43), "Caf\u00e9 Beans");
  for (auto list : {mkgame::STATION_BUILDINGS_LIST, mkgame::CITY_TYPE_LIST, mkgame::CITY_SIZE_LIST}) {
    EXPECT_TRUE(table->get_in(list, 2)) << list;
  }
}

}  // namespace
}  // namespace kelvo::formats
