/*
 * Turns the parsed arguments and an environment lookup into a running game or an exit status.
 * run_program deals first with the subcommand, which ends the run, then calls settle_start for the
 * quick checks and load_app_setup for the archives and pictures, and moves the result on to the
 * window or to run_offscreen. Errors travel up as Failure values and become text through
 * failure_report at the points where an exit status is chosen. Nothing is kept between calls: the
 * configuration and the game folder pass from step to step inside SettledStart and AppSetup.
 */
#include "vesk-game/startup/startup.hpp"

#include "vesk-core/try.hpp"
#include "vesk-game/app/window.hpp"
#include "vesk-game/startup/screenshot.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>
#include <cstdlib>
#include <future>
#include <system_error>

namespace kelvo::game {

namespace {

// Relative to the game folder and tested in this order by check_install, so when both are missing
// the message names the first.
constexpr const char* MARKERS[] = {"data/VESK.QBA", "VESK_KRAN.EXE"};

// The per-user folder of our settings and saves: $XDG_CONFIG_HOME/kelvo,
// else ~/.config/kelvo.
std::optional<std::filesystem::path> user_folder(const EnvLookup& env) {
  // An empty or relative XDG_CONFIG_HOME is passed over: with XDG_CONFIG_HOME=cfg and HOME=/home/u
  // the folder is /home/u/.config/kelvo.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / "kelvo";
  if (auto home = env("HOME"); home && !home->empty())
    return std::filesystem::path(*home) / ".config" / "kelvo";
  return std::nullopt;
}

// The first link of the chain becomes the message and the others the causes, in the same order;
// the status keeps its default of 1.
Failure from_config_error(const ConfigError& e) {
  Failure f{e.chain.empty() ? std::string("configuration error") : e.chain.front(), {}};
  if (e.chain.size() > 1) f.causes.assign(e.chain.begin() + 1, e.chain.end());
  return f;
}

// Appends `text` with every line after the first indented by `indent`.
void append_indented(std::string& out, std::string_view text, std::string_view indent) {
  bool first = true;
  while (true) {
    auto nl = text.find('\n');
    // Without a further newline `nl` is npos and substr takes the whole rest. Empty lines get no
    // indent, so "a\n\nb" gains no trailing blanks.
    std::string_view line = text.substr(0, nl);
    if (!first) out += "\n";
    if (!first && !line.empty()) out += indent;
    out += line;
    first = false;
    // This must come before the prefix is cut: npos + 1 wraps to 0, so nothing would be removed
    // and the loop would not end.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// The off-screen mode. The GPU device and the renderer's pipeline and fonts
// need nothing from the game, so a second thread makes them while this one
// loads the artwork; a failure of the artwork is reported first, as it would
// be met first one after the other.
int run_offscreen(const Args& args, SettledStart settled, const GpuDriverMemory& gpu_driver,
                  std::ostream& err) {
  // The library may defer the call instead of starting a thread; it then runs inside gpu.get()
  // with the same result. The captured reference stays valid because the future is waited for
  // before this function returns.
  auto gpu = std::async(std::launch::async | std::launch::deferred,
                        [&gpu_driver] { return open_offscreen_gpu(gpu_driver); });
  auto setup = load_app_setup(args, std::move(settled));
  // Collected before either result is looked at, so a failed artwork load still waits for the GPU
  // to finish.
  auto opened = gpu.get();
  if (!setup) {
    err << failure_report(setup.error());
    return 1;
  }
  if (!opened) {
    err << failure_report(opened.error());
    return 1;
  }
  ui::Skin skin = std::move(setup->artwork.skin);  // moved, as for the window below
  if (auto shot = run_screenshot(std::move(*setup), std::move(skin), std::move(*opened), args, err); !shot) {
    err << failure_report(shot.error());
    // The failure's own status is passed on, so an unusable command-line value can end with 2
    // here.
    return shot.error().status;
  }
  return 0;
}

}  // namespace

std::string failure_report(const Failure& f) {
  std::string out = "Error: " + f.message;
  if (!f.causes.empty()) {
    out += "\n\nCaused by:";
    for (std::size_t i = 0; i < f.causes.size(); ++i) {
      out += "\n";
      if (f.causes.size() == 1) {
        out += "    ";
        append_indented(out, f.causes[i], "    ");
      } else {
        // The number takes five columns and ": " two more, which is why further lines of the same
        // cause are indented by seven.
        out += fmt::format("{:>5}: ", i);
        append_indented(out, f.causes[i], "       ");
      }
    }
  }
  return out + "\n";
}

// A variable set to nothing gives an empty string, not none; a caller that treats the two alike
// has to test for it.
std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

// KELVO_CONFIG names the file itself, not its folder, and setting it does not move the saves.
std::optional<std::filesystem::path> config_path(const EnvLookup& env) {
  if (auto p = env("KELVO_CONFIG")) return std::filesystem::path(*p);
  if (auto folder = user_folder(env)) return *folder / "config.toml";
  return std::nullopt;
}

std::optional<std::filesystem::path> saves_dir(const EnvLookup& env) {
  if (auto p = env("KELVO_SAVES")) return std::filesystem::path(*p);
  if (auto folder = user_folder(env)) return *folder / "saves";
  return std::nullopt;
}

std::expected<void, Failure> check_install(const std::filesystem::path& dir) {
  for (const char* marker : MARKERS) {
    // With an error code, trouble is reported here rather than thrown. status follows symbolic
    // links, so a link to a regular file passes.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::status(dir / marker, ec)) || ec)
      return std::unexpected(Failure{
          fmt::format("{}: does not look like an Ordavin install (missing {})", display_path(dir), marker),
          {}});
  }
  return {};
}

std::expected<std::filesystem::path, Failure> resolve_game_dir(
    const std::optional<std::filesystem::path>& override_dir, const Config& config) {
  // An override that fails the check below is an error; the configured folder is not tried in its
  // place.
  const std::optional<std::filesystem::path>& dir = override_dir ? override_dir : config.game_dir;
  if (!dir)
    return std::unexpected(
        Failure{"no Ordavin install configured.\n"
                "Run `kelvo set-path <folder>` once, or pass --game-dir <folder>, or set VESK_DIR.",
                {}});
  KELVO_TRY_VOID(check_install(*dir));
  return *dir;
}

UiScaleChoice choose_ui_scale(std::optional<std::uint32_t> from_args,
                              std::optional<std::uint32_t> from_config) {
  std::optional<std::uint32_t> wanted = from_args ? from_args : from_config;
  if (!wanted) return {ui::MIN_UI_SCALE, false};
  // Explicit even when the snapped value equals the minimum that stands in for no choice at all.
  return {ui::snap_ui_scale(*wanted), true};
}

std::expected<SetPathDone, Failure> run_set_path(const std::filesystem::path& dir,
                                                 const std::optional<std::filesystem::path>& config) {
  std::error_code ec;
  // The stored path is absolute with its links resolved, so it holds whatever the working
  // directory of a later start.
  std::filesystem::path canonical = std::filesystem::canonical(dir, ec);
  if (ec)
    return std::unexpected(Failure{fmt::format("{} does not exist", display_path(dir)), {ec.message()}});
  KELVO_TRY_VOID(check_install(canonical));
  if (!config)
    return std::unexpected(Failure{"cannot find a config folder; set KELVO_CONFIG to a file path", {}});
  // Loaded first so that the other settings survive the save. A file that does not load stops the
  // command before anything is written.
  auto loaded = Config::load(*config);
  if (!loaded) return std::unexpected(from_config_error(loaded.error()));
  loaded->game_dir = canonical;
  if (auto saved = loaded->save(*config); !saved) return std::unexpected(from_config_error(saved.error()));
  return SetPathDone{canonical, *config};
}

std::expected<SettledStart, Failure> settle_start(const Args& args,
                                                  const std::optional<std::filesystem::path>& config_file) {
  Config config = Config::defaults();
  if (config_file) {
    auto loaded = Config::load(*config_file);
    if (!loaded) return std::unexpected(from_config_error(loaded.error()));
    config = std::move(*loaded);
  }
  // The command-line language stays in the settings, so a later save keeps it.
  if (args.language) config.language = args.language;

  // Needs the loaded configuration, since the folder may come from there when the arguments give
  // none.
  KELVO_TRY(game_dir, resolve_game_dir(args.game_dir, config));
  // A refused name answers at once, not after the artwork and the GPU.
  if (args.screenshot) KELVO_TRY_VOID(check_screenshot_args(args, game_dir));
  return SettledStart{std::move(config), std::move(game_dir)};
}

std::expected<AppSetup, Failure> load_app_setup(const Args& args, SettledStart settled) {
  auto archives = render::Assets::open(settled.game_dir);
  if (!archives)
    return std::unexpected(Failure{fmt::format("opening the game in {}", display_path(settled.game_dir)),
                                   {archives.error().text()}});
  auto assets = std::make_shared<const render::Assets>(std::move(*archives));
  Artwork artwork = Artwork::load(*assets);

  // Must run before the next statement, which moves settled.config away.
  UiScaleChoice scale = choose_ui_scale(args.ui_scale, settled.config.ui_scale);
  AppSetup setup{std::move(settled.config), std::move(settled.game_dir), args.size,         scale.percent,
                 scale.is_explicit,         std::move(assets),           std::move(artwork)};
  // An empty version keeps the default text of AppSetup.
  if (!args.version.empty()) setup.version = args.version;
  return setup;
}

std::expected<AppSetup, Failure> prepare_app(const Args& args,
                                             const std::optional<std::filesystem::path>& config_file) {
  KELVO_TRY(settled, settle_start(args, config_file));
  return load_app_setup(args, std::move(settled));
}

int run_program(const Args& args, const EnvLookup& env, std::ostream& out, std::ostream& err) {
  std::optional<std::filesystem::path> config = config_path(env);
  // Handled before the display check and settle_start, so the folder can be set without a display
  // and before any install is configured.
  if (args.command) {
    auto done = run_set_path(args.command->dir, config);
    if (!done) {
      err << failure_report(done.error());
      return 1;
    }
    out << "game folder set to " << display_path(done->game_dir) << "\n"
        << "saved in " << display_path(done->config) << "\n";
    return 0;
  }
  // The window needs a display; say so before the slow set-up, not through
  // the driver's own error. An explicit SDL video driver brings its own.
  auto is_set = [&env](const char* name) {
    // A variable that is set but empty counts as unset here.
    auto v = env(name);
    return v && !v->empty();
  };
  if (!args.screenshot && !is_set("DISPLAY") && !is_set("WAYLAND_DISPLAY") && !is_set("SDL_VIDEODRIVER")) {
    err << failure_report(Failure{
        "no display (DISPLAY and WAYLAND_DISPLAY are unset): use --screenshot for the off-screen mode", {}});
    return 1;
  }
  auto settled = settle_start(args, config);
  if (!settled) {
    err << failure_report(settled.error());
    return 1;
  }
  const GpuDriverMemory gpu_driver = gpu_driver_memory(env, config);
  if (args.screenshot) return run_offscreen(args, std::move(*settled), gpu_driver, err);
  auto setup = load_app_setup(args, std::move(*settled));
  if (!setup) {
    err << failure_report(setup.error());
    return 1;
  }
  setup->gpu_driver = gpu_driver;
  // The renderer takes the skin's atlas over; the application keeps only the
  // picture numbers, so the pictures are moved, not copied.
  ui::Skin skin = std::move(setup->artwork.skin);
  if (auto ran = run_window(std::move(*setup), std::move(skin), args.file); !ran) {
    err << failure_report(Failure{ran.error(), {}});
    return 1;
  }
  return 0;
}

}  // namespace kelvo::game
