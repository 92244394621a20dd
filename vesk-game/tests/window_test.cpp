// The window library's events to ours, and the real window on a private X
// server: title, frames, a resize and a minimise, a click reaching the App,
// the request drain writing the configuration, and a start file that fails.

#include "vesk-game/app/window.hpp"
#include "app_fixture.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-gpu/tests/x_server.hpp"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <algorithm>
#include <functional>

namespace kelvo::game {
namespace {

using testing::game_dir;
using testing::TempDir;
using E = WindowEvent;

constexpr std::uint32_t WINDOW = 7;

SDL_Event key_event(bool down, SDL_Scancode code, std::uint16_t mod = 0, bool repeat = false) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = WINDOW;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

SDL_Event text_event(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = WINDOW;
  std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
  return e;
}

SDL_Event window_event(SDL_WindowEventID id, std::uint32_t window = WINDOW) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = static_cast<std::uint8_t>(id);
  return e;
}

TEST(WindowEvents, KeysTakeTheirTextAndReportTheModifiersFirst) {
  const SDL_Event batch[] = {key_event(true, SDL_SCANCODE_A, KMOD_LSHIFT), text_event("A"),
                             key_event(true, SDL_SCANCODE_A, KMOD_LCTRL, true),
                             key_event(false, SDL_SCANCODE_A), key_event(true, SDL_SCANCODE_UNKNOWN)};
  const auto out = translate_events(batch, WindowMetrics{}, WINDOW);
  ASSERT_EQ(out.size(), 8u);
  const auto& m0 = std::get<E::Modifiers>(out[0].value);
  EXPECT_TRUE(m0.shift);
  EXPECT_FALSE(m0.ctrl);
  const auto& k0 = std::get<E::Key>(out[1].value);
  EXPECT_EQ(k0.code, key_from_name("KeyA"));
  EXPECT_TRUE(k0.pressed);
  EXPECT_EQ(k0.text, "A");
  EXPECT_TRUE(std::get<E::Modifiers>(out[2].value).ctrl);
  EXPECT_TRUE(std::get<E::Key>(out[3].value).repeat);
  EXPECT_TRUE(std::get<E::Key>(out[3].value).text.empty());
  EXPECT_FALSE(std::get<E::Key>(out[5].value).pressed);
  EXPECT_EQ(std::get<E::Key>(out[7].value).code, NO_KEY);
}

TEST(WindowEvents, PointerWheelAndWindowChanges) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = WINDOW;
  motion.motion.x = 10;
  motion.motion.y = 20;
  SDL_Event middle{};
  middle.type = SDL_MOUSEBUTTONDOWN;
  middle.button.windowID = WINDOW;
  middle.button.button = SDL_BUTTON_MIDDLE;
  SDL_Event left = middle;
  left.type = SDL_MOUSEBUTTONUP;
  left.button.button = SDL_BUTTON_LEFT;
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = WINDOW;
  wheel.wheel.preciseY = 1.5F;
  wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
  const SDL_Event batch[] = {motion,
                             middle,
                             left,
                             wheel,
                             window_event(SDL_WINDOWEVENT_MINIMIZED),
                             window_event(SDL_WINDOWEVENT_SIZE_CHANGED),
                             window_event(SDL_WINDOWEVENT_SIZE_CHANGED, WINDOW + 1),
                             window_event(SDL_WINDOWEVENT_LEAVE),
                             window_event(SDL_WINDOWEVENT_MOVED)};
  const auto out = translate_events(batch, WindowMetrics{2.0, 800, 600}, WINDOW);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(std::get<E::CursorMoved>(out[0].value).x, 20.0);
  EXPECT_EQ(std::get<E::CursorMoved>(out[0].value).y, 40.0);
  EXPECT_FALSE(std::get<E::MouseButton>(out[1].value).left);
  EXPECT_TRUE(std::get<E::MouseButton>(out[1].value).pressed);
  EXPECT_TRUE(std::get<E::MouseButton>(out[2].value).left);
  EXPECT_FALSE(std::get<E::MouseButton>(out[2].value).pressed);
  EXPECT_EQ(std::get<E::Wheel>(out[3].value).amount, -1.5);
  EXPECT_EQ(std::get<E::Resized>(out[4].value).width, 0u);
  EXPECT_EQ(std::get<E::Resized>(out[5].value).width, 800u);
  EXPECT_TRUE(std::holds_alternative<E::CursorLeft>(out[6].value));
  EXPECT_TRUE(std::holds_alternative<E::OtherWindow>(out[7].value));
}

TEST(WindowEvents, TheAnimationCounterStepsEightTimesASecond) {
  using std::chrono::milliseconds;
  EXPECT_EQ(anim_tick(milliseconds(124)), 0u);
  EXPECT_EQ(anim_tick(milliseconds(125)), 1u);
  EXPECT_EQ(anim_tick(milliseconds(1000)), 8u);
}

// A click through the real queue on the button with the action id; false
// when no such button is on screen.
bool click_button(const App& app, SDL_Window* window, std::uint32_t action) {
  const auto button = std::find_if(app.ui.nodes.begin(), app.ui.nodes.end(), [&](const ui::Node& n) {
    const auto* b = n.kind.get<ui::NodeKind::Button>();
    const auto* p = n.kind.get<ui::NodeKind::PictureButton>();
    return (b != nullptr && b->action == action) || (p != nullptr && p->action == action);
  });
  if (button == app.ui.nodes.end()) return false;
  const ui::Rect r = app.ui.rects[static_cast<std::size_t>(button - app.ui.nodes.begin())];
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(window);
  e.motion.x = static_cast<std::int32_t>(r.x + r.w / 2);
  e.motion.y = static_cast<std::int32_t>(r.y + r.h / 2);
  SDL_PushEvent(&e);
  for (std::uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event b{};
    b.type = type;
    b.button.windowID = SDL_GetWindowID(window);
    b.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&b);
  }
  return true;
}

// A real window on a private X server with the GPU's software driver.
class RealWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (x.display().empty()) GTEST_SKIP() << "no X server could be started";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
#if defined(__SANITIZE_ADDRESS__)
    // The software driver keeps allocations until the process ends; kept
    // mapped, the leak checker names it and skips them.
    dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
#endif
  }

  WindowLoop loop_for(std::optional<std::filesystem::path> file, WindowMode mode = WindowMode::windowed) {
    Config config = Config::defaults();
    config.display.mode = mode;
    config.display.width = 640;
    config.display.height = 400;
    WindowLoop loop;
    AppSetup setup = testing::app_setup(game_dir(), config);
    setup.artwork = Artwork::load(*setup.assets);
    ui::Skin skin = setup.artwork.skin;
    loop.pending.emplace(PendingStart{std::move(setup), std::move(skin)});
    loop.start_file = std::move(file);
    loop.env = testing::env_with(
        {{"KELVO_CONFIG", (saves / "config.toml").string()}, {"KELVO_SAVES", saves.path().string()}});
    return loop;
  }

  gpu::testing::PrivateXServer x;
  TempDir saves;
};

TEST_F(RealWindow, OpensTheGamePresentsFramesAndTakesInput) {
  WindowLoop loop = loop_for(game_dir() / "games/DEMO.GAM");
  int frames = 0;
  bool paused_before = false;
  std::uint32_t configured_width = 0;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    ++frames;
    App& app = *l.app;
    SDL_Window* window = l.gfx->window.get();
    if (frames == 1) {
      EXPECT_STREQ(SDL_GetWindowTitle(window), "Ordavin (kelvo)");
      EXPECT_EQ(app.window_size, (std::pair<std::uint32_t, std::uint32_t>{640, 400}));
      EXPECT_TRUE(app.interactive);
      EXPECT_EQ(app.game()->world.look_ahead, 1);
      EXPECT_NE(app.seed, 0u);
      SDL_SetWindowSize(window, 560, 360);
      return;
    }
    if (frames > 1 && frames < 100 && app.window_size.first != 560) return;
    if (configured_width == 0) {
      EXPECT_EQ(app.window_size, (std::pair<std::uint32_t, std::uint32_t>{560, 360}));
      EXPECT_EQ(l.gfx->config.width, 560u);
      configured_width = l.gfx->config.width;
      // A minimised window keeps its surface; the App sees 1 x 1.
      App::handle_event(l, WindowEvent{E::Resized{0, 0}}, active);
      EXPECT_EQ(l.gfx->config.width, 560u);
      EXPECT_EQ(app.window_size, (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
      App::handle_event(l, WindowEvent{E::Resized{560, 360}}, active);
      // A click on the pause button of the speed row through the real queue.
      paused_before = app.game()->world.speed == 0;
      ASSERT_TRUE(click_button(app, window, 20));
      return;
    }
    if ((app.game()->world.speed == 0) == paused_before && frames < 200) return;
    EXPECT_NE(app.game()->world.speed == 0, paused_before);
    // Exit, then a configuration save, in one drain: both are carried out.
    app.config.gameplay.zoom_speed = 150;
    app.requests.push_back(AppRequest{AppRequest::Exit{}});
    app.queue_config_save();
    drain_requests(l, active);
    EXPECT_TRUE(active.exiting());
  };
  auto ran = run_window_loop(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_GE(frames, 3);
  auto saved = Config::load(saves / "config.toml");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->gameplay.zoom_speed, 150u);
}

TEST_F(RealWindow, TheEditorOutlineFollowsThePointerAndButtonsShowTheirHelp) {
  WindowLoop loop = loop_for(game_dir() / "games/DEMO.GAM");
  int frames = 0;
  int stage = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> first_tile;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    ++frames;
    App& app = *l.app;
    SDL_Window* window = l.gfx->window.get();
    const auto move = [&](float x, float y) {
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = SDL_GetWindowID(window);
      e.motion.x = static_cast<std::int32_t>(x);
      e.motion.y = static_cast<std::int32_t>(y);
      SDL_PushEvent(&e);
    };
    const auto finish = [&] {
      app.requests.push_back(AppRequest{AppRequest::Exit{}});
      drain_requests(l, active);
    };
    if (frames > 300) {
      ADD_FAILURE() << "stage " << stage;
      finish();
      return;
    }
    if (stage == 0) {
      ASSERT_TRUE(editor_open_path(app, game_dir() / "maps/DEMO.MP2"));
      move(320, 110);
      stage = 1;
      return;
    }
    EditorState& e = *app.game()->editor;
    if (stage == 1) {
      if (!e.hover) return;
      first_tile = e.hover;
      move(336, 110);
      stage = 2;
      return;
    }
    if (stage == 2) {
      if (e.hover == first_tile) return;
      EXPECT_TRUE(e.hover);
      const auto tool = std::find_if(app.ui.nodes.begin(), app.ui.nodes.end(), [](const ui::Node& n) {
        const auto* t = n.kind.get<ui::NodeKind::Toggle>();
        return t != nullptr && t->action == 7002;
      });
      ASSERT_NE(tool, app.ui.nodes.end());
      const ui::Rect r = app.ui.rects[static_cast<std::size_t>(tool - app.ui.nodes.begin())];
      move(r.x + r.w / 2, r.y + r.h / 2);
      stage = 3;
      return;
    }
    const auto& help = app.game()->main_nodes.help_label;
    ASSERT_TRUE(help);
    const auto* label = app.ui.nodes[*help].kind.get<ui::NodeKind::Label>();
    ASSERT_NE(label, nullptr);
    if (label->text != "Paint terrain, solid or mixed.") return;
    EXPECT_FALSE(e.hover) << "over a button no tile is hovered";
    finish();
  };
  auto ran = run_window_loop(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(stage, 3);
}

// The valley rules map started from the command line, played as a new user
// would: the briefing over the founding dialog, a company founded, the speed
// raised; in February the siding question stops the clock until one of its
// buttons answers it. "Build it" takes $5,000 more than "Decline": a copy of
// the waiting world, given the other answer, runs the same minutes.
class SidingQuestion : public RealWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(SidingQuestion, PausesTheGameUntilAButtonAnswers) {
  const bool decline = GetParam();
  WindowLoop loop = loop_for(game_dir() / "maps/RULES.MP2");
  enum class Stage { Opening, Founding, Running, Asked, Answered, Done };
  Stage stage = Stage::Opening;
  int frames = 0;
  int waited = 0;
  sim::GameClock asked_at = 0;
  std::optional<sim::World> other;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    App& app = *l.app;
    SDL_Window* window = l.gfx->window.get();
    GameSession& g = *app.game();
    const auto top_message = [&]() -> const Dialog::Message* {
      return g.dialogs.empty() ? nullptr : std::get_if<Dialog::Message>(&g.dialogs.back().value);
    };
    const auto finish = [&] {
      app.requests.push_back(AppRequest{AppRequest::Exit{}});
      drain_requests(l, active);
    };
    if (::testing::Test::HasFatalFailure() || ++frames > 3000) {
      ADD_FAILURE() << "stuck at stage " << static_cast<int>(stage);
      finish();
      return;
    }
    switch (stage) {
      case Stage::Opening: {
        const Dialog::Message* m = top_message();
        ASSERT_NE(m, nullptr) << "the briefing opens the game";
        EXPECT_EQ(m->text, "Welcome to the valley. Found a railroad before the end of February.");
        ASSERT_GE(g.dialogs.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<Dialog::StartCompany>(g.dialogs[g.dialogs.size() - 2].value));
        ASSERT_TRUE(click_button(app, window, 710));
        stage = Stage::Founding;
        return;
      }
      case Stage::Founding:
        if (g.dialogs.empty() || !std::holds_alternative<Dialog::StartCompany>(g.dialogs.back().value))
          return;
        ASSERT_TRUE(click_button(app, window, 726));
        stage = Stage::Running;
        return;
      case Stage::Running:
        if (g.world.pending_question && top_message() != nullptr &&
            top_message()->text == "The mill asks for a siding. Build it?") {
          ASSERT_TRUE(g.world.state && read_player_cash(*g.world.state)) << "a company was founded";
          const std::vector<DialogButton>& b = top_message()->buttons;
          ASSERT_EQ(b.size(), 2u);
          EXPECT_EQ(b[0].label, "Build it");
          EXPECT_EQ(b[1].label, "Decline");
          asked_at = g.world.clock;
          other.emplace(g.world.clone());
          EXPECT_EQ(clock_date(asked_at).month, 1) << "the step into February waits";
          stage = Stage::Asked;
          return;
        }
        // Messages on the way (the grant) are read and closed; the speed goes up.
        if (top_message() != nullptr) {
          click_button(app, window, 710);
        } else if (g.world.speed < 10) {
          click_button(app, window, 21);
        }
        return;
      case Stage::Asked:
        // Frames pass; the clock stands while the question waits.
        if (++waited < 10) {
          EXPECT_EQ(g.world.clock, asked_at);
          return;
        }
        ASSERT_TRUE(click_button(app, window, decline ? 711 : 710));
        stage = Stage::Answered;
        return;
      case Stage::Answered:
        if (g.world.pending_question || g.world.clock == asked_at) return;
        other->command(sim::WorldCommand::answer(!decline, other->pending_question_id));
        other->update(g.world.clock - asked_at);
        EXPECT_EQ(other->clock, g.world.clock);
        EXPECT_EQ(read_player_cash(*g.world.state).value_or(0) - read_player_cash(*other->state).value_or(0),
                  decline ? 5000.0 : -5000.0);
        stage = Stage::Done;
        finish();
        return;
      case Stage::Done:
        return;
    }
  };
  auto ran = run_window_loop(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(stage, Stage::Done);
}

INSTANTIATE_TEST_SUITE_P(Answers, SidingQuestion, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Decline" : "BuildIt"; });

// A borderless start and two switches of the mode each draw at the size the
// surface then has, with every target of the frame at that size.
TEST_F(RealWindow, BorderlessStartAndModeSwitchesDraw) {
  WindowLoop loop = loop_for(game_dir() / "games/DEMO.GAM", WindowMode::borderless);
  int frames = 0;
  int switches = 0;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    ++frames;
    EXPECT_EQ(l.app->window_size, (std::pair{l.gfx->draw.width, l.gfx->draw.height})) << frames;
    if (frames % 10 != 0) return;
    if (switches == 2) {
      active.exit();
      return;
    }
    ++switches;
    l.app->toggle_fullscreen();
    drain_requests(l, active);
  };
  auto ran = run_window_loop(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(switches, 2);
  EXPECT_GE(frames, 30);
}

// F10 through the window's own queue opens the Options; two settings
// changed there are in config.toml after the loop ends, and a new start
// reads them back.
TEST_F(RealWindow, OptionsChangesReachConfigToml) {
  WindowLoop loop = loop_for(std::nullopt);
  int frames = 0;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    ++frames;
    App& app = *l.app;
    if (frames == 1) {
      SDL_Event e{};
      e.type = SDL_KEYDOWN;
      e.key.windowID = SDL_GetWindowID(l.gfx->window.get());
      e.key.keysym.scancode = SDL_SCANCODE_F10;
      SDL_PushEvent(&e);
      return;
    }
    if (!app.overlay && frames < 100) return;
    ASSERT_TRUE(app.overlay && std::holds_alternative<OptionsOverlay>(*app.overlay));
    app.dispatch_ui_events({ui::UiEvent::click(8011), ui::UiEvent::position(8406, 0.5F, 0.5F),
                            ui::UiEvent::click(8109), ui::UiEvent::click(OPTIONS_CLOSE)});
    app.requests.push_back(AppRequest{AppRequest::Exit{}});
    drain_requests(l, active);
  };
  auto ran = run_window_loop(loop);
  ASSERT_TRUE(ran) << ran.error();
  auto saved = Config::load(saves / "config.toml");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->audio.master, 50);
  EXPECT_TRUE(saved->audio.mute);
  App again = App::make(testing::app_setup(game_dir(), *saved));
  EXPECT_EQ(again.config.audio, saved->audio);
}

TEST_F(RealWindow, AStartFileThatFailsEndsBeforeTheFirstFrame) {
  WindowLoop loop = loop_for(saves / "missing.GAM");
  int frames = 0;
  loop.after_frame = [&](WindowLoop&, EventLoop&) { ++frames; };
  auto ran = run_window_loop(loop);
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().find("missing.GAM"), std::string::npos) << ran.error();
  EXPECT_EQ(frames, 0);
  EXPECT_FALSE(loop.app);
}

// The information pages as a player reaches them: the bound keys, the
// scroll keys and the wheel on the long trains list, the company steps,
// Backspace and Escape, with the game running underneath.
TEST_F(RealWindow, TheInformationPagesFollowTheKeysAndTheWheel) {
  WindowLoop loop = loop_for(game_dir() / "games/LARGE.GAM");
  struct Step {
    std::function<void(App&, SDL_Window*)> act;
    std::function<bool(const App&)> done;
  };
  const auto key = [](SDL_Scancode code) {
    return [code](App&, SDL_Window* w) {
      for (bool down : {true, false}) {
        SDL_Event e = key_event(down, code);
        e.key.windowID = SDL_GetWindowID(w);
        SDL_PushEvent(&e);
      }
    };
  };
  const auto page = [](const App& app) { return app.game()->info_page; };
  const auto rows_of = [](const App& app) {
    const InfoContent c = info_page_content(app, app.game()->info_page.kind, 0);
    return std::get<InfoTable>(c).table.rows.size();
  };
  float zoom = 0;
  std::uint32_t first_company = 0;
  const std::vector<Step> steps{
      {[](App& app, SDL_Window*) {
         app.game()->dialogs.clear();
         app.rebuild_ui();
       },
       [](const App& app) { return app.game()->dialogs.empty(); }},
      {key(SDL_SCANCODE_T), [&](const App& app) { return page(app).kind == TRAINS_PAGE; }},
      {key(SDL_SCANCODE_PAGEDOWN), [&](const App& app) { return page(app).first_row == 10; }},
      {key(SDL_SCANCODE_END),
       [&](const App& app) { return page(app).first_row > 10 && page(app).first_row + 8 == rows_of(app); }},
      {key(SDL_SCANCODE_HOME), [&](const App& app) { return page(app).first_row == 0; }},
      {[&](App& app, SDL_Window* w) {
         zoom = app.game()->camera.zoom;
         SDL_Event e{};
         e.type = SDL_MOUSEWHEEL;
         e.wheel.windowID = SDL_GetWindowID(w);
         e.wheel.y = -1;
         e.wheel.preciseY = -1;
         SDL_PushEvent(&e);
       },
       [&](const App& app) { return page(app).first_row == 3 && app.game()->camera.zoom == zoom; }},
      {key(SDL_SCANCODE_F), [&](const App& app) { return page(app).kind == FINANCE_PAGE; }},
      {[&](App& app, SDL_Window* w) {
         first_company = static_cast<std::uint32_t>(app.info_company(0));
         key(SDL_SCANCODE_RIGHT)(app, w);
       },
       [&](const App& app) { return page(app).id != 0 && page(app).id != first_company; }},
      {key(SDL_SCANCODE_LEFT), [&](const App& app) { return page(app).id == first_company; }},
      {[&](App& app, SDL_Window* w) {
         app.open_info_page(TRAIN_PAGE, 0);
         key(SDL_SCANCODE_BACKSPACE)(app, w);
       },
       [&](const App& app) { return page(app).kind == TRAINS_PAGE; }},
      {[&](App& app, SDL_Window* w) {
         app.push_dialog(Dialog{Dialog::Message{}});
         key(SDL_SCANCODE_ESCAPE)(app, w);
       },
       [&](const App& app) { return app.game()->dialogs.empty() && page(app).kind == TRAINS_PAGE; }},
      {key(SDL_SCANCODE_ESCAPE), [&](const App& app) { return page(app).kind == -1; }},
  };
  std::size_t step = 0;
  int waited = 0;
  int frames = 0;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    App& app = *l.app;
    ++frames;
    if (step > 0 && !steps[step - 1].done(app)) {
      if (++waited < 60) return;
      ADD_FAILURE() << "step " << step << " did not happen";
    }
    waited = 0;
    if (step == steps.size()) {
      app.requests.push_back(AppRequest{AppRequest::Exit{}});
      drain_requests(l, active);
      return;
    }
    steps[step++].act(app, l.gfx->window.get());
  };
  auto ran = run_window_loop(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(step, steps.size());
}

}  // namespace
}  // namespace kelvo::game
