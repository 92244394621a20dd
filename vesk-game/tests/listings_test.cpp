/*
 * Checks how game files are listed, titled and loaded. The listing tests fill a temporary folder
 * or read the test game folder, then reduce the rows to file names or titles, so that one
 * comparison covers both content and order. The title tests hand header texts straight to the
 * title functions, and the loading test feeds the same map bytes whole and cut short.
 */
#include "vesk-game/app/listings.hpp"

#include "temp_dir.hpp"
#include "vesk-core/atomic_file.hpp"

#include <gtest/gtest.h>

namespace kelvo::game {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const fs::path LISTED_GAME = KELVO_TEST_GAME;

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

std::vector<std::string> titles(const std::vector<GameFileRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.title);
  return out;
}

formats::MapGrids grids_named(std::string scenario, std::string short_name) {
  formats::MapGrids g;
  g.name = std::move(scenario);
  g.second_text = std::move(short_name);
  return g;
}

TEST(Listings, FolderListsKeepRegularFilesOfTheExtensionsInByteOrder) {
  TempDir t;
  // Letter case in the extension does not matter, but the last extension must match whole, so
  // x.map1 and a.mp2.bak drop out. To std::filesystem the name .map is all stem and has no
  // extension.
  for (const char* name : {"a1.Mp2", "a.MAP", "B.map", "x.map1", "a.mp2.bak", ".map", "c.Map"})
    t.write(name, "");
  fs::create_directories(t / "y.map");
  // Byte order puts capitals before small letters, so B.map leads, and a full stop (0x2E) before a
  // digit (0x31), so a.MAP precedes a1.Mp2.
  EXPECT_EQ(names(list_dir_sorted(t.path(), {"map", "mp2"})),
            (std::vector<std::string>{"B.map", "a.MAP", "a1.Mp2", "c.Map"}));
  EXPECT_TRUE(list_dir_sorted(t / "missing", {"map"}).empty());
}

TEST(Listings, GameSavesListTheEngineSavesFirstWithoutOpeningThem) {
  TempDir t;
  for (const char* name :
       {"saves/Zed.gam", "saves/alpha.GAM", "saves/x.gam2", "game/games/ORIG.Gam", "game/games/old.gam.bak"})
    t.write(name, "not a save");
  fs::create_directories(t / "game/games/dir.gam");
  // The byte 0xFF cannot occur in UTF-8, so the title shows U+FFFD in its place while the path has
  // to keep the byte.
  t.write(std::string("saves/bad\xff.gam"), "");
  auto rows = list_game_saves(t / "game", t / "saves");
  // Each folder is sorted on its own: ORIG stays last although O sorts before Z.
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"Zed", "alpha", "bad\xef\xbf\xbd", "ORIG"}));
  EXPECT_EQ(rows[0].source, GameFileSource::EngineSave);
  EXPECT_EQ(rows[3].source, GameFileSource::GameFolderSave);
  EXPECT_EQ(rows[2].path, t / "saves" / "bad\xff.gam");  // the real name, not the shown one
  // A save folder that is missing and one that is not given both leave just the game folder's
  // saves.
  EXPECT_EQ(titles(list_game_saves(t / "game", t / "nothing")), std::vector<std::string>{"ORIG"});
  EXPECT_EQ(titles(list_game_saves(t / "game", std::nullopt)), std::vector<std::string>{"ORIG"});
}

TEST(Listings, SyntheticFolderMapsAndSaves) {
  auto maps = list_maps(LISTED_GAME);
  ASSERT_EQ(maps.size(), 11u);
  std::vector<std::filesystem::path> paths;
  for (const auto& r : maps) paths.push_back(r.path);
  EXPECT_EQ(names(paths),
            (std::vector<std::string>{"#01.MP2", "#02.MP2", "#A.MP2", "#E1.MP2", "#b.MP2", "DEMO.MAP",
                                      "DEMO.MP2", "EDITOR.MP2", "FOUR.MP2", "LARGE.MP2", "RULES.MP2"}));
  EXPECT_EQ(titles(maps),
            (std::vector<std::string>{"The Valley Charter", "Coal for the Coast", "Across the River",
                                      "Quellmark Springs", "Bridges North", "Demo Valley", "Valley Demo",
                                      "Editor Valley", "Four Corners", "Plains", "Valley Rules"}));
  for (const auto& r : maps) EXPECT_EQ(r.source, GameFileSource::ScenarioMap);

  TempDir saves;
  saves.write("mine.GAM", "");
  auto rows = list_game_saves(LISTED_GAME, saves.path());
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"mine", "DEMO", "LARGE", "OLD"}));
}

TEST(Listings, MapsThatCannotBeReadAreTitledByTheirStems) {
  TempDir t;
  auto demo = core::read_file(LISTED_GAME / "maps/DEMO.MP2").value();
  // A hundred bytes are too few for a header, so this file is listed under its stem instead of
  // being dropped.
  t.write("maps/short.map", std::string(100, 'x'));
  t.write("maps/good.mp2", std::string_view(reinterpret_cast<const char*>(demo.data()), demo.size()));
  EXPECT_EQ(titles(list_maps(t.path())), (std::vector<std::string>{"Valley Demo", "short"}));
}

TEST(Listings, TitlesPreferAUsableShortName) {
  // Nothing needs to exist at this path; its stem is the last resort after the short name and the
  // scenario name. A text that is empty once trimmed or holds a control character is passed over,
  // as the short name with a tab gives way to Scenario.
  const fs::path path = "/x/maps/File Stem.MP2";
  struct Case {
    const char* scenario;
    const char* short_name;
    const char* title;
  } cases[] = {
      {"Scenario", "  Foo@@ ", "Foo"},
      {"Scenario", "  @@ ", "Scenario"},
      {"Scenario", " @ @ ", "@"},  // only the trailing run of at signs goes
      {"Scenario", "", "Scenario"},
      {"Scenario", "Tab\there", "Scenario"},
      {"Scenario", "Next\xc2\x85Line", "Scenario"},  // U+0085, from the header byte 0x85
      {"Scenario", "Caf\xc3\xa9", "Caf\xc3\xa9"},    // U+00E9 is a letter
      {"Del\x7f", "", "File Stem"},
      {"", "", "File Stem"},
      {"  Old Days @", "\xc2\x9f", "Old Days"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(entry_title_texts(grids_named(c.scenario, c.short_name), path), c.title) << c.short_name;
  EXPECT_EQ(entry_title_texts(grids_named("", ""), "/x/"), "");
}

TEST(Listings, TrimsHeaderTexts) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"  Foo@@ ", "Foo"},
      {"Foo @ @", "Foo @"},
      {"a@b", "a@b"},
      {"@@", ""},
      {"\xe3\x80\x80x\xe3\x80\x80", "x"},
  };
  // Outer spaces go, then one trailing run of at signs and the space before it: "Foo @ @" loses
  // its last sign but keeps the first.
  for (const auto& c : cases) EXPECT_EQ(trim_game_text(c.in), c.out) << c.in;
}

TEST(Listings, LoadsWholeMapsElseTheirHeader) {
  auto demo = core::read_file(LISTED_GAME / "maps/DEMO.MP2").value();
  auto whole = load_game_file(demo);
  ASSERT_TRUE(whole) << whole.error().text();
  ASSERT_TRUE(whole->map);
  EXPECT_EQ(whole->grids.name, "Demo Valley");
  EXPECT_EQ(whole->grids.second_text, "Valley Demo");
  EXPECT_EQ(whole->grids.width, whole->map->width);
  EXPECT_EQ(whole->tiles().size(), whole->map->tiles.size());
  // After a whole load the tiles are held by the map alone, and tiles() finds them there.
  EXPECT_TRUE(whole->grids.tiles.empty());

  // Header and grids only: cut the file right after the elevation grid.
  auto grids = formats::read_map_grids(demo).value();
  // The tile grid takes one byte an entry and the elevation grid two, both after the first 50558
  // bytes, so the cut keeps the grids and drops all that follows.
  std::size_t grid_end = 50558 + grids.tiles.size() + grids.elevations.size() * 2;
  core::ByteVec cut(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(grid_end));
  auto header_only = load_game_file(cut);
  ASSERT_TRUE(header_only) << header_only.error().text();
  EXPECT_FALSE(header_only->map);
  EXPECT_EQ(header_only->grids.second_text, "Valley Demo");
  EXPECT_EQ(header_only->elevations().size(), grids.elevations.size());

  core::ByteVec tiny(100, 0);
  auto none = load_game_file(tiny);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "file is 100 bytes, too short for the header");
}

}  // namespace
}  // namespace kelvo::game
