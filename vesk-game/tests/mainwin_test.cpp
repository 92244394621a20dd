// The main game window: its measures, list box, status line, toolbar
// answers, train purchase checks, control panel and the tool state.

#include "vesk-game/screen/mainwin.hpp"
#include "app_fixture.hpp"
#include "tools/make-game/main_window_data.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/screen/build_ui.hpp"
#include "vesk-game/screen/status_line.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace kelvo::game {
namespace {

using testing::AppTest;
namespace gf = formats::global_field;
namespace co = formats::company_record;

// Window width and height go in; scale, bar height, box side and panel width are expected back.
struct MeasureCase {
  float w, h;
  float s, b, q, lw;
};

// In the wide windows the panel is 760 times the scale, and the box side fits the bar height less
// 38 times the scale less 4: at scale 1.5 that is 323 - 57 - 4 = 262. The two narrow rows are
// where the width takes over.
TEST(MainMeasures, FollowTheWindow) {
  for (const MeasureCase& c : {
           MeasureCase{1280, 620, 1, 215, 173, 760},      // s = 1 up to 620 high
           MeasureCase{1280, 500, 1, 200, 158, 760},      // 0.4 H below 215 s
           MeasureCase{1280, 300, 1, 150, 108, 760},      // the floor: 0.4 H = 120
           MeasureCase{1920, 930, 1.5F, 323, 262, 1140},  // s grows linearly; 322.5 rounds up
           MeasureCase{2400, 1240, 2, 430, 350, 1520},    // s = 2 from 1240
           MeasureCase{2400, 2000, 2, 430, 350, 1520},    // and no further
           MeasureCase{500, 360, 1, 150, 84, 300},        // narrow: both boxes shrink
           MeasureCase{200, 360, 1, 150, 60, 120},        // never below 60; the panel never below 120
       }) {
    const MainMeasures m = main_measures(c.w, c.h);
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h);
    EXPECT_FLOAT_EQ(m.scale, c.s);
    EXPECT_FLOAT_EQ(m.bar_h, c.b);
    EXPECT_FLOAT_EQ(m.box_side, c.q);
    EXPECT_FLOAT_EQ(m.panel_w, c.lw);
  }
}

TEST(MainMeasures, ListScrollClampsAndCounts) {
  const MainMeasures m = main_measures(1280, 800);  // v = 6
  struct Case {
    std::uint64_t rows, scroll, first, shown;
  };
  // The last allowed first row is rows less visible, 20 - 6 = 14, so larger scrolls stop there.
  // Four rows all fit, which turns a scroll of 3 into 0. UINT64_MAX is there to catch a sum that
  // wraps round.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{4, 3, 0, 4}, Case{20, 0, 0, 6}, Case{20, 5, 5, 6},
                        Case{20, 999, 14, 6}, Case{20, UINT64_MAX, 14, 6}}) {
    const ListMeasures l = list_measures(m, c.rows, c.scroll);
    EXPECT_EQ(l.visible, 6u);
    EXPECT_EQ(l.first, c.first) << c.rows << " " << c.scroll;
    EXPECT_EQ(l.shown, c.shown) << c.rows << " " << c.scroll;
  }
}

TEST(MainMeasures, ColumnsAreCutToTheWidthButNeverBelowTwo) {
  ListBoxTable t{{{"a"}, {"b"}, {"c"}, {"d"}}, {{"1", "2", "3", "4"}, {"5", "6"}}, {1, 2}};
  // A row may hold fewer cells than there are columns; the second one has two and must come
  // through a cut to three unchanged.
  cut_columns(t, 3);
  EXPECT_EQ(t.columns.size(), 3u);
  EXPECT_EQ(t.rows[0], (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(t.rows[1].size(), 2u);
  cut_columns(t, 0);
  EXPECT_EQ(t.columns.size(), 2u);
}

TEST_F(AppTest, MessagesShowTheNewestTwelveWrapped) {
  GameSession& g = open("games/DEMO.GAM");
  g.message_log.clear();
  for (int i = 0; i < 14; ++i) app->log_message("entry " + std::to_string(i));
  std::vector<std::string> lines = message_lines(g, 40);
  EXPECT_EQ(lines.size(), 24u);  // one line and one empty line each
  EXPECT_NE(lines.front().find("entry 13"), std::string::npos);
  EXPECT_NE(lines[22].find("entry 2"), std::string::npos);
  g.message_log.clear();
  // The longest word here has nine letters, so wrapping at ten characters never has to split one.
  app->log_message("a long message that must wrap at the narrowest width");
  lines = message_lines(g, 3);  // never narrower than ten characters
  EXPECT_GT(lines.size(), 3u);
  for (const std::string& l : lines) EXPECT_LE(l.size(), 10u) << l;
}

// ---- the build ----

const ui::Node* find_label(const App& app, std::string_view text) {
  // The whole text must match, so "Row 1" does not find "Row 10". The result points into the nodes
  // of the present build; look it up again after a rebuild.
  for (const ui::Node& n : app.ui.nodes)
    if (const auto* l = n.kind.get<ui::NodeKind::Label>(); l && l->text == text) return &n;
  return nullptr;
}

// A handle that is unset or names another kind of node gives a marker text, so a failed comparison
// says what was found instead of stopping the test.
std::string label_text(const App& app, std::optional<std::size_t> node) {
  if (!node) return "<none>";
  const ui::Node& n = app.ui.node(*node);
  if (const auto* l = n.kind.get<ui::NodeKind::Label>()) return l->text;
  if (const auto* b = n.kind.get<ui::NodeKind::Button>()) return b->text;
  return "<other>";
}

const ui::NodeKind::Button* find_button(const App& app, std::uint32_t action) {
  for (const ui::Node& n : app.ui.nodes)
    if (const auto* b = n.kind.get<ui::NodeKind::Button>(); b != nullptr && b->action == action) return b;
  return nullptr;
}

// Ids come back in node order, so comparing the whole list also checks the order in which the
// buttons were built.
std::vector<std::uint32_t> actions_of_picture_buttons(const App& app) {
  std::vector<std::uint32_t> out;
  for (const ui::Node& n : app.ui.nodes)
    if (const auto* b = n.kind.get<ui::NodeKind::PictureButton>()) out.push_back(b->action);
  return out;
}

TEST_F(AppTest, TheWindowLeavesItsHandles) {
  make();
  app->rebuild_ui();
  EXPECT_TRUE(actions_of_picture_buttons(*app).empty());  // the menu: no window
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  app->rebuild_ui();
  // This is a reference to the session's own handles, so after each rebuild below it shows the new
  // ones, not those of the first build.
  const MainWindowNodes& n = g.main_nodes;
  for (auto node : {n.date_label, n.cash_label, n.speed_label, n.pause_button, n.status_label, n.help_label,
                    n.radar, n.list})
    EXPECT_TRUE(node);
  EXPECT_EQ(find_label(*app, "Nothing to show."), nullptr);  // the stations list
  EXPECT_NE(find_label(*app, "Ashford Junction"), nullptr);
  EXPECT_EQ(actions_of_picture_buttons(*app),
            (std::vector<std::uint32_t>{300, 301, 302, 303, 304, 305, 306, 307, 310, 311, 312, 313}));
  // The list-screen button names the page it opens for each list.
  for (const auto& [kind, page] :
       {std::pair{0u, "Stations"}, {1u, "Trains"}, {2u, "Market"}, {3u, "Market"}}) {
    // Kinds 2 and 3 both lead to the Market page, so the button text alone does not tell which
    // list is shown.
    g.list_kind = kind;
    app->rebuild_ui();
    const auto* view = find_button(*app, 341);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->text, page);
  }
  g.list_kind = 0;
  app->rebuild_ui();
  // Without a status text the label is still built, only hidden. Its handle stays set, so a later
  // status can be shown without a rebuild.
  EXPECT_FALSE(app->ui.node(*n.status_label).visible);
  // The radar's help comes from the game's texts; tabs and buttons have their own.
  EXPECT_EQ(
      std::count_if(n.help.begin(), n.help.end(),
                    [&](const auto& h) { return h.first == *n.radar && h.second.starts_with("Radar area"); }),
      1);
  EXPECT_EQ(n.help.size(), 1u + 1 + 4 + 1 + 8 + 4);  // radar, briefing, tabs, "=", toolbar, camera

  // The radar picture needs an overview radar and the list gives way to an active tool. The
  // rebuild must also clear the handles of nodes it no longer makes, or they would point at
  // unrelated nodes.
  g.overview_radar.reset();
  g.tools.current = BuildTool::Bulldoze;
  app->rebuild_ui();
  EXPECT_FALSE(g.main_nodes.radar);
  EXPECT_FALSE(g.main_nodes.list);
  EXPECT_FALSE(g.main_nodes.date_label);
  EXPECT_TRUE(g.main_nodes.speed_label);
}

TEST_F(AppTest, AScrolledListShowsOnlyTheRowsInView) {
  make();
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  ListBoxTable t{{{"Station", 2, false}, {"Cargo", 1, true}}, {}, {}};
  for (int i = 0; i < 40; ++i) {
    t.rows.push_back({fmt::format("Row {}", i), "1"});
    t.ids.push_back(static_cast<std::uint32_t>(i + 1));
  }
  g.list_first_row = 10;
  const auto [w, h] = logical_window(*app);
  // The same window size and scroll go into this call as into the build, so the last visible row
  // is worked out here and not fixed in the test.
  const ListMeasures l = list_measures(main_measures(w, h), t.rows.size(), g.list_first_row);
  ASSERT_EQ(l.first, 10u);
  // From row 10 on there are 30 rows; fewer than 30 in view means that at least one row after the
  // last visible one exists and must be missing.
  ASSERT_LT(l.visible, 30u);
  // The table is passed straight to the window builder, so the test prepares the Ui itself.
  // Starting from a new one keeps labels of an earlier build out of the searches below.
  app->ui = ui::Ui(app->ui_scale);
  app->ui.layout(app->window_size.first, app->window_size.second);
  build_main_window_with(*app, t);
  EXPECT_EQ(find_label(*app, "Row 9"), nullptr);
  EXPECT_NE(find_label(*app, "Row 10"), nullptr);
  EXPECT_NE(find_label(*app, fmt::format("Row {}", 10 + l.visible - 1)), nullptr);
  EXPECT_EQ(find_label(*app, fmt::format("Row {}", 10 + l.visible)), nullptr);
}

TEST_F(AppTest, ToolbarRowsShowTheActiveTool) {
  // The toolbar's first three slots, from the top.
  constexpr std::array SLOT_TOOLS{BuildTool::Track, BuildTool::Station, BuildTool::Bulldoze};
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  for (BuildTool tool : {BuildTool::Track, BuildTool::Station, BuildTool::Bulldoze, BuildTool::None}) {
    g.tools.current = tool;
    app->rebuild_ui();
    for (const ui::Node& n : app->ui.nodes) {
      const auto* b = n.kind.get<ui::NodeKind::PictureButton>();
      if (b != nullptr && b->action >= 300 && b->action <= 307) {
        // Only slots 0 to 2 have a tool that stays active. The size check keeps slots 3 to 7 from
        // reading past the array and expects them unlit; with BuildTool::None no slot is lit.
        const std::uint32_t slot = b->action - 300;
        EXPECT_EQ(b->highlighted, slot < SLOT_TOOLS.size() && SLOT_TOOLS[slot] == tool) << b->action;
      }
    }
  }
}

// ---- the status line ----

TEST_F(AppTest, StatusLineFollowsSpeedCashAndStatus) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  app->rebuild_ui();
  const MainWindowNodes& n = g.main_nodes;
  g.world.speed = 0;
  g.player_cash.reset();
  // The status line changes the nodes that are already there, so the checks below follow each
  // change without a rebuild.
  app->build_status_line();
  EXPECT_EQ(label_text(*app, n.speed_label), "Paused");
  EXPECT_EQ(label_text(*app, n.pause_button), ">");
  EXPECT_EQ(label_text(*app, n.cash_label), "");
  g.world.speed = 1;
  // The amount is rounded to whole dollars, -1234567.6 to -1234568, and the minus sign stands
  // before the dollar sign.
  g.player_cash = -1234567.6;
  g.set_status("Hello");
  app->build_status_line();
  EXPECT_EQ(label_text(*app, n.speed_label), "Speed: 1");
  EXPECT_EQ(label_text(*app, n.pause_button), "II");
  EXPECT_EQ(label_text(*app, n.cash_label), "-$1,234,568");
  EXPECT_EQ(label_text(*app, n.status_label), "Hello");
  // The node's own flag and the Ui's shown entry are checked apart, since a label that appears
  // between rebuilds has to change both.
  EXPECT_TRUE(app->ui.node(*n.status_label).visible);
  EXPECT_TRUE(app->ui.shown[*n.status_label]);
  g.status.reset();
  app->build_status_line();
  EXPECT_FALSE(app->ui.shown[*n.status_label]);
  // A damaged clock shows the first day, not month 0.
  g.world.clock = -5;
  app->build_status_line();
  EXPECT_EQ(label_text(*app, n.date_label), format_date(app->lang, 1, 1, 0));
}

TEST_F(AppTest, RadarIsRedrawnOnlyWhenTheViewChanges) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  app->rebuild_ui();
  // The picture is fetched anew on each call, so the comparison sees what the last status line
  // update left in the node.
  auto pixels = [&] { return app->ui.node(*g.main_nodes.radar).kind.get<ui::NodeKind::Picture>()->pixels; };
  app->build_status_line();
  const ui::SharedPixels first = pixels();
  app->build_status_line();
  EXPECT_EQ(pixels(), first);
  // A pan by a quarter of a unit must already count as a new view.
  g.camera.centre_x += 0.25F;
  app->build_status_line();
  const ui::SharedPixels panned = pixels();
  EXPECT_NE(panned, first);
  app->build_status_line();
  EXPECT_EQ(pixels(), panned);
  g.camera.zoom = std::numeric_limits<float>::quiet_NaN();
  app->build_status_line();
  app->build_status_line();  // NaN never equals itself: drawn each time, never a crash
  EXPECT_NE(pixels(), panned);
}

TEST_F(AppTest, HelpStripShowsHelpOrTheTileUnderThePointer) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  app->rebuild_ui();
  // The help list pairs a node index with its text. The tab is found by its text, and the same
  // index then gives its rectangle, whose centre is the point to hover over.
  const std::size_t tab =
      std::find_if(g.main_nodes.help.begin(), g.main_nodes.help.end(), [&](const auto& h) {
        return h.second == "Show trains in this list box.";
      })->first;
  const ui::Rect r = app->ui.rects[tab];
  app->mouse_moved(r.x + r.w / 2, r.y + r.h / 2);
  EXPECT_EQ(label_text(*app, g.main_nodes.help_label), "Show trains in this list box.");
  app->mouse_moved(640, 200);  // over the map
  const std::string over_map = label_text(*app, g.main_nodes.help_label);
  // The expected text is put together from the tile, the object on it and that object's page
  // title, so the check does not depend on what the demo map has at this point.
  auto tile = tile_under(*app, g, 640, 200);
  ASSERT_TRUE(tile);
  const auto shown = map_object_at_tile(*page_context(*app), tile->first, tile->second);
  ASSERT_TRUE(shown);  // the tile and the title of what lies there
  EXPECT_EQ(over_map,
            fmt::format("{}, {}   {}", tile->first, tile->second,
                        info_page_title(*app, static_cast<std::uint8_t>(shown->first), shown->second)));
  // With no pointer position there is no tile to describe, and the strip must be emptied rather
  // than keep the last text.
  app->cursor.reset();
  app->map_hover_tooltip();
  EXPECT_EQ(label_text(*app, g.main_nodes.help_label), "");
}

// The strip over a still tile: each frame and each rebuild read the world
// again, and a move within the tile shows what they read.
TEST_F(AppTest, HelpStripOverAStillTileFollowsTheWorld) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  app->rebuild_ui();
  // Reads the world at the moment of the call, so it gives the text that the strip should show
  // after each rename.
  const auto fresh = [&](float x, float y) {
    const auto tile = tile_under(*app, g, x, y);
    const auto shown = map_object_at_tile(*page_context(*app), tile->first, tile->second);
    return fmt::format("{}, {}   {}", tile->first, tile->second,
                       info_page_title(*app, static_cast<std::uint8_t>(shown->first), shown->second));
  };
  // A point over a region, away from towns and buildings.
  std::optional<std::pair<float, float>> at;
  // Tries points 20 apart and stops at the first that fits. The point one to the right must lie on
  // the same tile, because the test later moves there and expects no change of tile.
  for (float y = 120; y < 500 && !at; y += 20)
    for (float x = 200; x < 1100 && !at; x += 20)
      if (auto t = tile_under(*app, g, x, y); t && tile_under(*app, g, x + 1, y) == t)
        if (auto o = map_object_at_tile(*page_context(*app), t->first, t->second);
            o && o->first == MapObjectKind::Territory)
          at = std::pair{x, y};
  ASSERT_TRUE(at);
  const auto [x, y] = *at;
  const std::uint32_t region = map_object_at_tile(*page_context(*app), tile_under(*app, g, x, y)->first,
                                                  tile_under(*app, g, x, y)->second)
                                   ->second;
  // Overwrites only the first byte of the region's name in its record. No event goes with it, so
  // the strip can learn of the change only by reading the world again.
  const auto rename = [&](char letter) {
    formats::PoolRecord* r = g.world.state->map.pool(formats::PoolKind::Territory).get(region);
    ASSERT_NE(r, nullptr);
    r->bytes.at(formats::territory_record::NAME.offset) = static_cast<std::uint8_t>(letter);
  };
  app->mouse_moved(x, y);
  EXPECT_EQ(label_text(*app, g.main_nodes.help_label), fresh(x, y));
  rename('Q');
  // No time passes in this update and the pointer rests, yet the strip must pick up the new name.
  app->update(0);
  EXPECT_EQ(label_text(*app, g.main_nodes.help_label), fresh(x, y));
  // The tile is the same as before, so a text remembered from before the rename would show up
  // here.
  app->mouse_moved(x + 1, y);
  EXPECT_EQ(label_text(*app, g.main_nodes.help_label), fresh(x, y));
  rename('Z');
  app->rebuild_ui();
  app->mouse_moved(x, y);
  // The three spaces come from the strip's format, so this finds Z as the first letter of the
  // title. It shows that the text really changed, which a comparison with fresh() alone would not.
  EXPECT_NE(label_text(*app, g.main_nodes.help_label).find("   Z"), std::string::npos);
  EXPECT_EQ(label_text(*app, g.main_nodes.help_label), fresh(x, y));
}

// ---- the toolbar through the dispatcher ----

struct ToolbarTest : AppTest {
  // Clicks go in through the dispatcher, as events from the window do, so the tests cover the
  // routing as well as the action.
  void click(std::uint32_t id) { app->dispatch_ui_events({ui::UiEvent::click(id)}); }
  static std::uint32_t toolbar(std::uint32_t entry) {
    return action_id(GameScreenAction::FirstToolbarEntry, entry);
  }
  // Opens a game and builds its window without dialogs, so a dialog found later was pushed by the
  // test's own click. Each call opens another game; use only the reference from the latest one.
  GameSession& game(const char* rel = "games/DEMO.GAM") {
    GameSession& g = open(rel);
    g.dialogs.clear();
    app->rebuild_ui();
    return g;
  }
};

TEST_F(ToolbarTest, ToolsNeedACompany) {
  // A map file brings no player company, so the click must leave the tool unchanged and explain
  // itself in the status.
  GameSession& map = game("maps/DEMO.MP2");
  click(toolbar(0));
  EXPECT_EQ(map.tools.current, BuildTool::None);
  ASSERT_TRUE(map.status);
  EXPECT_EQ(map.status->text, "Construction needs a company: start one first (Start New Company).");
  GameSession& g = game();
  // A preview belongs to the tool that made it, so choosing another tool has to drop it.
  g.tools.preview = ToolPreview{};
  click(toolbar(1));
  EXPECT_EQ(g.tools.current, BuildTool::Station);
  EXPECT_FALSE(g.tools.preview);
  EXPECT_FALSE(g.main_nodes.list);
  click(toolbar(2));
  EXPECT_EQ(g.tools.current, BuildTool::Bulldoze);
  // Clicking the active tool again puts it away, and the list returns to the place the control
  // panel had taken.
  click(toolbar(2));
  EXPECT_EQ(g.tools.current, BuildTool::None);
  EXPECT_TRUE(g.main_nodes.list);
  click(toolbar(0));
  click(action_id(ToolAction::Cancel));
  EXPECT_EQ(g.tools.current, BuildTool::None);
}

TEST_F(ToolbarTest, ButtonsPushTheirDialogs) {
  GameSession& g = game();
  struct Case {
    std::uint32_t id;
    // Position of the expected dialog type in the variant. Entries 3 and 6 share one type, so the
    // entry stored in the panel is what tells them apart.
    std::size_t tag;
  };
  for (const Case& c :
       {Case{toolbar(3), TAG_TOOL_PANEL}, Case{toolbar(6), TAG_TOOL_PANEL}, Case{toolbar(7), 8},
        Case{action_id(GameScreenAction::Briefing), 9}, Case{toolbar(4), 4}}) {
    g.dialogs.clear();
    click(c.id);
    ASSERT_EQ(g.dialogs.size(), 1u) << c.id;
    EXPECT_EQ(g.dialogs.back().value.index(), c.tag) << c.id;
  }
  g.dialogs.clear();
  click(toolbar(6));
  EXPECT_EQ(std::get<Dialog::ToolPanel>(g.dialogs.back().value).entry, 6u);
}

TEST_F(ToolbarTest, CameraAndListTabs) {
  GameSession& g = game();
  const render::Camera before = g.camera;
  click(action_id(GameScreenAction::TurnRight));
  // Rotation counts four steps and wraps, so a right turn from 3 gives 0, and the left turn must
  // undo it.
  EXPECT_EQ(g.camera.rotation, (before.rotation + 1) % 4);
  click(action_id(GameScreenAction::TurnLeft));
  EXPECT_EQ(g.camera.rotation, before.rotation);
  click(action_id(GameScreenAction::ZoomIn));
  EXPECT_FLOAT_EQ(g.camera.zoom, before.zoom * 1.4F);
  click(action_id(GameScreenAction::ZoomOut));
  // Zooming in by 1.4 and out again is not exact in floating point, so the tolerance is relative
  // to the starting zoom.
  EXPECT_NEAR(g.camera.zoom, before.zoom, 1e-4F * before.zoom);
  g.list_kind = 2;
  g.list_selected = 3;
  g.list_first_row = 9;
  click(action_id(GameScreenAction::FirstListTab, 2));  // the same tab still resets
  EXPECT_EQ(g.list_kind, 2u);
  EXPECT_FALSE(g.list_selected);
  EXPECT_EQ(g.list_first_row, 0u);
  click(action_id(GameScreenAction::FirstListTab, 1));
  EXPECT_EQ(g.list_kind, 1u);
  // The id one past the last tab belongs to no action here, so it must be reported as not handled.
  EXPECT_FALSE(GameDialogs::toolbar_action(*app, action_id(GameScreenAction::LastListTab, 1)));
}

TEST_F(ToolbarTest, RowsAndTheRadarClick) {
  GameSession& g = game();
  app->dispatch_ui_events({ui::UiEvent::row_selected(340, 2)});
  EXPECT_EQ(g.list_selected, 2u);
  click(action_id(GameScreenAction::List));  // another company's station: its page
  EXPECT_EQ(g.info_page.kind, 5);
  EXPECT_TRUE(g.dialogs.empty());
  // The event carries the place as fractions of the radar picture. The camera goes to the same
  // fractions of the map: half its width and a quarter of its height.
  app->dispatch_ui_events({ui::UiEvent::position(320, 0.5F, 0.25F)});
  EXPECT_FLOAT_EQ(g.camera.centre_x, 0.5F * static_cast<float>(g.overview_radar->map_width));
  EXPECT_FLOAT_EQ(g.camera.centre_y, 0.25F * static_cast<float>(g.overview_radar->map_height));
}

// ---- the train purchase checks ----

struct PurchaseCase {
  const char* name;
  bool allowed;
  double cash;
  std::size_t stations;  // kept of the save's own
  bool engines;
  std::string_view expect;  // empty: the dialog opens
};

// Permission is checked first, then money, stations and engines. Rows named for an order fail
// several checks at once, and the earliest must give the message: "forbidden first" fails all
// four.
TEST_F(ToolbarTest, TrainPurchaseChecksInOrder) {
  const std::string money = "Your company doesn't have enough money to purchase another train!";
  const std::string not_allowed = "That action is not allowed in this scenario.";
  const std::string two = "You can't add a train until you have at least 2 stations";
  const std::string none = "There are currently no engines available for purchase";
  for (const PurchaseCase& c : {
           PurchaseCase{"all well", true, 1000, 2, true, ""},
           PurchaseCase{"forbidden first", false, 0, 0, false, not_allowed},
           PurchaseCase{"money before stations", true, 0, 1, true, money},
           PurchaseCase{"not a number is no money", true, std::nan(""), 2, true, money},
           PurchaseCase{"one station", true, 1, 1, true, two},
           PurchaseCase{"no engines last", true, 1, 2, false, none},
       }) {
    SCOPED_TRACE(c.name);
    // Each case opens the save again, so records changed for one case do not reach the next.
    GameSession& g = game();
    sim::SimState& s = *g.world.state;
    formats::put(s.map.global, gf::TRAINS_ALLOWED, static_cast<std::uint8_t>(c.allowed ? 1 : 0));
    const std::int32_t company = *player_company(s);
    // The check reads the cash in the company's record. Any amount above zero in these rows
    // passes, even 1, while NaN must be refused like 0.
    formats::put(s.map.pool(formats::PoolKind::Company).get(company)->bytes, co::CASH, c.cash);
    formats::RecordPool& stations = s.map.pool(formats::PoolKind::Station);
    // Ids that resolve to no record do not count.
    while (stations.order_ids.size() > c.stations) stations.order_ids.pop_back();
    // Now two ids are listed but only one has a station behind it, so counting the list's length
    // alone would wrongly allow the purchase.
    if (c.stations == 1) stations.order_ids.push_back(60000);
    // Clearing the scenario's flags is not enough: the company's own modifier still grants the
    // early electric engine, so it is set to 0 too.
    if (!c.engines)
      for (std::size_t i = 0; i < gf::ENGINE_ALLOWED.count; ++i) {
        formats::put(s.map.global, gf::ENGINE_ALLOWED.at(i), std::uint8_t{0});
        formats::put(s.map.pool(formats::PoolKind::Company).get(company)->bytes,
                     co::MODIFIERS.at(127 + mkgame::EARLY_ELECTRIC_ENGINE), std::int16_t{0});
      }
    // The query and the click must agree: a refusal becomes the status text and opens nothing, an
    // empty one opens the dialog in its default state.
    EXPECT_EQ(train_purchase_refusal(*app), c.expect);
    click(toolbar(4));
    if (c.expect.empty()) {
      ASSERT_EQ(g.dialogs.size(), 1u);
      EXPECT_EQ(std::get<Dialog::TrainBuyDialog>(g.dialogs.back().value), Dialog::TrainBuyDialog{});
    } else {
      EXPECT_TRUE(g.dialogs.empty());
      ASSERT_TRUE(g.status);
      EXPECT_EQ(g.status->text, c.expect);
    }
  }
  GameSession& map = game("maps/DEMO.MP2");
  click(toolbar(4));
  EXPECT_EQ(map.status->text, "Construction needs a company: start one first (Start New Company).");
}

TEST_F(ToolbarTest, AShortGlobalBlockForbidsTrains) {
  GameSession& g = game();
  // Cutting the block at the flag's offset removes the flag itself. A flag that cannot be read
  // counts as forbidden.
  g.world.state->map.global.resize(gf::TRAINS_ALLOWED.offset);
  EXPECT_EQ(train_purchase_refusal(*app), "That action is not allowed in this scenario.");
}

// ---- engines ----

TEST(EngineQueries, ModifiersThenFlagPermissionAndYears) {
  const formats::DataTables& t = testing::data_tables();
  sim::World w = testing::demo_world();
  sim::SimState& s = *w.state;
  const std::int32_t company = *player_company(s);
  auto& c = s.map.pool(formats::PoolKind::Company).get(company)->bytes;
  // The flag allows the engine and the scenario's modifier is neutral, so in the cases below only
  // the company's modifier and the date decide.
  formats::put(s.map.global, gf::ENGINE_ALLOWED.at(0), std::uint8_t{1});
  formats::put(s.map.global, gf::MODIFIERS.at(127), std::int16_t{0});
  const EngineYears y = engine_years(t, 0);
  EXPECT_EQ(y.first, 1830);
  EXPECT_EQ(y.last, 1865);
  struct Case {
    std::int16_t modifier;
    std::uint16_t year;
    std::uint8_t month;
    bool available;
  };
  // With modifier 0 the engine is sold from June 1830 to the end of 1865. A modifier of 1 allows
  // it even in 1700, and -1 forbids it in 1850, well inside its years.
  for (const Case& k :
       {Case{0, 1829, 12, false}, Case{0, 1830, 5, false}, Case{0, 1830, 6, true}, Case{0, 1865, 12, true},
        Case{0, 1866, 1, false}, Case{1, 1700, 1, true}, Case{-1, 1850, 6, false}}) {
    formats::put(c, co::MODIFIERS.at(127), k.modifier);
    EXPECT_EQ(engine_available(t, s, 0, company, k.year, k.month), k.available)
        << k.modifier << " " << k.year << "/" << int(k.month);
  }
  // The modifier is neutral again and 1850 lies within the years, so the refusal can come only
  // from the cleared flag.
  formats::put(c, co::MODIFIERS.at(127), std::int16_t{0});
  formats::put(s.map.global, gf::ENGINE_ALLOWED.at(0), std::uint8_t{0});
  EXPECT_FALSE(engine_available(t, s, 0, company, 1850, 1));
  // The demo company may buy an electric engine early; nobody else may.
  EXPECT_TRUE(electric_engine_available(t, s, company, 1851, 5));
  EXPECT_FALSE(electric_engine_available(t, s, 0, 1851, 5));
  s.map.global.resize(gf::ENGINE_ALLOWED.offset);
  EXPECT_FALSE(engine_available(t, s, 0, 0, 1850, 7));
}

// ---- the control panel ----

std::vector<ControlRow> rows_for(App& app, BuildTool tool) {
  app.game()->tools.current = tool;
  return control_rows(app);
}

// Stored kinds count from 1 and options from 0. The selected option is the stored kind held to
// what the year allows: kind 3 shows option 0 in 1839, option 1 in 1840 and option 2 in 1880. A
// stored 0 shows option 0.
TEST_F(ToolbarTest, BridgesFollowTheYear) {
  GameSession& g = game();
  struct Case {
    std::int32_t year;
    std::uint32_t stored;
    std::array<bool, 3> enabled;
    std::size_t selected;
  };
  for (const Case& c : {Case{1839, 3, {true, false, false}, 0}, Case{1840, 3, {true, true, false}, 1},
                        Case{1880, 3, {true, true, true}, 2}, Case{1880, 0, {true, true, true}, 0}}) {
    // The clock counts minutes from year 0, so this product is the very start of the year.
    g.world.clock = c.year * sim::MINUTES_PER_YEAR;
    g.tools.options.bridge_kind = c.stored;
    const std::vector<ControlRow> rows = rows_for(*app, BuildTool::Track);
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t a = 0; a < 3; ++a) {
      EXPECT_EQ(rows[2].options[a].enabled, c.enabled[a]) << c.year << " " << a;
      EXPECT_EQ(rows[2].options[a].selected, a == c.selected) << c.year << " " << a;
    }
    // Showing a lower kind must not overwrite the stored one, so the player's choice returns once
    // the year allows it.
    EXPECT_EQ(g.tools.options.bridge_kind, c.stored);
  }
}

TEST_F(ToolbarTest, ElectricNeedsAnEngineAndTheStationPageACompany) {
  GameSession& g = game();
  EXPECT_TRUE(rows_for(*app, BuildTool::Track)[1].options[1].enabled);
  const std::vector<ControlRow> station = rows_for(*app, BuildTool::Station);
  ASSERT_EQ(station.size(), 3u);
  EXPECT_EQ(station[0].options[0].label, "Small $20K");
  EXPECT_EQ(station[0].options[1].label, "Medium $12K");  // 12345 truncated
  EXPECT_EQ(station[0].options[2].label, "Large $60K");
  EXPECT_EQ(station[0].options[0].help, "A small station gathers cargo from a small area around it.");
  ASSERT_EQ(station[1].options.size(), 9u);
  // Option 8 stands for no fixed direction and is selected until direction_fixed is set; after
  // that the stored direction, here 5, picks the option.
  EXPECT_TRUE(station[1].options[8].selected);
  g.tools.options.direction_fixed = true;
  g.tools.options.direction = 5;
  const std::vector<ControlRow> fixed = rows_for(*app, BuildTool::Station);
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(fixed[1].options[i].selected, i == 5) << i;
  EXPECT_EQ(rows_for(*app, BuildTool::Bulldoze)[0].options[1].selected, true);  // size 1 by default

  GameSession& map = game("maps/DEMO.MP2");
  // Without a company there is nobody to buy an electric engine, so that option is disabled, while
  // the track page keeps its three rows. The station page has none.
  EXPECT_FALSE(rows_for(*app, BuildTool::Track)[1].options[1].enabled);
  EXPECT_EQ(rows_for(*app, BuildTool::Track).size(), 3u);
  EXPECT_TRUE(rows_for(*app, BuildTool::Station).empty());
  map.tools.current = BuildTool::Station;
  app->rebuild_ui();
  EXPECT_EQ(find_label(*app, "Cost: -"), nullptr);  // title and cash only
  // The amount is missing because there is no company, which leaves just the word and its space.
  EXPECT_NE(find_label(*app, "Cash "), nullptr);
}

TEST(ControlPanel, PricesAndLabels) {
  EXPECT_EQ(station_price(12345, 1.0F), 12345);
  // The product, 1.6e19, is beyond the largest 64-bit signed value of about 9.2e18, so the price
  // stops at that limit. NaN gives 0.
  EXPECT_EQ(station_price(4000000000u, 4e9F), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(station_price(100, std::nanf("")), 0);
  // The repeated word Station is removed from the label, and thousands are cut towards zero: -1999
  // gives -1, not -2, and 999 gives 0.
  EXPECT_EQ(station_size_label("Medium Station Station", -1999), "Medium $-1K");
  EXPECT_EQ(station_size_label("Grand", 999), "Grand $0K");
  EXPECT_EQ(bridges_allowed(-5), 1u);
}

TEST_F(ToolbarTest, CostLineAndMessage) {
  GameSession& g = game();
  struct Case {
    std::optional<ToolPreview> preview;
    std::string_view cost;
  };
  ToolPreview refused_free;
  refused_free.error = "Too steep";
  ToolPreview refused_priced = refused_free;
  refused_priced.cost = 2500;
  ToolPreview fine;
  fine.cost = 1234.4;
  // A refusal without a price shows a dash, but one with a price still shows it. Cents are rounded
  // away, 1234.4 to 1,234.
  for (const Case& c : {Case{std::nullopt, "-"}, Case{refused_free, "-"}, Case{refused_priced, "$2,500"},
                        Case{fine, "$1,234"}}) {
    g.tools.preview = c.preview;
    EXPECT_EQ(cost_amount(g), c.cost);
  }
  // The message line has an order: the preview's error hides the last result, the result hides the
  // hint, and the hint appears when both are gone. The test removes them one by one.
  g.tools.current = BuildTool::Track;
  g.tools.preview = refused_free;
  g.tools.message = ToolMessage{"Built", true};
  app->rebuild_ui();
  EXPECT_NE(find_label(*app, "Cost: -"), nullptr);
  EXPECT_NE(find_label(*app, "Too steep"), nullptr);
  EXPECT_NE(find_label(*app, "LAY TRACK"), nullptr);
  g.tools.preview.reset();
  app->rebuild_ui();
  EXPECT_NE(find_label(*app, "Built"), nullptr);
  g.tools.message.reset();
  app->rebuild_ui();
  EXPECT_NE(find_label(*app, "Drag from a track end or a station to where the track should go. Esc cancels."),
            nullptr);
}

TEST_F(ToolbarTest, NineDirectionsShareOneRow) {
  GameSession& g = game();
  g.tools.current = BuildTool::Station;
  app->rebuild_ui();
  const float s = main_measures(1280, 800).scale;
  const float lw = main_measures(1280, 800).panel_w;
  // The nine toggles share the panel width left after 126 times the scale, each taking at most 120
  // times the scale. A panel of 760 at scale 1 gives 634 / 9, about 70.4, and the toggle is 3
  // narrower. The figures hold only while the fixture's window measures 1280 by 800.
  const float u = std::min(120 * s, (lw - 126 * s) / 9);
  for (const ui::Node& n : app->ui.nodes) {
    const auto* t = n.kind.get<ui::NodeKind::Toggle>();
    // Picks the toggles whose action lies between the first direction and the automatic one; other
    // toggles have widths of their own.
    if (t != nullptr && action_offset(t->action, ToolAction::FirstDirection, ToolAction::AutoDirection)) {
      EXPECT_FLOAT_EQ(n.width, u - 3);
    }
  }
}

// ---- selecting tools by name ----

TEST_F(ToolbarTest, SelectToolNamed) {
  GameSession& g = game();
  // Names are matched by case, so "Track" is unknown although "track" is a tool.
  EXPECT_FALSE(ConstructionTools::select_named(*app, "Track", std::nullopt, std::nullopt));
  // The part after the colon is the size, and the two pairs become the start of the drag and the
  // tile under the pointer.
  EXPECT_TRUE(ConstructionTools::select_named(*app, "station:large", std::pair{3, 4}, std::pair{5, 6}));
  EXPECT_EQ(g.tools.current, BuildTool::Station);
  EXPECT_EQ(g.tools.options.station_size, 2);
  EXPECT_EQ(g.tools.drag_start, (std::pair{3, 4}));
  EXPECT_EQ(g.tools.hover, (std::pair{5, 6}));
  EXPECT_TRUE(ConstructionTools::select_named(*app, "bulldoze:medium", std::nullopt, std::nullopt));
  // The size word is stored for both tools: choosing a medium bulldozer also takes the station
  // size from 2 down to 1.
  EXPECT_EQ(g.tools.options.station_size, 1);
  EXPECT_EQ(g.tools.options.bulldozer_size, 1u);
  EXPECT_FALSE(ConstructionTools::select_named(*app, "bulldoze:huge", std::nullopt,
                                               std::nullopt));  // deselected again
  EXPECT_EQ(g.tools.current, BuildTool::None);
  game("maps/DEMO.MP2");
  // The name is right this time; the refusal comes from the map having no company.
  EXPECT_FALSE(ConstructionTools::select_named(*app, "track", std::nullopt, std::nullopt));
}

TEST(ToolState, DefaultsAndTables) {
  const ToolOptions o;
  EXPECT_EQ(o.bulldozer_size, 1u);
  EXPECT_EQ(o.bridge_kind, 1u);
  EXPECT_EQ(o.single_track, 1);
  EXPECT_FALSE(o.direction_fixed);
  // An index far outside the table must still give usable values instead of reading past its end.
  EXPECT_EQ(station_style_row(99).architecture, 5);
  EXPECT_EQ(bulldozer_half_width(99), 20);
  EXPECT_EQ(bulldozer_half_width(1), 2);
  ToolOptions changed;
  // Ids that are not options, one past the automatic direction or the cancel action, must be
  // reported as not handled so that the caller can try elsewhere.
  EXPECT_FALSE(apply_tool_option(changed, action_id(ToolAction::AutoDirection, 1)));
  EXPECT_FALSE(apply_tool_option(changed, action_id(ToolAction::Cancel)));
  EXPECT_TRUE(apply_tool_option(changed, action_id(ToolAction::LastBridge)));
  // Bridge kinds are stored from 1, so the last button gives 3, not 2.
  EXPECT_EQ(changed.bridge_kind, 3u);
}

}  // namespace
}  // namespace kelvo::game
