/*
 * Runs the app against a synthetic game folder and checks what each opening or action leaves
 * behind. Most tests go through the fixture: make() builds the app from config, open() loads a
 * game into it and hands back the session, and the test then reads or pokes that session directly.
 * Scenes and audio commands are queues that a take call empties, so the order of the takes
 * matters: what one check has taken, a later one no longer sees. The tests of the tree over the
 * map set tool, camera or preview state first and call rebuild_ui() before counting nodes. The
 * last few tests call the helper functions without an app.
 */
#include "app_fixture.hpp"
#include "tools/make-game/app_data.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/text/vehicle_names.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-game/tools/player.hpp"

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::game_dir;
using testing::LinkedGame;
using testing::TempDir;

std::string read_bytes(const std::filesystem::path& p) {
  return testing::read_text(p);
}

TEST_F(AppTest, OpeningASaveFramesTheMapAndStartsTheGame) {
  make();
  ASSERT_TRUE(std::holds_alternative<MenuState>(app->screen));
  // Drains the menu's music now, so that the take at the end of the test sees nothing but what
  // opening the game queued.
  auto first = app->take_audio_commands();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(std::get<AudioCommand::Music>(first[0].value).category, 0u);

  GameSession& g = open("games/DEMO.GAM");
  EXPECT_EQ(g.title, "DEMO");
  ASSERT_TRUE(g.info);
  EXPECT_EQ(g.info->title, "Valley Game");
  EXPECT_EQ(g.info->start_date, (GameDate{1851, 4, 12}));
  EXPECT_GT(g.info->companies, 1u);
  ASSERT_EQ(g.message_log.size(), 1u);
  EXPECT_EQ(g.message_log[0].text, "Game loaded: Valley Game.");  // a save holds no messages
  EXPECT_EQ(g.message_log[0].date, "April 12, 1851");
  ASSERT_TRUE(g.overview_picture);
  // Four bytes to a pixel; the braces widen the product to size_t before it is multiplied, so it
  // cannot overflow 32 bits.
  EXPECT_EQ(g.overview_picture->pixels.size(),
            std::size_t{g.overview_picture->width} * g.overview_picture->height * 4);
  EXPECT_EQ(g.player_cash, mkgame::PLAYER_CASH);
  EXPECT_EQ(g.world_serial, 0u);
  // The autosave marks start at the save's own date, April 1851, and not at zero, while last_day
  // starts at -1, which no calendar day equals.
  EXPECT_EQ(g.autosave_year, 1851);
  EXPECT_EQ(g.autosave_month, 4);
  EXPECT_EQ(g.last_day, -1);
  EXPECT_EQ(app->structure_names->size(), 175u);

  // Framed above the bottom panel: the centre moves down the screen from the
  // map's middle, i.e. along +x, +y on the map for rotation 0.
  render::Camera fit = render::Camera::fit(96, 64, 1280, 800 - 277);  // the panel is 277 high
  EXPECT_EQ(g.camera.zoom, fit.zoom);
  // The middle of a 96 x 64 map is (48, 32), whose coordinates add up to 80. A sum above 80
  // therefore shows the shift along +x, +y without fixing its exact size.
  EXPECT_GT(g.camera.centre_x + g.camera.centre_y, 80.0F);

  // The new scene is handed over once; then nothing until the world changes.
  auto scene = app->take_scene();
  ASSERT_TRUE(scene);
  EXPECT_EQ(app->take_scene(), nullptr);
  // A step whose trains and smoke only rewrote tiles' chains and marks keeps
  // the scene (and so the renderer's kept picture); one that fells a tree's
  // worth of trees hands over a new one.
  formats::Map& m = g.world.state->map;
  // With 96 x 64 tiles this is index 3072, which lies in column 0 of row 32.
  const std::size_t at = m.tile_count() / 2;
  // XOR with a non-zero mask makes the written value differ from the stored one, whatever the save
  // holds there. A fixed value could happen to match and test nothing.
  formats::put(m.tile(at), formats::tile_field::CHAIN,
               static_cast<std::uint16_t>(formats::get(m.tile(at), formats::tile_field::CHAIN) ^ 0x55));
  formats::put(m.tile(at), formats::tile_field::MARKS,
               static_cast<std::uint8_t>(formats::get(m.tile(at), formats::tile_field::MARKS) ^ 0x08));
  // The tiles were written straight into the map, past the app's commands, so the flag has to be
  // raised by hand before take_scene() is asked again.
  app->world_changed = true;
  EXPECT_EQ(app->take_scene(), nullptr);
  EXPECT_EQ(app->scene, scene);
  formats::put(m.tile(at), formats::tile_field::TREES,
               static_cast<std::uint8_t>(formats::get(m.tile(at), formats::tile_field::TREES) ^ 0x01));
  app->world_changed = true;
  auto felled = app->take_scene();
  ASSERT_TRUE(felled);
  // The box names its first and last tile inclusively, so one changed tile gives the same column
  // and row twice, here {0, 32, 0, 32}.
  EXPECT_EQ(felled->rebuilt_tiles, (render::TileBox{at % m.width, at / m.width, at % m.width, at / m.width}));
  auto cmds = app->take_audio_commands();
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(std::get<AudioCommand::Music>(cmds[0].value).category, 1u);
  EXPECT_TRUE(app->take_audio_commands().empty());
}

// The scene is rebuilt over the tiles the world tells, and only then.
TEST_F(AppTest, TheSceneIsRebuiltOverTheTilesAStepOrCommandTells) {
  GameSession& g = open("games/DEMO.GAM");
  const auto first = app->take_scene();
  ASSERT_TRUE(first);
  // An hour of trains running changes no tile the picture draws: the scene,
  // and the renderer's picture of it, stay.
  g.world.update(60);
  // The step ran on the world itself, so its changes have to be carried over to the app by hand;
  // they would land in scene_changes, which stays empty here.
  app->take_world_changes(g);
  EXPECT_FALSE(app->scene_changes);
  EXPECT_EQ(g.world_serial, 0u);
  EXPECT_EQ(app->take_scene(), nullptr);
  EXPECT_EQ(app->scene, first);
  // Track laid from (25, 4) to (30, 4): the rebuild redoes only the tiles
  // around it and comes out as a whole build.
  const sim::Outcome r = app->run_command(lay_track_command(1, 0, 1, {25, 4}, {30, 4}, 1));
  // Without this check a refused command would fail further down, as a missing change box, and the
  // refusal code would be lost.
  ASSERT_FALSE(r.refused) << r.code;
  ASSERT_TRUE(app->scene_changes);
  const render::TileBox told = *app->scene_changes;
  EXPECT_LE(told.col0, 25u);
  EXPECT_GE(told.col1, 30u);
  EXPECT_LE(told.row0, 4u);
  EXPECT_GE(told.row1, 4u);
  // The ends are inclusive, hence the + 1. The track itself covers 6 x 1 tiles; 12 x 5 leaves room
  // for three columns and two rows on either side, and a box that grew to the whole map would
  // fail.
  EXPECT_LE((told.col1 - told.col0 + 1) * (told.row1 - told.row0 + 1), 12u * 5u);
  const auto laid = app->take_scene();
  ASSERT_TRUE(laid);
  ASSERT_TRUE(laid->rebuilt_tiles);
  // The rebuilt box may be smaller than the told one but must lie within it, so the four
  // comparisons check containment and not equality.
  EXPECT_GE(laid->rebuilt_tiles->col0, told.col0);
  EXPECT_LE(laid->rebuilt_tiles->col1, told.col1);
  EXPECT_GE(laid->rebuilt_tiles->row0, told.row0);
  EXPECT_LE(laid->rebuilt_tiles->row1, told.row1);
  // The reference is assembled from nothing with the same assets, textures, names and world, so a
  // difference can come from the partial rebuild alone.
  const render::Scene whole = render::Scene::assemble(laid->assets, laid->textures, g.world.state->map,
                                                      *g.world.state, laid->vehicle_names);
  const auto got = laid->mesh.vertices.flat(), want = whole.mesh.vertices.flat();
  ASSERT_EQ(got.size(), want.size());
  // Compares the vertices byte for byte, with no tolerance. The sizes are asserted equal first
  // because memcmp reads as many bytes from got as want holds.
  EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(want[0])), 0);
  EXPECT_EQ(laid->ground->looks, whole.ground->looks);
  EXPECT_EQ(laid->sprites.instances, whole.sprites.instances);
  // Taking the scene uses up the told box; if it stayed, the next rebuild would cover these tiles
  // again.
  EXPECT_FALSE(app->scene_changes);
}

TEST_F(AppTest, OpeningAScenarioReadsItsBriefingAndRules) {
  GameSession& g = open("maps/DEMO.MP2");
  EXPECT_GT(g.world.state->counters.hit_count("new_game_setup"), 0u);  // a new game, not a save
  // The persons' names and biographies come from the game's text table.
  EXPECT_EQ(g.world.state->counters.gap_count("player_persona_texts"), 0u);
  const ScenarioInfo& info = *g.info;
  EXPECT_EQ(info.title, "Valley Demo");
  EXPECT_EQ(info.briefing, "Join the valley towns by rail.\nCarry their coal to the coast.");
  ASSERT_EQ(info.goals.size(), 5u);
  EXPECT_EQ(info.goals[0], (ScenarioGoal{"Gold medal", "YEAR >= 1852", "Connect three towns.", 0, 1}));
  ASSERT_EQ(info.briefing_rules.size(), 2u);
  EXPECT_EQ(info.briefing_rules[0], (ScenarioBriefing{"Opening", "Link the valley towns by rail."}));
  ASSERT_EQ(info.messages.size(), 4u);
  EXPECT_EQ(info.messages[0].texts, (std::array<std::string, 2>{"Good times", "The valley prospers."}));
  EXPECT_EQ(g.message_log[0].text, "Game started: Valley Demo.");
  // The new game keeps the scenario's own name.
  EXPECT_EQ(g.world.state->map.name, "Demo Valley");
  // The first scene is still waiting, since nothing in this test has taken it.
  EXPECT_TRUE(app->pending_scene);
}

// Writes the same scenario bytes under each name, so nothing but the extension can tip the choice.
// MP2 and map in either case of letters start a new game; other extensions, and a name without
// one, are loaded as a save.
TEST_F(AppTest, TheExtensionDecidesBetweenScenarioAndSave) {
  make();
  TempDir t;
  const std::string scenario = read_bytes(game_dir() / "maps/DEMO.MP2");
  for (auto [name, is_new] : std::initializer_list<std::pair<const char*, bool>>{{"a.MP2", true},
                                                                                 {"b.map", true},
                                                                                 {"c.MAP", true},
                                                                                 {"d.GAM", false},
                                                                                 {"e.gam", false},
                                                                                 {"f.txt", false},
                                                                                 {"g", false}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(app->open_game(t.write(name, scenario)));
    // The counter belongs to the world just opened, so a hit from an earlier name in the loop does
    // not carry over to the next.
    EXPECT_EQ(app->game()->world.state->counters.hit_count("new_game_setup") > 0, is_new);
  }
}

TEST_F(AppTest, FailedOpeningsLeaveTheAppAsItWas) {
  make();
  TempDir t;
  auto missing = app->open_game(t / "none.GAM");
  ASSERT_FALSE(missing);
  // The error chain runs from the outside in: entry 0 is the path, later entries narrow down the
  // step that failed.
  EXPECT_EQ(missing.error().chain.at(0), (t / "none.GAM").string());

  auto junk = app->open_game(t.write("junk.GAM", "not a map"));
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().text(), (t / "junk.GAM").string() + ": file is 9 bytes, too short for the header");

  // Header and grids read, the rest not: no game state, and why.
  const std::string demo = read_bytes(game_dir() / "games/DEMO.GAM");
  // 50558 + 61440 + 12610 = 124608. The second grid has one more point each way than the map has
  // tiles, 97 x 65 against 96 x 64.
  const std::size_t grids = 50558 + 96 * 64 * 10 + 97 * 65 * 2;
  const auto cut = t.write("cut.GAM", demo.substr(0, grids));
  auto stateless = app->open_game(cut);
  ASSERT_FALSE(stateless);
  // A file cut short says so, and where.
  EXPECT_EQ(stateless.error().text(), cut.string() + " ends early: the file stops after " +
                                          std::to_string(grids) + " bytes, inside a slot pool (from byte " +
                                          std::to_string(grids) + ")");
  EXPECT_TRUE(std::holds_alternative<MenuState>(app->screen));
  EXPECT_FALSE(app->pending_scene);
}

// Swaps the executable in a linked copy of the game folder while the save comes from the ordinary
// one, so the tables are the one thing that can fail. The first replacement parses as an
// executable but has no tables in its data; the second is not even readable as one.
TEST_F(AppTest, DataTablesThatDoNotLoadKeepTheGameClosed) {
  LinkedGame game;
  const core::ByteVec exe = mkgame::make_exe(core::ByteVec(64, 0));
  game.replace("VESK_KRAN.EXE", std::string(exe.begin(), exe.end()));
  make(game.dir.path());
  auto opened = app->open_game(game_dir() / "games/DEMO.GAM");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().chain.at(1), "loading the data tables");
  // The list keeps its full length with empty names, so an index that is valid with the tables
  // loaded stays valid without them.
  ASSERT_EQ(app->structure_names->size(), 175u);
  EXPECT_TRUE(std::all_of(app->structure_names->begin(), app->structure_names->end(),
                          [](const std::string& s) { return s.empty(); }));
  EXPECT_FALSE(app->data_tables);
  EXPECT_TRUE(std::holds_alternative<MenuState>(app->screen));

  // The app is not made anew: a failed opening leaves no tables behind, so the next one reads the
  // executable again and reports the earlier step, reading instead of loading.
  game.replace("VESK_KRAN.EXE", "MZ");
  auto bad = app->open_game(game_dir() / "games/DEMO.GAM");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().chain.at(1), "reading VESK_KRAN.EXE");
}

TEST_F(AppTest, OnlyALanguageAskedForByNameIsReportedWhenNothingServesIt) {
  TempDir lang;
  // The a is written as \x61 because a hex escape takes in as many hex digits as follow: a plain a
  // after \xa7 would be read as part of that escape.
  lang.write("fr.toml", "[meta]\nlocale = \"fr\"\nlanguage = \"Fran\xc3\xa7\x61is\"\n");
  std::string tag;
  auto started = [&](std::optional<std::string> asked) {
    Config c = Config::defaults();
    c.language = std::move(asked);
    std::ostringstream err;
    // Sends std::cerr into a string while the app starts. The old buffer has to be put back before
    // err goes out of scope, or std::cerr would be left pointing at a destroyed buffer.
    std::streambuf* const was = std::cerr.rdbuf(err.rdbuf());
    // The system locale xx_YY has no catalogue either, so each call meets the same fallback unless
    // the config names a language that is served.
    tag = App::make(testing::app_setup(game_dir(), c),
                    testing::env_with({{"LANG", "xx_YY.UTF-8"}, {"KELVO_LANG_DIR", lang.path().string()}}))
              .lang.tag;
    std::cerr.rdbuf(was);
    return err.str();
  };
  EXPECT_EQ(started("xx"), "i18n: no catalogue for language xx; using English\n");
  EXPECT_EQ(tag, "en");
  // The system's locale falls back quietly; English and the folder's
  // catalogues serve what they name.
  EXPECT_EQ(started(std::nullopt), "");
  EXPECT_EQ(tag, "en");
  EXPECT_EQ(started("en-GB"), "");
  // This catalogue holds nothing but its meta table, so it is chosen and still draws a remark. The
  // test pins the prefix of that remark and leaves its wording open.
  const std::string french = started("fr");
  EXPECT_EQ(tag, "fr");
  EXPECT_TRUE(french.starts_with("i18n: fr: ")) << french;
  EXPECT_EQ(french.find("no catalogue"), std::string::npos) << french;
}

TEST_F(AppTest, DefaultSpeedSetsTheSpeedOfEveryOpenedGame) {
  // Set before open(), because the app takes its config when it is made; the change to 0 further
  // down needs a new make() for the same reason.
  config.gameplay.default_speed = 3;
  EXPECT_EQ(open("games/DEMO.GAM").world.speed, 3);
  config.gameplay.default_speed = 0;
  make();
  const std::uint8_t stored = open("games/DEMO.GAM").world.speed;
  // A default of 0 means no override: the game keeps the speed stored in the save, read here a
  // second time without the app.
  EXPECT_EQ(stored, testing::load_map("games/DEMO.GAM").speed);
}

TEST_F(AppTest, MessageLogKeepsTheNewestFifty) {
  make();
  app->log_message("dropped");  // no game
  GameSession& g = open("games/DEMO.GAM");
  for (int i = 0; i < 51; ++i) app->log_message(std::to_string(i));
  // The log is newest first. Opening logged one line and the loop 51 more, 52 in all, so the load
  // message and "0" fall off and "50" down to "1" remain.
  ASSERT_EQ(g.message_log.size(), 50u);
  EXPECT_EQ(g.message_log.front().text, "50");
  EXPECT_EQ(g.message_log.back().text, "1");

  // A batch lands as if logged line by line.
  app->log_messages({"b0", "b1", "b2"});
  ASSERT_EQ(g.message_log.size(), 50u);
  EXPECT_EQ(g.message_log[0].text, "b2");
  EXPECT_EQ(g.message_log[2].text, "b0");
  EXPECT_EQ(g.message_log[3].text, "50");
  // Three new lines leave room for 47 old ones, "50" down to "4".
  EXPECT_EQ(g.message_log.back().text, "4");
  // A batch longer than the whole log: of its 60 lines the newest 50 stay, and nothing logged
  // earlier survives.
  std::vector<std::string> many(60, "x");
  many.back() = "last";
  app->log_messages(many);
  ASSERT_EQ(g.message_log.size(), 50u);
  EXPECT_EQ(g.message_log.front().text, "last");
  EXPECT_EQ(g.message_log.back().text, "x");
  EXPECT_EQ(g.message_log.back().date, g.message_log.front().date);
}

TEST_F(AppTest, ListViewFollowsTheListBox) {
  GameSession& g = open("games/DEMO.GAM");
  // The list box numbers its entries differently from the pages: entry 1 opens page kind 2, entry
  // 0 kind 4 and entry 3 kind 1.
  g.list_kind = 1;
  g.info_page.id = 7;
  app->open_list_view();
  EXPECT_EQ(g.info_page.kind, 2);
  EXPECT_EQ(g.info_page.id, 7u);  // a list keeps the id Back returns to
  g.list_kind = 0;
  app->open_list_view();
  EXPECT_EQ(g.info_page.kind, 4);
  EXPECT_EQ(g.info_page.first_row, 0u);
  g.list_kind = 3;
  app->open_list_view();
  EXPECT_EQ(g.info_page.kind, 1);
}

TEST_F(AppTest, StatusTextIsForTheGameOnly) {
  make();
  GameSession& g = open("games/DEMO.GAM");
  g.set_status("one");
  // Runs the first status down by hand, so that the 4.0 seconds seen below must come from the
  // second call restarting the time.
  g.status->seconds = 1;
  g.set_status("two");
  EXPECT_EQ(g.status->text, "two");
  EXPECT_EQ(g.status->seconds, 4.0F);
  // Writes the text into the label already in the tree, with no rebuild_ui() between. The check
  // searches for "two" because the label may carry more than the status.
  app->build_status_line();
  EXPECT_NE(
      std::get<ui::NodeKind::Label>(app->ui.node(*g.main_nodes.status_label).kind.value).text.find("two"),
      std::string::npos);
}

// ---- the tree over the map ----

std::size_t highlight_count(const App& app) {
  // Tells map highlights from other panels by their FillThrough style, so a count covers the
  // footprint, the catchment and the track preview alike.
  std::size_t n = 0;
  for (const ui::Node& node : app.ui.nodes)
    if (const auto* p = node.kind.get<ui::NodeKind::Panel>(); p && p->style == ui::PanelStyle::FillThrough)
      ++n;
  return n;
}

TEST_F(AppTest, StationCatchmentCoversTheDisc) {
  GameSession& g = open("games/DEMO.GAM");
  g.tools.current = BuildTool::Station;
  // Radius 2 is a 5 x 5 square without its four corners, 25 - 4 = 21; radius 1 is a plus of 5,
  // radius 0 the site alone, and a negative radius draws nothing.
  for (auto [radius, tiles] :
       std::initializer_list<std::pair<int, std::size_t>>{{2, 21}, {1, 5}, {0, 1}, {-1, 0}}) {
    SCOPED_TRACE(radius);
    g.tools.preview = ToolPreview{.has_site = true, .site = {40, 30}, .catchment_radius = radius};
    app->rebuild_ui();
    EXPECT_EQ(highlight_count(*app), tiles);
  }
  // At the map's corner only the tiles on the map are drawn; the footprint too.
  g.tools.preview = ToolPreview{.footprint = {{0, 0}}, .has_site = true, .catchment_radius = 2};
  app->rebuild_ui();
  // The site is left at its default, (0, 0). One quarter of the disc is on the map, 3 x 3 tiles
  // without the far corner, so 8, and the footprint adds 1.
  EXPECT_EQ(highlight_count(*app), 8u + 1u);
}

TEST_F(AppTest, TrackPreviewIsCappedAndKeepsASmallestSize) {
  GameSession& g = open("games/DEMO.GAM");
  g.tools.current = BuildTool::Track;
  ToolPreview p;
  // Fills the map row by row from the top, so the 1000 cells reach into row 10 and are on the map;
  // what is missing from the count is due to the cap.
  for (int i = 0; i < 1000; ++i) p.cells.push_back({i % 96, i / 96});
  g.tools.preview = p;
  g.tools.hover = {{5, 5}};
  g.tools.drag_start = {{200, 5}};  // off the map
  g.camera.zoom = 0.5F;
  app->rebuild_ui();
  // 800 of the 1000 cells are drawn, plus the hovered tile. The drag start in column 200 is off
  // the 96 columns and adds none.
  EXPECT_EQ(highlight_count(*app), 801u);
  for (std::size_t i = 0; i < app->ui.nodes.size(); ++i)
    if (const auto* panel = app->ui.nodes[i].kind.get<ui::NodeKind::Panel>();
        panel && panel->style == ui::PanelStyle::FillThrough) {
      EXPECT_EQ(app->ui.nodes[i].width, 2.0F);
      EXPECT_EQ(app->ui.nodes[i].height, 1.0F);
    }
}

TEST_F(AppTest, LabelsAppearFromTheZoomThreshold) {
  GameSession& g = open("games/DEMO.GAM");
  // Counts the bold, shadowed labels at a given zoom, with the camera held at the map's middle so
  // that the zoom alone varies. The count is unsigned, so taking 2 off relies on the speed and
  // status labels being in the tree.
  auto labels = [&](float zoom) {
    g.camera = render::Camera{48, 32, zoom, 0};
    app->rebuild_ui();
    std::size_t n = 0;
    for (const ui::Node& node : app->ui.nodes)
      if (const auto* l = node.kind.get<ui::NodeKind::Label>();
          l && l->style.weight == 700 && l->style.shadow)
        ++n;
    // The main window's speed and status labels carry a shadow too.
    return n - 2;
  };
  EXPECT_EQ(labels(6.33F), 0u);
  EXPECT_GT(labels(6.34F), 0u);
}

TEST(AppHelpers, Placeholders) {
  // Each occurrence is replaced, and %% is no escape: in %%1 the second percent sign belongs to
  // the placeholder and the first is left as it is.
  EXPECT_EQ(replace_placeholder("%1 and %1", "%1", "x"), "x and x");
  EXPECT_EQ(replace_placeholder("%%1", "%1", "y"), "%y");
}

TEST(AppHelpers, StructureNamesOfAnImageWithoutTheTable) {
  auto image = formats::ExeImage::parse(mkgame::make_exe(core::ByteVec(64, 0)));
  ASSERT_TRUE(image);
  auto names = read_structure_names(*image);
  // An image without the table still yields 175 names, all empty. The full image is read by both
  // routes, and they must agree name for name.
  EXPECT_EQ(names.size(), 175u);
  EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const std::string& s) { return s.empty(); }));
  auto full = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
  EXPECT_EQ(read_structure_names(*full),
            render::VehicleNames(vehicle_sprite_names(formats::DataImage::build(*full).value())));
}

TEST(AppHelpers, BriefingIsLatin1UpToItsZeroAndTrimmed) {
  formats::Map map = testing::load_map("maps/DEMO.MP2");
  // The text is put at byte 602 and the zeros after it end it. 0xE9 becomes the two UTF-8 bytes of
  // é, CR LF becomes a single line feed, and the blanks and line breaks at both ends go.
  core::ByteVec file(903, 0);
  const std::string text = "  Caf\xE9\r\nLine two\r\n\0after";
  std::copy(text.begin(), text.end(), file.begin() + 602);
  EXPECT_EQ(ScenarioInfo::from_file(map, file, "t").briefing, "Caf\u00e9\nLine two");
  // One byte less than 903 and the briefing comes out empty, although the letters themselves are
  // still in the file.
  file.resize(902);
  EXPECT_EQ(ScenarioInfo::from_file(map, file, "t").briefing, "");
}

TEST(AppHelpers, ScenarioStartIsPatchedWithTheSetUp) {
  formats::Map map = testing::load_map("maps/DEMO.MP2");
  sim::NewGameOptions o = sim::new_game_options(map, {}, false, 1);
  // Starts with each bit set, so the result shows which ones the patch leaves alone.
  o.settings[50] = 0xFF;
  patch_scenario_start(
      o, map, GameSetup{.financial_model = ModelLevel::Expert, .industrial_model = ModelLevel::Advanced},
      std::nullopt, 77);
  EXPECT_EQ(core::get_u32(o.settings, 46), 77u);
  EXPECT_EQ(core::get_u16(o.settings, 34), 1850u);
  // The top two bits survive from 0xFF and the lower six are replaced by two fields of three bits,
  // 2 and 1, which gives 0xD1. With the campaign below both fields are 2, giving 0xD2.
  EXPECT_EQ(o.settings[50], 0xC0 | 2 << 3 | 1);
  const core::ByteVec tail = o.header_tail;
  patch_scenario_start(o, map, GameSetup{}, CampaignValues{9, 2, 3, 4}, 77);
  EXPECT_EQ(o.settings[50], 0xC0 | 0x12);
  // The campaign's four values are spread out, not stored in order: 9 goes to byte 61, 2 to offset
  // 22, 3 to offset 0 and 4 to offset 42.
  EXPECT_EQ(core::get_u32(o.header_tail, 0), 3u);
  EXPECT_EQ(core::get_u32(o.header_tail, 22), 2u);
  EXPECT_EQ(core::get_u32(o.header_tail, 26), 1u);
  EXPECT_EQ(core::get_u32(o.header_tail, 42), 4u);
  EXPECT_EQ(o.header_tail[61], 9);
  // A short block takes no write.
  sim::NewGameOptions shortened = o;
  // Offset 46 still lies within 53 bytes. That it keeps 77 instead of taking 5 shows that the
  // length decides for the block as a whole, not write by write.
  shortened.settings.resize(53);
  shortened.header_tail.resize(40);
  patch_scenario_start(shortened, map, GameSetup{}, CampaignValues{9, 2, 3, 4}, 5);
  EXPECT_EQ(core::get_u32(shortened.settings, 46), 77u);
  EXPECT_EQ(core::get_u32(shortened.header_tail, 22), 2u);  // fits in 40 bytes
}

}  // namespace
}  // namespace kelvo::game
