/*
 * Drives the menu pages through a whole App, mostly by sending UI events with the numeric action
 * ids of the controls, and checks the MenuState, the built UI nodes or the started GameSession
 * that result. MenuTest holds the shared helpers, while MapsGame swaps in a maps folder of chosen
 * files for the listing and failure cases. A start replaces the menu on the app's screen with a
 * game, so tests read what they need from the menu first. A few tests call the set-up and map list
 * functions directly, without an app.
 */
#include "app_fixture.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/menus/campaign.hpp"
#include "vesk-game/menus/menu_start.hpp"
#include "vesk-game/menus/setup_pages.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/screen/goals.hpp"

#include <algorithm>
#include <set>
#include <tuple>

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::LinkedGame;

// A game folder whose maps folder holds only the files given: links to the
// synthetic maps by name, or bytes of their own.
struct MapsGame : LinkedGame {
  explicit MapsGame(std::initializer_list<std::pair<const char*, std::optional<std::string>>> maps) {
    // The old maps entry has to go first. Removing a symbolic link leaves its target alone,
    // whereas writing through it would put the test's files into the folder it points to.
    std::filesystem::remove(dir / "maps");
    std::filesystem::create_directories(dir / "maps");
    for (const auto& [name, bytes] : maps) {
      // An engaged optional means a file with these bytes, even when the string is empty; only an
      // unset one makes a link to the synthetic map of that name.
      if (bytes) {
        dir.write(std::string("maps/") + name, *bytes);
      } else {
        std::filesystem::create_symlink(testing::game_dir() / "maps" / name, dir / "maps" / name);
      }
    }
  }
};

struct MenuTest : AppTest {
  // Sends the event straight to the app by action id and skips the hit test, so it works wherever
  // the control lies. Tests of pointer handling use mouse_moved and mouse_button instead.
  void click(std::uint32_t id) { app->dispatch_ui_events({ui::UiEvent::click(id)}); }
  void row(std::uint32_t id, std::uint64_t r) { app->dispatch_ui_events({ui::UiEvent::row_selected(id, r)}); }
  void press(std::string_view name) { app->key_input(key_from_name(name), true, false, {}); }
  // Throws when the screen holds a game, so a start that came too early fails the test here.
  MenuState& menu() { return std::get<MenuState>(app->screen); }
  // Requests pile up in the app until someone clears them, so this tells whether an exit was asked
  // for at any time since the last clear.
  bool exited() const {
    return std::any_of(app->requests.begin(), app->requests.end(),
                       [](const AppRequest& r) { return std::holds_alternative<AppRequest::Exit>(r.value); });
  }
  // The first node of a kind with the action id.
  template <class Kind>
  std::optional<std::size_t> find(std::uint32_t action) const {
    // The index returned also fits app->ui.rects, which runs parallel to the nodes.
    for (std::size_t i = 0; i < app->ui.nodes.size(); ++i)
      if (const auto* k = app->ui.nodes[i].kind.get<Kind>(); k != nullptr && k->action == action) return i;
    return std::nullopt;
  }
  std::vector<std::string> entry_titles() {
    std::vector<std::string> out;
    for (const MenuEntry& e : menu().entries) out.push_back(e.title);
    return out;
  }
};

// A click lands on one control only: on every page and common window
// shape no two controls share any area (the Quit button and the language
// row once did at 1280 x 800).
TEST_F(MenuTest, NoTwoControlsOverlapOnAnyPage) {
  make();
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1280, 800}, {1024, 768}, {800, 600}};
  const MenuPage pages[] = {MenuPage::Main,        MenuPage::SinglePlayer, MenuPage::Editor,
                            MenuPage::NewScenario, MenuPage::Campaign,     MenuPage::LoadScenario,
                            MenuPage::HighScores,  MenuPage::Credits};
  for (const auto& [w, h] : sizes) {
    app->resize(w, h);
    for (const MenuPage page : pages) {
      MenuState::open(*app, page);
      // Comparing with an empty list, and not just its size, makes a failure print the strings the
      // helper returned.
      EXPECT_EQ(testing::overlapping_controls(app->ui), std::vector<std::string>{})
          << w << " x " << h << ", page " << static_cast<int>(page);
    }
  }
  // The click that found nothing: inside Quit at 1280 x 800.
  app->resize(1280, 800);
  MenuState::open(*app, MenuPage::Main);
  // Goes through the real pointer path, move, press and release, since the click helper would
  // bypass the question of which control lies under the pointer.
  app->mouse_moved(200, 738);
  app->mouse_button(true, true);
  app->mouse_button(true, false);
  EXPECT_TRUE(exited());
}

TEST(GameSetup, RatingAndPresets) {
  struct Case {
    GameSetup setup;
    std::uint64_t scenario_players;
    std::uint32_t rating;
  };
  // Hard and Expert both rate 100, so the rating alone cannot tell them apart. Sandbox forces 0
  // even on top of Expert values with 7 scenario players, and so does the most generous revenue
  // pair, +50 for the human and -50 for the computer.
  GameSetup medium, hard, expert, extremes, sandbox, extra;
  medium.apply_preset(DifficultyPreset::Medium);
  hard.apply_preset(DifficultyPreset::Hard);
  expert.apply_preset(DifficultyPreset::Expert);
  extremes.human_revenue = 50;
  extremes.computer_revenue = -50;
  sandbox = expert;
  sandbox.sandbox = true;
  extra.computer_players = 1;
  const Case cases[] = {
      {GameSetup{}, 0, 6}, {medium, 0, 58}, {hard, 0, 100}, {expert, 0, 100},
      {extremes, 0, 0},    {sandbox, 7, 0}, {extra, 2, 18},
  };
  for (const Case& c : cases) EXPECT_EQ(c.setup.difficulty_rating(c.scenario_players), c.rating);
  EXPECT_EQ(hard,
            (GameSetup{0, -10, 10, DifficultyPreset::Hard, ModelLevel::Expert, ModelLevel::Expert, false}));
  // Custom keeps the values; a derivation finds the matching row again.
  GameSetup custom = hard;
  // Choosing Custom changes only the preset field. The revenues and levels still match Hard, so
  // derive_preset can name it again.
  custom.apply_preset(DifficultyPreset::Custom);
  EXPECT_EQ(custom.human_revenue, -10);
  custom.derive_preset();
  EXPECT_EQ(custom.preset, DifficultyPreset::Hard);
}

TEST_F(MenuTest, SetUpActionsDeriveThePresetAndSaturate) {
  make();
  MenuState::open(*app, MenuPage::NewScenario);
  // The reference stays good for the whole test, as no click here leaves the page or starts a
  // game.
  const GameSetup& s = menu().setup;
  click(470);  // +15: no preset matches
  EXPECT_EQ(s.preset, DifficultyPreset::Custom);
  click(471);
  EXPECT_EQ(s.preset, DifficultyPreset::Easy);
  click(471);
  EXPECT_EQ(s.preset, DifficultyPreset::Custom);
  click(470);
  // Picking Custom by hand does not derive the preset, unlike a change of a value. The two clicks
  // after it step away and back, and the second one finds Easy again.
  click(434);  // Custom with the Easy values stays Custom
  EXPECT_EQ(s.preset, DifficultyPreset::Custom);
  click(470);
  click(471);
  EXPECT_EQ(s.preset, DifficultyPreset::Easy);
  click(432);
  click(462);  // Hard, then Financial Advanced
  EXPECT_EQ(s.preset, DifficultyPreset::Custom);
  click(463);
  EXPECT_EQ(s.preset, DifficultyPreset::Hard);
  // Hard starts at -10, and twelve equal whole steps cannot cover exactly the 40 down to -50, so
  // the value must have been held at the floor. The 30 clicks below reach the ceiling of 50 from
  // 10 in the same way.
  for (int i = 0; i < 12; ++i) click(470);
  EXPECT_EQ(s.human_revenue, -50);
  for (int i = 0; i < 30; ++i) click(473);
  EXPECT_EQ(s.computer_revenue, 50);
  // The number of computer players is no part of a preset: running it up to its limit of 8 and
  // down to 0 must leave the preset as it was.
  const DifficultyPreset before = s.preset;
  for (int i = 0; i < 10; ++i) click(440);
  EXPECT_EQ(s.computer_players, 8u);
  for (int i = 0; i < 10; ++i) click(441);
  EXPECT_EQ(s.computer_players, 0u);
  EXPECT_EQ(s.preset, before);
}

TEST_F(MenuTest, TheOptionsViewCancelsToItsCopyAndEscapeKeeps) {
  make();
  MenuState::open(*app, MenuPage::NewScenario);
  click(421);
  click(460);
  click(431);
  // Cancelling restores the whole set-up as copied when the view opened, so this change goes too,
  // although it was made outside the view.
  click(440);  // on the main panel beside the view
  click(475);
  EXPECT_EQ(menu().setup, GameSetup{});
  EXPECT_EQ(menu().setup_view, SetupView::Main);
  click(421);
  click(460);
  click(431);
  // Escape closes the view but keeps its changes. Sandbox stays on although the Medium preset was
  // applied after it, and it does not turn the preset into Custom.
  press("Escape");
  EXPECT_EQ(menu().setup_view, SetupView::Main);
  EXPECT_TRUE(menu().setup.sandbox);
  EXPECT_EQ(menu().setup.preset, DifficultyPreset::Medium);
  // The set-up outlives page changes.
  press("Escape");
  EXPECT_EQ(menu().page, MenuPage::SinglePlayer);
  click(412);
  EXPECT_TRUE(menu().setup.sandbox);
}

TEST_F(MenuTest, ThePageListsScenarioMapsAndTheMapViewCancelsTheChoice) {
  make();
  MenuState::open(*app, MenuPage::NewScenario);
  const std::vector<std::string> titles = entry_titles();
  EXPECT_EQ(titles, (std::vector<std::string>{"Demo Valley", "Valley Demo", "Editor Valley", "Four Corners",
                                              "Plains", "Valley Rules"}));
  ASSERT_TRUE(menu().preview);
  EXPECT_EQ(menu().preview->name, "Demo Valley");
  click(420);
  row(450, 3);
  ASSERT_TRUE(menu().preview);
  EXPECT_EQ(menu().preview->persons, 4u);
  // One of the four persons is the human, which leaves three for the computer.
  EXPECT_EQ(scenario_computer_players(menu().preview), 3u);
  ASSERT_TRUE(app->menu_list);
  // Opening the map view gives the list the focus, so the keys act on it at once.
  EXPECT_EQ(app->ui.focus, app->menu_list);
  // Cancel brings back the row chosen before the view opened, along with its preview.
  click(452);
  EXPECT_EQ(menu().selected_row, 0u);
  EXPECT_EQ(menu().preview->name, "Demo Valley");
  EXPECT_EQ(menu().setup_view, SetupView::Main);
  click(420);
  row(450, 3);
  click(450);  // the selected row again keeps it
  EXPECT_EQ(menu().setup_view, SetupView::Main);
  EXPECT_EQ(menu().selected_row, 3u);
  // A row past the list selects nothing and previews nothing.
  MenuState::select_entry(*app, 9);
  EXPECT_FALSE(menu().preview);
  // Opening the page again pulls the row back into range: 9 becomes 5, the last of the six
  // entries.
  MenuState::open(*app, MenuPage::NewScenario);
  EXPECT_EQ(menu().selected_row, 5u);
}

TEST_F(MenuTest, NarrowAndWideWindowsPlaceTheSetUpPanels) {
  struct Case {
    std::pair<std::uint32_t, std::uint32_t> size;
    SetupView view;
    std::vector<float> panels;  // x of the framed panels, in building order
    bool columns;
  };
  // The main panel keeps 436 units from its left edge to the window's right: 1280 - 436 = 844, 800
  // - 436 = 364 and 700 - 436 = 264. At 1280 the options view fits beside it at 410; at 800 the
  // map view takes its place.
  const Case cases[] = {
      {{1280, 600}, SetupView::Options, {844, 410}, false},
      {{800, 600}, SetupView::Map, {364}, false},
      {{800, 600}, SetupView::Main, {364}, true},
      {{700, 600}, SetupView::Main, {264}, false},
  };
  for (const Case& c : cases) {
    // A new app for each case, so no view or set-up carries over from the case before.
    make();
    app->resize(c.size.first, c.size.second);
    MenuState::open(*app, MenuPage::NewScenario);
    if (c.view != SetupView::Main) click(c.view == SetupView::Map ? 420 : 421);
    std::vector<float> panels;
    for (std::size_t i = 0; i < app->ui.nodes.size(); ++i)
      if (const auto* p = app->ui.nodes[i].kind.get<ui::NodeKind::Panel>();
          p != nullptr && p->style == ui::PanelStyle::Frame)
        panels.push_back(app->ui.rects[i].x);
    EXPECT_EQ(panels, c.panels) << c.size.first;
    EXPECT_EQ(find<ui::NodeKind::Button>(412).has_value(), c.columns) << c.size.first;
  }
}

TEST_F(MenuTest, ALaunchedScenarioGetsTheModelLevelsAndTheOpening) {
  make();
  MenuState::open(*app, MenuPage::NewScenario);
  click(420);
  row(450, 2);
  click(451);
  click(421);
  click(462);
  click(466);
  click(474);
  click(442);
  GameSession* g = app->game();
  ASSERT_NE(g, nullptr);
  ASSERT_TRUE(g->world.state);
  const auto byte50 =
      formats::get(core::Bytes(g->world.state->map.settings), formats::settings_field::RULE_OPTIONS);
  // Compares the low six bits only, so the top two may hold anything.
  EXPECT_EQ(byte50 & 0x3F, 0x0A);
  // Two level changes take the set-up away from its initial Easy preset, so it arrives in the game
  // as Custom.
  EXPECT_EQ(g->setup.preset, DifficultyPreset::Custom);
  ASSERT_FALSE(g->dialogs.empty());
  EXPECT_TRUE(std::holds_alternative<Dialog::StartCompany>(g->dialogs.front().value));
}

TEST_F(MenuTest, AFailedStartWritesOneLineAndResetsTheMenu) {
  MapsGame game({{"BROKEN.MP2", std::string("not a map")}});
  make(game.dir.path());
  MenuState::open(*app, MenuPage::NewScenario);
  // Moves the set-up off its defaults; without this the last check would pass even if the failed
  // start had reset nothing.
  click(431);
  ASSERT_EQ(entry_titles(), std::vector<std::string>{"BROKEN"});
  // The list goes by file name, so a file that cannot be read as a map still gets a row, but no
  // preview.
  EXPECT_FALSE(menu().preview);
  ::testing::internal::CaptureStderr();
  click(442);
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string path = (game.dir / "maps/BROKEN.MP2").string();
  EXPECT_TRUE(err.starts_with("cannot start " + path + ": ")) << err;
  // A single newline shows that the failure is reported once and in one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(menu().page, MenuPage::Main);
  EXPECT_EQ(menu().setup, GameSetup{});
}

TEST_F(MenuTest, LaunchOnAnEmptyListDoesNothing) {
  MapsGame game({{"README.txt", std::string()}});
  make(game.dir.path());
  MenuState::open(*app, MenuPage::NewScenario);
  EXPECT_TRUE(menu().entries.empty());
  EXPECT_FALSE(menu().preview);
  // With no entry to start from, the click must neither fail nor leave the page.
  click(442);
  EXPECT_EQ(menu().page, MenuPage::NewScenario);
}

TEST(CampaignList, MembersAndOrder) {
  const std::string empty;
  // The files can be empty because listing looks at names alone. An "E" or "e" right after the "#"
  // puts a map in the Quellmark list, and the order ignores letter case, so "#A" comes before
  // "#b". The byte that is no valid text turns into the replacement character U+FFFD.
  MapsGame game({{"#b.MP2", empty},
                 {"#A.MP2", empty},
                 {"#01.mp2", empty},
                 {"#.MP2", empty},
                 {"#E1.MP2", empty},
                 {"#e0.MAP", empty},
                 {"#\xC3\x89t\xC3\xA9.MP2", empty},  // upper-case E acute: classic
                 {"#\xFF.MP2", empty},               // not valid text
                 {"PLAIN.MP2", empty}});
  auto names = [&](std::uint64_t campaign) {
    std::vector<std::string> out;
    for (const MenuEntry& e : campaign_map_list(game.dir.path(), campaign)) out.push_back(e.title);
    return out;
  };
  EXPECT_EQ(names(CLASSIC_CAMPAIGN),
            (std::vector<std::string>{"#", "#01", "#A", "#b", "#\xC3\x89t\xC3\xA9", "#\xEF\xBF\xBD"}));
  EXPECT_EQ(names(QUELLMARK_CAMPAIGN), (std::vector<std::string>{"#e0", "#E1"}));
  // PLAIN.MP2 has no "#" and is the one file left for the scenario list.
  EXPECT_EQ(scenario_map_list(game.dir.path()).size(), 1u);
}

TEST_F(MenuTest, TheOrderNoticeComesFirstForLaterClassicMaps) {
  make();
  click(410);
  EXPECT_EQ(menu().page, MenuPage::Campaign);
  ASSERT_EQ(menu().entries.size(), 4u);
  ASSERT_TRUE(menu().preview);
  EXPECT_EQ(menu().preview->year, 1840);
  row(490, 1);
  // Bonus ids count up from 491 and difficulty ids from 484, so 492 is bonus 1 and 486 is
  // difficulty 2. The map header must carry both numbers after the start.
  click(492);
  EXPECT_EQ(menu().starting_bonus, 1u);
  click(486);
  click(495);
  // The first press of Start on a later map shows the notice in place of the game.
  ASSERT_TRUE(menu().notice);
  EXPECT_NE(menu().notice->find("Try playing 'The Valley Charter' next."), std::string::npos)
      << *menu().notice;
  press("Escape");  // only the notice goes
  EXPECT_FALSE(menu().notice);
  EXPECT_EQ(menu().page, MenuPage::Campaign);
  click(495);
  ASSERT_TRUE(menu().notice);
  click(490);  // a start while the notice shows goes ahead
  GameSession* g = app->game();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->setup, campaign_setup(2));
  ASSERT_TRUE(g->world.state);
  namespace c = formats::scenario_settings_field;
  const formats::Map& map = g->world.state->map;
  // The campaign fields lie in a block within the header, at an offset taken from the map's own
  // layout; the slice ends with the campaign index field.
  const core::Bytes block = core::sub(core::Bytes(map.header), map.layout[formats::layout::HEADER_LESS_198],
                                      c::CAMPAIGN_INDEX.end());
  EXPECT_EQ(formats::get(block, c::CAMPAIGN_MAP_ROW), 1u);
  EXPECT_EQ(formats::get(block, c::CAMPAIGN_DIFFICULTY), 2u);
  EXPECT_EQ(formats::get(block, c::CAMPAIGN_BONUS), 1u);
}

// Each campaign map starts as a scenario does: its briefing over Start New
// Company, and the game named as the campaign list names the map.
TEST_F(MenuTest, CampaignMapsOpenWithTheirBriefingOverTheFounding) {
  make();
  std::size_t started = 0;
  for (std::uint64_t campaign : {CLASSIC_CAMPAIGN, QUELLMARK_CAMPAIGN}) {
    const auto open_page = [&] {
      // A game from the previous round may still be on screen, and the campaign page opens from
      // the menu.
      app->to_main_menu();
      MenuState::open(*app, MenuPage::Campaign);
      click(480 + static_cast<std::uint32_t>(campaign));
    };
    open_page();
    const std::size_t maps = menu().entries.size();
    for (std::uint64_t r = 0; r < maps; ++r) {
      // The first map uses the page opened above to count the rows.
      if (r > 0) open_page();
      row(490, r);
      const auto list = find<ui::NodeKind::List>(490);
      ASSERT_TRUE(list);
      const std::string listed = app->ui.nodes[*list].kind.get<ui::NodeKind::List>()->rows.at(r);
      // Rows read like "1. Title", so the title starts two characters after the position of ". ".
      const std::string title = listed.substr(listed.find(". ") + 2);
      ASSERT_TRUE(menu().preview);
      // Copied before the start, because the menu and its preview go away when the game takes the
      // screen.
      const std::string description = menu().preview->description;
      click(495);
      if (app->game() == nullptr) click(495);  // past the order notice
      GameSession* g = app->game();
      ASSERT_NE(g, nullptr) << listed;
      ++started;
      // Dialogs later in the list lie on top: the briefing covers the founding and is read first.
      ASSERT_EQ(g->dialogs.size(), 2u) << listed;
      EXPECT_TRUE(std::holds_alternative<Dialog::StartCompany>(g->dialogs[0].value)) << listed;
      const auto* briefing = std::get_if<Dialog::Message>(&g->dialogs[1].value);
      ASSERT_NE(briefing, nullptr) << listed;
      // The page's briefing in lines, the opening's in one paragraph.
      std::string joined = description;
      std::replace(joined.begin(), joined.end(), '\n', ' ');
      EXPECT_EQ(briefing->text, joined) << listed;
      EXPECT_EQ(g->message_log.back().text, "Game started: " + title + ".");
      ASSERT_TRUE(g->info);
      // Sorted, the goal to reach comes before the one that means defeat.
      const std::vector<const ScenarioGoal*> goals = goal_rules_sorted(*g->info);
      ASSERT_EQ(goals.size(), 2u) << listed;
      EXPECT_NE(goals[0]->level, static_cast<std::uint8_t>(GoalGrade::Defeat)) << listed;
      EXPECT_EQ(goals[1]->level, static_cast<std::uint8_t>(GoalGrade::Defeat)) << listed;
    }
  }
  // Four classic maps and one Quellmark map; the count proves that the loops did not pass over an
  // empty list.
  EXPECT_EQ(started, 5u);
}

TEST_F(MenuTest, CampaignTabsResetTheRowAndQuellmarkMapsStartAtOnce) {
  make();
  click(410);
  row(490, 3);
  click(493);
  click(485);
  click(481);
  // Changing the tab resets the row and the bonus, whose meaning depends on the campaign, but the
  // difficulty chosen before stays.
  EXPECT_EQ(menu().campaign, QUELLMARK_CAMPAIGN);
  EXPECT_EQ(menu().campaign_row, 0u);
  EXPECT_EQ(menu().starting_bonus, 0u);
  EXPECT_EQ(menu().campaign_difficulty, 1u);
  EXPECT_EQ(entry_titles(), std::vector<std::string>{"Quellmark Springs"});
  // No bonus rows for this campaign, only the note.
  EXPECT_FALSE(find<ui::NodeKind::Toggle>(491));
  // One press is enough here, as this campaign's map brings up no order notice.
  click(495);
  EXPECT_NE(app->game(), nullptr);
}

TEST_F(MenuTest, SavedGameRowsStartOnlyWithASelection) {
  make();
  saves.write("mine.GAM", testing::read_text(testing::game_dir() / "games/DEMO.GAM"));
  MenuState::open_named(*app, "load");
  // The player's own saves come before those of the game folder, and their rows add "(saved)" to
  // the title.
  EXPECT_EQ(entry_titles(), (std::vector<std::string>{"mine", "DEMO", "LARGE", "OLD"}));
  ASSERT_TRUE(app->menu_list);
  const auto* list = app->ui.nodes[*app->menu_list].kind.get<ui::NodeKind::List>();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rows.front(), "mine  (saved)");
  EXPECT_EQ(list->rows[1], "DEMO");
  click(11);  // nothing selected
  EXPECT_EQ(menu().page, MenuPage::LoadScenario);
  // Fetched again because the pointer above is const. Setting the field directly selects DEMO
  // without sending an event.
  app->ui.nodes[*app->menu_list].kind.get<ui::NodeKind::List>()->selected = 1;
  click(11);
  EXPECT_NE(app->game(), nullptr);
}

TEST_F(MenuTest, TheHelpLineShowsTheControlUnderThePointer) {
  make();
  const std::optional<std::size_t> multi = find<ui::NodeKind::Toggle>(401);
  ASSERT_TRUE(multi && app->help_line);
  const ui::Rect r = app->ui.rects[*multi];
  app->mouse_moved(r.x + r.w / 2, r.y + r.h / 2);
  const auto* line = app->ui.nodes[*app->help_line].kind.get<ui::NodeKind::Label>();
  EXPECT_EQ(line->text, "Play a game with multiple human players  (Not available)");
  // The control explains itself in the help line but is not available, so clicking it must leave
  // the page alone.
  click(401);
  EXPECT_EQ(menu().page, MenuPage::Main);
  // No control lies in this corner, and the old help text must not linger.
  app->mouse_moved(2, 2);
  EXPECT_EQ(app->ui.nodes[*app->help_line].kind.get<ui::NodeKind::Label>()->text, "");
  const std::optional<std::size_t> quit = find<ui::NodeKind::Toggle>(3);
  ASSERT_TRUE(quit);
  app->mouse_moved(app->ui.rects[*quit].x + 4, app->ui.rects[*quit].y + 4);
  EXPECT_EQ(app->ui.nodes[*app->help_line].kind.get<ui::NodeKind::Label>()->text, "Quit the game.");
}

TEST_F(MenuTest, TheLanguageRowWrapsOnNarrowWindows) {
  for (const auto& [w, h, rows] : {std::tuple{960u, 720u, 2u}, std::tuple{1280u, 800u, 1u}}) {
    make();
    app->resize(w, h);
    // Buttons of one row share a y, so the number of different values is the number of rows.
    std::set<float> tops;
    std::size_t disabled = 0;
    for (std::uint32_t id = 200; id < 232; ++id)
      if (auto n = find<ui::NodeKind::Button>(id)) {
        tops.insert(app->ui.rects[*n].y);
        disabled += app->ui.nodes[*n].kind.get<ui::NodeKind::Button>()->enabled ? 0 : 1;
      }
    EXPECT_EQ(tops.size(), rows) << w;
    // Wrapping must not change which buttons work: one is disabled at either width.
    EXPECT_EQ(disabled, 1u);
  }
}

TEST_F(MenuTest, EscapeWalksBackAPageAtATime) {
  make();
  ASSERT_TRUE(MenuState::open_named(*app, "options"));
  press("Escape");
  EXPECT_EQ(menu().setup_view, SetupView::Main);
  press("Escape");
  EXPECT_EQ(menu().page, MenuPage::SinglePlayer);
  press("Escape");
  EXPECT_EQ(menu().page, MenuPage::Main);
  EXPECT_FALSE(exited());
  press("Escape");
  EXPECT_TRUE(exited());
  // The exit request just checked would otherwise still be found at the end and hide whether the
  // pages below ask for one.
  app->requests.clear();
  for (const auto& [id, page] :
       {std::pair{403u, MenuPage::HighScores}, std::pair{404u, MenuPage::Credits},
        std::pair{402u, MenuPage::Editor}, std::pair{411u, MenuPage::LoadCampaign}}) {
    click(id);
    EXPECT_EQ(menu().page, page);
    click(action_id(MenuAction::Back));
    EXPECT_NE(menu().page, page);
  }
  EXPECT_FALSE(exited());
}

}  // namespace
}  // namespace kelvo::game
