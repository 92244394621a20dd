/*
 * Runs the interactive window: it opens the SDL window, the GPU surface and the audio, then feeds
 * events to the App until something asks to exit. Each turn of run_window_loop collects a batch of
 * SDL events, translates them and passes them to App::handle_event, which also drains the App's
 * queued audio commands and requests. A frame is drawn only when next_frame_at says one is due,
 * and the wait between turns ends at that time or at the next music poll. WindowLoop holds the
 * shared state; its app and gfx stay empty until first_resume has succeeded, and other events are
 * ignored until then.
 */
#include "vesk-game/app/window.hpp"

#include "vesk-core/try.hpp"
#include "vesk-game/startup/keys.hpp"
#include "vesk-ui/ui_scale.hpp"

#include <SDL2/SDL_vulkan.h>
#include <fmt/format.h>

#include <algorithm>
#include <iostream>

namespace kelvo::game {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t ANIM_STEP_MS = 125;
constexpr std::uint64_t SEED_MODULUS = 4294967295ULL;

// The window's physical size and its scale from window coordinates.
WindowMetrics metrics_of(SDL_Window* window) {
  int w = 0;
  int h = 0;
  int pw = 0;
  int ph = 0;
  SDL_GetWindowSize(window, &w, &h);
  SDL_Vulkan_GetDrawableSize(window, &pw, &ph);
  // A drawable 2560 wide in a window 1280 wide gives 2.0. A width of zero on either side gives
  // 1.0, and the size is kept at one pixel or more, so the scale can be divided by later.
  const double scale = w > 0 && pw > 0 ? static_cast<double>(pw) / w : 1.0;
  return WindowMetrics{scale, static_cast<std::uint32_t>(std::max(pw, 1)),
                       static_cast<std::uint32_t>(std::max(ph, 1))};
}

// The sizes come from the metrics and not from the event, whose own numbers are in window
// coordinates. Minimising sends 0 by 0, which resized() takes as the sign to leave the surface
// alone; the restore then sends the real size again. Events without a case become OtherWindow, so
// that an expose still asks for a frame.
std::optional<WindowEvent> window_event(const SDL_WindowEvent& e, const WindowMetrics& m) {
  using E = WindowEvent;
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      return E{E::Resized{m.width, m.height}};
    case SDL_WINDOWEVENT_MINIMIZED:
      return E{E::Resized{0, 0}};
    case SDL_WINDOWEVENT_CLOSE:
      return E{E::CloseRequested{}};
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      return E{E::Focus{true}};
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return E{E::Focus{false}};
    case SDL_WINDOWEVENT_LEAVE:
      return E{E::CursorLeft{}};
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      return E{E::ScaleFactor{m.scale}};
    default:
      return E{E::OtherWindow{}};
  }
}

// SDL gives no window the id 0, so the 0 for events without a window does not match the loop's
// own.
std::uint32_t event_window(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID;
    case SDL_TEXTINPUT:
      return e.text.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID;
    default:
      return 0;
  }
}

}  // namespace

std::vector<WindowEvent> translate_events(std::span<const SDL_Event> batch, const WindowMetrics& m,
                                          std::uint32_t window_id) {
  using E = WindowEvent;
  std::vector<WindowEvent> out;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const SDL_Event& e = batch[i];
    // A quit request belongs to no window, so it is handled before the window test would drop it.
    if (e.type == SDL_QUIT) {
      out.push_back(E{E::CloseRequested{}});
      continue;
    }
    if (event_window(e) != window_id) continue;
    switch (e.type) {
      case SDL_WINDOWEVENT:
        if (auto w = window_event(e.window, m)) out.push_back(std::move(*w));
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        const std::uint16_t mod = e.key.keysym.mod;
        // Sent ahead of the key itself, so ctrl_held and shift_held are already current when
        // key_input runs.
        out.push_back(E{E::Modifiers{(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0}});
        E::Key key{
            key_code_from_scancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN, e.key.repeat != 0, {}};
        // The text a press typed arrives as the next event.
        if (key.pressed && i + 1 < batch.size() && batch[i + 1].type == SDL_TEXTINPUT) {
          // The text event is consumed with its key; left in the batch it would come out once more
          // as OtherWindow.
          key.text = batch[i + 1].text.text;
          ++i;
        }
        out.push_back(E{std::move(key)});
        break;
      }
      case SDL_MOUSEMOTION:
        out.push_back(E{E::CursorMoved{e.motion.x * m.scale, e.motion.y * m.scale}});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        out.push_back(E{E::MouseButton{e.button.button == SDL_BUTTON_LEFT, e.type == SDL_MOUSEBUTTONDOWN}});
        break;
      case SDL_MOUSEWHEEL: {
        // With a flipped direction SDL reports the opposite sign; negating it gives both settings
        // the same meaning.
        const double lines =
            e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY : e.wheel.preciseY;
        out.push_back(E{E::Wheel{lines, false}});
        break;
      }
      default:
        out.push_back(E{E::OtherWindow{}});
        break;
    }
  }
  return out;
}

std::vector<Monitor> EventLoop::monitors() const {
  std::vector<Monitor> out;
  const int n = SDL_GetNumVideoDisplays();
  for (int i = 0; i < n; ++i) {
    SDL_Rect r{};
    // A display whose bounds cannot be read still gets an entry, of size zero, because monitor_at
    // looks monitors up by position and a gap would shift the later ones.
    if (SDL_GetDisplayBounds(i, &r) != 0) r = SDL_Rect{};
    const char* name = SDL_GetDisplayName(i);
    out.push_back(Monitor{name != nullptr ? name : "", r.x, r.y, static_cast<std::uint32_t>(std::max(r.w, 0)),
                          static_cast<std::uint32_t>(std::max(r.h, 0))});
  }
  return out;
}

std::optional<Clock::time_point> next_frame_at(const App& app, Clock::time_point last_frame) {
  const std::optional<float> wait_ms = app.frame_wanted ? 0.0F : app.wake_after_ms();
  if (!wait_ms) return std::nullopt;
  const auto wait =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<float, std::milli>(*wait_ms));
  // The frame interval is the floor: a wait of 0 or 5 ms gives last_frame plus 16.667 ms, while a
  // wait of 500 ms stays 500 ms.
  return last_frame + std::max<Clock::duration>(wait, FRAME_INTERVAL);
}

std::uint32_t anim_tick(Clock::duration since_set_up) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_set_up).count();
  // 999 ms give 7 and 1000 ms give 8. A negative duration counts as 0, since the unsigned
  // conversion would make it huge.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(ms, 0)) / ANIM_STEP_MS);
}

namespace {

std::uint32_t texture_limit() {
  return gpu::Limits{}.max_texture_dimension_2d;
}

// Moves the window onto the monitor, or leaves it where it is.
void move_to(SDL_Window* window, const std::optional<Monitor>& monitor) {
  if (monitor) SDL_SetWindowPosition(window, monitor->x, monitor->y);
}

// No index, or one past the monitors now connected, gives none, and move_to then leaves the window
// where it is.
std::optional<Monitor> monitor_at(const EventLoop& active, std::optional<std::uint64_t> index) {
  if (!index) return std::nullopt;
  const std::vector<Monitor> all = active.monitors();
  if (*index >= all.size()) return std::nullopt;
  return all[*index];
}

void reconfigure(WindowGfx& gfx) {
  if (auto r = gfx.surface.configure(gfx.draw.device, gfx.config); !r)
    std::cerr << fmt::format("surface error: {}\n", r.error().text());
}

gpu::PresentMode present_mode(bool vsync) {
  return vsync ? gpu::PresentMode::Fifo : gpu::PresentMode::AutoNoVsync;
}

void audio_warning(WindowLoop& loop, const audio::AudioError& e) {
  // The poll runs with each frame, so a lasting fault would otherwise flood the error output; the
  // first error sets the flag for the whole run.
  if (loop.audio_warned) return;
  loop.audio_warned = true;
  std::cerr << fmt::format("audio: music: {} (further audio errors are not reported)\n", e.text());
}

void run_music(WindowLoop& loop, const audio::MusicCommands& commands) {
  if (auto r = loop.audio->run_music(commands); !r) audio_warning(loop, r.error());
}

std::uint32_t wall_seed() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  // The result is 1 or more, also for a clock before the epoch and for a remainder of 0.
  if (ms <= 0) return 1;
  const auto seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) % SEED_MODULUS);
  return seed == 0 ? 1 : seed;
}

// The window of the first resume; none with exit_error set.
SharedWindow create_window(WindowLoop& loop, EventLoop& active, const Display& display) {
  const std::uint32_t limit = texture_limit();
  const int w = static_cast<int>(std::clamp(display.width, MIN_WINDOW_WIDTH, limit));
  const int h = static_cast<int>(std::clamp(display.height, MIN_WINDOW_HEIGHT, limit));
  // SDL needs a terminated string, which a string_view does not promise.
  const std::string title(WINDOW_TITLE);
  SDL_Window* raw = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                     SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (raw == nullptr) {
    loop.exit_error = fmt::format("cannot create the window: {}", SDL_GetError());
    active.exit();
    return nullptr;
  }
  SharedWindow window(raw, SDL_DestroyWindow);
  if (display.mode == WindowMode::borderless) {
    // Moved first, because desktop fullscreen takes the display the window is on.
    move_to(raw, monitor_at(active, display.monitor));
    SDL_SetWindowFullscreen(raw, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  return window;
}

// The instance, the window's surface and a device that can present to it,
// through one driver manifest alone when one is given.
struct WindowDevice {
  gpu::Instance instance;
  gpu::Surface surface;
  gpu::Adapter adapter;
  gpu::DeviceAndQueue device;
};
std::expected<WindowDevice, std::string> window_device(SDL_Window* window, std::string driver_manifest) {
  gpu::InstanceDesc desc;
  desc.window_surfaces = true;
  desc.driver_manifest = std::move(driver_manifest);
  auto instance = gpu::Instance::create(desc);
  if (!instance) return std::unexpected(instance.error().text());
  auto surface = instance->create_surface(window);
  if (!surface) return std::unexpected(surface.error().text());
  auto adapter = instance->request_adapter(&*surface);
  if (!adapter) return std::unexpected(adapter.error().text());
  auto device = adapter->request_device();
  if (!device) return std::unexpected(device.error().text());
  return WindowDevice{*instance, std::move(*surface), *adapter, std::move(*device)};
}

// The remembered driver alone when it serves, else every driver (and the
// one then used is remembered).
std::expected<WindowDevice, std::string> window_device(SDL_Window* window, const GpuDriverMemory& memory) {
  // A failure at any step here is dropped and the search starts over with every driver; only the
  // error of that second try reaches the caller.
  if (memory.remembered)
    if (auto dev = window_device(window, memory.remembered->native())) return dev;
  auto dev = window_device(window, std::string());
  if (dev) remember_driver(memory, dev->device.device);
  return dev;
}

// The GPU objects of the first resume; an error text on failure.
std::expected<WindowGfx, std::string> create_gfx(SharedWindow window, const Display& display, ui::Skin skin,
                                                 const WindowMetrics& m, const GpuDriverMemory& memory) {
  WindowGfx gfx;
  gfx.window = std::move(window);
  KELVO_TRY(dev, window_device(gfx.window.get(), memory));
  gfx.instance = dev.instance;
  gfx.surface = dev.surface;
  const gpu::Adapter* adapter = &dev.adapter;
  const gpu::DeviceAndQueue* device = &dev.device;
  const gpu::SurfaceCapabilities caps = gfx.surface.capabilities(*adapter);
  if (caps.formats.empty() || caps.present_modes.empty())
    return std::unexpected("surface is not supported by the adapter");
  // An sRGB format is preferred; the first listed one is the fallback, and the check above makes
  // sure there is one. The interface renderer is created with the same format.
  const auto srgb = std::find_if(caps.formats.begin(), caps.formats.end(), gpu::is_srgb);
  const gpu::TextureFormat format = srgb != caps.formats.end() ? *srgb : caps.formats.front();
  const std::uint32_t limit = texture_limit();
  gfx.config = gpu::SurfaceConfig{.format = format,
                                  .width = std::min(m.width, limit),
                                  .height = std::min(m.height, limit),
                                  .present_mode = present_mode(display.vsync),
                                  .max_frame_latency = 2};
  if (auto r = gfx.surface.configure(device->device, gfx.config); !r)
    return std::unexpected(r.error().text());
  gfx.draw.device = device->device;
  gfx.draw.queue = device->queue;
  gfx.draw.format = format;
  gfx.draw.width = gfx.config.width;
  gfx.draw.height = gfx.config.height;
  gfx.draw.ui = ui::UiRenderer::create(gfx.draw.device, gfx.draw.queue, format, std::move(skin));
  return gfx;
}

void first_resume(WindowLoop& loop, EventLoop& active) {
  // Only the first Resume does anything: it consumes the pending start, so a second one, even
  // after a failure, returns here.
  if (loop.gfx || !loop.pending) return;
  PendingStart start = std::move(*loop.pending);
  loop.pending.reset();
  const Display display = start.setup.config.display;
  SharedWindow window = create_window(loop, active, display);
  if (!window) return;
  const WindowMetrics m = metrics_of(window.get());
  // The view size and the scale must be in the setup before App::make takes it. An explicit scale
  // is kept; otherwise the window's own factor chooses one.
  start.setup.view_size = PixelSize{m.width, m.height};
  if (!start.setup.scale_explicit) start.setup.ui_scale = ui::ui_scale_from_factor(m.scale);
  auto gfx = create_gfx(window, display, std::move(start.skin), m, start.setup.gpu_driver);
  if (!gfx) {
    loop.exit_error = gfx.error();
    active.exit();
    return;
  }
  // Audio starts its thread only now: opening the GPU may set the loader's
  // environment for a moment, which no other thread may be reading.
  if (auto audio = audio::Audio::create(start.setup.game_dir)) {
    loop.audio.emplace(std::move(*audio));
    loop.audio->set_volumes(start.setup.config.audio);
  } else {
    std::cerr << fmt::format("audio disabled: {}\n", audio.error().text());
  }
  App app = App::make(std::move(start.setup));
  app.set_scale_factor(m.scale);
  app.resize(m.width, m.height);
  std::vector<std::string> labels;
  for (const Monitor& monitor : active.monitors())
    labels.push_back(fmt::format("{} ({}x{})", monitor.name, monitor.width, monitor.height));
  app.set_monitors(std::move(labels));
  app.autosave_enabled = true;
  app.interactive = true;
  if (GameSession* g = app.game()) g->world.look_ahead = 1;
  app.seed = wall_seed();
  std::cerr << unknown_keys_report(app.key_bindings.unrecognised);
  if (loop.start_file) {
    const std::filesystem::path file = std::move(*loop.start_file);
    loop.start_file.reset();
    if (auto opened = app.open_game(file); !opened) {
      loop.exit_error = opened.error().text();
      active.exit();
      return;
    }
    // A new game from a map offers the founding dialog and the briefing, as a
    // start from the menu does: without it the player could found nothing.
    if (is_scenario_path(file)) app.show_opening();
  }
  // Stored last and together: handle_event ignores everything until both are set, so no event
  // meets a half-built start.
  loop.app.emplace(std::move(app));
  loop.gfx.emplace(std::move(*gfx));
}

// The draw targets and the app's layout at the surface's own size.
void follow_surface(WindowLoop& loop, std::uint32_t width, std::uint32_t height) {
  // Leaves the surface itself alone; the size goes into gfx.config too, so that a later
  // reconfigure asks for the same one. The renderer may not exist yet.
  WindowGfx& gfx = *loop.gfx;
  gfx.config.width = width;
  gfx.config.height = height;
  gfx.draw.width = width;
  gfx.draw.height = height;
  if (gfx.draw.renderer) gfx.draw.renderer->resize(gfx.draw.device, width, height);
  loop.app->resize(width, height);
}

void poll_music(WindowLoop& loop, Clock::time_point now) {
  // Stamped even without audio: wait_ms counts from this time, and a stale one would make it
  // return 0 on every turn, so the loop would spin without waiting.
  loop.last_music_poll = now;
  if (loop.audio)
    if (auto r = loop.audio->poll_music(); !r) audio_warning(loop, r.error());
}

void frame(WindowLoop& loop) {
  const Clock::time_point now = Clock::now();
  const std::chrono::duration<float, std::milli> dt = now - loop.last_frame;
  // Advanced even when no image can be had, so next_frame_at spaces the retries by the frame
  // interval and the next update gets only the time since this one.
  loop.last_frame = now;
  App& app = *loop.app;
  WindowGfx& gfx = *loop.gfx;
  app.update(dt.count());
  poll_music(loop, now);
  const std::uint32_t anim = anim_tick(now - loop.set_up);
  auto acquired = gfx.surface.get_current_texture();
  // frame_wanted is not cleared on this path, nor for an outdated, lost or late image, so a wanted
  // frame is tried again.
  if (!acquired) {
    std::cerr << fmt::format("surface error: {}\n", acquired.error().text());
    return;
  }
  switch (acquired->status) {
    case gpu::AcquireStatus::Success:
    case gpu::AcquireStatus::Suboptimal: {
      // The surface can take another size than asked (a mode switch, a
      // window manager): every target of the frame follows the image drawn into.
      const gpu::Texture image = acquired->texture.texture();
      if (image.width() != gfx.draw.width || image.height() != gfx.draw.height)
        follow_surface(loop, image.width(), image.height());
      present_frame(gfx.draw, acquired->texture, app, anim);
      app.frame_wanted = false;
      // The image was still usable, so it is shown first and the surface is set up anew afterwards
      // for the next frame.
      if (acquired->status == gpu::AcquireStatus::Suboptimal) reconfigure(gfx);
      break;
    }
    case gpu::AcquireStatus::Outdated:
    case gpu::AcquireStatus::Lost:
      reconfigure(gfx);
      break;
    case gpu::AcquireStatus::Timeout:
      break;
    case gpu::AcquireStatus::Occluded:
      // Nothing shows; the window's restore asks for the next frame.
      app.frame_wanted = false;
      break;
  }
}

void resized(WindowLoop& loop, std::uint32_t width, std::uint32_t height) {
  WindowGfx& gfx = *loop.gfx;
  const std::uint32_t limit = texture_limit();
  // The config is written before reconfigure, which reads it, and follow_surface then brings the
  // draw targets and the layout to the same capped size.
  if (width != 0 && height != 0) {
    gfx.config.width = std::min(width, limit);
    gfx.config.height = std::min(height, limit);
    reconfigure(gfx);
    follow_surface(loop, gfx.config.width, gfx.config.height);
    return;
  }
  // Minimised: the surface stays as it was; the app sees at least one pixel a side.
  loop.app->resize(std::max(std::min(width, limit), 1U), std::max(std::min(height, limit), 1U));
}

void apply_display(WindowLoop& loop, EventLoop& active, const Display& d) {
  WindowGfx& gfx = *loop.gfx;
  SDL_Window* window = gfx.window.get();
  const std::optional<Monitor> monitor = monitor_at(active, d.monitor);
  if (d.mode == WindowMode::windowed) {
    // Fullscreen ends first, so that the move and the size act on a normal window.
    SDL_SetWindowFullscreen(window, 0);
    move_to(window, monitor);
    // Read after the move, as the new monitor may have another scale. The stored size is taken as
    // physical pixels and SDL wants window coordinates: 2560 at scale 2.0 becomes 1280.
    const double scale = metrics_of(window).scale;
    const std::uint32_t limit = texture_limit();
    SDL_SetWindowSize(window, static_cast<int>(std::max(std::min(d.width, limit) / scale, 1.0)),
                      static_cast<int>(std::max(std::min(d.height, limit) / scale, 1.0)));
  } else {
    move_to(window, monitor);
    SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  }
  const gpu::PresentMode mode = present_mode(d.vsync);
  if (mode != gfx.config.present_mode) {
    gfx.config.present_mode = mode;
    reconfigure(gfx);
  }
}

void save_config(const WindowLoop& loop, const Config& config) {
  const std::optional<std::filesystem::path> path = config_path(loop.env);
  if (!path) return;
  if (auto r = config.save(*path); !r) {
    std::string text;
    for (const std::string& part : r.error().chain) text += (text.empty() ? "" : ": ") + part;
    std::cerr << fmt::format("cannot save the configuration: {}\n", text);
  }
}

// How long the loop may wait for an event: until the next frame is due or
// the music wants its poll.
int wait_ms(const WindowLoop& loop) {
  if (!loop.app || !loop.gfx) return 0;
  const Clock::time_point now = Clock::now();
  // Starts from the music deadline, so the wait has an end even when next_frame_at gives none.
  Clock::time_point until = loop.last_music_poll + MUSIC_POLL_INTERVAL;
  if (const std::optional<Clock::time_point> due = next_frame_at(*loop.app, loop.last_frame))
    until = std::min(until, *due);
  if (until <= now) return 0;
  // Rounded up: a wake a little early would only wait again.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return static_cast<int>(std::min<std::int64_t>(ms, MUSIC_POLL_INTERVAL.count()));
}

}  // namespace

void drain_audio(WindowLoop& loop) {
  // Taken even without audio, and then dropped, so that commands do not wait in the App for a
  // player that is not there.
  std::vector<AudioCommand> commands = loop.app->take_audio_commands();
  if (!loop.audio) return;
  audio::Audio& audio = *loop.audio;
  for (const AudioCommand& c : commands) {
    if (const auto* music = std::get_if<AudioCommand::Music>(&c.value)) {
      run_music(loop, audio.player().set_category(music->category, audio.clock_ms()));
    } else if (const auto* sfx = std::get_if<AudioCommand::Sfx>(&c.value)) {
      audio.play_sfx(sfx->event);
    } else if (std::holds_alternative<AudioCommand::NextTrack>(c.value)) {
      run_music(loop, audio.player().start(audio.clock_ms()));
    } else if (const auto* volumes = std::get_if<AudioCommand::Volumes>(&c.value)) {
      audio.set_volumes(volumes->settings);
    }
  }
}

void drain_requests(WindowLoop& loop, EventLoop& active) {
  // Swapped out first: a request queued while these are handled goes into the fresh list for the
  // next drain, not into the vector being walked.
  std::vector<AppRequest> requests = std::exchange(loop.app->requests, {});
  for (AppRequest& r : requests) {
    if (std::holds_alternative<AppRequest::Exit>(r.value)) {
      // exit() only sets a flag, so requests later in the same list, such as a configuration save,
      // are still carried out.
      active.exit();
    } else if (const auto* display = std::get_if<AppRequest::ApplyDisplay>(&r.value)) {
      apply_display(loop, active, display->display);
    } else if (auto* save = std::get_if<AppRequest::SaveConfig>(&r.value)) {
      if (save->config) save_config(loop, *save->config);
    }
  }
}

void App::handle_event(WindowLoop& loop, const WindowEvent& event, EventLoop& active) {
  using E = WindowEvent;
  if (std::holds_alternative<E::Resume>(event.value)) return first_resume(loop, active);
  if (!loop.app || !loop.gfx) return;
  if (std::holds_alternative<E::AboutToWait>(event.value)) {
    const std::optional<Clock::time_point> due = next_frame_at(*loop.app, loop.last_frame);
    loop.gfx->redraw = due && *due <= Clock::now();
    return;
  }
  App& app = *loop.app;
  // Input, a resize or an expose: the next frame shows it.
  if (!std::holds_alternative<E::Redraw>(event.value)) app.frame_wanted = true;
  if (const auto* key = std::get_if<E::Key>(&event.value)) {
    if (key->code == NO_KEY) return;
    app.key_input(key->code, key->pressed, key->repeat, key->text);
  } else if (const auto* r = std::get_if<E::Resized>(&event.value)) {
    resized(loop, r->width, r->height);
  } else if (std::holds_alternative<E::CloseRequested>(event.value)) {
    active.exit();
  } else if (const auto* f = std::get_if<E::Focus>(&event.value)) {
    if (!f->gained) app.focus_lost();
  } else if (const auto* m = std::get_if<E::Modifiers>(&event.value)) {
    app.ctrl_held = m->ctrl;
    app.shift_held = m->shift;
  } else if (const auto* c = std::get_if<E::CursorMoved>(&event.value)) {
    app.mouse_moved(static_cast<float>(c->x), static_cast<float>(c->y));
  } else if (std::holds_alternative<E::CursorLeft>(event.value)) {
    app.cursor_left();
  } else if (const auto* w = std::get_if<E::Wheel>(&event.value)) {
    app.mouse_wheel(static_cast<float>(w->pixels ? w->amount / WHEEL_PIXELS_PER_LINE : w->amount));
  } else if (const auto* b = std::get_if<E::MouseButton>(&event.value)) {
    app.mouse_button(b->left, b->pressed);
  } else if (const auto* s = std::get_if<E::ScaleFactor>(&event.value)) {
    app.set_scale_factor(s->factor);
  } else if (std::holds_alternative<E::Redraw>(event.value)) {
    frame(loop);
  }
  // The drains come last, so they pick up what the handlers above queued, such as a fullscreen
  // change. Redraw ends here too, which covers whatever app.update queued during the frame.
  drain_audio(loop);
  drain_requests(loop, active);
}

std::expected<void, std::string> run_window_loop(WindowLoop& loop) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    return std::unexpected(fmt::format("cannot open a window: {}", SDL_GetError()));
  // All three start at the same moment, so the first frame's time step and the first music poll
  // count from here and not from the clock's zero.
  loop.set_up = loop.last_frame = loop.last_music_poll = Clock::now();
  EventLoop active;
  // SDL sends no such event, so the loop makes it itself. A failed start has already called
  // exit(), and the loop below then never runs.
  App::handle_event(loop, WindowEvent{WindowEvent::Resume{}}, active);
  std::vector<SDL_Event> batch;
  while (!active.exiting()) {
    batch.clear();
    SDL_Event e;
    // Sleeps until one event comes or the time is up; the poll below then empties the queue, so a
    // key press and its text can land in one batch.
    if (const int ms = wait_ms(loop); ms > 0 && SDL_WaitEventTimeout(&e, ms) != 0) batch.push_back(e);
    while (SDL_PollEvent(&e) != 0) batch.push_back(e);
    if (loop.gfx) {
      SDL_Window* window = loop.gfx->window.get();
      // Measured once per batch: its events all get the window's present size and scale, not those
      // at the time they were queued.
      for (const WindowEvent& we : translate_events(batch, metrics_of(window), SDL_GetWindowID(window)))
        App::handle_event(loop, we, active);
    }
    // A close or an exit request in this batch ends the loop before another frame is drawn.
    if (active.exiting()) break;
    App::handle_event(loop, WindowEvent{WindowEvent::AboutToWait{}}, active);
    // The exchange clears the flag, so one due frame gives one Redraw. frame() polls the music
    // itself, hence the separate poll only in the other branch.
    if (loop.gfx && std::exchange(loop.gfx->redraw, false)) {
      App::handle_event(loop, WindowEvent{WindowEvent::Redraw{}}, active);
      if (loop.after_frame) loop.after_frame(loop, active);
    } else if (loop.app && Clock::now() - loop.last_music_poll >= MUSIC_POLL_INTERVAL) {
      poll_music(loop, Clock::now());
    }
  }
  // Released here because the loop belongs to the caller and would keep them alive longer, while
  // destroying the window must come before SDL's video part quits.
  loop.app.reset();
  loop.gfx.reset();
  loop.audio.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (loop.exit_error) return std::unexpected(*loop.exit_error);
  return {};
}

std::expected<void, std::string> run_window(AppSetup setup, ui::Skin skin,
                                            std::optional<std::filesystem::path> start_file) {
  WindowLoop loop;
  loop.pending.emplace(PendingStart{std::move(setup), std::move(skin)});
  loop.start_file = std::move(start_file);
  return run_window_loop(loop);
}

}  // namespace kelvo::game
