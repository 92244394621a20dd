/*
 * Tests the options overlay at two levels. The OptionRows tests call the row functions directly:
 * options_rows_ui turns a Config and an OptionsContext into a row to show, while option_row_apply
 * and tab_defaults change the Config and return a SettingsEffect naming what must be put into
 * force. The OptionsTest cases run the overlay inside an App, send it UI events and keys, and
 * check the stored config, the live state and the queued requests. The last group covers key
 * capture, where a chord already in use needs a second press.
 */
#include "app_fixture.hpp"
#include "vesk-game/text/lang.hpp"

#include <cmath>
#include <functional>
#include <iostream>

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::game_dir;
using Kind = OptionChange::Kind;

// Loaded once and shared, since the row functions only read it. Problems in the language files go
// to the error stream.
const Lang& english() {
  static const Lang lang = Lang::load(game_dir(), {}, "en", std::cerr);
  return lang;
}

OptionChange step(std::int32_t d) {
  return {.kind = Kind::Step, .amount = d};
}
OptionChange choose(std::uint64_t k) {
  return {.kind = Kind::Choose, .value = k};
}
OptionChange drag(std::int32_t v) {
  return {.kind = Kind::DragTo, .amount = v};
}
constexpr OptionChange TOGGLE{.kind = Kind::Toggle};

template <class T>
T row_as(std::uint8_t id, const Config& c, const OptionsContext& ctx = {}) {
  // Throws when the row is of another kind, so each use also checks that the id is a choice, a
  // stepper and so on.
  return std::get<T>(options_rows_ui(id, c, ctx, english()).kind);
}

std::uint8_t key(std::string_view name) {
  return key_from_name(name);
}

template <typename T>
std::size_t count_requests(const App& app) {
  return static_cast<std::size_t>(
      std::count_if(app.requests.begin(), app.requests.end(),
                    [](const AppRequest& r) { return std::holds_alternative<T>(r.value); }));
}

// The texts of the labels, buttons and list rows of the last build.
std::vector<std::string> shown_texts(const App& app) {
  std::vector<std::string> out;
  for (const ui::Node& n : app.ui.nodes) {
    if (const auto* l = n.kind.get<ui::NodeKind::Label>()) out.push_back(l->text);
    if (const auto* t = n.kind.get<ui::NodeKind::Toggle>()) out.push_back(t->text);
    if (const auto* list = n.kind.get<ui::NodeKind::List>())
      out.insert(out.end(), list->rows.begin(), list->rows.end());
  }
  return out;
}

// Matches a whole text, not a part of it, so the tests pin the exact wording.
bool shows(const App& app, std::string_view text) {
  const auto texts = shown_texts(app);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(OptionRows, WindowSizesTakeAnOddSizeInOrderAndSelectIt) {
  using Sizes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // An odd size is inserted where it belongs by width and becomes a choice of its own, here at
  // index 3. A size already in the list adds nothing, which leaves the seven standard ones.
  EXPECT_EQ(window_size_choices(1366, 768), (Sizes{{1024, 768},
                                                   {1280, 720},
                                                   {1280, 800},
                                                   {1366, 768},
                                                   {1600, 900},
                                                   {1920, 1080},
                                                   {2560, 1440},
                                                   {3840, 2160}}));
  EXPECT_EQ(window_size_choices(1280, 800).size(), 7u);
  Config c;
  c.display.width = 1366;
  c.display.height = 768;
  const auto size = row_as<OptionRow::Choice>(ROW_WINDOW_SIZE, c);
  EXPECT_EQ(size.selected, 3u);
  EXPECT_EQ(size.choices[3], "1366x768");
  EXPECT_TRUE(size.enabled);
  // Borderless mode takes the monitor's size, so the size row is shown but cannot be changed.
  c.display.mode = WindowMode::borderless;
  EXPECT_FALSE(row_as<OptionRow::Choice>(ROW_WINDOW_SIZE, c).enabled);
}

TEST(OptionRows, TheMonitorRowListsCurrentThenTheMonitors) {
  Config c;
  const OptionsContext none{};
  const OptionsContext one{.monitors = {"A"}};
  const OptionsContext two{.monitors = {"A", "B"}};
  EXPECT_EQ(row_as<OptionRow::Choice>(ROW_MONITOR, c, none).choices, std::vector<std::string>{"Current"});
  const auto single = row_as<OptionRow::Choice>(ROW_MONITOR, c, one);
  EXPECT_EQ(single.choices, (std::vector<std::string>{"Current", "A"}));
  // With a single monitor there is nothing to choose, so the row is disabled although it has two
  // entries.
  EXPECT_FALSE(single.enabled);
  EXPECT_TRUE(row_as<OptionRow::Choice>(ROW_MONITOR, c, two).enabled);
  c.display.monitor = 1;
  // Entry 0 is "Current", so the stored monitor index 1 is entry 2.
  EXPECT_EQ(row_as<OptionRow::Choice>(ROW_MONITOR, c, two).selected, 2u);
  // A stored monitor the window layer no longer reports shows as the last.
  c.display.monitor = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(row_as<OptionRow::Choice>(ROW_MONITOR, c, two).selected, 2u);
  EXPECT_EQ(row_as<OptionRow::Choice>(ROW_MONITOR, c, none).selected, 0u);
}

TEST(OptionRows, ValueTexts) {
  Config c;
  const auto text = [&](std::uint8_t id) { return row_as<OptionRow::Stepper>(id, c).value_text; };
  EXPECT_EQ(text(10), "As in the save");
  EXPECT_EQ(text(11), "3 months");
  c.gameplay.autosave_months = 0;
  EXPECT_EQ(text(11), "Off");
  EXPECT_EQ(text(12), "5");
  EXPECT_EQ(text(ROW_MASTER), "100%");
  // The scale shown is the one in force, from the context; the config has none of its own here.
  EXPECT_EQ(row_as<OptionRow::Stepper>(ROW_SCALE, c, {.monitors = {}, .scale = 150}).value_text, "150%");
  // A value a hand-edited file put out of range is shown, not trusted.
  c.gameplay.pan_speed = 4'000'000'000;
  EXPECT_EQ(row_as<OptionRow::Stepper>(14, c).value, std::numeric_limits<std::int32_t>::max());
}

TEST(OptionRows, ApplyChangesOneFieldAndNamesWhatToCommit) {
  struct Case {
    std::uint8_t row;
    OptionChange change;
    std::function<void(Config&)> expect;  // the fields the change leaves
    SettingsEffect effect;
  };
  const SettingsEffect none{};
  const SettingsEffect display{.display_changed = true};
  const SettingsEffect audio{.audio_changed = true};
  // The scale now comes from the monitor and is 125. Toggling row 4 off therefore fixes 125 in the
  // config, and stepping row 5 starts from 125 and gives 150.
  const OptionsContext ctx{.monitors = {"A", "B"}, .scale = 125, .scale_from_monitor = true};
  // Each case gives the row, the change, the fields it should leave and the effect to report.
  // Drags snap to the nearest step: with steps of 5, 47 becomes 45 and 48 becomes 50, and pan
  // speed 170 becomes 175. A change can report its effect although the value stays, as with music
  // already at 100, while a change of the wrong kind for its row does nothing and reports nothing.
  const std::vector<Case> cases{
      {0, choose(1), [](Config& c) { c.display.mode = WindowMode::borderless; }, display},
      {0, choose(7), [](Config&) {}, display},
      {1, choose(0), [](Config& c) { c.display.width = 1024, c.display.height = 768; }, display},
      {1, choose(7), [](Config&) {}, none},  // beyond the seven sizes
      {2, choose(2), [](Config& c) { c.display.monitor = 1; }, display},
      {2, choose(3), [](Config&) {}, display},  // beyond the monitors: unset
      {3, TOGGLE, [](Config& c) { c.display.vsync = false; }, display},
      {3, choose(0), [](Config&) {}, none},
      {4, TOGGLE, [](Config& c) { c.ui_scale = 125; }, {.scale = SettingsEffect::Scale::Set, .percent = 125}},
      {5,
       step(1),
       [](Config& c) { c.ui_scale = 150; },
       {.scale = SettingsEffect::Scale::Set, .percent = 150}},
      {6, step(-1), [](Config& c) { c.audio.master = 95; }, audio},
      {6, drag(47), [](Config& c) { c.audio.master = 45; }, audio},
      {6, drag(48), [](Config& c) { c.audio.master = 50; }, audio},
      {6, drag(-30), [](Config& c) { c.audio.master = 0; }, audio},
      {7, step(1), [](Config&) {}, audio},  // already at 100
      {9, TOGGLE, [](Config& c) { c.audio.mute = true; }, audio},
      {11, step(-1), [](Config& c) { c.gameplay.autosave_months = 2; }, none},
      {14, drag(170), [](Config& c) { c.gameplay.pan_speed = 175; }, none},
      {16, TOGGLE, [](Config& c) { c.gameplay.invert_zoom = true; }, none},
      {17, TOGGLE, [](Config&) {}, none},
      {18, TOGGLE, [](Config&) {}, none},
      {255, step(1), [](Config&) {}, none},
  };
  for (const Case& k : cases) {
    Config c;
    // Starts with a monitor stored; otherwise unsetting it, as a choice beyond the monitors does,
    // would leave no trace to compare.
    c.display.monitor = 0;
    Config want = c;
    if (k.row == 2 && k.change.value == 3) want.display.monitor.reset();
    k.expect(want);
    // The whole config is compared after this, so a change that spills into another field fails
    // too.
    EXPECT_EQ(option_row_apply(c, k.row, k.change, ctx), k.effect) << int{k.row};
    EXPECT_EQ(c, want) << int{k.row};
  }
  // The lower limits differ by row: volume stops at 0, but at least one autosave is kept.
  Config c;
  c.audio.master = 0;
  option_row_apply(c, ROW_MASTER, step(-1), ctx);
  EXPECT_EQ(c.audio.master, 0);
  c.gameplay.autosave_keep = 1;
  option_row_apply(c, 12, step(-1), ctx);
  EXPECT_EQ(c.gameplay.autosave_keep, 1u);
  c.ui_scale = 150;
  // The opposite toggle: the scale is fixed now, so following the monitor again clears the stored
  // value and does not write a number.
  EXPECT_EQ(option_row_apply(c, ROW_SCALE_FROM_MONITOR, TOGGLE,
                             {.monitors = {}, .scale = 150, .scale_from_monitor = false}),
            (SettingsEffect{.scale = SettingsEffect::Scale::FromMonitor}));
  EXPECT_FALSE(c.ui_scale);
}

TEST(OptionRows, TabDefaultsResetOnlyTheirTab) {
  Config c;
  // Values away from the defaults in several tabs, so a reset that reaches too far shows up in the
  // comparison.
  c.display = Display{WindowMode::borderless, 800, 600, 2, false};
  c.ui_scale = 200;
  c.audio.master = 5;
  c.gameplay.autosave_keep = 9;
  c.language = "de";
  Config want = c;
  want.display = Display{};
  want.ui_scale.reset();
  EXPECT_EQ(tab_defaults(c, 0),
            (SettingsEffect{.scale = SettingsEffect::Scale::FromMonitor, .display_changed = true}));
  EXPECT_EQ(c, want);
  // The language tab has nothing to reset: "de" stays through this and through the other tabs'
  // resets.
  EXPECT_EQ(tab_defaults(c, 2), SettingsEffect{});
  EXPECT_EQ(c, want);
  EXPECT_EQ(tab_defaults(c, 1), (SettingsEffect{.audio_changed = true}));
  EXPECT_EQ(tab_defaults(c, 4), SettingsEffect{});
  want.audio = {};
  want.gameplay = {};
  EXPECT_EQ(c, want);
}

struct OptionsTest : AppTest {
  // Needs an open overlay; tests that may have closed it look at app->overlay first.
  OptionsOverlay& options() { return std::get<OptionsOverlay>(*app->overlay); }
  void click(std::uint32_t id) { app->dispatch_ui_events({ui::UiEvent::click(id)}); }
  void press(std::string_view name, bool repeat = false) { app->key_input(key(name), true, repeat, {}); }
  // Drops what opening the overlay or switching tabs has queued, so later counts cover only the
  // clicks under test.
  void clear() {
    app->requests.clear();
    app->audio_commands.clear();
  }
  std::vector<AudioSettings> volumes() {
    std::vector<AudioSettings> out;
    for (const AudioCommand& c : app->audio_commands)
      if (const auto* v = std::get_if<AudioCommand::Volumes>(&c.value)) out.push_back(v->settings);
    return out;
  }
};

TEST_F(OptionsTest, ChangesTakeEffectAtOnceWithOneSaveRequest) {
  make();
  click(action_id(MenuAction::Options));
  ASSERT_TRUE(app->overlay);
  // Tab ids are 8010 plus the tab number, so this is Audio. Row ids work alike: 8100 plus the row
  // toggles, 8200 steps down, 8300 steps up and 8400 is the slider.
  click(8011);
  clear();
  // Half way along the slider of row 6, the master volume, gives 50.
  app->dispatch_ui_events({ui::UiEvent::position(8406, 0.5F, 0.5F)});
  click(8109);
  click(8207);
  EXPECT_EQ(app->config.audio.master, 50);
  EXPECT_EQ(app->config.audio.music, 95);
  EXPECT_TRUE(app->config.audio.mute);
  // Three changes send three volume commands, so each is heard at once, but they share one save
  // request, which must hold the final config.
  ASSERT_EQ(volumes().size(), 3u);
  EXPECT_EQ(volumes().back(), app->config.audio);
  ASSERT_EQ(count_requests<AppRequest::SaveConfig>(*app), 1u);
  EXPECT_EQ(*std::get<AppRequest::SaveConfig>(app->requests.back().value).config, app->config);
  EXPECT_TRUE(shows(*app, "50%"));
  // Sliders: a not-a-number fraction counts as 0; a row of another tab or
  // not a stepper does nothing; the ids past the rows are taken.
  app->dispatch_ui_events({ui::UiEvent::position(8406, std::nanf(""), 0)});
  EXPECT_EQ(app->config.audio.master, 0);
  const Config before = app->config;
  clear();
  // Row 9 is a toggle and has no slider, row 10 belongs to another tab, and 63 is past the rows.
  // None may change the config or ask for a save.
  for (std::uint32_t id : {8409u, 8410u, 8463u}) app->dispatch_ui_events({ui::UiEvent::position(id, 1, 0)});
  for (std::uint32_t id : {8118u, 8299u, 8399u, 8420u}) click(id);
  EXPECT_EQ(app->config, before);
  EXPECT_TRUE(app->requests.empty());
}

TEST_F(OptionsTest, DisplayResetAndTheScaleRows) {
  // Set before the app is made, so that it starts with a size the reset further down has to undo.
  config.display.width = 1600;
  config.display.height = 900;
  make();
  app->set_scale_factor(1.5);
  // The scale the app derived from the factor 1.5 is the base for the checks below, which then
  // need not know how it is worked out.
  const std::uint32_t monitor_scale = app->ui_scale;
  OptionsOverlay::open(*app);
  clear();
  // Stepping away from the monitor's scale fixes the scale: it changes live, is marked as fixed
  // and goes into the config.
  click(8300 + ROW_SCALE);
  EXPECT_EQ(app->ui_scale, monitor_scale + 25);
  EXPECT_TRUE(app->ui_scale_fixed);
  EXPECT_EQ(app->config.ui_scale, monitor_scale + 25);
  click(8100 + ROW_SCALE_FROM_MONITOR);
  EXPECT_EQ(app->ui_scale, monitor_scale);
  EXPECT_FALSE(app->ui_scale_fixed);
  EXPECT_FALSE(app->config.ui_scale);
  // Toggling once more fixes the scale in force, so the look stays the same but the value is now
  // stored.
  click(8100 + ROW_SCALE_FROM_MONITOR);
  EXPECT_EQ(app->config.ui_scale, monitor_scale);
  clear();
  // Resets the tab in view, Display, which owns the scale as well: the stored scale goes and the
  // monitor's applies.
  click(action_id(OptionsAction::Reset));
  EXPECT_EQ(app->config.display, Display{});
  EXPECT_FALSE(app->config.ui_scale);
  EXPECT_EQ(app->ui_scale, monitor_scale);
  ASSERT_EQ(count_requests<AppRequest::ApplyDisplay>(*app), 1u);
  EXPECT_EQ(count_requests<AppRequest::SaveConfig>(*app), 1u);
  EXPECT_TRUE(
      shows(*app, "Window size does not apply in borderless fullscreen, which uses the monitor's size."));
}

TEST_F(OptionsTest, KeysOfTheOverlay) {
  make();
  OptionsOverlay::open(*app);
  // The tabs form a ring of five: left from tab 0 goes to 4, and right from 4 back to 0.
  press("ArrowLeft");
  EXPECT_EQ(options().tab, 4);
  press("ArrowRight");
  EXPECT_EQ(options().tab, 0);
  // A held key must not run through the tabs, so auto-repeats are ignored.
  press("ArrowRight", true);
  EXPECT_EQ(options().tab, 0);
  // The global bindings rest while the overlay is open.
  press("F11");
  EXPECT_EQ(app->config.display.mode, WindowMode::windowed);
  // A repeat of Escape does not close the overlay either; it takes a fresh press.
  press("Escape", true);
  EXPECT_TRUE(app->overlay);
  press("F10");
  EXPECT_FALSE(app->overlay);
  OptionsOverlay::open(*app);
  press("Escape");
  EXPECT_FALSE(app->overlay);
}

TEST_F(OptionsTest, LanguageButtonsSwitchAndSave) {
  make();
  ASSERT_TRUE(OptionsOverlay::open_named(*app, "language"));
  const auto languages = app->lang.languages();
  ASSERT_GT(languages.size(), 1u);
  EXPECT_EQ(languages.front().first, "en");
  // Language buttons are numbered from 8800 in list order, so this is the second language and a
  // real change from the first.
  click(8801);
  EXPECT_EQ(app->lang.tag, languages[1].first);
  EXPECT_EQ(app->config.language, languages[1].first);
  EXPECT_EQ(count_requests<AppRequest::SaveConfig>(*app), 1u);
  // An unknown page name is refused; the audio page goes by "audio".
  EXPECT_FALSE(OptionsOverlay::open_named(*app, "sound"));
}

// ---- key rebinding ----

TEST_F(OptionsTest, AConflictIsShownAndMovedOnTheSecondPress) {
  make();
  ASSERT_TRUE(OptionsOverlay::open_named(*app, "keys-rebind"));
  EXPECT_TRUE(shows(*app, "Press the new key for \"Pause / resume\" (Esc cancels)."));
  clear();
  // Q belongs to another action, so the first press only records the conflict. Nothing is saved
  // until the user confirms.
  press("KeyQ");
  const auto* c = std::get_if<KeyCapture::Conflict>(&options().capture.value);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->actions, std::vector<std::uint8_t>{static_cast<std::uint8_t>(KeyAction::RotateLeft)});
  EXPECT_TRUE(
      shows(*app,
            "Q is already used by \"Rotate view left\". Press it again to move it to \"Pause / resume\", "
            "or press another key (Esc cancels)."));
  EXPECT_TRUE(app->requests.empty());
  press("KeyQ", true);  // an auto-repeat is no second press
  EXPECT_FALSE(options().capture.idle());
  press("KeyQ");
  EXPECT_TRUE(options().capture.idle());
  // A rebind replaces the action's whole list, and the chord leaves its former owner, so no chord
  // serves two actions. The live bindings must follow the config, or the new key would work only
  // after a restart.
  EXPECT_EQ(app->config.keys.of(KeyAction::Pause), KeyList{"KeyQ"});
  EXPECT_TRUE(app->config.keys.of(KeyAction::RotateLeft).empty());
  EXPECT_TRUE(app->key_bindings.matches(KeyAction::Pause, key("KeyQ"), false));
  EXPECT_EQ(count_requests<AppRequest::SaveConfig>(*app), 1u);
  EXPECT_TRUE(shows(*app, "Pause / resume:  Q"));
  EXPECT_TRUE(shows(*app, "Rotate view left:  (none)"));
  // "Reset this key" gives the action its chords back and saves.
  app->dispatch_ui_events({ui::UiEvent::row_selected(action_id(OptionsAction::KeysList), 9)});
  clear();
  click(action_id(OptionsAction::KeysResetOne));
  EXPECT_EQ(app->config.keys.of(KeyAction::RotateLeft), KeyList{"KeyQ"});
  // Giving Q back takes it from Pause, which is left empty: the reset restores one action's
  // defaults, not those of the action it takes from.
  EXPECT_TRUE(app->config.keys.of(KeyAction::Pause).empty());
  EXPECT_EQ(count_requests<AppRequest::SaveConfig>(*app), 1u);
  click(action_id(OptionsAction::Reset));
  EXPECT_EQ(app->config.keys, Keys::defaults());
}

TEST_F(OptionsTest, AddKeyWithCtrlAndTheCapturesWaysOut) {
  make();
  OptionsOverlay::open_named(*app, "keys");
  // Row 1 is the speed-up action, which starts with Equal and NumpadAdd.
  app->dispatch_ui_events({ui::UiEvent::row_selected(action_id(OptionsAction::KeysList), 1)});
  click(action_id(OptionsAction::KeysAdd));
  EXPECT_TRUE(options().add_mode);
  // A modifier alone arrives as NO_KEY. The capture has to go on waiting, or Ctrl chords could not
  // be entered at all.
  app->key_input(NO_KEY, true, false, {});  // Ctrl on its own
  EXPECT_TRUE(std::holds_alternative<KeyCapture::Waiting>(options().capture.value));
  // The capture reads Ctrl from the app's state and not from the key event, so the test sets it
  // round the press.
  app->ctrl_held = true;
  press("Equal");
  app->ctrl_held = false;
  const auto* c = std::get_if<KeyCapture::Conflict>(&options().capture.value);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->chord, "ctrl+Equal");
  EXPECT_EQ(c->actions, std::vector<std::uint8_t>{static_cast<std::uint8_t>(KeyAction::UiScaleUp)});
  // Any other key gives up the pending conflict and is judged afresh. F2 is free, so it is taken
  // at once and, in add mode, goes after the existing keys.
  press("F2");
  EXPECT_TRUE(options().capture.idle());
  EXPECT_EQ(app->config.keys.of(KeyAction::SpeedUp), (KeyList{"Equal", "NumpadAdd", "F2"}));
  // A chord the action has already: no conflict, no second copy.
  click(action_id(OptionsAction::KeysAdd));
  press("F2");
  EXPECT_EQ(app->config.keys.of(KeyAction::SpeedUp), (KeyList{"Equal", "NumpadAdd", "F2"}));
  // Escape cancels and cannot be captured; so do a row selection and a tab change.
  click(action_id(OptionsAction::KeysRebind));
  press("Escape");
  EXPECT_TRUE(options().capture.idle());
  // Escape ends the capture first and leaves the overlay open; a further press would be needed to
  // close that.
  EXPECT_TRUE(app->overlay);
  click(action_id(OptionsAction::KeysRebind));
  // E is in use, so the capture now waits in a conflict. Selecting another row has to drop that
  // state too, not only plain waiting.
  press("KeyE");
  ASSERT_FALSE(options().capture.idle());
  app->dispatch_ui_events({ui::UiEvent::row_selected(action_id(OptionsAction::KeysList), 4)});
  EXPECT_TRUE(options().capture.idle());
  EXPECT_EQ(options().key_row, 4u);
  click(action_id(OptionsAction::KeysList));  // a click on the selected row rebinds it
  EXPECT_EQ(options().capture_action, 4);
  click(8010);
  EXPECT_TRUE(options().capture.idle());
  // The abandoned captures for row 4 leave its action with F9.
  EXPECT_EQ(app->config.keys.of(KeyAction::QuickLoad), KeyList{"F9"});
}

TEST_F(OptionsTest, EveryPageBuildsOverTheMenuAndTheGame) {
  for (bool in_game : {false, true}) {
    // A new app for each round; the second one has a saved game loaded under the overlay.
    make();
    if (in_game) open("games/DEMO.GAM");
    for (std::string_view page : {"display", "audio", "language", "keys", "gameplay", "keys-rebind"}) {
      ASSERT_TRUE(OptionsOverlay::open_named(*app, page)) << page;
      EXPECT_TRUE(shows(*app, "Options")) << page;
    }
    ASSERT_TRUE(OptionsOverlay::open_named(*app, "keys-conflict"));
    EXPECT_TRUE(std::holds_alternative<KeyCapture::Conflict>(options().capture.value));
    // Showing a conflict does not touch the bindings; those change only on the second press.
    EXPECT_EQ(app->config.keys, Keys::defaults());
  }
}

}  // namespace
}  // namespace kelvo::game
