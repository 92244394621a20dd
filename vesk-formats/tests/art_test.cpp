// The synthetic art read back through the picture readers.

#include "tools/make-game/art.hpp"
#include "tools/make-game/contact_sheet.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/font.hpp"
#include "vesk-formats/lad.hpp"
#include "vesk-formats/qba.hpp"
#include "vesk-formats/terrain.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

namespace kelvo::formats {
namespace {

using mkgame::ArchiveEntry;

// The art as the game folder's archive holds it: names from the generator,
// bytes read back through the archive set of the synthetic folder.
const std::map<std::string, ByteVec>& art() {
  // The initialiser runs once, on the first call, so a failed check in here is reported under
  // whichever test calls first. The lambda returns a value, which rules out the ASSERT macros: a
  // missing entry is recorded as a failure and left out of the map.
  static const std::map<std::string, ByteVec> entries = [] {
    mkgame::GameFolder folder(std::filesystem::path{});
    EXPECT_TRUE(mkgame::add_art(folder));
    auto set = open_archive_set(KELVO_TEST_GAME);
    EXPECT_TRUE(set);
    std::map<std::string, ByteVec> out;
    if (!set) return out;
    for (const auto& [archive, list] : folder.archives()) {
      EXPECT_EQ(archive, "VESK.QBA");
      for (const ArchiveEntry& e : list) {
        auto bytes = set->find(e.name);
        EXPECT_TRUE(bytes) << e.name;
        if (!bytes) continue;
        EXPECT_TRUE(std::ranges::equal(*bytes, e.bytes)) << e.name;
        // The second member of the emplace result is false when the name is already in the map, so
        // two entries of one name fail here instead of one silently hiding the other.
        EXPECT_TRUE(out.emplace(e.name, ByteVec(bytes->begin(), bytes->end())).second) << e.name;
      }
    }
    return out;
  }();
  return entries;
}

// Looks up and parses one sheet. A missing or broken one is reported here by name and comes back
// as an empty sheet, so the counts checked by the callers fail too.
ImbSheet sheet(const std::string& name) {
  auto it = art().find(name);
  EXPECT_NE(it, art().end()) << name;
  if (it == art().end()) return {};
  auto s = ImbSheet::parse(it->second);
  EXPECT_TRUE(s) << name;
  return s ? *s : ImbSheet{};
}

TEST(SyntheticArt, SheetsTheMapRendererLoads) {
  const std::pair<const char*, std::size_t> counts[] = {
      {"ground.imb", 221}, {"groceana.imb", 64}, {"grbeacha.imb", 256}, {"riveran.imb", 90},
      {"road.imb", 15},    {"tracks.imb", 65},   {"trackd.imb", 65},    {"mainbut.imb", 44},
      {"eagled.imb", 9},   {"yearend.imb", 5},   {"winlose.imb", 3},    {"setupp.imb", 3},
  };
  for (auto [name, count] : counts) EXPECT_EQ(sheet(name).images.size(), count) << name;
  // Terrain layers are 64 x 64; every ground layer a kind can show is opaque.
  const TerrainTables& t = terrain_tables();
  ImbSheet ground = sheet("ground.imb");
  // The loop stops before WATER_CLASS, so it covers classes 0 to 17. The base layer of a class is
  // used directly as the image number in the ground sheet.
  for (int cls = 0; cls < WATER_CLASS; ++cls) {
    auto img = lad_decode(*ground.sprite(t.base_layer[cls], 0, 0));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 64u);
    // 64 x 64 is 4096, so every pixel of the tile has to be set in the mask; one transparent pixel
    // gives 4095 and fails.
    EXPECT_EQ(std::count(img->mask.begin(), img->mask.end(), 1), 4096) << cls;
  }
  // Sprites for every view.
  for (int view = 1; view <= 4; ++view) {
    for (const std::string& v : mkgame::vehicle_sprite_names()) {
      // Five letters keep the file name at eight characters before the extension: "cr", the view
      // digit and the five.
      EXPECT_EQ(v.size(), 5u);
      EXPECT_EQ(sheet("cr" + std::to_string(view) + v + ".imb").images.size(), 8u) << v;
    }
    for (const char* name : {"bn%dhousa.imb", "bn%dport_.imb", "bn%dairps.imb", "bl%dstV10.imb",
                             "bl%dstK37.imb", "treoak_%d.imb", "trerfor%d.imb", "scrub__%d.imb"}) {
      char buf[32];
      // Each pattern gives 12 characters plus the closing zero, well within the 32 bytes.
      std::snprintf(buf, sizeof buf, name, view);
      EXPECT_FALSE(sheet(buf).images.empty()) << buf;
    }
  }
  ImbSheet smoke = sheet("SMOKE.imb");
  ASSERT_FALSE(smoke.images.empty());
  EXPECT_EQ(smoke.images[0].chunks[0].sprites.size(), 16u);
  for (int n = 1; n <= 13; ++n) EXPECT_FALSE(sheet("sdmbkg" + std::to_string(n) + ".imb").images.empty());
  EXPECT_FALSE(sheet("SDKSTAT1.imb").images.empty());
  EXPECT_FALSE(sheet("SDMRESTS.imb").images.empty());
  EXPECT_FALSE(sheet("SDVtrees.imb").images.empty());
}

TEST(SyntheticArt, PalettesHaveTheColourSetsTheRendererUses) {
  auto map = Palette::parse(art().at(palette_file_name(mkgame::MAP_PALETTE)));
  ASSERT_TRUE(map);
  // Set 22 is read on the next line, so at least 23 sets are needed.
  EXPECT_GE(map->sets.size(), 23u);
  EXPECT_EQ(map->sets[0], map->sets[22]);
  EXPECT_NE(map->sets[0], map->sets[5]);
  EXPECT_TRUE(Palette::parse(art().at(palette_file_name(mkgame::MENU_PALETTE))));
}

TEST(SyntheticArt, EveryPictureDecodesAndEveryModeIsUsed) {
  std::vector<ArchiveEntry> entries;
  for (const auto& [name, bytes] : art()) entries.push_back({name, bytes});
  // Starts at a value other than 0, so the check below passes only if the call really writes its
  // count.
  std::size_t failures = 99;
  auto pictures = mkgame::decode_all_pictures(entries, 22, &failures);
  EXPECT_EQ(failures, 0u);
  EXPECT_GT(pictures.size(), 2000u);

  std::set<std::pair<std::uint32_t, bool>> modes;
  std::set<FontPixel> kinds;
  for (const auto& [name, bytes] : art()) {
    if (!name.ends_with(".imb")) continue;
    auto s = ImbSheet::parse(bytes);
    ASSERT_TRUE(s) << name;
    for (const auto& img : s->images)
      for (const auto& c : img.chunks)
        for (const auto& sp : c.sprites) {
          // Glyph sheets are kept out of the mode set and go through the font reader instead,
          // which collects their pixel kinds.
          if (!mkgame::is_glyph_sheet(name)) {
            modes.insert({sp.mode, sp.paletted()});
            continue;
          }
          auto g = BitmapFont::parse(sp);
          ASSERT_TRUE(g) << name;
          // A glyph pixel takes two bytes with its kind in the first, hence the step of 2.
          for (std::size_t i = 0; i < g->pixels.size(); i += 2)
            kinds.insert(static_cast<FontPixel>(g->pixels[i]));
        }
  }
  // Equality works both ways: a mode that no picture uses fails, and so does one outside these
  // four pairs.
  EXPECT_EQ(modes, (std::set<std::pair<std::uint32_t, bool>>{{2, false}, {2, true}, {3, false}, {3, true}}));
  EXPECT_EQ(kinds,
            (std::set<FontPixel>{FontPixel::None, FontPixel::Marked, FontPixel::Shade, FontPixel::Index}));
}

TEST(SyntheticArt, GroundTilesMeetWithoutSeams) {
  // Across the tile edge (column 63 to column 0 of the next copy) the
  // colours change no more than between neighbouring columns inside.
  const TerrainTables& t = terrain_tables();
  ImbSheet ground = sheet("ground.imb");
  for (int cls = 0; cls < WATER_CLASS; ++cls) {
    auto img = lad_decode(*ground.sprite(t.base_layer[cls], 0, 0));
    ASSERT_TRUE(img);
    // Only the low four bits of an index are compared, so 0x23 and 0x13 count as equal and one
    // pixel adds at most 15 to a step.
    auto at = [&](int x, int y) { return int(img->index[std::size_t(y) * 64 + std::size_t(x)] & 15); };
    // Sum over a line of the steps between column (or row) x and x + 1.
    auto step = [&](int x, int x1, bool rows) {
      int sum = 0;
      for (int y = 0; y < 64; ++y)
        sum += rows ? std::abs(at(y, x1) - at(y, x)) : std::abs(at(x1, y) - at(x, y));
      return sum;
    };
    for (bool rows : {false, true}) {
      int worst = 0;
      for (int x = 0; x < 63; ++x) worst = std::max(worst, step(x, x + 1, rows));
      // Going from 63 to 0 is the step across the edge of a repeated tile. It may exceed the
      // largest inner step by 8, summed over all 64 pixels of the line: with a worst inner step of
      // 40, an edge step of 48 passes and 49 fails.
      EXPECT_LE(step(63, 0, rows), worst + 8) << "class " << cls << (rows ? " rows" : " columns");
    }
  }
}

TEST(SyntheticArt, GlyphsOfTheFontHaveTheirShapes) {
  ImbSheet font = sheet("fontsm.imb");
  ASSERT_EQ(font.images.size(), 95u);
  // The sheet starts at character 32, the space, so 'I' (73) is image 41, and 95 images reach up
  // to character 126.
  auto glyph = BitmapFont::parse(*font.sprite('I' - 32, 0, 0));
  ASSERT_TRUE(glyph);
  EXPECT_EQ(glyph->width, 8u);
  EXPECT_EQ(glyph->height, 12u);
  EXPECT_EQ(glyph->kind(1, 1), FontPixel::Index);  // the top bar of the I
  EXPECT_EQ(glyph->kind(5, 1), FontPixel::Index);
  // Column 1 lies under the left end of the bar, beside the stem, so it is empty by row 4.
  EXPECT_EQ(glyph->kind(1, 4), FontPixel::None);
  auto space = BitmapFont::parse(*font.sprite(0, 0, 0));
  ASSERT_TRUE(space);
  EXPECT_TRUE(std::all_of(space->pixels.begin(), space->pixels.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(SyntheticArt, ContactSheetIsAPng) {
  // The process number in the name keeps test processes running at the same time out of each
  // other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("kelvo-art-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "sheet.png";
  ASSERT_TRUE(mkgame::write_contact_sheet(file));
  auto bytes = read_file(file);
  // The directory goes before the result of the read is checked, so a failed read does not leave
  // it behind.
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(bytes);
  ASSERT_GT(bytes->size(), 24u);
  EXPECT_EQ((*bytes)[1], 'P');
  // The width follows the 8-byte signature and the 8-byte header of the first chunk. Its bytes 00
  // 00 08 00 mean 2048 big-endian and 0x00080000 when read little-endian.
  EXPECT_EQ(get_u32(*bytes, 16), 0x00080000u);  // width 2048, big-endian
}

}  // namespace
}  // namespace kelvo::formats
