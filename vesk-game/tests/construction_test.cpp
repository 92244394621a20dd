// The construction tools on the demo save: the dry run and its tile
// comparison, the pre-checks, the previews at the map's and the integers'
// edges, and the commands the tools send.

#include "vesk-game/tools/construction.hpp"
#include "app_fixture.hpp"
#include "tools/make-game/tool_sites.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/world.hpp"

#include <limits>

namespace kelvo::game {
namespace {

using formats::PoolKind;
using testing::AppTest;
namespace tf = formats::tile_field;
namespace gf = formats::global_field;

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t HUMAN = 1;

std::size_t index_of(const formats::Map& m, std::int32_t x, std::int32_t y) {
  return static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x);
}

ByteVec save_bytes(const sim::World& w) {
  return w.to_save().to_bytes();
}

TEST(TileChanged, SixteenBitIdsAndTheTrackRecord) {
  sim::World live = testing::demo_world().clone();
  formats::Map& m = live.state->map;
  // A track record whose id is a multiple of 256 on a tile of its own.
  formats::RecordPool& tracks = m.pool(PoolKind::Track);
  while (tracks.records.size() < 300) ASSERT_TRUE(formats::pool_alloc(tracks, ByteVec(40, 0)));
  ASSERT_NE(tracks.get(256), nullptr);
  formats::put(m.tile(index_of(m, 50, 50)), tf::TRACK, std::uint16_t{256});
  struct Case {
    const char* what;
    void (*change)(formats::Map&);
    bool changed;
  };
  const Case cases[] = {
      {"nothing", [](formats::Map&) {}, false},
      {"track id 256 gone",
       [](formats::Map& c) { formats::put(c.tile(index_of(c, 50, 50)), tf::TRACK, std::uint16_t{0}); }, true},
      {"structure id's high byte",
       [](formats::Map& c) {
         core::MutBytes t = c.tile(index_of(c, 50, 50));
         formats::put(t, tf::CHAIN,
                      static_cast<std::uint16_t>(formats::get(core::Bytes(t), tf::CHAIN) + 256));
       },
       true},
      {"the track record's bytes", [](formats::Map& c) { c.pool(PoolKind::Track).get(256)->bytes[35] ^= 1; },
       true},
      {"the track record gone", [](formats::Map& c) { c.pool(PoolKind::Track).free(256); }, true},
      {"trees and flags only",
       [](formats::Map& c) {
         core::MutBytes t = c.tile(index_of(c, 50, 50));
         t[2] ^= 0xFF;
         t[3] ^= 0xFF;
         t[6] ^= 0xFF;
       },
       false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    formats::Map copy = m;
    k.change(copy);
    const std::vector<MapTile> changed = collect_changed_tiles(m, copy);
    const std::vector<MapTile> expected = k.changed ? std::vector<MapTile>{{50, 50}} : std::vector<MapTile>{};
    EXPECT_EQ(changed, expected);
    const std::size_t at = index_of(m, 50, 50);
    EXPECT_EQ(tile_changed(m, copy, m.tile(at), copy.tile(at)), k.changed);
  }
  // A track record only the copy holds, under a tile naming it in both.
  formats::Map without = m;
  without.pool(PoolKind::Track).free(256);
  EXPECT_EQ(collect_changed_tiles(without, m), (std::vector<MapTile>{{50, 50}}));
}

TEST(PreviewCommand, LeavesTheWorldAsItWasAndMeasuresTheCompanysCash) {
  const sim::World& live = testing::demo_world();
  const ByteVec before = save_bytes(live);
  const sim::LayTrack lay = lay_track_command(1, 0, HUMAN, {25, 4}, {30, 4}, 1);
  const CommandPreview p = preview_command(live, HUMAN, lay);
  EXPECT_FALSE(p.result.refused);
  EXPECT_EQ(p.changed.front(), (MapTile{25, 4}));
  EXPECT_EQ(p.changed.back(), (MapTile{30, 4}));
  EXPECT_EQ(p.cost, p.result.cost);
  EXPECT_EQ(preview_command(live, HUMAN, lay), p);  // the same every time
  EXPECT_EQ(save_bytes(live), before);
  // Another company's cash measures nothing; without a game, the refusal.
  EXPECT_EQ(preview_command(live, 999, lay).cost, 0.0);
  const CommandPreview none = preview_command(sim::World{}, HUMAN, lay);
  EXPECT_TRUE(none.result.refused);
  EXPECT_EQ(none.result.code, sim::REFUSAL_MISSING);
  EXPECT_TRUE(none.changed.empty());
}

TEST(StationPlacement, TypesAnchorsFootprintsAndTheOrientationSearch) {
  const sim::World& w = testing::demo_world();
  const formats::DataTables& tables = w.state->tables;
  EXPECT_EQ(station_building_type(5, 2), 21);
  EXPECT_EQ(station_building_type(0, 0), 0);
  // The reference cell lands on the pointer tile.
  for (std::int32_t type = 0; type < 24; ++type) {
    const std::vector<MapTile> tiles = station_footprint_tiles(tables, type, 40, 30);
    ASSERT_FALSE(tiles.empty()) << type;
    EXPECT_TRUE(station_anchor(tables, type, 40, 30)) << type;
  }
  // Near the integers' ends the tiles that do not fit are left out and the
  // anchor may not exist; nothing wraps around.
  for (const MapTile& at : {MapTile{MAX, MAX}, MapTile{MIN, 0}, MapTile{MIN, MIN}}) {
    for (const MapTile& t : station_footprint_tiles(tables, 4, at.first, at.second)) {
      EXPECT_LE(std::abs(std::int64_t{t.first} - at.first), 10);
      EXPECT_LE(std::abs(std::int64_t{t.second} - at.second), 10);
    }
  }
  // Off the map every orientation is refused: Auto answers the last one,
  // a fixed direction its own.
  const auto [autoo, refused] = choose_station_orientation(w, tables, HUMAN, 0, MAX, MAX, -1, 0, 8);
  EXPECT_EQ(autoo, 7u);
  EXPECT_TRUE(refused.result.refused);
  EXPECT_EQ(refused.result.code, sim::REFUSAL_PLACEMENT);
  EXPECT_EQ(choose_station_orientation(w, tables, HUMAN, 1, -5, -5, -1, 1, 10).first, 2u);
}

TEST(ToolGeometry, SquaresDiscsAndTheirIntegerEdges) {
  EXPECT_EQ(collect_tool_cells({44, 32}, 20).size(), 1681u);
  const std::vector<MapTile> five = collect_tool_cells({44, 32}, 2);
  EXPECT_EQ(five.front(), (MapTile{42, 30}));
  EXPECT_EQ(five[1], (MapTile{42, 31}));  // y inner
  EXPECT_EQ(collect_tool_cells({MAX, MAX}, 2).size(), 9u);
  EXPECT_EQ(collect_tool_cells({MIN, 0}, 2).size(), 15u);
  struct Case {
    ToolPreview p;
    std::size_t tiles;
    MapTile first;
  };
  const Case cases[] = {
      {ToolPreview{.site = {40, 30}, .catchment_radius = 2}, 21, {38, 29}},
      {ToolPreview{.site = {40, 30}, .catchment_radius = 0}, 1, {40, 30}},
      {ToolPreview{.site = {40, 30}, .catchment_radius = -1}, 0, {}},
      // The centre truncates towards zero: (7 / 2, -7 / 2) = (3, -3).
      {ToolPreview{.footprint = {{3, -3}, {4, -4}}, .site = {1, 1}, .catchment_radius = 0}, 1, {3, -3}},
      {ToolPreview{.footprint = {{MAX, MAX}, {MAX, MAX}}, .catchment_radius = 2}, 8, {MAX - 2, MAX - 1}},
      {ToolPreview{.site = {MIN, 0}, .catchment_radius = 8}, 119, {MIN, -8}},
  };
  for (const Case& c : cases) {
    const std::vector<MapTile> disc = catchment_tiles(c.p);
    EXPECT_EQ(disc.size(), c.tiles) << c.p.catchment_radius;
    if (!disc.empty()) {
      EXPECT_EQ(disc.front(), c.first);
    }
  }
}

TEST(TrackToolCheck, ScenarioCompanyAndTheRightsOfBothEnds) {
  sim::World w = testing::demo_world().clone();
  sim::SimState& s = *w.state;
  EXPECT_EQ(track_tool_check(s, HUMAN, {25, 4}, {30, 4}), 255);
  // Territory 4 grants the right, territory 2 does not; the start decides first.
  EXPECT_EQ(track_tool_check(s, HUMAN, {38, 21}, {25, 4}), TOOL_NO_TRACK_RIGHTS);
  EXPECT_EQ(track_tool_check(s, HUMAN, {25, 4}, {38, 21}), TOOL_NO_TRACK_RIGHTS);
  EXPECT_EQ(track_tool_check(s, HUMAN, {-1, -1}, {30, 4}), TOOL_NO_TRACK_RIGHTS);  // off the map: territory 0
  EXPECT_EQ(track_tool_check(s, 0, {25, 4}, {30, 4}), TOOL_NO_COMPANY);
  EXPECT_EQ(track_tool_check(s, 999, {25, 4}, {30, 4}), TOOL_NO_COMPANY);
  // A territory beyond the rights blocks holds no right.
  formats::put(s.map.tile(index_of(s.map, 25, 4)), tf::TERRITORY, std::uint8_t{40});
  EXPECT_EQ(track_tool_check(s, HUMAN, {25, 4}, {30, 4}), TOOL_NO_TRACK_RIGHTS);
  formats::put(s.map.global, gf::TRACK_ALLOWED, std::uint8_t{0});
  EXPECT_EQ(track_tool_check(s, HUMAN, {25, 4}, {30, 4}), TOOL_SCENARIO_FORBIDS);
  s.map.global.resize(gf::TRACK_ALLOWED.offset);
  EXPECT_EQ(track_tool_check(s, HUMAN, {25, 4}, {30, 4}), TOOL_SCENARIO_FORBIDS);
}

TEST(StationLookups, SnappingAndTheBuildingsStation) {
  const sim::SimState& s = *testing::demo_world().state;
  EXPECT_EQ(snap_to_station_tile(s, 18, 10), (MapTile{18, 10}));
  EXPECT_EQ(snap_to_station_tile(s, MIN, MAX), (MapTile{MIN, MAX}));
  EXPECT_FALSE(building_station_id(s, 0));
  EXPECT_FALSE(building_station_id(s, -3));
  EXPECT_FALSE(building_station_id(s, 60000));
}

struct ToolTest : AppTest {
  GameSession& g() { return *app->game(); }
  ByteVec bytes() { return save_bytes(g().world); }
  // Selects the tool afresh (selecting the selected tool deselects it).
  void use(const char* tool, std::optional<MapTile> drag, std::optional<MapTile> hover) {
    g().tools.clear();
    ASSERT_TRUE(ConstructionTools::select_named(*app, tool, drag, hover)) << tool;
  }
};

TEST_F(ToolTest, TrackDragPreviewsThenLaysForTheSameAmount) {
  open("games/DEMO.GAM");
  const ByteVec before = bytes();
  const double cash = read_company_cash(*g().world.state, HUMAN);
  use("track", MapTile{25, 4}, MapTile{30, 4});
  const ToolPreview p = *g().tools.preview;
  EXPECT_FALSE(p.error);
  EXPECT_EQ(p.cells.size(), 6u);
  EXPECT_GT(p.cost, 0);
  EXPECT_EQ(bytes(), before);  // previews never touch the world
  ConstructionTools::apply(*app);
  ASSERT_TRUE(g().tools.message);
  EXPECT_TRUE(g().tools.message->success);
  EXPECT_EQ(g().tools.message->text, "Track laid for " + group_digits(p.cost) + ".");
  EXPECT_EQ(read_company_cash(*g().world.state, HUMAN), cash - p.cost);
  EXPECT_FALSE(g().tools.preview);
  EXPECT_FALSE(g().tools.drag_start);
  EXPECT_EQ(g().tools.current, BuildTool::Track);
  const formats::Map& m = g().world.state->map;
  for (std::int32_t x = 26; x <= 30; ++x) {
    const auto* t = m.pool(PoolKind::Track).get(formats::get(m.tile(index_of(m, x, 4)), tf::TRACK));
    ASSERT_NE(t, nullptr) << x;
    EXPECT_EQ(formats::get(core::Bytes(t->bytes), formats::track_record::OWNER), HUMAN);
  }
}

TEST_F(ToolTest, RefusalsSendNothing) {
  open("games/DEMO.GAM");
  const ByteVec before = bytes();
  // No track right where the drag starts: the text names that territory.
  use("track", MapTile{38, 21}, MapTile{41, 21});
  ConstructionTools::apply(*app);
  ASSERT_TRUE(g().tools.message);
  EXPECT_FALSE(g().tools.message->success);
  EXPECT_EQ(g().tools.message->text,
            replace_placeholder(app->lang.text(2266, "You don't have rights to lay track in %1"), "%1",
                                "Upper March"));
  // A drag onto its own start tile previews and sends nothing.
  use("track", MapTile{30, 10}, MapTile{30, 10});
  EXPECT_FALSE(g().tools.preview);
  // The stations' switch off: every tile refused, no site.
  formats::put(g().world.state->map.global, gf::STATIONS_ALLOWED, std::uint8_t{0});
  use("station", std::nullopt, MapTile{20, 5});
  ASSERT_TRUE(g().tools.preview);
  EXPECT_EQ(g().tools.preview->error, "That action is not allowed in this scenario.");
  EXPECT_FALSE(g().tools.preview->has_site);
  formats::put(g().world.state->map.global, gf::STATIONS_ALLOWED, std::uint8_t{1});
  // A station where nothing fits shows the placement text and its price.
  use("station", std::nullopt, MapTile{2, 60});
  ASSERT_TRUE(g().tools.preview && g().tools.preview->error);
  EXPECT_EQ(*g().tools.preview->error, app->lang.text(535, ""));
  EXPECT_GT(g().tools.preview->cost, 0);
  ConstructionTools::apply(*app);
  EXPECT_EQ(bytes(), before);
}

// A drag the rules for its ends refuse says which rule: a human company
// with track extends it from its own track, and no track ends on water.
TEST_F(ToolTest, RefusedDragsNameTheRuleOfTheirEnds) {
  open("games/DEMO.GAM");
  // The company counts the track it owns, as laying its line did.
  formats::put(g().world.state->map.pool(PoolKind::Company).get(HUMAN)->bytes,
               formats::company_record::TRACK_PIECES, 14);
  const ByteVec before = bytes();
  struct Case {
    MapTile from, to;
    const char* text;
  };
  const Case cases[] = {
      {{26, 8}, {30, 8}, "New track must begin or end on your own track."},
      {{20, 4}, {14, 8}, "Track cannot begin or end on water."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    use("track", c.from, c.to);
    ASSERT_TRUE(g().tools.preview && g().tools.preview->error);
    EXPECT_EQ(*g().tools.preview->error, c.text);
    ConstructionTools::apply(*app);
    ASSERT_TRUE(g().tools.message);
    EXPECT_EQ(g().tools.message->text, c.text);
  }
  EXPECT_EQ(bytes(), before);
  // From its own track across free land the same company lays track.
  use("track", MapTile{25, 4}, MapTile{25, 8});
  ASSERT_TRUE(g().tools.preview);
  EXPECT_FALSE(g().tools.preview->error);
}

TEST_F(ToolTest, StationAndBulldozerBuild) {
  open("games/DEMO.GAM");
  use("station", std::nullopt, MapTile{20, 5});
  ASSERT_TRUE(g().tools.preview);
  EXPECT_FALSE(g().tools.preview->error);
  EXPECT_TRUE(g().tools.preview->has_site);
  EXPECT_EQ(catchment_tiles(*g().tools.preview).size(), 21u);
  const std::size_t stations = g().world.state->map.pool(PoolKind::Station).records.size();
  ConstructionTools::apply(*app);
  EXPECT_EQ(g().tools.message->text, "Station built.");
  EXPECT_EQ(g().world.state->map.pool(PoolKind::Station).records.size(), stations + 1);
  EXPECT_EQ(g().tools.current, BuildTool::None);
  ASSERT_FALSE(g().dialogs.empty());
  const auto* dialog = std::get_if<Dialog::StationDialog>(&g().dialogs.back().value);
  ASSERT_NE(dialog, nullptr);
  // The track tool snaps a tile beside the new building to the station's tile.
  const sim::SimState& s = *g().world.state;
  const std::optional<MapTile> station = station_tile(s, static_cast<std::int32_t>(dialog->station));
  ASSERT_TRUE(station);
  const formats::PoolRecord* building =
      s.map.pool(PoolKind::Industry)
          .get(static_cast<std::uint64_t>(
              formats::get(core::Bytes(s.map.pool(PoolKind::Station).get(dialog->station)->bytes),
                           formats::station_record::BUILDING)));
  ASSERT_NE(building, nullptr);
  const std::int16_t right =
      formats::get(core::Bytes(building->bytes), formats::industry_record::COVERED.at(2));
  const std::int16_t bottom =
      formats::get(core::Bytes(building->bytes), formats::industry_record::COVERED.at(3));
  EXPECT_EQ(snap_to_station_tile(s, right + 1, bottom + 1), *station);
  EXPECT_EQ(snap_to_station_tile(s, right + 2, bottom + 1), (MapTile{right + 2, bottom + 1}));
  g().dialogs.clear();
  // The bulldozer clears the company's track on row 32.
  use("bulldoze", std::nullopt, MapTile{44, 32});
  ASSERT_TRUE(g().tools.preview);
  EXPECT_EQ(g().tools.preview->cells.size(), 25u);
  ConstructionTools::apply(*app);
  EXPECT_TRUE(g().tools.message->text.starts_with("Bulldozed for $")) << g().tools.message->text;
  const formats::Map& m = g().world.state->map;
  EXPECT_EQ(formats::get(m.tile(index_of(m, 44, 32)), tf::TRACK), 0);
}

TEST_F(ToolTest, EveryToolAtTheIntegersEdges) {
  open("games/DEMO.GAM");
  const ByteVec before = bytes();
  for (const char* tool : {"track", "station:large", "bulldoze"})
    for (const MapTile& at : {MapTile{MAX, MAX}, MapTile{MIN, 0}}) {
      SCOPED_TRACE(tool);
      use(tool, MapTile{25, 4}, at);
      g().tools.options.bulldozer_size = 4;
      ConstructionTools::pointer(*app);
      app->rebuild_ui();
      ConstructionTools::apply(*app);
      g().tools.clear();
    }
  EXPECT_EQ(bytes(), before);
}

// The old layout's switches reach the tools through its conversion.
TEST_F(ToolTest, TheOldSavesSwitchesSurviveItsConversion) {
  for (const char* file : {"games/OLD.GAM", "maps/DEMO.MAP"}) {
    open(file);
    const ByteVec& global = g().world.state->map.global;
    EXPECT_EQ(formats::get(core::Bytes(global), gf::TRACK_ALLOWED), 1) << file;
    EXPECT_EQ(formats::get(core::Bytes(global), gf::STATIONS_ALLOWED), 1) << file;
  }
}

// The large save's own run for the human: it may lay track east of it, and
// the bulldozer takes the run's tile whose Track id is a multiple of 256.
TEST_F(ToolTest, TheLargeSavesHumanRunTakesTrackAndTheBulldozer) {
  open("games/LARGE.GAM");
  constexpr mkgame::LargeHumanRun RUN = mkgame::LARGE_HUMAN_RUN;
  const sim::SimState& s = *g().world.state;
  const std::int32_t human = *player_company(s);
  const formats::Map& m = s.map;
  const auto track_id = [&](std::int32_t x) {
    return formats::get(m.tile(index_of(m, x, RUN.row)), tf::TRACK);
  };
  for (std::int32_t x = RUN.first_column; x <= RUN.last_column; ++x) {
    const formats::PoolRecord* t = m.pool(PoolKind::Track).get(track_id(x));
    ASSERT_NE(t, nullptr) << x;
    EXPECT_EQ(formats::get(core::Bytes(t->bytes), formats::track_record::OWNER), human) << x;
  }
  const std::uint16_t relabelled = track_id(mkgame::LARGE_RELABELLED_COLUMN);
  EXPECT_EQ(relabelled % 256, 0);
  EXPECT_GT(relabelled, 0);
  const MapTile end{RUN.last_column, RUN.row};
  const MapTile far{RUN.last_column + mkgame::LARGE_OPEN_TILES, RUN.row};
  EXPECT_EQ(track_tool_check(s, human, end, far), 255);
  use("track", end, far);
  ASSERT_TRUE(g().tools.preview);
  EXPECT_FALSE(g().tools.preview->error) << *g().tools.preview->error;
  EXPECT_EQ(g().tools.preview->cells.size(), static_cast<std::size_t>(mkgame::LARGE_OPEN_TILES + 1));
  // A station on the run's own track is refused whichever way it faces, so
  // the tool on Auto tries all eight.
  for (const MapTile& t : mkgame::LARGE_STATION_REFUSED) {
    for (std::uint32_t o = 0; o < 8; ++o) {
      const auto [tried, p] =
          choose_station_orientation(g().world, *app->data_tables, human, 0, t.first, t.second, -1, 1, o);
      EXPECT_EQ(tried, o);
      EXPECT_TRUE(p.result.refused) << t.first << "," << t.second << " facing " << o;
    }
    use("station", std::nullopt, t);
    ASSERT_TRUE(g().tools.preview);
    EXPECT_TRUE(g().tools.preview->error);
    EXPECT_EQ(g().tools.preview->orientation, 7);
  }
  // The dry run names the tile of id 256 * k among those it changes.
  const MapTile at{mkgame::LARGE_RELABELLED_COLUMN, RUN.row};
  use("bulldoze", std::nullopt, at);
  ASSERT_TRUE(g().tools.preview);
  EXPECT_FALSE(g().tools.preview->error) << *g().tools.preview->error;
  const CommandPreview p = preview_command(g().world, human, bulldoze_command(human, at, 0));
  EXPECT_NE(std::find(p.changed.begin(), p.changed.end(), at), p.changed.end());
  ConstructionTools::apply(*app);
  EXPECT_TRUE(g().tools.message && g().tools.message->success) << g().tools.message->text;
  EXPECT_EQ(track_id(at.first), 0);
}

TEST_F(ToolTest, RunCommandOutsideAGame) {
  make();
  const sim::Outcome r = app->run_command(bulldoze_command(HUMAN, {1, 1}, 0));
  EXPECT_TRUE(r.refused);
  EXPECT_EQ(r.code, sim::REFUSAL_MISSING);
}

}  // namespace
}  // namespace kelvo::game
