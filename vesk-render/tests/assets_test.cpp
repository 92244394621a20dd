/*
 * Tests how archives are merged into one set of named entries, and how palettes and sprite sheets
 * are read out of it. Small archives, palettes and sheets are built in memory with the writers and
 * handed to `Assets` newest first, so each case controls exactly which archive holds a name. The
 * folder tests write the same kind of bytes to disk instead, to cover opening by file name. The
 * sheet tests go one step further, from a looked-up sheet through its palettes to RGBA pixels.
 */
#include "vesk-render/assets.hpp"
#include "tools/make-game/imb_writer.hpp"
#include "tools/make-game/qba_writer.hpp"
#include "vesk-core/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

namespace kelvo::render {
namespace {

using mkgame::ArchiveEntry;

ByteVec bytes_of(std::string_view s) {
  return ByteVec(s.begin(), s.end());
}

std::string text_of(std::optional<Bytes> b) {
  // A missing entry gives a readable text in a failed comparison, and stays distinct from an entry
  // that is present but empty, which gives "".
  return b ? std::string(b->begin(), b->end()) : "<none>";
}

ByteVec archive(std::vector<ArchiveEntry> entries) {
  return mkgame::qba_write(entries);
}

// Archive contents in priority order: 11CR, 09HM, 06, base.
std::array<ByteVec, ARCHIVE_COUNT> four(ByteVec a, ByteVec b, ByteVec c, ByteVec d) {
  return {std::move(a), std::move(b), std::move(c), std::move(d)};
}

Assets from(ByteVec a, ByteVec b, ByteVec c, ByteVec d) {
  auto assets = Assets::from_archives(four(std::move(a), std::move(b), std::move(c), std::move(d)));
  EXPECT_TRUE(assets) << (assets ? "" : assets.error().text());
  return std::move(*assets);
}

TEST(Assets, NewestArchiveWinsAndCaseDoesNotMatter) {
  // Each name sits at a different depth: all.txt in all four archives, two.txt only in the last
  // two, ground.imb only in the base. The lookups therefore show both overriding and falling
  // through.
  Assets a = from(
      archive({{"all.txt", bytes_of("11cr")}}), archive({{"all.txt", bytes_of("09hm")}}),
      archive({{"all.txt", bytes_of("06")}, {"two.txt", bytes_of("06")}}),
      archive({{"all.txt", bytes_of("base")}, {"two.txt", bytes_of("base")}, {"ground.imb", bytes_of("g")}}));
  EXPECT_EQ(text_of(a.get("all.txt")), "11cr");
  EXPECT_EQ(text_of(a.get("two.txt")), "06");
  EXPECT_EQ(text_of(a.get("GROUND.IMB")), "g");
  EXPECT_EQ(text_of(a.get("ground.imb")), "g");
  EXPECT_TRUE(a.contains("Ground.Imb"));
  EXPECT_FALSE(a.contains("missing.imb"));
  EXPECT_EQ(a.get("missing.imb"), std::nullopt);
}

TEST(Assets, LastEntryOfAHashInOneArchiveWins) {
  // Unlike the plain archive lookup, which takes the first.
  ByteVec base = archive({{"dup.txt", bytes_of("first")}, {"dup.txt", bytes_of("second")}});
  auto dir = formats::QbaArchive::parse(base).value();
  EXPECT_EQ(text_of(formats::qba_find({&dir, 1}, "dup.txt")), "first");
  Assets a = from({}, {}, {}, base);
  EXPECT_EQ(text_of(a.get("dup.txt")), "second");
}

TEST(Assets, EmptyArchivesAddNothingShortOnesAreDamaged) {
  Assets empty = from({}, {}, {}, {});
  EXPECT_EQ(empty.entry_count(), 0u);
  // A length of 0 counts as no archive, but 1 to 3 bytes cannot hold the 4 that are read first, so
  // these are errors.
  for (std::size_t len : {1u, 2u, 3u}) {
    auto bad = Assets::from_archives(four(ByteVec(len, 0), {}, {}, archive({})));
    ASSERT_FALSE(bad);
    EXPECT_EQ(
        bad.error().text(),
        fmt::format("VESK_11CR.QBA is not a valid QBA: archive is truncated: need 4 bytes, have {}", len));
  }
  // Losing the last byte damages the only entry, so the message names entry 0. The archive's place
  // in the array, here the second, decides which file name the message carries.
  ByteVec broken = archive({{"a", bytes_of("abc")}});
  broken.resize(broken.size() - 1);
  auto bad = Assets::from_archives(four({}, broken, {}, archive({})));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("VESK_09HM.QBA is not a valid QBA: entry 0"))
      << bad.error().text();
}

class AssetsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // One folder per test: CTest runs the tests of this fixture side by side.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           (std::string("assets_folder_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Nothing is deleted after a test, so a base archive left by an earlier run would otherwise
    // let the missing-base test open successfully.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "data");
  }
  void put(std::string_view name, const ByteVec& bytes) {
    // A failed ASSERT here leaves only `put`; the test that called it carries on.
    ASSERT_TRUE(core::write_file_atomic(dir_ / "data" / name, bytes));
  }
  std::filesystem::path dir_;
};

TEST_F(AssetsFolder, OpensWithTheBaseArchiveAlone) {
  put("VESK.QBA", archive({{"a.txt", bytes_of("base")}}));
  auto a = Assets::open(dir_);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(text_of(a->get("a.txt")), "base");
  EXPECT_EQ(a->archives_opened(), 1u);
}

TEST_F(AssetsFolder, PatchOverridesAndAnEmptyBaseIsNoError) {
  // The file exists with no bytes in it, which is accepted, unlike a base file that is absent.
  put("VESK.QBA", {});
  put("VESK_06.QBA", archive({{"a.txt", bytes_of("patch")}}));
  auto a = Assets::open(dir_);
  ASSERT_TRUE(a) << a.error().text();
  EXPECT_EQ(text_of(a->get("a.txt")), "patch");
}

TEST_F(AssetsFolder, MissingBaseNamesItsFullPath) {
  put("VESK_06.QBA", archive({}));
  auto a = Assets::open(dir_);
  ASSERT_FALSE(a);
  // The expected text stops before the system's own reason, which differs between platforms.
  const std::string expect = "cannot read " + (dir_ / "data" / "VESK.QBA").string() + ": ";
  EXPECT_TRUE(a.error().text().starts_with(expect)) << a.error().text();
}

TEST(Assets, PaletteEntryNames) {
  // Numbers are padded to four digits but not cut to them: 3 is looked up as PALT0003.PAL and
  // 12345 as PALT12345.PAL.
  Assets a =
      from({}, {}, {},
           archive({{"PALT0003.PAL", mkgame::write_palette({formats::ColourSet{}})},
                    {"PALT12345.PAL", mkgame::write_palette({formats::ColourSet{}, formats::ColourSet{}})},
                    {"PALT0009.PAL", bytes_of("short")}}));
  ASSERT_TRUE(a.palette(3));
  EXPECT_EQ(a.palette(3)->sets.size(), 1u);
  ASSERT_TRUE(a.palette(12345));
  EXPECT_EQ(a.palette(12345)->sets.size(), 2u);
  EXPECT_FALSE(a.palette(9));  // does not parse
  EXPECT_FALSE(a.palette(4));  // missing
}

// A sheet of images, each one picture of indices 0..n-1 in a row.
mkgame::ImageOut image(std::uint32_t palette, std::vector<mkgame::SpriteOut> sprites) {
  mkgame::ImageOut img;
  img.header[1] = palette;
  // All pictures go into one chunk, so the tests address them as image, chunk 0, picture.
  img.chunks.push_back({{}, std::move(sprites)});
  return img;
}

// Builds a picture one row high with every mask cell set. The offsets -3 and 5 are what the decode
// test expects back.
mkgame::SpriteOut ramp_sprite(bool paletted, std::vector<std::uint8_t> indices) {
  mkgame::Picture p(int(indices.size()), 1);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    p.index[i] = indices[i];
    p.mask[i] = 1;
  }
  return mkgame::lad_sprite(p, formats::LAD_RAW, paletted, -3, 5);
}

// Palette 7 has two sets that differ only at index 1, red in the first and blue in the second, so
// a decoded pixel shows which set was used. Image 1 mixes an unpaletted first picture with a
// paletted second one, and nopal.imb asks for palette 8, which the archive lacks.
Assets sheet_assets() {
  formats::ColourSet red{}, blue{};
  red[1] = mkgame::rgb16(255, 0, 0);
  blue[1] = mkgame::rgb16(0, 0, 255);
  ByteVec sheet = mkgame::write_imb({
      image(7, {ramp_sprite(true, {0, 1})}),
      image(0, {ramp_sprite(false, {0, 8, 255}), ramp_sprite(true, {1})}),
  });
  ByteVec missing_palette = mkgame::write_imb({image(8, {ramp_sprite(true, {1})})});
  return from({}, {}, {},
              archive({{"PALT0007.PAL", mkgame::write_palette({red, blue})},
                       {"s.imb", sheet},
                       {"nopal.imb", missing_palette}}));
}

TEST(SpriteSheet, DecodesWithPalettesAndTheGreyRamp) {
  Assets a = sheet_assets();
  auto sheet = a.sprite_sheet("S.IMB");
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->palettes.size(), 1u);

  auto red = sheet->decode(0, 0, 0, 0);
  ASSERT_TRUE(red);
  EXPECT_EQ(red->width, 2u);
  EXPECT_EQ(red->x_offset, -3);
  EXPECT_EQ(red->y_offset, 5);
  // Index 0 comes out fully transparent, and index 1 takes the red of set 0.
  EXPECT_EQ(red->pixels, (ByteVec{0, 0, 0, 0, 255, 0, 0, 255}));
  // A variant past the last colour set takes the last.
  EXPECT_EQ(sheet->decode(0, 0, 0, 99)->pixels, (ByteVec{0, 0, 0, 0, 0, 0, 255, 255}));

  auto grey = sheet->decode(1, 0, 0, 0);
  ASSERT_TRUE(grey);
  // Without a palette the index is itself the grey level, so 8 becomes 8, 8, 8, opaque; index 0 is
  // still transparent.
  EXPECT_EQ(grey->pixels, (ByteVec{0, 0, 0, 0, 8, 8, 8, 255, 255, 255, 255, 255}));
  // Image 1's first picture is not paletted, so its palette was never loaded.
  EXPECT_FALSE(sheet->decode(1, 0, 1, 0));
  // Numbers outside the sheet.
  EXPECT_FALSE(sheet->decode(2, 0, 0, 0));
  EXPECT_FALSE(sheet->decode(0, 1, 0, 0));
  EXPECT_FALSE(sheet->decode(0, 0, 1, 0));
  // A paletted first picture whose palette is missing spoils the sheet.
  EXPECT_FALSE(a.sprite_sheet("nopal.imb"));
  EXPECT_FALSE(a.sprite_sheet("none.imb"));
}

TEST(Assets, WidensFiveBitChannels) {
  EXPECT_EQ(widen_5bit(0), 0);
  EXPECT_EQ(widen_5bit(1), 8);
  // 16 * 255 / 31 is about 131.6 and is cut to 131. Rounding, or repeating the high bits in the
  // low ones, would give 132.
  EXPECT_EQ(widen_5bit(16), 131);
  EXPECT_EQ(widen_5bit(31), 255);
}

}  // namespace
}  // namespace kelvo::render
