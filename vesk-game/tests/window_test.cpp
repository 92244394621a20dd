// The window library's events to ours, and the real window on a private X
// server: title, frames, a resize and a minimise, a click reaching the App,
// a track dragged over the map, a train bought and routed by clicks on the
// route editor's map, the request drain writing the configuration, and a
// start file that fails.

#include "vesk-game/app/window.hpp"
#include "app_fixture.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/editor/editor.hpp"
#include "vesk-game/info/info_ui.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-game/tools/build_dialogs.hpp"
#include "vesk-game/tools/buildtools.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-gpu/tests/x_server.hpp"

#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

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

// A key pressed and released in the window of that id.
void press_key(std::uint32_t window, SDL_Scancode code) {
  for (bool down : {true, false}) {
    SDL_Event e = key_event(down, code);
    e.key.windowID = window;
    SDL_PushEvent(&e);
  }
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

// A press and release of the left button through the real queue at a
// window point.
void click_at(SDL_Window* window, float x, float y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = SDL_GetWindowID(window);
  e.motion.x = static_cast<std::int32_t>(x);
  e.motion.y = static_cast<std::int32_t>(y);
  SDL_PushEvent(&e);
  for (std::uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
    SDL_Event b{};
    b.type = type;
    b.button.windowID = SDL_GetWindowID(window);
    b.button.button = SDL_BUTTON_LEFT;
    SDL_PushEvent(&b);
  }
}

// The rect of the first node with the action among buttons, picture
// buttons and pictures; none when no such node is on screen.
std::optional<ui::Rect> action_rect(const App& app, std::uint32_t action) {
  const auto node = std::find_if(app.ui.nodes.begin(), app.ui.nodes.end(), [&](const ui::Node& n) {
    const auto* b = n.kind.get<ui::NodeKind::Button>();
    const auto* p = n.kind.get<ui::NodeKind::PictureButton>();
    const auto* q = n.kind.get<ui::NodeKind::Picture>();
    return (b != nullptr && b->action == action) || (p != nullptr && p->action == action) ||
           (q != nullptr && q->action == action);
  });
  if (node == app.ui.nodes.end()) return std::nullopt;
  return app.ui.rects[static_cast<std::size_t>(node - app.ui.nodes.begin())];
}

// A click through the real queue at a point of the node with the action id
// (fractions of its rect); false when no such node is on screen.
bool click_button(const App& app, SDL_Window* window, std::uint32_t action, float fx = 0.5F,
                  float fy = 0.5F) {
  const std::optional<ui::Rect> r = action_rect(app, action);
  if (!r) return false;
  click_at(window, r->x + fx * r->w, r->y + fy * r->h);
  return true;
}

// Holds a lock file shared by every window test process, so the window
// tests run one after another: several software-driven windows presenting
// at once on their own X servers have been seen to hang inside the
// driver's present.
class OneWindowAtATime {
 public:
  OneWindowAtATime()
      : fd_(::open((std::filesystem::temp_directory_path() / "kelvo-window-tests.lock").c_str(),
                   O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~OneWindowAtATime() {
    if (fd_ >= 0) ::close(fd_);
  }
  OneWindowAtATime(const OneWindowAtATime&) = delete;
  OneWindowAtATime& operator=(const OneWindowAtATime&) = delete;

 private:
  int fd_;
};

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

  WindowLoop loop_for(std::optional<std::filesystem::path> file, WindowMode mode = WindowMode::windowed,
                      std::pair<std::uint32_t, std::uint32_t> size = {640, 400}) {
    Config config = Config::defaults();
    config.display.mode = mode;
    config.display.width = size.first;
    config.display.height = size.second;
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

  // Runs the loop with an expose after every frame, so that a test which
  // waits some frames for a change gets them in a window that else rests.
  static std::expected<void, std::string> run_drawing(WindowLoop& loop) {
    loop.after_frame = [hook = std::move(loop.after_frame)](WindowLoop& l, EventLoop& active) {
      hook(l, active);
      if (active.exiting()) return;
      SDL_Event e = window_event(SDL_WINDOWEVENT_EXPOSED, SDL_GetWindowID(l.gfx->window.get()));
      SDL_PushEvent(&e);
    };
    return run_window_loop(loop);
  }

  OneWindowAtATime lock;  // first, so it is held while the X server lives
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

// The company owner of the track on a map tile; -1 for a tile without track.
std::int32_t track_owner(const formats::Map& m, std::int32_t x, std::int32_t y) {
  const std::size_t at = static_cast<std::size_t>(y) * m.width + static_cast<std::size_t>(x);
  const formats::PoolRecord* t =
      m.pool(formats::PoolKind::Track).get(formats::get(m.tile(at), formats::tile_field::TRACK));
  return t == nullptr ? -1 : formats::get(core::Bytes(t->bytes), formats::track_record::OWNER);
}

// TRACK picked on the toolbar, then a left press at the human line's end
// (25, 4) dragged east tile by tile: each new tile gets its own dry run, its
// diamonds and cost line; the release lays the track for that cost. A right
// press and Escape each drop a later drag and keep the tool, and the quick
// save key writes the laid track, and only it, to disk.
TEST_F(RealWindow, TrackDraggedOverTheMapIsLaidAndQuickSaved) {
  using Tile = std::pair<std::int32_t, std::int32_t>;
  // Tall enough for the hilly row 4 and the control panel below it.
  WindowLoop loop = loop_for(game_dir() / "games/DEMO.GAM", WindowMode::windowed, {960, 720});
  enum class Stage { Start, Picked, Pressed, Dragging, Released, Cancel, CancelDrag, Dropped, Lifted, Saved };
  Stage stage = Stage::Start;
  int frames = 0;
  std::int32_t next_x = 26;  // the tile the drag moves onto next
  double last_cost = 0;
  double cash_before = 0;
  bool escape = false;  // the second cancelled drag ends by Escape
  int lifted_at = 0;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    App& app = *l.app;
    SDL_Window* window = l.gfx->window.get();
    GameSession& g = *app.game();
    const std::uint32_t id = SDL_GetWindowID(window);
    const auto finish = [&] {
      app.requests.push_back(AppRequest{AppRequest::Exit{}});
      drain_requests(l, active);
    };
    const auto push_button = [&](std::uint8_t button, bool down) {
      SDL_Event e{};
      e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
      e.button.windowID = id;
      e.button.button = button;
      SDL_PushEvent(&e);
    };
    // The pointer onto the middle of a tile, found through the camera and
    // checked against the picking the App does (a hill in front may hide it).
    // A window point over no widget at which the App picks the tile: its
    // drawn middle, else the first on a 3-pixel grid (the row climbs a steep
    // hill east of the line's end, and the picking's walk up the slopes can
    // land elsewhere from the middle).
    const auto picks = [&](float x, float y, Tile t) {
      return !app.ui.hit_test_roots(x, y) && tile_under(app, g, x, y) == t;
    };
    const auto pixel_of = [&](Tile t) -> std::optional<std::pair<float, float>> {
      const render::ScreenPoint p =
          render::tile_to_screen(g.camera, app.window_size.first, app.window_size.second, g.world.state->map,
                                 static_cast<float>(t.first) + 0.5F, static_cast<float>(t.second) + 0.5F);
      if (picks(std::round(p.x), std::round(p.y), t)) return std::pair{std::round(p.x), std::round(p.y)};
      for (std::uint32_t y = 0; y < app.window_size.second; y += 3)
        for (std::uint32_t x = 0; x < app.window_size.first; x += 3)
          if (picks(static_cast<float>(x), static_cast<float>(y), t))
            return std::pair{static_cast<float>(x), static_cast<float>(y)};
      return std::nullopt;
    };
    const auto point_at = [&](Tile t) {
      const auto at = pixel_of(t);
      ASSERT_TRUE(at) << "no point picks " << t.first << "," << t.second;
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = id;
      e.motion.x = static_cast<std::int32_t>(at->first);
      e.motion.y = static_cast<std::int32_t>(at->second);
      SDL_PushEvent(&e);
    };
    const auto cost_line = [&](const std::string& text) {
      return std::any_of(app.ui.nodes.begin(), app.ui.nodes.end(), [&](const ui::Node& n) {
        const auto* label = n.kind.get<ui::NodeKind::Label>();
        return label != nullptr && label->text == text;
      });
    };
    const auto cash = [&] { return read_company_cash(*g.world.state, 1); };
    if (::testing::Test::HasFatalFailure() || ++frames > 600) {
      ADD_FAILURE() << "stuck at stage " << static_cast<int>(stage) << " next tile " << next_x << ", status "
                    << (g.status ? g.status->text : "none");
      finish();
      return;
    }
    switch (stage) {
      case Stage::Start:
        ASSERT_TRUE(g.dialogs.empty());
        app.saves_dir = saves.path();  // the quick save lands beside the test
        // Paused, so nothing but the commands moves the company's cash.
        if (g.world.speed != 0) g.world.command(sim::WorldCommand::toggle_pause());
        g.camera.zoom = 45.0F;  // half the artwork's size
        centre_view_on(g.camera, g.world.state->map, 27, 5, app.window_size, app.ui_scale);
        ASSERT_TRUE(click_button(app, window, 300));
        stage = Stage::Picked;
        return;
      case Stage::Picked:
        if (g.tools.current != BuildTool::Track) return;
        EXPECT_EQ(g.world.speed, 0);
        point_at({25, 4});
        push_button(SDL_BUTTON_LEFT, true);
        stage = Stage::Pressed;
        return;
      case Stage::Pressed:
        if (g.tools.drag_start != Tile{25, 4}) return;
        EXPECT_FALSE(g.tools.preview) << "no preview before the pointer leaves the start";
        EXPECT_TRUE(cost_line("Cost: -"));
        point_at({next_x, 4});
        stage = Stage::Dragging;
        return;
      case Stage::Dragging: {
        if (g.tools.hover != Tile{next_x, 4}) return;
        ASSERT_TRUE(g.tools.preview);
        const ToolPreview& p = *g.tools.preview;
        EXPECT_FALSE(p.error) << *p.error;
        // The diamonds reach the hover tile; every tile farther costs more.
        EXPECT_NE(std::find(p.cells.begin(), p.cells.end(), Tile{next_x, 4}), p.cells.end()) << next_x;
        EXPECT_EQ(std::find(p.cells.begin(), p.cells.end(), Tile{next_x + 1, 4}), p.cells.end()) << next_x;
        EXPECT_GT(p.cost, last_cost) << next_x;
        EXPECT_TRUE(cost_line("Cost: " + group_digits(p.cost))) << next_x;
        last_cost = p.cost;
        if (next_x < 30) {
          point_at({++next_x, 4});
          return;
        }
        cash_before = cash();
        push_button(SDL_BUTTON_LEFT, false);
        stage = Stage::Released;
        return;
      }
      case Stage::Released:
        if (!g.tools.message) return;
        EXPECT_TRUE(g.tools.message->success);
        EXPECT_EQ(g.tools.message->text, "Track laid for " + group_digits(last_cost) + ".");
        EXPECT_EQ(cash(), cash_before - last_cost);
        for (std::int32_t x = 26; x <= 30; ++x) EXPECT_EQ(track_owner(g.world.state->map, x, 4), 1) << x;
        EXPECT_EQ(g.tools.current, BuildTool::Track);
        EXPECT_FALSE(g.tools.drag_start);
        EXPECT_FALSE(g.tools.preview);
        [[fallthrough]];
      case Stage::Cancel:
        // A new drag from the laid end, south this time, to be dropped.
        cash_before = cash();
        point_at({30, 5});
        push_button(SDL_BUTTON_LEFT, true);
        point_at({30, 7});
        stage = Stage::CancelDrag;
        return;
      case Stage::CancelDrag:
        if (g.tools.hover != Tile{30, 7} || !g.tools.preview) return;
        EXPECT_EQ(g.tools.drag_start, (Tile{30, 5}));
        if (escape) {
          press_key(id, SDL_SCANCODE_ESCAPE);
        } else {
          push_button(SDL_BUTTON_RIGHT, true);
          push_button(SDL_BUTTON_RIGHT, false);
        }
        stage = Stage::Dropped;
        return;
      case Stage::Dropped:
        // Dropped before the left button comes up: the tool stays.
        if (g.tools.drag_start) return;
        EXPECT_EQ(g.tools.current, BuildTool::Track) << (escape ? "Escape" : "right button");
        EXPECT_FALSE(g.tools.preview);
        EXPECT_TRUE(cost_line("Cost: -"));
        push_button(SDL_BUTTON_LEFT, false);
        lifted_at = frames;
        stage = Stage::Lifted;
        return;
      case Stage::Lifted: {
        if (frames < lifted_at + 3) return;
        // The release after a dropped drag lays nothing.
        EXPECT_EQ(cash(), cash_before);
        EXPECT_EQ(track_owner(g.world.state->map, 30, 7), -1);
        if (!escape) {
          escape = true;
          stage = Stage::Cancel;
          return;
        }
        press_key(id, SDL_SCANCODE_F5);
        stage = Stage::Saved;
        return;
      }
      case Stage::Saved: {
        if (!std::filesystem::exists(saves / "quicksave.GAM")) return;
        auto bytes = core::read_file(saves / "quicksave.GAM");
        ASSERT_TRUE(bytes);
        auto saved = formats::Map::parse(*bytes);
        ASSERT_TRUE(saved);
        for (std::int32_t x = 26; x <= 30; ++x) EXPECT_EQ(track_owner(*saved, x, 4), 1) << x;
        for (std::int32_t y = 6; y <= 7; ++y) EXPECT_EQ(track_owner(*saved, 30, y), -1) << y;
        finish();
        return;
      }
    }
  };
  auto ran = run_drawing(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(stage, Stage::Saved);
}

// The stations of the train's stops as a save holds them.
std::vector<std::uint16_t> saved_stop_stations(const formats::Map& m, std::uint32_t train) {
  std::vector<std::uint16_t> out;
  const formats::PoolRecord* t = m.pool(formats::PoolKind::Train).get(train);
  const auto extras =
      std::ranges::find(m.train_extras, std::uint64_t{train}, &formats::TrainExtras::train_id);
  if (t == nullptr || extras == m.train_extras.end()) return out;
  const std::size_t n = formats::get_padded(core::Bytes(t->bytes), formats::train_record::STOP_COUNT);
  constexpr std::size_t SIZE = formats::route_stop::SIZE;
  for (std::size_t i = 0; i < n && SIZE * (i + 1) <= extras->stops.size(); ++i)
    out.push_back(formats::RouteStop::decode(core::sub(core::Bytes(extras->stops), SIZE * i, SIZE)).station);
  return out;
}

template <class T>
bool top_dialog_is(const GameSession& g) {
  return !g.dialogs.empty() && std::holds_alternative<T>(g.dialogs.back().value);
}

// A train bought as a new player would: the toolbar's train button, then
// Purchase in the train-purchase dialog opens the new train's route editor;
// two clicks on its small map each append the own station nearest the
// clicked point, and the quick save key writes the train and its stops.
TEST_F(RealWindow, ATrainBoughtFromTheToolbarTakesStopsByMapClicksAndIsQuickSaved) {
  WindowLoop loop = loop_for(game_dir() / "games/DEMO.GAM", WindowMode::windowed, {960, 720});
  enum class Stage { Start, Buying, Bought, Clicked, Saved };
  Stage stage = Stage::Start;
  int frames = 0;
  std::vector<std::uint32_t> trains_before;
  std::vector<std::uint32_t> stations;  // the player's own, in pool order
  std::vector<std::uint16_t> expected;  // the new train's stops after the next click
  std::size_t clicks = 0;
  std::uint32_t train = 0;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    App& app = *l.app;
    SDL_Window* window = l.gfx->window.get();
    GameSession& g = *app.game();
    const sim::SimState& state = *g.world.state;
    const std::int32_t human = player_company(state).value_or(0);
    const auto finish = [&] {
      app.requests.push_back(AppRequest{AppRequest::Exit{}});
      drain_requests(l, active);
    };
    const auto own = [&](formats::PoolKind kind, formats::Field<std::int32_t> owner) {
      std::vector<std::uint32_t> out;
      for (const formats::PoolRecord& r : state.map.pool(kind).records)
        if (formats::get_padded(core::Bytes(r.bytes), owner) == human)
          out.push_back(static_cast<std::uint32_t>(r.id));
      return out;
    };
    const auto stop_stations = [&] {
      std::vector<std::uint16_t> out;
      for (const RouteStop& s : train_route_stops(state, static_cast<std::int32_t>(train)))
        out.push_back(s.station);
      return out;
    };
    // A click on the route map at the station's tile, as fractions of the
    // map the picture shows.
    const auto click_map_at = [&](std::uint32_t station) {
      const auto tile = station_tile(state, static_cast<std::int32_t>(station));
      ASSERT_TRUE(tile);
      const auto [w, h] = g.map_size;
      ASSERT_TRUE(click_button(app, window, action_id(BuildDialogAction::RouteMap),
                               (static_cast<float>(tile->first) + 0.5F) / static_cast<float>(w),
                               (static_cast<float>(tile->second) + 0.5F) / static_cast<float>(h)));
      expected.push_back(static_cast<std::uint16_t>(station));
    };
    if (::testing::Test::HasFatalFailure() || ++frames > 600) {
      ADD_FAILURE() << "stuck at stage " << static_cast<int>(stage) << ", status "
                    << (g.status ? g.status->text : "none");
      finish();
      return;
    }
    switch (stage) {
      case Stage::Start:
        ASSERT_TRUE(g.dialogs.empty());
        app.saves_dir = saves.path();
        if (g.world.speed != 0) g.world.command(sim::WorldCommand::toggle_pause());
        trains_before = own(formats::PoolKind::Train, formats::train_record::OWNER);
        stations = own(formats::PoolKind::Station, formats::station_record::COMPANY);
        ASSERT_GE(stations.size(), 2U);
        ASSERT_TRUE(click_button(app, window, 304));  // the toolbar's train button
        stage = Stage::Buying;
        return;
      case Stage::Buying:
        if (!top_dialog_is<Dialog::TrainBuyDialog>(g)) return;
        ASSERT_TRUE(click_button(app, window, action_id(BuildDialogAction::PurchaseTrain)));
        stage = Stage::Bought;
        return;
      case Stage::Bought: {
        if (!top_dialog_is<Dialog::TrainEditDialog>(g)) return;
        train = std::get<Dialog::TrainEditDialog>(g.dialogs.back().value).train;
        EXPECT_EQ(g.dialogs.size(), 1U) << "the route editor replaces the purchase dialog";
        const std::vector<std::uint32_t> trains = own(formats::PoolKind::Train, formats::train_record::OWNER);
        EXPECT_EQ(trains.size(), trains_before.size() + 1);
        EXPECT_EQ(std::ranges::find(trains_before, train), trains_before.end());
        EXPECT_NE(std::ranges::find(trains, train), trains.end());
        expected = stop_stations();
        click_map_at(stations[1]);
        stage = Stage::Clicked;
        return;
      }
      case Stage::Clicked: {
        const std::vector<std::uint16_t> now = stop_stations();
        if (now.size() < expected.size()) return;
        EXPECT_EQ(now, expected) << "click " << clicks;
        if (++clicks < 2) {
          click_map_at(stations[0]);
          return;
        }
        press_key(SDL_GetWindowID(window), SDL_SCANCODE_F5);
        stage = Stage::Saved;
        return;
      }
      case Stage::Saved: {
        if (!std::filesystem::exists(saves / "quicksave.GAM")) return;
        auto bytes = core::read_file(saves / "quicksave.GAM");
        ASSERT_TRUE(bytes);
        auto saved = formats::Map::parse(*bytes);
        ASSERT_TRUE(saved);
        const formats::PoolRecord* t = saved->pool(formats::PoolKind::Train).get(train);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(formats::get_padded(core::Bytes(t->bytes), formats::train_record::OWNER), human);
        EXPECT_EQ(saved_stop_stations(*saved, train), expected);
        finish();
        return;
      }
    }
  };
  auto ran = run_drawing(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(stage, Stage::Saved);
  EXPECT_EQ(clicks, 2U);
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
        ASSERT_TRUE(click_button(app, window, action_id(FoundingAction::Ok)));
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
  auto ran = run_drawing(loop);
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
  auto ran = run_drawing(loop);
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
                            ui::UiEvent::click(action_id(OptionsAction::FirstToggle, ROW_MUTE)),
                            ui::UiEvent::click(action_id(OptionsAction::Close))});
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

// A window with nothing changing rests: the front menu, and a game paused
// with no dialog, draw no frame over a second without input, and an
// expose draws one. A click on the pause button then starts the game, which
// draws on without input.
class RestingWindow : public RealWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(RestingWindow, DrawsNothingWithoutInputAndRunsWhenTheGameDoes) {
  using namespace std::chrono_literals;
  const bool in_game = GetParam();
  WindowLoop loop = loop_for(in_game ? std::optional(game_dir() / "games/DEMO.GAM") : std::nullopt);
  std::atomic<int> frames = 0;
  std::atomic<int> before_quiet = -1;
  std::atomic<int> after_quiet = -1;
  std::atomic<bool> done = false;
  std::thread quiet;
  int resumed_at = 0;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    const int n = ++frames;
    App& app = *l.app;
    SDL_Window* window = l.gfx->window.get();
    const auto finish = [&] {
      done = true;
      active.exit();
    };
    if (n == 1) {
      if (GameSession* g = app.game()) {
        if (g->world.speed != 0) g->world.command(sim::WorldCommand::toggle_pause());
        g->dialogs.clear();
        g->status.reset();
        app.rebuild_ui();
      }
      quiet = std::thread([&, id = SDL_GetWindowID(window)] {
        // The window manager's first events pass: on a busy machine they
        // can come late, so wait until no frame came for half a second.
        int seen = frames.load();
        for (int i = 0; i < 20; ++i) {
          std::this_thread::sleep_for(500ms);
          if (frames.load() == seen) break;
          seen = frames.load();
        }
        before_quiet = frames.load();
        std::this_thread::sleep_for(1s);
        after_quiet = frames.load();
        SDL_Event e = window_event(SDL_WINDOWEVENT_EXPOSED, id);
        SDL_PushEvent(&e);
        // Ends a loop that stopped drawing where it should not. Generous: a
        // sanitized build on a busy machine draws the running game slowly.
        for (int i = 0; i < 600 && !done; ++i) std::this_thread::sleep_for(100ms);
        if (done) return;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
      });
      return;
    }
    if (after_quiet < 0) return;
    if (!in_game) return finish();
    GameSession& g = *app.game();
    if (resumed_at == 0) {
      EXPECT_EQ(g.world.speed, 0);
      ASSERT_TRUE(click_button(app, window, 20));
      resumed_at = n;
      return;
    }
    if (g.world.speed == 0 || n < resumed_at + 30) return;
    finish();
  };
  auto ran = run_window_loop(loop);
  if (quiet.joinable()) quiet.join();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(done) << "the loop stopped drawing after " << frames << " frames";
  EXPECT_GT(before_quiet, 0);
  EXPECT_EQ(after_quiet, before_quiet) << "frames drawn over a second without input";
  if (!in_game) {
    EXPECT_EQ(frames, after_quiet + 1) << "an expose draws one frame";
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, RestingWindow, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PausedGame" : "Menu"; });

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
    return [code](App&, SDL_Window* w) { press_key(SDL_GetWindowID(w), code); };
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
         first_company = static_cast<std::uint32_t>(InfoPageState::company(app, 0));
         key(SDL_SCANCODE_RIGHT)(app, w);
       },
       [&](const App& app) { return page(app).id != 0 && page(app).id != first_company; }},
      {key(SDL_SCANCODE_LEFT), [&](const App& app) { return page(app).id == first_company; }},
      {[&](App& app, SDL_Window* w) {
         InfoPageState::open(app, TRAIN_PAGE, 0);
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
  auto ran = run_drawing(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(step, steps.size());
}

}  // namespace
}  // namespace kelvo::game

namespace kelvo::game {
namespace {

// The editor's keys through the real queue: Ctrl+S refused on a game map,
// F5 asking for a name, the name typed with a held Backspace and a letter
// no field takes, Enter twice saving, Ctrl+Z taking back a territory stroke
// and Escape asking about unsaved changes.
TEST_F(RealWindow, TheEditorKeyboardSavesUndoesAndTypes) {
  WindowLoop loop = loop_for(game_dir() / "games/DEMO.GAM");
  int frames = 0;
  int stage = 0;
  loop.after_frame = [&](WindowLoop& l, EventLoop& active) {
    ++frames;
    App& app = *l.app;
    const std::uint32_t id = SDL_GetWindowID(l.gfx->window.get());
    const auto push = [id](SDL_Event e) {
      if (e.type == SDL_TEXTINPUT) {
        e.text.windowID = id;
      } else {
        e.key.windowID = id;
      }
      SDL_PushEvent(&e);
    };
    const auto press = [&](SDL_Scancode code, const char* text = nullptr, std::uint16_t mod = 0,
                           bool repeat = false) {
      push(key_event(true, code, mod, repeat));
      if (text != nullptr) push(text_event(text));
      push(key_event(false, code, mod));
    };
    const auto finish = [&] {
      app.requests.push_back(AppRequest{AppRequest::Exit{}});
      drain_requests(l, active);
    };
    if (frames > 400) {
      const EditorState* ed = app.game()->editor.get();
      ADD_FAILURE() << "stage " << stage << " status " << (ed && ed->status ? *ed->status : "-") << " modal "
                    << (ed && ed->modal ? static_cast<int>(ed->modal->kind()) : -1) << " focus "
                    << (ed ? ed->focused_field : -1) << " name "
                    << (ed && ed->modal && ed->modal->kind() == EditorModalKind::SaveMapAs
                            ? std::get<SaveAsForm>(ed->modal->value).name
                            : "");
      return finish();
    }
    if (stage == 0) {
      ASSERT_TRUE(editor_open_path(app, game_dir() / "maps/DEMO.MP2"));
      press(SDL_SCANCODE_S, nullptr, KMOD_LCTRL);
      stage = 1;
      return;
    }
    EditorState& e = *app.game()->editor;
    if (stage == 1) {
      if (e.status != "Cannot save: The original game's folder is read only.") return;
      EXPECT_FALSE(e.status_ok);
      e.status.reset();
      e.map_path.reset();
      press(SDL_SCANCODE_S, "s");
      press(SDL_SCANCODE_F5);
      stage = 2;
      return;
    }
    if (stage == 2) {
      if (!e.modal) return;
      EXPECT_FALSE(e.status) << "S alone does nothing";
      ASSERT_EQ(e.modal->kind(), EditorModalKind::SaveMapAs);
      EXPECT_EQ(std::get<SaveAsForm>(e.modal->value).name, "DEMO");
      e.focused_field = 1;
      push(key_event(true, SDL_SCANCODE_BACKSPACE));
      for (int i = 0; i < 3; ++i) push(key_event(true, SDL_SCANCODE_BACKSPACE, 0, true));
      push(key_event(false, SDL_SCANCODE_BACKSPACE));
      press(SDL_SCANCODE_V, "V");
      press(SDL_SCANCODE_A, "alley 2");
      press(SDL_SCANCODE_E, "\xc3\xa9");
      press(SDL_SCANCODE_RETURN);
      stage = 3;
      return;
    }
    if (stage == 3 && e.modal) {
      // The first Enter leaves the field, the next one saves.
      if (e.focused_field == 0 && std::get<SaveAsForm>(e.modal->value).name == "Valley 2")
        press(SDL_SCANCODE_RETURN);
      return;
    }
    if (stage == 3) {
      if (e.status != "Saved Valley 2.MP2") return;
      ASSERT_TRUE(e.map_path);
      EXPECT_EQ(e.map_path->filename(), "Valley 2.MP2");
      EXPECT_TRUE(std::filesystem::exists(*e.map_path)) << *e.map_path;
      editor_undo_push(app);
      app.game()->world.editor_paint_territory(12, 12, 2, 1);
      press(SDL_SCANCODE_Z, nullptr, KMOD_LCTRL);
      stage = 4;
      return;
    }
    if (stage == 4) {
      if (!e.undo.empty()) return;
      press(SDL_SCANCODE_ESCAPE);
      stage = 5;
      return;
    }
    if (!e.modal) return;
    EXPECT_EQ(e.modal->kind(), EditorModalKind::UnsavedChanges);
    finish();
  };
  auto ran = run_window_loop(loop);
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(stage, 5);
}

}  // namespace
}  // namespace kelvo::game
