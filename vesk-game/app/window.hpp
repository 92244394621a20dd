#pragma once
// The interactive mode: a real window with a GPU surface and the event loop
// that feeds the App. The window library's events are first turned into
// `WindowEvent`s, one per event of the loop's table, so the App's handling
// does not depend on the library.

#include "vesk-audio/audio.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/gfx.hpp"
#include "vesk-game/startup/startup.hpp"

#include <SDL2/SDL.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace kelvo::game {

inline constexpr std::string_view WINDOW_TITLE = "Ordavin (kelvo)";
inline constexpr std::uint32_t MIN_WINDOW_WIDTH = 320;
inline constexpr std::uint32_t MIN_WINDOW_HEIGHT = 240;
// A wheel delta in pixels counts one line per this many pixels.
inline constexpr double WHEEL_PIXELS_PER_LINE = 50;

struct WindowEvent {
  struct Resume {};
  struct AboutToWait {};
  struct Resized {
    std::uint32_t width = 0;  // physical pixels
    std::uint32_t height = 0;
  };
  struct CloseRequested {};
  struct Focus {
    bool gained = false;
  };
  struct Key {
    std::uint8_t code = NO_KEY;  // NO_KEY: the physical key has no key code
    bool pressed = false;
    bool repeat = false;
    std::string text;
  };
  struct Modifiers {
    bool ctrl = false;
    bool shift = false;
  };
  struct CursorMoved {
    double x = 0;  // physical pixels
    double y = 0;
  };
  struct CursorLeft {};
  struct Wheel {
    double amount = 0;
    bool pixels = false;  // a pixel delta instead of lines
  };
  struct MouseButton {
    bool left = false;
    bool pressed = false;
  };
  struct ScaleFactor {
    double factor = 1;
  };
  struct Redraw {};
  // A window event the App has no handler for; the drains still run.
  struct OtherWindow {};
  std::variant<Resume, AboutToWait, Resized, CloseRequested, Focus, Key, Modifiers, CursorMoved, CursorLeft,
               Wheel, MouseButton, ScaleFactor, Redraw, OtherWindow>
      value;
};

// What translation needs of the window: its scale from window coordinates
// to physical pixels and its physical size.
struct WindowMetrics {
  double scale = 1;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
};

// One batch of the library's events to ours. A key press takes the typed
// text that follows it; each key event first reports the modifiers. Events
// of other windows and of no window are dropped.
std::vector<WindowEvent> translate_events(std::span<const SDL_Event> batch, const WindowMetrics& metrics,
                                          std::uint32_t window_id);

// The library's window, destroyed with its last handle.
using SharedWindow = std::shared_ptr<SDL_Window>;

// What the App's handler reaches of the running loop: ending it, the
// monitors, and the window's size, mode and position.
struct Monitor {
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class EventLoop {
 public:
  void exit() { exit_ = true; }
  bool exiting() const { return exit_; }
  std::vector<Monitor> monitors() const;

 private:
  bool exit_ = false;
};

struct WindowGfx {
  SharedWindow window;
  gpu::Instance instance;
  gpu::Surface surface;
  gpu::SurfaceConfig config;
  DrawContext draw;  // device, queue, size, format, the interface and map renderers
  bool redraw = false;
};

// The start the first resume consumes.
struct PendingStart {
  AppSetup setup;
  ui::Skin skin;
};

struct WindowLoop {
  std::optional<App> app;
  std::optional<PendingStart> pending;
  std::optional<audio::Audio> audio;
  bool audio_warned = false;
  std::optional<WindowGfx> gfx;
  std::optional<std::filesystem::path> start_file;
  std::optional<std::string> exit_error;
  std::chrono::steady_clock::time_point set_up;
  std::chrono::steady_clock::time_point last_frame;  // also the App's last update
  std::chrono::steady_clock::time_point last_music_poll;
  EnvLookup env = process_env;  // where the configuration is written
  // Called after each frame; tests drive the window from here.
  std::function<void(WindowLoop&, EventLoop&)> after_frame;
};

// Frames are at least this far apart: at most 60 a second.
inline constexpr std::chrono::microseconds FRAME_INTERVAL{16'667};
// The music is polled this often when no frame is drawn.
inline constexpr std::chrono::milliseconds MUSIC_POLL_INTERVAL{200};

// When the next frame is due after one at `last_frame`: soon when the App
// wants one or something moves, else at its next timer; none when only
// input can change what the window shows.
std::optional<std::chrono::steady_clock::time_point> next_frame_at(
    const App& app, std::chrono::steady_clock::time_point last_frame);

// The animation counter: eight steps a second since the set-up.
std::uint32_t anim_tick(std::chrono::steady_clock::duration since_set_up);

// Runs the window until it closes; the failure text of a failed first
// resume or start file.
std::expected<void, std::string> run_window(AppSetup setup, ui::Skin skin,
                                            std::optional<std::filesystem::path> start_file);
// The same on a prepared loop (its pending start, start file and hooks).
std::expected<void, std::string> run_window_loop(WindowLoop& loop);

// The two drains that follow every handled window event.
void drain_audio(WindowLoop& loop);
void drain_requests(WindowLoop& loop, EventLoop& active);

}  // namespace kelvo::game
