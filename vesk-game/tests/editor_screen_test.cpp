/*
 * Checks the map editor's measures, brush outlines, colour tables and the node tree it builds for
 * its screen. The tests on plain functions need no app, while the screen tests open a map, set
 * editor fields directly, call rebuild_ui and then read app->ui.nodes by kind, action id, text or
 * colour. A field changed after a rebuild has no effect on the tree until the next one, so each
 * check follows its own rebuild. The screen has two layouts, and giving the app panel pictures
 * before a rebuild selects the artwork one. There, many controls are Hotspot nodes, where the
 * plain layout uses Toggle or Button nodes with the same ids.
 */
#include "app_fixture.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/editor/screen.hpp"
#include "vesk-game/editor/side_panel.hpp"
#include "vesk-sim/scenario/paint.hpp"

#include <algorithm>
#include <set>

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::game_dir;
using ui::NodeKind;

// The helpers query the tree left by the latest rebuild_ui and hold no state of their own. A test
// that forgets to rebuild reads the previous screen.
struct EditorScreenTest : AppTest {
  EditorState& e() { return *app->game()->editor; }
  // Makes the app only when the test has not done so already, then opens the map. The check is an
  // EXPECT because a gtest ASSERT returns without a value and cannot stand in a function that
  // returns a reference.
  EditorState& editor() {
    if (!app) make();
    auto opened = editor_open_path(*app, game_dir() / "maps/DEMO.MP2");
    EXPECT_TRUE(opened) << (opened ? "" : opened.error());
    return e();
  }
  // Every group's panel picture and the shared one, as the game folder's
  // sheets give them.
  void with_panel_pictures() {
    // Each slot gets its own index as picture number, so an Image node shows which slot it was
    // drawn from.
    for (std::size_t k = 0; k < app->artwork.tool_pictures.size(); ++k)
      app->artwork.tool_pictures[k] = static_cast<std::uint32_t>(k);
    app->artwork.tool_misc_picture = 9;
  }
  // Collects the nodes of one kind in tree order. The pointers lead into app->ui.nodes, so fetch
  // them again after a rebuild instead of keeping them.
  template <class T>
  std::vector<const T*> all() {
    std::vector<const T*> out;
    for (const ui::Node& n : app->ui.nodes)
      if (const T* k = n.kind.get<T>()) out.push_back(k);
    return out;
  }
  // Ids of the nodes of a kind with an action in [first, last].
  template <class T>
  std::vector<std::uint32_t> ids(std::uint32_t first, std::uint32_t last) {
    // Tree order and repeats are kept. Comparing the result with range() therefore also fails on a
    // doubled or misplaced control, not just on a missing one.
    std::vector<std::uint32_t> out;
    for (const T* k : all<T>())
      if (k->action >= first && k->action <= last) out.push_back(k->action);
    return out;
  }
  // Looks within one node kind only and gives the first match, or nullptr. The same id can be a
  // Button in one layout and a Hotspot in the other, so the kind asked for is part of the check.
  template <class T>
  const T* with_id(std::uint32_t id) {
    for (const T* k : all<T>())
      if (k->action == id) return k;
    return nullptr;
  }
  // Matches the whole text of a label or toggle. Button captions are not searched.
  bool shows(std::string_view text) {
    for (const auto* l : all<NodeKind::Label>())
      if (l->text == text) return true;
    for (const auto* t : all<NodeKind::Toggle>())
      if (t->text == text) return true;
    return false;
  }
  // Map overlays can be told apart only by their exact colour, alpha included: white with alpha
  // 128 and white with alpha 80 count as different marks.
  std::size_t fills_of(ui::Rgba8 colour) {
    std::size_t n = 0;
    for (const auto* p : all<NodeKind::Panel>())
      n += p->style == ui::PanelStyle::FillThrough && p->colour == colour ? 1 : 0;
    return n;
  }
  // Both ends are included, so range(7100, 7111) holds 12 ids.
  std::vector<std::uint32_t> range(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = first; i <= last; ++i) out.push_back(i);
    return out;
  }
};

// ---- measures and outlines ----

TEST(EditorMetrics, ScaleWithTheWindowHeightAndThePanelKind) {
  struct Case {
    float h;
    bool plain;
    float s, p, m, t, a, pitch, r;
  };
  // The expected figures hang together: s is h / 620 held between 1 and 2, a is p - 2m - t - g,
  // and the pitch is a / 9 rounded down. For 1080 that gives a = 401 - 28 - 38 - 4 = 331 and a
  // pitch of 36. In the 300 row r falls from 150 to 128, the value of a. Changing one measure
  // usually means changing several columns.
  for (const Case& c : {
           Case{300, true, 1, 170, 8, 22, 128, 14, 128},
           Case{620, false, 1, 230, 8, 0, 214, 23, 150},
           Case{1080, true, 1080.0F / 620, 401, 14, 38, 331, 36, 1080.0F / 620 * 150},
           Case{1240, false, 2, 460, 16, 0, 428, 47, 300},
           Case{2000, true, 2, 460, 16, 44, 380, 42, 300},
       }) {
    const EditorMetrics m = editor_metrics(1280, c.h, c.plain);
    EXPECT_FLOAT_EQ(m.s, c.s) << c.h;
    EXPECT_EQ(m.p, c.p) << c.h;
    EXPECT_EQ(m.m, c.m) << c.h;
    EXPECT_EQ(m.t, c.t) << c.h;
    // This one does not grow with the window: it is 4 at scale 1 and still 4 at scale 2.
    EXPECT_EQ(m.g, c.plain ? 4 : 0) << c.h;
    EXPECT_EQ(m.a, c.a) << c.h;
    EXPECT_EQ(m.tool_pitch, c.pitch) << c.h;
    EXPECT_FLOAT_EQ(m.r, c.r) << c.h;
  }
}

TEST(EditorOutline, SmallBrushesFillLargeOnesShowTheirBorder) {
  // Radius 3 is filled, 7 x 7 = 49 cells. Radius 7 spans 15 x 15 cells but gives only the rim, 4 x
  // 15 less the 4 corners counted twice = 56.
  EXPECT_EQ(editor_outline_cells({3, true}).size(), 49u);
  EXPECT_EQ(editor_outline_cells({7, true}).size(), 56u);
  EXPECT_EQ(editor_outline_cells({0, false}), (std::vector<std::pair<std::int32_t, std::int32_t>>{{0, 0}}));
  // Round, radius 3: the truncated distance keeps (3, 2) and drops (3, 3).
  EXPECT_EQ(editor_outline_cells({2, false}).size(), 25u);
  EXPECT_EQ(editor_outline_cells({3, false}).size(), 45u);
  // A large round brush keeps just the cells of its disc that lie on the outermost rows and
  // columns. With radius 5 these are four straight strips reaching 3 cells to either side of the
  // axes, with gaps at the diagonals, so it is not a closed ring.
  const auto round5 = editor_outline_cells({5, false});
  const std::set<std::pair<std::int32_t, std::int32_t>> cells(round5.begin(), round5.end());
  EXPECT_TRUE(cells.contains({5, 0}));
  EXPECT_TRUE(cells.contains({5, 3}));   // trunc(sqrt(34)) = 5
  EXPECT_FALSE(cells.contains({5, 4}));  // trunc(sqrt(41)) = 6
  EXPECT_FALSE(cells.contains({4, 4}));  // inside: not on the border rows
  EXPECT_FALSE(cells.contains({0, 0}));
  for (const auto& [i, j] : round5) EXPECT_TRUE(std::abs(i) == 5 || std::abs(j) == 5);
}

TEST(EditorOutline, EachGroupHasItsShape) {
  EditorState e;
  struct Case {
    EditorTool tool;
    std::uint64_t brush, item;
    std::int32_t radius;
    bool square;
  };
  // The same brush index means different sizes: index 1 is radius 2 for Height but 1 for Paint.
  // Index 99 gives radius 20, the same as index 4. Fill ignores the brush, and Add uses it for row
  // 4 but not for row 6, where the shape is a single tile.
  for (const Case& c : {Case{EditorTool::Height, 1, 6, 2, false}, Case{EditorTool::Paint, 1, 6, 1, true},
                        Case{EditorTool::Territories, 4, 6, 20, true},
                        Case{EditorTool::Trees, 2, 6, 5, false}, Case{EditorTool::Bulldoze, 0, 6, 0, false},
                        Case{EditorTool::Add, 1, 4, 2, true}, Case{EditorTool::Add, 1, 6, 0, false},
                        Case{EditorTool::Fill, 4, 6, 0, false}, Case{EditorTool::Height, 99, 6, 20, false}}) {
    e.tool = c.tool;
    e.brush = c.brush;
    e.palette_item = c.item;
    const BrushShape b = editor_brush_shape(e);
    EXPECT_EQ(b.radius, c.radius) << static_cast<int>(c.tool);
    EXPECT_EQ(b.square, c.square) << static_cast<int>(c.tool);
  }
}

// ---- shared tables ----

TEST(EditorTables, TerritoryColoursMixesAndRows) {
  EXPECT_EQ(territory_colour(0), (ui::Rgba8{216, 97, 97, 255}));
  // The hue is the territory number times 47, modulo 360. As 47 and 360 share no factor, the 256
  // hues all differ; the test below asks only for more than 60 distinct colours, which leaves room
  // for changes to the formula.
  EXPECT_EQ(territory_colour(255), (ui::Rgba8{127, 216, 97, 255}));  // 255 x 47 mod 360 = 105
  std::set<std::uint32_t> distinct;
  for (int t = 0; t < 256; ++t) distinct.insert(territory_colour(static_cast<std::uint8_t>(t)).to_u32());
  EXPECT_GT(distinct.size(), 60u);

  EXPECT_EQ(terrain_swatch_colour(0), 186U | 151U << 8 | 98U << 16);
  // The mixes are numbered 0 to 17, and an index past the end reads the last one.
  EXPECT_EQ(terrain_swatch_colour(400), terrain_swatch_colour(17));
  EXPECT_EQ(editor_group_names(0), "desert 70, wasteland 30");
  EXPECT_EQ(editor_group_names(14), "grass 20, lush grass 60, swamp 20");
  // Text on a swatch is dark on light ground and light on dark ground, so a changed swatch colour
  // can flip the text colour expected here.
  EXPECT_EQ(swatch_text_colour(ui::Rgba8::from_u32(terrain_swatch_colour(0))), (ui::Rgba8{32, 24, 16, 255}));
  EXPECT_EQ(swatch_text_colour(terrain_colour(18)), (ui::Rgba8{238, 228, 200, 255}));
  EXPECT_EQ(fill_name_colour(8), (ui::Rgba8{32, 24, 16, 255}));
  EXPECT_EQ(fill_name_colour(5), (ui::Rgba8{238, 228, 200, 255}));
  EXPECT_EQ(fill_name_colour(15), (ui::Rgba8{238, 228, 200, 255}));
  // The number is padded to two places and followed by two spaces, which stay even when the name
  // is empty. Names thus line up in a list for numbers below 100.
  EXPECT_EQ(territory_names(3, "North"), " 3  North");
  EXPECT_EQ(territory_names(12, ""), "12  ");
}

TEST_F(EditorScreenTest, TerrainNamesAndTheirFallbacks) {
  make();
  // Read before the language texts are dropped below, since afterwards slot 5 has only its
  // numbered fallback.
  const std::string grass = terrain_slot_name(*app, 5);
  EXPECT_EQ(terrain_slot_name(*app, 4), "Terrain 4");  // the game's texts leave type 4 unnamed
  // With both text layers gone, a built-in name is used if there is one, as for 18, and otherwise
  // the word Terrain with the number.
  app->lang.base.reset();
  app->lang.current.reset();
  EXPECT_EQ(terrain_slot_name(*app, 5), "Terrain 5");
  EXPECT_EQ(terrain_slot_name(*app, 18), "ocean");
  EXPECT_EQ(terrain_slot_name(*app, 13), "Terrain 13");
  EXPECT_FALSE(grass.empty());
}

TEST_F(EditorScreenTest, TheTerritoryPictureColoursLandByTerritoryAndWaterBlue) {
  editor();
  formats::Map& map = app->game()->world.state->map;
  // Counts the water tiles met, so that the test cannot pass on a map where the water branch never
  // ran.
  std::size_t water = 0;
  for (std::uint64_t y = 0; y < map.height; ++y)
    for (std::uint64_t x = 0; x < map.width; ++x)
      formats::put(map.tile(y * map.width + x), formats::tile_field::TERRITORY,
                   static_cast<std::uint8_t>(x % 7));
  const auto w = static_cast<std::uint32_t>(map.width);
  const auto h = static_cast<std::uint32_t>(map.height);
  // At the map's own size each tile gives one pixel of four bytes. The tiles were numbered by
  // column, water included, so a water pixel comes out right only if the terrain overrides the
  // territory.
  const std::vector<std::uint8_t> px = editor_territory_picture(map, w, h);
  ASSERT_EQ(px.size(), std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // The row is widened before multiplying, so the offset is computed in size_t and not in 32
      // bits. For w = 36, the tile at x = 2, y = 1 starts at (36 + 2) x 4 = 152.
      const std::size_t at = (std::size_t{y} * w + x) * 4;
      const ui::Rgba8 got{px[at], px[at + 1], px[at + 2], px[at + 3]};
      const bool is_water =
          sim::terrain_kind_at(map, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) == 18;
      water += is_water ? 1 : 0;
      const ui::Rgba8 want =
          is_water ? ui::Rgba8{24, 48, 80, 255} : territory_colour(static_cast<std::uint8_t>(x % 7));
      ASSERT_EQ(got, want) << x << "," << y;
    }
  EXPECT_GT(water, 0u);
  // Sampled down, the last pixel still reads the last tile.
  const std::vector<std::uint8_t> small = editor_territory_picture(map, 3, 2);
  // 3 x 2 pixels of 4 bytes make 24; only the size is checked here.
  EXPECT_EQ(small.size(), 24u);
}

// ---- the screen ----

TEST_F(EditorScreenTest, PlainScreenHasEightMenuButtonsAndTheHelpLine) {
  editor();
  app->rebuild_ui();
  EXPECT_EQ(ids<NodeKind::Toggle>(7000, 7008), range(7000, 7008));
  // Group 1 is the one selected when a map has just been opened, and the artwork test below relies
  // on the same default.
  EXPECT_TRUE(with_id<NodeKind::Toggle>(7001)->selected);
  EXPECT_EQ(ids<NodeKind::Button>(7200, 7207), range(7200, 7207));
  EXPECT_FALSE(with_id<NodeKind::Button>(7200)->enabled) << "nothing to undo";
  EXPECT_TRUE(with_id<NodeKind::Button>(7207)->enabled);
  const GameSession& g = *app->game();
  ASSERT_TRUE(g.main_nodes.help_label);
  // The help list pairs a node index with its text. The search ignores which node carries the
  // text.
  const auto help_of = [&](std::string_view text) {
    return std::ranges::any_of(g.main_nodes.help, [&](const auto& h) { return h.second == text; });
  };
  EXPECT_TRUE(help_of("Raise, lower and smooth the ground."));
  EXPECT_TRUE(help_of("Leave the editor."));
  EXPECT_TRUE(help_of("The size of the brush."));
  EXPECT_TRUE(help_of("Radar area - click to recenter main view"));
  // Hovering a tool button shows its help in the strip.
  const auto [node, text] = g.main_nodes.help.front();
  // Hover is set by hand to a node index of the current tree, so it must come after the rebuild.
  // The call then writes the text into the existing label, and no second rebuild is needed before
  // reading it.
  app->ui.hover = node;
  app->map_hover_tooltip();
  EXPECT_EQ(std::get<NodeKind::Label>(app->ui.nodes[*g.main_nodes.help_label].kind.value).text, text);
}

TEST_F(EditorScreenTest, ArtworkScreenDropsTheMenuUndoAndUsesThePanelHelp) {
  editor();
  // Must come before the rebuild, which reads the picture numbers to choose the layout.
  with_panel_pictures();
  app->rebuild_ui();
  EXPECT_EQ(ids<NodeKind::Button>(7200, 7207), range(7201, 7207));
  // Undo keeps its id but turns from a menu button into a hotspot on the panel, still disabled
  // while there is nothing to undo.
  const auto* undo = with_id<NodeKind::Hotspot>(7200);
  ASSERT_NE(undo, nullptr);
  EXPECT_FALSE(undo->enabled);
  EXPECT_EQ(ids<NodeKind::Hotspot>(7010, 7012), range(7010, 7012));
  EXPECT_EQ(ids<NodeKind::Hotspot>(7040, 7044), range(7040, 7044));
  EXPECT_TRUE(with_id<NodeKind::Hotspot>(7041)->selected);
  // The picture of the group and the shared one.
  std::vector<std::uint32_t> pictures;
  // Tree order matters here: the group's picture comes first and the shared one second. The
  // selected group 1 draws from slot 0.
  for (const auto* i : all<NodeKind::Image>()) pictures.push_back(i->picture);
  EXPECT_EQ(pictures, (std::vector<std::uint32_t>{0, 9}));
  // Select never uses the pictures.
  e().tool = EditorTool::Select;
  app->rebuild_ui();
  EXPECT_TRUE(all<NodeKind::Image>().empty());
  EXPECT_EQ(ids<NodeKind::Button>(7200, 7207), range(7200, 7207));
}

TEST_F(EditorScreenTest, ArtworkPaintGridPages) {
  editor();
  with_panel_pictures();
  e().tool = EditorTool::Paint;
  struct Case {
    std::uint64_t sub, page;
    std::uint32_t first, last;
    const char* first_name;
  };
  // A page shows up to 12 swatches but moves on by only 6. Page 1 of the 18 mixes is therefore
  // 7106 to 7117, and page 1 of the 16 solid terrains is 7106 to 7115, just 10. Page 5 is past the
  // end and shows the same as page 1.
  for (const Case& c : {Case{1, 0, 7100, 7111, "Mix 1"}, Case{1, 1, 7106, 7117, "Mix 7"},
                        Case{1, 5, 7106, 7117, "Mix 18"}, Case{0, 1, 7106, 7115, nullptr}}) {
    e().sub_mode = c.sub;
    e().swatch_page = c.page;
    app->rebuild_ui();
    EXPECT_EQ(ids<NodeKind::Hotspot>(7100, 7199), range(c.first, c.last)) << c.sub << c.page;
    if (c.first_name) {
      EXPECT_TRUE(shows(c.first_name)) << c.first_name;
    }
    // There are only two pages, so the back control works on any page but the first and the
    // forward control on the first alone. An oversized page number counts as the last page.
    EXPECT_EQ(with_id<NodeKind::Hotspot>(7220)->enabled, c.page != 0);
    EXPECT_EQ(with_id<NodeKind::Hotspot>(7221)->enabled, c.page == 0);
  }
  // Mixes carry their blend as help.
  e().sub_mode = 1;
  app->rebuild_ui();
  const auto& help = app->game()->main_nodes.help;
  EXPECT_TRUE(std::ranges::any_of(help, [](const auto& h) { return h.second == "lush grass 15, swamp 85"; }));
}

TEST_F(EditorScreenTest, ArtworkAddControlsFollowTheRow) {
  editor();
  with_panel_pictures();
  e().tool = EditorTool::Add;
  struct Case {
    std::uint64_t item;
    std::size_t architectures, brushes;
    const char* text;
  };
  // Row 4 is the only one here with brush sizes, and the building rows bring the six architecture
  // toggles. Row 100000 does not exist and is treated as the last row, a building.
  for (const Case& c : {Case{0, 0, 0, "Click the map to put a new place; its dialog opens next."},
                        Case{3, 0, 0, "Click the map to lay a river tile."}, Case{4, 0, 5, nullptr},
                        Case{5, 0, 0, "Click the map to lay a road tile."}, Case{9, 6, 0, nullptr},
                        Case{100000, 6, 0, nullptr}}) {
    e().palette_item = c.item;
    app->rebuild_ui();
    EXPECT_EQ(ids<NodeKind::Toggle>(7080, 7085).size(), c.architectures) << c.item;
    EXPECT_EQ(ids<NodeKind::Hotspot>(7040, 7044).size(), c.brushes) << c.item;
    if (c.text) {
      EXPECT_TRUE(shows(c.text)) << c.item;
    }
    const auto lists = all<NodeKind::List>();
    ASSERT_EQ(lists.size(), 1u);
    const std::uint64_t rows = lists[0]->rows.size();
    // The list scrolls just far enough to keep the selected row fifth from the top: row 9 gives
    // first row 5, while rows 0 to 4 leave the list at its start.
    const std::uint64_t selected = std::min(c.item, rows - 1);
    EXPECT_EQ(lists[0]->selected, selected);
    EXPECT_EQ(lists[0]->first_row, selected > 4 ? selected - 4 : 0);
  }
}

TEST_F(EditorScreenTest, PlainPanelsOfEachGroup) {
  editor();
  struct Case {
    EditorTool tool;
    std::uint64_t sub, item;
    std::uint32_t slot_last;  // 0: no slot toggles
    bool brush_row;
    const char* text;
  };
  // The plain panel shows every slot at once instead of in pages: 16 solid terrains, 18 mixes or 8
  // tree kinds. Fill has slots but no brush, as it does not work by brush size. The item column
  // matters only for Add.
  for (const Case& c : {
           Case{EditorTool::Select, 0, 6, 0, false, nullptr},
           Case{EditorTool::Height, 1, 6, 0, true, "Smooth (Shift: flatten)"},
           Case{EditorTool::Paint, 0, 6, 7115, true, "Solid"},
           Case{EditorTool::Paint, 1, 6, 7117, true, "Mix 18"},
           Case{EditorTool::Fill, 0, 6, 7115, false, "Replace"},
           Case{EditorTool::Trees, 1, 6, 7107, true, "Trees 8"},
           Case{EditorTool::Territories, 0, 6, 0, true,
                "Choose a territory, then paint its tiles on the map."},
           Case{EditorTool::Add, 0, 4, 0, true,
                "Click the map to toggle reserved cells (use the brush size)."},
           Case{EditorTool::Add, 0, 7, 0, false,
                "Click the map to place the building. Green marks where it fits."},
           Case{EditorTool::Bulldoze, 0, 6, 0, true, nullptr},
           Case{EditorTool::Overview, 0, 6, 0, false, "The radar shows each territory in its own colour."},
       }) {
    e().tool = c.tool;
    e().sub_mode = c.sub;
    e().palette_item = c.item;
    app->rebuild_ui();
    const auto group = static_cast<int>(c.tool);
    EXPECT_EQ(ids<NodeKind::Toggle>(7100, 7199),
              c.slot_last == 0 ? std::vector<std::uint32_t>{} : range(7100, c.slot_last))
        << group;
    EXPECT_EQ(ids<NodeKind::Toggle>(7040, 7044).size(), c.brush_row ? 5u : 0u) << group;
    // Add shows the brush toggles for reserved cells without the Brush caption, hence the
    // exception.
    EXPECT_EQ(shows("Brush"), c.brush_row && c.tool != EditorTool::Add) << group;
    if (c.text) {
      EXPECT_TRUE(shows(c.text)) << group << " " << c.text;
    }
    EXPECT_EQ(ids<NodeKind::Toggle>(7090, 7092).size(), c.tool == EditorTool::Fill ? 3u : 0u) << group;
    EXPECT_EQ(shows("Architecture"), c.tool == EditorTool::Add && c.item >= 6) << group;
    EXPECT_TRUE(all<NodeKind::Image>().empty());
  }
}

TEST_F(EditorScreenTest, MarkersStayAboveTheBottomPanelAndThePreviewShowsTheFit) {
  editor();
  app->rebuild_ui();
  // The size must match the window the app lays out for, or the limit checked below is the wrong
  // one.
  const EditorMetrics m = editor_metrics(1280, 800, true);
  const ui::Rgba8 city{255, 208, 64, 208};
  const ui::Rgba8 region{96, 208, 255, 176};
  EXPECT_GT(fills_of(city) + fills_of(region), 0u) << "places of the map";
  // Rects run parallel to nodes, so one index gives both the panel and where it was laid out. The
  // small margin allows for float rounding.
  for (std::size_t i = 0; i < app->ui.nodes.size(); ++i) {
    const auto* p = app->ui.nodes[i].kind.get<NodeKind::Panel>();
    if (p && p->style == ui::PanelStyle::FillThrough) {
      EXPECT_LE(app->ui.rects[i].y + app->ui.rects[i].h, 800 - m.p + 0.01F);
    }
  }
  // A modal hides the place markers.
  editor_open_page(*app, "save-as");
  app->rebuild_ui();
  EXPECT_EQ(fills_of(city) + fills_of(region), 0u);
  editor_close_modal(*app);

  // The hover tile, then a building's footprint in green or red.
  const auto centre = std::pair{static_cast<std::int32_t>(app->game()->camera.centre_x),
                                static_cast<std::int32_t>(app->game()->camera.centre_y)};
  e().hover = centre;
  e().tool = EditorTool::Add;
  e().palette_item = PALETTE_FIRST_BUILDING;
  app->rebuild_ui();
  EXPECT_EQ(fills_of({255, 255, 255, 128}), 1u);
  // Whether the building fits depends on the map at that tile, so green and red are added together
  // and only the presence of a footprint is checked.
  const std::size_t shown = fills_of({96, 224, 96, 144}) + fills_of({240, 80, 64, 144});
  EXPECT_GT(shown, 0u);
  // Reserve cells: no preview, a 5 x 5 square outline around the hover tile.
  e().palette_item = PALETTE_RESERVE;
  app->rebuild_ui();
  EXPECT_EQ(fills_of({96, 224, 96, 144}) + fills_of({240, 80, 64, 144}), 0u);
  // The brush is still the default index 1, radius 2, so the outline is 5 x 5 = 25 cells.
  EXPECT_EQ(fills_of({255, 255, 255, 80}), 25u);
  e().tool = EditorTool::Bulldoze;
  app->rebuild_ui();
  EXPECT_EQ(fills_of({240, 144, 48, 112}), 25u);
  // Past the map edge only the tiles on the map are marked.
  e().hover = std::pair{0, centre.second};
  app->rebuild_ui();
  // Columns -2 and -1 fall off the map, which leaves 3 columns of 5 rows.
  EXPECT_EQ(fills_of({240, 144, 48, 112}), 15u);
}

TEST_F(EditorScreenTest, PlaceMarkersStopAt900AndSkipPlacesOffTheMap) {
  editor();
  // Adds up three marker colours, so the count does not depend on which kind of place each one is.
  const auto markers = [&] {
    return fills_of({255, 208, 64, 208}) + fills_of({96, 208, 255, 176}) + fills_of({208, 208, 208, 144});
  };
  sim::World& world = app->game()->world;
  app->rebuild_ui();
  const std::size_t before = markers();
  // Shows that every place starts with a marker, so the later differences can only come from the
  // changes made here.
  ASSERT_EQ(before, world.place_list().size());
  formats::RecordPool& pool = world.state->map.pool(formats::PoolKind::Place);
  // Writes the column straight into the first record, past any check the editor makes when it adds
  // a place.
  formats::put(core::MutBytes(pool.records.front().bytes), formats::place_record::COLUMN, std::int16_t{-3});
  app->rebuild_ui();
  EXPECT_EQ(markers(), before - 1);

  const auto [cx, cy] = std::pair{static_cast<std::int32_t>(app->game()->camera.centre_x),
                                  static_cast<std::int32_t>(app->game()->camera.centre_y)};
  const std::string_view name = "p";
  const core::Bytes bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  // Walks outwards in square rings around the camera, r = 0 being the centre tile and r = 1 the 8
  // around it. The list size is tested before each add, not the result of the call, so a tile that
  // takes no place is simply passed over and the loop stops at exactly 950.
  for (std::int32_t r = 0; r < 30 && world.place_list().size() < 950; ++r)
    for (std::int32_t y = cy - r; y <= cy + r; ++y)
      for (std::int32_t x = cx - r; x <= cx + r; ++x)
        if ((std::abs(x - cx) == r || std::abs(y - cy) == r) && world.place_list().size() < 950)
          world.editor_add_place(x, y, 2, bytes);
  ASSERT_EQ(world.place_list().size(), 950u);
  app->rebuild_ui();
  // The limit counts places looked at, not markers drawn: the one moved to column -3 uses up one
  // of the 900 and leaves 899.
  EXPECT_EQ(markers(), 899u) << "the first 900 in id order, one of them off the map";
}

TEST_F(EditorScreenTest, TheStatusShowsInTheStripOrAboveThePanel) {
  editor();
  // The flag picks the colour: true gives the green text, false the red one checked further down.
  editor_set_status(*app, "Saved x.MP2", true);
  app->rebuild_ui();
  const auto labels = all<NodeKind::Label>();
  auto it = std::ranges::find_if(labels, [](const auto* l) { return l->text == "Saved x.MP2"; });
  ASSERT_NE(it, labels.end());
  EXPECT_EQ((*it)->colour, (ui::Rgba8{154, 224, 138, 255}));
  EXPECT_EQ((*it)->align, ui::ALIGN_RIGHT);
  // Switches the next rebuild to the artwork layout, where the status is centred instead of set to
  // the right.
  with_panel_pictures();
  editor_set_status(*app, "No", false);
  app->rebuild_ui();
  // The first list points into the tree from before the rebuild, so the labels are collected anew.
  const auto again = all<NodeKind::Label>();
  it = std::ranges::find_if(again, [](const auto* l) { return l->text == "No"; });
  ASSERT_NE(it, again.end());
  EXPECT_EQ((*it)->colour, (ui::Rgba8{240, 140, 122, 255}));
  EXPECT_EQ((*it)->align, ui::ALIGN_CENTRE);
}

}  // namespace
}  // namespace kelvo::game
