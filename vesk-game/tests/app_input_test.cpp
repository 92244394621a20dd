/*
 * Drives an App on the synthetic game folder through its input entry points (pointer, wheel, keys,
 * widget events) and checks the state they leave behind. InputTest cases call make() for a fresh
 * App, often game() to open a saved game, and then send input through press, click or the App's
 * own methods. Effects outside the App are not carried out by the tests: they are read from its
 * queues, audio_commands and requests. Widget events are mostly sent by number, without pointer or
 * layout, so an action can be tried while its widget is not shown. The plain TEST cases check
 * helper functions without an App.
 */
#include "app_fixture.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/screen/full_pages.hpp"
#include "vesk-game/text/text.hpp"

#include <cmath>

namespace kelvo::game {
namespace {

using testing::AppTest;

// A point over the map, above the bottom panel, away from every widget.
constexpr float MAP_X = 640;
// In the fixture's 1280 x 800 window at scale 100 the panel is 277 high, so the map reaches down
// to y = 523 and its middle lies at 261.5, not here.
constexpr float MAP_Y = 300;

// Empties the whole queue, commands other than effects included, so each call reports just what
// came after the previous one.
std::vector<std::uint8_t> sounds(App& app) {
  std::vector<std::uint8_t> out;
  for (const AudioCommand& c : app.audio_commands)
    if (const auto* s = std::get_if<AudioCommand::Sfx>(&c.value)) out.push_back(s->event);
  app.audio_commands.clear();
  return out;
}

// Leaves the queue as it is, so the result is a total for the App's life and not for the last
// step.
template <typename T>
std::size_t count_requests(const App& app) {
  return static_cast<std::size_t>(
      std::count_if(app.requests.begin(), app.requests.end(),
                    [](const AppRequest& r) { return std::holds_alternative<T>(r.value); }));
}

std::uint8_t key(std::string_view name) {
  return key_from_name(name);
}

struct InputTest : AppTest {
  // Opening may queue audio of its own; the queue is emptied here so that a test sees only the
  // sounds it causes. The reference lives as long as the App keeps this session.
  GameSession& game() {
    GameSession& g = open("games/DEMO.GAM");
    app->dispatch_ui_events({});
    app->audio_commands.clear();
    return g;
  }
  // Sends the key down and never up, so the key stays in held_keys. A second call with `repeat`
  // false still counts as a fresh press.
  void press(std::string_view name, bool repeat = false, std::string_view text = {}) {
    app->key_input(key(name), true, repeat, text);
  }
  void click(std::uint32_t id) { app->dispatch_ui_events({ui::UiEvent::click(id)}); }
};

TEST_F(InputTest, DraggingOnTheMapPansByTheRotatedPointerMove) {
  for (bool invert : {false, true}) {
    // make() hands a copy of `config` to the new App, so a setting must be changed before it, not
    // after.
    config.gameplay.invert_drag = invert;
    make();
    GameSession& g = game();
    g.camera.rotation = 0;
    const render::Camera before = g.camera;
    // The pointer has to be placed before the press: the press acts on what is hovered, and over a
    // widget no pan would begin.
    app->mouse_moved(MAP_X, MAP_Y);
    ASSERT_FALSE(app->ui.hover);
    // The first flag is true for the button that clicks widgets and false for another one; the
    // second is true for down and false for up.
    app->mouse_button(false, true);
    EXPECT_TRUE(app->right_drag);
    app->mouse_moved(MAP_X + before.zoom, MAP_Y);
    // A move of `zoom` pixels to the right shifts the centre by one tile length, split evenly over
    // both axes at rotation 0: the square root of 0.5 is 0.7071. Inverting flips both signs.
    const float s = invert ? -1.0F : 1.0F;
    EXPECT_NEAR(g.camera.centre_x - before.centre_x, s * -0.7071F, 1e-3F);
    EXPECT_NEAR(g.camera.centre_y - before.centre_y, s * 0.7071F, 1e-3F);
    app->mouse_button(false, false);
    EXPECT_FALSE(app->right_drag);
  }
}

TEST_F(InputTest, APressOverAWidgetStartsNoPanButClicksWithASound) {
  make();
  game();
  // The pause button of the speed row.
  const auto pause = std::find_if(app->ui.nodes.begin(), app->ui.nodes.end(), [](const ui::Node& n) {
    const auto* b = n.kind.get<ui::NodeKind::Button>();
    return b != nullptr && b->action == 20;
  });
  ASSERT_NE(pause, app->ui.nodes.end());
  // `nodes` and `rects` run in parallel, so the iterator's offset is also the index of the
  // laid-out rectangle.
  const ui::Rect r = app->ui.rects[static_cast<std::size_t>(pause - app->ui.nodes.begin())];
  app->mouse_moved(r.x + r.w / 2, r.y + r.h / 2);
  ASSERT_TRUE(app->ui.hover);
  app->mouse_button(false, true);
  EXPECT_FALSE(app->right_drag);
  app->mouse_button(true, true);
  EXPECT_FALSE(app->right_drag);
  EXPECT_FALSE(app->press_origin);
  // Only the main button's press sounds; the other button's press before it added nothing to the
  // queue.
  EXPECT_EQ(sounds(*app), (std::vector<std::uint8_t>{SFX_PRESS}));
  app->mouse_button(true, false);
  EXPECT_EQ(sounds(*app), (std::vector<std::uint8_t>{SFX_CLICK}));
}

TEST_F(InputTest, FocusLossAndLeavingTheWindowEndTheDrag) {
  make();
  game();
  app->mouse_moved(MAP_X, MAP_Y);
  // Puts a key into held_keys, so that finding the set empty after the focus loss proves it was
  // cleared.
  app->key_input(key("KeyA"), true, false, "a");
  app->mouse_button(true, true);
  EXPECT_TRUE(app->right_drag);
  EXPECT_EQ(app->press_origin, (std::pair{MAP_X, MAP_Y}));
  app->ctrl_held = true;
  app->focus_lost();
  EXPECT_FALSE(app->right_drag);
  EXPECT_TRUE(app->held_keys.empty());
  // The modifier is left as it was; only the drag and the held keys are dropped.
  EXPECT_TRUE(app->ctrl_held);
  app->mouse_button(true, true);
  app->cursor_left();
  EXPECT_FALSE(app->right_drag);
  // Leaving the window also forgets the pointer position, which losing the focus is not checked
  // for.
  EXPECT_FALSE(app->cursor);
}

TEST_F(InputTest, TheTrackToolDragsFromThePressAndAnotherButtonCancels) {
  make();
  GameSession& g = game();
  g.tools.current = BuildTool::Track;
  app->mouse_moved(MAP_X, MAP_Y);
  const auto tile = tile_under(*app, g, MAP_X, MAP_Y);
  ASSERT_TRUE(tile);
  EXPECT_EQ(g.tools.hover, tile);
  app->mouse_button(true, true);
  EXPECT_FALSE(app->right_drag);
  // With the track tool a main press on the map marks the start tile instead of panning.
  EXPECT_EQ(g.tools.drag_start, tile);
  // An empty preview is enough to show that the cancelling press drops it together with the start
  // tile.
  g.tools.preview = ToolPreview{};
  app->mouse_button(false, true);  // the middle button
  EXPECT_TRUE(app->right_drag);
  EXPECT_FALSE(g.tools.drag_start);
  EXPECT_FALSE(g.tools.preview);
  // Letting go of the main button after the cancel neither brings the start tile back nor puts the
  // tool away.
  app->mouse_button(true, false);
  EXPECT_FALSE(g.tools.drag_start);
  EXPECT_EQ(g.tools.current, BuildTool::Track);
}

TEST_F(InputTest, TheWheelZoomsTheMapAndScrollsPages) {
  for (bool invert : {false, true}) {
    config.gameplay.invert_zoom = invert;
    make();
    GameSession& g = game();
    app->mouse_moved(MAP_X, MAP_Y);
    const float zoom = g.camera.zoom;
    const auto pointed = tile_under(*app, g, MAP_X, MAP_Y);
    ASSERT_TRUE(pointed);
    app->mouse_wheel(1);
    // One notch multiplies the zoom by 1.15, or divides by it when inverted, which gives about
    // 0.87.
    EXPECT_NEAR(g.camera.zoom / zoom, invert ? 1 / 1.15F : 1.15F, 1e-4F);
    // The ground under the pointer stays there, away from the view's middle too.
    for (int turn = 0; turn < 3; ++turn) app->mouse_wheel(1);
    EXPECT_EQ(tile_under(*app, g, MAP_X, MAP_Y), pointed);
  }
  // The App of the last pass is still in use, with invert_zoom on; a negative turn scrolls a page
  // down all the same.
  GameSession& g = *app->game();
  app->resize(400, 250);  // three rows of the cities list fit
  g.info_page = InfoPageState{.kind = 6, .first_row = 1};
  const float zoom = g.camera.zoom;
  app->mouse_wheel(-0.4F);  // 3 x -0.4 rounds to -1: one row down
  EXPECT_EQ(g.info_page.first_row, 2u);
  EXPECT_EQ(g.camera.zoom, zoom);
  // 3 x 0.1 is 0.3 and rounds to 0, so the page stays on its row.
  app->mouse_wheel(0.1F);
  EXPECT_EQ(g.info_page.first_row, 2u);
  // 300 rows up from row 2 stop at row 0 instead of wrapping the unsigned number.
  app->mouse_wheel(100);
  EXPECT_EQ(g.info_page.first_row, 0u);

  g.dialogs.push_back(Dialog{Dialog::Message{}});
  // Would be 15 rows down, but the dialog on top keeps the wheel from the page.
  app->mouse_wheel(-5);
  EXPECT_EQ(g.info_page.first_row, 0u);
}

TEST_F(InputTest, WindowSizeAndScaleChangesRebuildOnlyWhenTheyDiffer) {
  make();
  // A zero width is ignored and the old size stays, height included.
  app->resize(0, 600);
  EXPECT_EQ(app->window_size, (std::pair<std::uint32_t, std::uint32_t>{1280, 800}));
  app->resize(1024, 600);
  EXPECT_EQ(app->ui.window_w, 1024u);
  app->set_scale_factor(2.0);
  EXPECT_EQ(app->ui_scale, ui::ui_scale_from_factor(2.0));
  EXPECT_EQ(app->ui.scale, app->ui_scale);
  // Once the scale is fixed, a new monitor factor is still recorded but no longer changes the UI
  // scale.
  app->ui_scale_fixed = true;
  app->set_scale_factor(1.0);
  EXPECT_EQ(app->scale_factor, 1.0);
  EXPECT_EQ(app->ui_scale, ui::ui_scale_from_factor(2.0));
}

TEST_F(InputTest, ClicksQueueOneSoundAndRowsTheirs) {
  make();
  // A click sounds even for a number like this one that changes nothing else here; a position
  // event does not.
  click(12345);
  EXPECT_EQ(sounds(*app), (std::vector<std::uint8_t>{SFX_CLICK}));
  app->dispatch_ui_events({ui::UiEvent::position(777, 0.5F, 0.5F)});
  EXPECT_TRUE(sounds(*app).empty());
  // Row 120 is silent when chosen without a pointer click, while row 4242 has the key sound. With
  // dispatching_click set below, both give the pointer sound.
  app->dispatch_ui_events({ui::UiEvent::row_selected(120, 0)});
  EXPECT_TRUE(sounds(*app).empty());
  app->dispatch_ui_events({ui::UiEvent::row_selected(4242, 0)});
  EXPECT_EQ(sounds(*app), (std::vector<std::uint8_t>{SFX_ROW_KEY}));
  app->dispatching_click = true;
  app->dispatch_ui_events({ui::UiEvent::row_selected(120, 0), ui::UiEvent::row_selected(4242, 0)});
  EXPECT_EQ(sounds(*app), (std::vector<std::uint8_t>{SFX_ROW_POINTER, SFX_ROW_POINTER}));
}

TEST_F(InputTest, MenuClicksEditTheSetUp) {
  make();
  auto& menu = std::get<MenuState>(app->screen);
  click(441);
  EXPECT_EQ(menu.setup.computer_players, 0);
  // Ten clicks from 0 stop at the limit of 8.
  for (int i = 0; i < 10; ++i) click(440);
  EXPECT_EQ(menu.setup.computer_players, 8);
  // The preset fills in the money and the model levels but keeps the 8 computer players chosen
  // before.
  click(432);
  EXPECT_EQ(menu.setup,
            (GameSetup{8, -10, 10, DifficultyPreset::Hard, ModelLevel::Expert, ModelLevel::Expert, false}));
  // Going to Custom keeps the preset's values, so the revenue is still -10.
  click(434);
  EXPECT_EQ(menu.setup.preset, DifficultyPreset::Custom);
  EXPECT_EQ(menu.setup.human_revenue, -10);
  // These clicks change pages, so the set-up is fetched from the screen again afterwards rather
  // than read through `menu`.
  click(421);
  click(430);
  click(475);  // back to the remembered set-up
  EXPECT_EQ(std::get<MenuState>(app->screen).setup.preset, DifficultyPreset::Custom);
  click(3);
  EXPECT_EQ(count_requests<AppRequest::Exit>(*app), 1u);
}

TEST_F(InputTest, OptionsClicksActOnlyWhileTheOverlayIsOpen) {
  make();
  app->config.keys.of(KeyAction::Industries) = {"KeyX"};
  // The overlay is still closed, so the reset does nothing and KeyX stays.
  click(8903);
  EXPECT_EQ(app->config.keys.of(KeyAction::Industries), KeyList{"KeyX"});
  click(497);
  // Refers into the overlay and must not be read once click 8000 has closed it.
  auto& o = std::get<OptionsOverlay>(*app->overlay);
  o.key_row = 40;
  click(8118);
  click(8900);
  EXPECT_TRUE(std::holds_alternative<KeyCapture::Waiting>(o.capture.value));
  EXPECT_EQ(o.capture_action, 26);
  EXPECT_FALSE(o.add_mode);
  // The same number as before now restores KeyI, and key_bindings, which the key handling matches
  // against, has to follow the configuration.
  click(8903);
  EXPECT_EQ(app->config.keys.of(KeyAction::Industries), KeyList{"KeyI"});
  EXPECT_TRUE(app->key_bindings.matches(KeyAction::Industries, key("KeyI"), false));
  // With three languages this is 8803, and the language stays unset.
  click(8800 + static_cast<std::uint32_t>(app->lang.languages().size()));
  EXPECT_FALSE(app->config.language);
  click(8012);
  EXPECT_EQ(o.tab, 2);
  EXPECT_TRUE(o.capture.idle());
  click(8000);
  EXPECT_FALSE(app->overlay);
}

TEST_F(InputTest, DialogButtonsActOnTheirOwnDialog) {
  make();
  GameSession& g = game();
  g.dialogs.push_back(Dialog{Dialog::Message{"t", "x", {}}});
  // The message has no buttons, so a click on its first one must leave it open.
  click(action_id(DialogAction::FirstMessageButton));
  EXPECT_EQ(g.dialogs.size(), 1u);
  g.dialogs.back() = Dialog{Dialog::Message{"t", "x", {{"No", 0, 0, 0}, {"Yes", 1, 1, 77}}}};
  // The offset 1 picks "Yes", the second button, and the dialog closes.
  click(action_id(DialogAction::FirstMessageButton, 1));
  EXPECT_TRUE(g.dialogs.empty());
  g.dialogs.push_back(Dialog{Dialog::YearEnd{}});
  click(action_id(ReportAction::FirstTab, 2));
  EXPECT_EQ(std::get<Dialog::YearEnd>(g.dialogs.back().value).tab, 2u);
  click(action_id(DialogAction::Close));
  EXPECT_TRUE(g.dialogs.empty());
  g.dialogs.push_back(Dialog{Dialog::FileOptions{}});
  click(action_id(DialogAction::Quit));
  EXPECT_EQ(count_requests<AppRequest::Exit>(*app), 1u);
}

TEST_F(InputTest, TheRouteEditorArmsTheRetireAndRowsDisarmIt) {
  make();
  GameSession& g = game();
  // Any train will do; the demo game has to hold at least one, since front() of an empty list is
  // undefined.
  const auto train =
      static_cast<std::uint32_t>(g.world.state->map.pool(formats::PoolKind::Train).records.front().id);
  g.dialogs.push_back(Dialog{Dialog::TrainEditDialog{.train = train, .selected_stop = 2}});
  // Returns a copy of the top dialog's state, so each call reads it anew. It must not be called
  // once the editor has closed.
  auto top = [&g] { return std::get<Dialog::TrainEditDialog>(g.dialogs.back().value); };
  click(5166);
  EXPECT_TRUE(top().retire_armed);
  // Choosing row 4 stores the 4 and takes back the armed sale, so two more presses are needed
  // below.
  app->dispatch_ui_events({ui::UiEvent::row_selected(5161, 4)});
  EXPECT_FALSE(top().retire_armed);
  EXPECT_EQ(top().value, 4u);
  click(5166);
  click(5166);  // the second press sells the train and closes the editor
  EXPECT_TRUE(g.dialogs.empty());
  ASSERT_TRUE(g.status);
  EXPECT_EQ(g.status->text, "The train was sold (there is no refund).");
}

TEST_F(InputTest, ControlPanelSizesFollowThePanelsOwnNumbering) {
  make();
  GameSession& g = game();
  g.tools.preview = ToolPreview{};
  // Action numbers are a base plus an offset: offset 1 from the first station size selects size 1.
  // The change also drops the preview.
  click(action_id(ToolAction::FirstStationSize, 1));
  EXPECT_EQ(g.tools.options.station_size, 1);
  EXPECT_FALSE(g.tools.preview);
  click(action_id(ToolAction::LastBulldozerSize));
  EXPECT_EQ(g.tools.options.bulldozer_size, 4);
  click(action_id(ToolAction::DoubleTrack));
  EXPECT_EQ(g.tools.options.single_track, 0);
  click(action_id(ToolAction::FirstDirection, 3));
  EXPECT_TRUE(g.tools.options.direction_fixed);
  EXPECT_EQ(g.tools.options.direction, 3);
  // The automatic direction is kept as 8 together with the cleared flag, whereas the fixed choice
  // above stored its offset, 3.
  click(action_id(ToolAction::AutoDirection));
  EXPECT_FALSE(g.tools.options.direction_fixed);
  EXPECT_EQ(g.tools.options.direction, 8);
  g.tools.current = BuildTool::Station;
  click(action_id(ToolAction::Cancel));
  EXPECT_EQ(g.tools.current, BuildTool::None);
}

TEST_F(InputTest, EditorClicksAndTheModalGate) {
  make();
  GameSession& g = game();
  g.editor = std::make_unique<EditorState>();
  click(7221);
  // The second press stays on page 1, and the two back presses below stop at 0, where an unsigned
  // page number could wrap.
  click(7221);
  EXPECT_EQ(g.editor->swatch_page, 1u);
  click(7220);
  click(7220);
  EXPECT_EQ(g.editor->swatch_page, 0u);
  click(7004);
  click(7105);
  EXPECT_EQ(g.editor->tree_kind, 5u);
  // While the editor's modal form is open, neither the dialog's Close nor a tool size may get
  // through, so both stay as they were.
  g.editor->modal = EditorModal{OpenMapForm{}};
  g.dialogs.push_back(Dialog{Dialog::Message{}});
  click(action_id(DialogAction::Close));
  click(action_id(ToolAction::FirstStationSize, 1));
  EXPECT_EQ(g.dialogs.size(), 1u);
  EXPECT_EQ(g.tools.options.station_size, 0);
}

TEST_F(InputTest, ThePositionedClicksMoveTheCameraAndTheFoundingBars) {
  make();
  GameSession& g = game();
  // Positions are fractions of the widget. 1.2 is held to 1, the map's far edge, and 0.5 gives
  // half its height.
  app->dispatch_ui_events({ui::UiEvent::position(action_id(GameScreenAction::Overview), 1.2F, 0.5F)});
  EXPECT_EQ(g.camera.centre_x, static_cast<float>(g.map_size.first));
  EXPECT_EQ(g.camera.centre_y, static_cast<float>(g.map_size.second) / 2);
  Dialog::StartCompany founding;
  founding.terms.cash = 250'000;
  founding.terms.player_step = 3;
  g.dialogs.push_back(Dialog{founding});
  // With a cash of 250,000 the bar has 15 steps, and half of that, 7.5, comes out as 8.
  app->dispatch_ui_events({ui::UiEvent::position(action_id(FoundingAction::PlayerBar), 0.5F, 0.5F)});
  EXPECT_EQ(std::get<Dialog::StartCompany>(g.dialogs.back().value).terms.player_step, 8);
}

TEST(FoundingBars, StepsAndTheOutsideBarInSixtyFourBits) {
  FoundingDialogTerms t{.outside_multiple = 0, .cash = 250'000};
  EXPECT_EQ(player_steps(t), 15);
  EXPECT_EQ(bar_target(0.5F, player_steps(t)), 8);
  // With this little cash there are no steps to choose, so even a full bar gives 0.
  t.cash = 50'000;
  EXPECT_EQ(bar_target(1.0F, player_steps(t)), 0);
  // c x P would pass 32 bits: I = 2e9, so the outside sum is capped at 4e6
  // in steps of 1e5.
  t = {0.5, 2'000'000'000, 199, 0};
  // 4e6 / 1e5 makes 40 steps; element 2 of the ladder is one larger, 41.
  EXPECT_EQ(t.outside_ladder()[2] - 1, 40);
  // Little cash: R = 200,000 - 100,000 in steps of 10,000 above L = 50,000.
  t = {0.0, 100'000, 0, 0};
  // From 50,000 up to 100,000 in steps of 10,000 makes 5.
  EXPECT_EQ(t.outside_ladder()[2] - 1, 5);
}

TEST_F(InputTest, HeldKeysStepTheSpeedOnceAndTheScaleOnEveryRepeat) {
  make();
  GameSession& g = game();
  const std::uint8_t speed = g.world.speed;
  press("Equal");
  // Repeats of a held key leave the speed alone: three events raise it by one.
  press("Equal", true);
  press("Equal", true);
  EXPECT_EQ(g.world.speed, speed + 1);
  EXPECT_TRUE(app->held_keys.contains(key("Equal")));
  app->key_input(key("Equal"), false, false, {});
  EXPECT_FALSE(app->held_keys.contains(key("Equal")));

  app->ctrl_held = true;
  // One fresh press and 39 repeats, each of which counts with Ctrl held, until the scale stops at
  // 300. All of them together queue a single save, and the speed does not move.
  for (int i = 0; i < 40; ++i) press("Equal", i > 0);
  EXPECT_EQ(app->ui_scale, 300u);
  EXPECT_EQ(app->config.ui_scale, 300u);
  EXPECT_TRUE(app->ui_scale_fixed);
  EXPECT_EQ(count_requests<AppRequest::SaveConfig>(*app), 1u);
  EXPECT_EQ(g.world.speed, speed + 1);
}

TEST_F(InputTest, EscapeUnwindsDialogToolPageThenOpensTheFileMenu) {
  make();
  GameSession& g = game();
  g.dialogs.push_back(Dialog{Dialog::Message{}});
  g.tools.current = BuildTool::Track;
  g.tools.drag_start = std::pair{1, 1};
  g.info_page = InfoPageState{.kind = 5, .id = 2};
  press("Escape");
  EXPECT_TRUE(g.dialogs.empty());
  EXPECT_EQ(g.tools.current, BuildTool::Track);
  // The tool takes two presses: the first drops the started drag, the next puts the tool away.
  press("Escape");
  EXPECT_FALSE(g.tools.drag_start);
  EXPECT_EQ(g.tools.current, BuildTool::Track);
  press("Escape");
  EXPECT_EQ(g.tools.current, BuildTool::None);
  EXPECT_EQ(g.info_page.kind, 5);
  press("Escape");
  // A kind of -1 means that no page is open.
  EXPECT_EQ(g.info_page.kind, -1);
  press("Escape");
  ASSERT_EQ(g.dialogs.size(), 1u);
  EXPECT_EQ(g.dialogs.back().tag(), 8);
}

TEST_F(InputTest, InformationPageKeys) {
  make();
  GameSession& g = game();
  app->resize(400, 250);  // three rows of the cities list fit
  g.info_page = InfoPageState{.kind = 6, .first_row = 1};
  // The list page has nothing above it to go back to, so Backspace leaves it open.
  press("Backspace");
  EXPECT_EQ(g.info_page.kind, 6);
  // A page is three rows here, so going up from row 1 is held at row 0.
  press("PageUp");
  EXPECT_EQ(g.info_page.first_row, 0u);
  press("End");  // the page keeps the scroll to its last rows
  const InfoContent cities = info_page_content(*app, 6, 0);
  // With three rows visible a list of 10 would stop at row 7, leaving no empty rows below it.
  EXPECT_EQ(g.info_page.first_row, std::get<InfoTable>(cities).table.rows.size() - 3);
  press("Home");
  EXPECT_EQ(g.info_page.first_row, 0u);
  g.info_page = InfoPageState{.kind = 5, .id = 9, .first_row = 3};
  // From a single entry, kind 5, Backspace goes to kind 4 and starts that page at its top, not at
  // the old row 3.
  press("Backspace");
  EXPECT_EQ(g.info_page.kind, 4);
  EXPECT_EQ(g.info_page.first_row, 0u);
  const render::Camera camera = g.camera;
  press("Home");  // taken by the page, not the reframe binding
  EXPECT_EQ(g.camera.zoom, camera.zoom);
}

TEST_F(InputTest, ReframeFitsTheMapAboveThePanel) {
  make();
  GameSession& g = game();
  // A freshly opened game is already fitted, so its camera is the result expected from Home.
  const render::Camera start = g.camera;
  g.camera.zoom *= 3;
  press("Home");
  EXPECT_EQ(g.camera.zoom, start.zoom);
  EXPECT_NEAR(g.camera.centre_x, start.centre_x, 1e-3F);
  EXPECT_NEAR(g.camera.centre_y, start.centre_y, 1e-3F);
}

TEST_F(InputTest, TurningKeepsTheMapWhereItWas) {
  make();
  GameSession& g = game();
  const render::Camera start = g.camera;
  const auto& map = g.world.state->map;
  const float mx = static_cast<float>(map.width) / 2, my = static_cast<float>(map.height) / 2;
  const auto [w, h] = app->window_size;
  // The map's middle is followed as a window point: each quarter turn may move it by no more than
  // a pixel, and the fourth brings the rotation back to its start.
  const render::ScreenPoint before = render::tile_to_screen(start, w, h, map, mx, my);
  for (int turn = 1; turn <= 4; ++turn) {
    press("KeyE");
    const render::ScreenPoint p = render::tile_to_screen(g.camera, w, h, map, mx, my);
    EXPECT_NEAR(p.x, before.x, 1) << turn;
    EXPECT_NEAR(p.y, before.y, 1) << turn;
  }
  EXPECT_EQ(g.camera.rotation, start.rotation);
}

TEST_F(InputTest, CentringOnATilePutsItInTheMiddleOfTheMapAreaInEveryRotation) {
  make();
  GameSession& g = game();
  const auto& map = g.world.state->map;
  const auto [w, h] = app->window_size;
  const double s = app->ui_scale / 100.0;
  // panel_height works in unscaled units, so the window height is divided by the scale and the
  // result multiplied back. At 800 and scale 100 this is (800 - 277) / 2 = 261.5.
  const double middle_y = (h - panel_height(h / s) * s) / 2;
  for (std::uint8_t r = 0; r < 4; ++r) {
    g.camera.rotation = r;
    centre_view_on(g.camera, map, 20.5F, 10.5F, app->window_size, app->ui_scale);
    const render::ScreenPoint p = render::tile_to_screen(g.camera, w, h, map, 20.5F, 10.5F);
    // The cast makes a failure print the rotation as a number; a std::uint8_t would be written as
    // a character.
    EXPECT_NEAR(p.x, w / 2.0, 1) << int(r);
    EXPECT_NEAR(p.y, middle_y, 1) << int(r);
  }
}

TEST_F(InputTest, TypingASaveName) {
  make();
  game();
  SaveListState::open(*app, SaveListMode::Save);
  SaveListState& s = *app->save_list();
  s.name.clear();
  press("KeyA", false, "a");
  // A control character is not typed into the name, nor is a letter while Ctrl is held.
  press("KeyB", true, "\x01");
  app->ctrl_held = true;
  press("KeyC", false, "c");
  app->ctrl_held = false;
  EXPECT_EQ(s.name, "a");
  press("Backspace");
  EXPECT_EQ(s.name, "");
  // 59 bytes and the five of "hello" reach the limit of 64 exactly, so the following "z" is
  // refused.
  s.name = std::string(59, 'x');
  press("KeyV", false, "hello");
  EXPECT_EQ(s.name.size(), 64u);
  press("KeyV", false, "z");
  EXPECT_EQ(s.name.size(), 64u);
  press("Escape");
  EXPECT_FALSE(app->overlay);

  // `s` went away with the closed overlay, so the new list is asked for again. Typing does not
  // change the name in this mode.
  SaveListState::open(*app, SaveListMode::Load);
  press("KeyA", false, "a");
  press("Backspace");
  EXPECT_EQ(app->save_list()->name, "");
}

TEST_F(InputTest, BackAndPagesByName) {
  make();
  // Not every page has a name that can be opened; this one is refused.
  EXPECT_FALSE(MenuState::open_named(*app, "Main"));
  ASSERT_TRUE(MenuState::open_named(*app, "map"));
  EXPECT_EQ(std::get<MenuState>(app->screen).page, MenuPage::NewScenario);
  EXPECT_EQ(std::get<MenuState>(app->screen).setup_view, SetupView::Map);
  // The first Escape leaves the map view but stays on the page; only the next one changes the
  // page.
  press("Escape");
  EXPECT_EQ(std::get<MenuState>(app->screen).page, MenuPage::NewScenario);
  EXPECT_EQ(std::get<MenuState>(app->screen).setup_view, SetupView::Main);
  press("Escape");
  EXPECT_EQ(std::get<MenuState>(app->screen).page, MenuPage::SinglePlayer);
  press("Escape");
  // Escape held down must not run on from the last page into leaving the program; that takes a
  // fresh press.
  press("Escape", true);
  EXPECT_TRUE(app->requests.empty());
  press("Escape");
  EXPECT_EQ(count_requests<AppRequest::Exit>(*app), 1u);
}

// The status line's speed row and Quick Save belong to the game screen; the
// menu's Quit, Back and list OK to the menu.
TEST_F(InputTest, TheSpeedRowAndQuickSaveActOnTheGame) {
  make();
  GameSession& g = game();
  const std::uint8_t speed = g.world.speed;
  // Keeps the slowed speed above 0, so that it differs from the paused one. From 3 the steps read
  // 4, 3, 2, 0, 2: the second Pause restores the speed in use before the first.
  ASSERT_GT(speed, 1);
  const struct {
    GameScreenAction action;
    std::uint8_t speed;
  } steps[] = {{GameScreenAction::Faster, static_cast<std::uint8_t>(speed + 1)},
               {GameScreenAction::Slower, speed},
               {GameScreenAction::Slower, static_cast<std::uint8_t>(speed - 1)},
               {GameScreenAction::Pause, 0},
               {GameScreenAction::Pause, static_cast<std::uint8_t>(speed - 1)}};
  for (const auto& s : steps) {
    click(action_id(s.action));
    EXPECT_EQ(g.world.speed, s.speed) << action_id(s.action);
  }
  EXPECT_FALSE(std::filesystem::exists(saves.path() / "quicksave.GAM"));
  click(action_id(GameScreenAction::QuickSave));
  EXPECT_TRUE(std::filesystem::exists(saves.path() / "quicksave.GAM"));
  // The same address shows that saving went on in the running session and did not open it again.
  EXPECT_EQ(app->game(), &g);
}

TEST_F(InputTest, TheMenusQuitAndBackButtons) {
  make();
  MenuState::open(*app, MenuPage::SinglePlayer);
  click(action_id(MenuAction::Back));
  EXPECT_EQ(std::get<MenuState>(app->screen).page, MenuPage::Main);
  EXPECT_EQ(count_requests<AppRequest::Exit>(*app), 0u);
  click(action_id(MenuAction::Quit));
  EXPECT_EQ(count_requests<AppRequest::Exit>(*app), 1u);
}

TEST_F(InputTest, ToMainMenuDropsTheGame) {
  make();
  game();
  click(action_id(GameScreenAction::MainMenu));
  // get_if gives null while the game is still the screen, so the check fails cleanly where
  // std::get would throw.
  const auto* menu = std::get_if<MenuState>(&app->screen);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->page, MenuPage::Main);
}

TEST_F(InputTest, SettingsKeysQueueTheirRequestsAndOneConfigSave) {
  make();
  app->ctrl_held = true;
  press("KeyM");
  EXPECT_TRUE(app->config.audio.mute);
  ASSERT_EQ(app->audio_commands.size(), 1u);
  EXPECT_TRUE(std::get<AudioCommand::Volumes>(app->audio_commands[0].value).settings.mute);
  press("KeyN");
  EXPECT_TRUE(std::holds_alternative<AudioCommand::NextTrack>(app->audio_commands.back().value));
  app->ctrl_held = false;
  press("F11");
  EXPECT_EQ(app->config.display.mode, WindowMode::borderless);
  EXPECT_EQ(count_requests<AppRequest::ApplyDisplay>(*app), 1u);
  // Muting and the window mode change share one save request. It is the last in the queue and
  // carries both changes, as the checks below show.
  ASSERT_EQ(count_requests<AppRequest::SaveConfig>(*app), 1u);
  const auto& saved = std::get<AppRequest::SaveConfig>(app->requests.back().value);
  EXPECT_EQ(saved.config->display.mode, WindowMode::borderless);
  EXPECT_TRUE(saved.config->audio.mute);
}

TEST(TypedText, CharactersNamesAndSaveNames) {
  EXPECT_EQ(utf8_first_char(""), -1);
  EXPECT_EQ(utf8_first_char("\xC3\xA9x"), 0xE9);
  // An accepted character is returned as it is and a refused one as -1; with the flag set even 'a'
  // is refused.
  EXPECT_EQ(is_name_char(0xE9, false), 0xE9);
  EXPECT_EQ(is_name_char('-', false), -1);
  EXPECT_EQ(is_name_char('a', true), -1);
  EXPECT_EQ(is_name_char(-1, false), -1);
  std::string t = "a";
  // The characters take 2, 3 and 4 bytes, so with the "a" the text is 10 bytes long.
  for (std::int32_t c : {0xE9, 0x20AC, 0x1F682}) text_push_char(t, c);
  EXPECT_EQ(t, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x82");
  // A lone surrogate is no character and adds nothing. Removing whole characters then leaves 6, 3,
  // 1 and 0 bytes, and an empty text stays empty.
  text_push_char(t, 0xD800);
  for (std::size_t expected : {6u, 3u, 1u, 0u, 0u}) {
    text_pop_char(t);
    EXPECT_EQ(t.size(), expected);
  }
  // Tab, DEL, the control character U+0085 and a stray byte that is not UTF-8 are dropped. The
  // literal is split because "\x85c" would read the c as another hex digit.
  EXPECT_EQ(save_name_filter("a\tb\x7F\xC2\x85"
                             "c\xFF"),
            "abc");
}

TEST(KeyCodes, TheHandlersConstantsAreTheChordNamesKeys) {
  // If a constant differed from the code its name gives, a handler would miss the key that the
  // configuration means by that name.
  const std::pair<std::string_view, std::uint8_t> keys[] = {
      {"Space", KEY_SPACE},
      {"Delete", KEY_DELETE},
      {"Home", KEY_HOME},
      {"End", KEY_END},
      {"PageUp", KEY_PAGE_UP},
      {"PageDown", KEY_PAGE_DOWN},
      {"ArrowLeft", KEY_ARROW_LEFT},
      {"ArrowRight", KEY_ARROW_RIGHT},
      {"ArrowUp", KEY_ARROW_UP},
      {"ArrowDown", KEY_ARROW_DOWN},
      {"Escape", KEY_ESCAPE},
      {"Backspace", KEY_BACKSPACE},
  };
  for (const auto& [name, code] : keys) EXPECT_EQ(key_from_name(name), code) << name;
}

TEST(ListBox, VisibleRowsFollowThePanelHeight) {
  // The heights are unscaled units; 277 is the value behind the map area used in the tests above.
  EXPECT_EQ(panel_height(800), 277);
  EXPECT_EQ(panel_height(300), 150);
  EXPECT_EQ(list_box_visible(800), 6u);
  // Even a window only 100 high still gets three rows.
  EXPECT_EQ(list_box_visible(100), 3u);
}

}  // namespace
}  // namespace kelvo::game
