#pragma once
// The program's start: folders and files from the environment, the
// `set-path` subcommand, the configuration, the game folder, and the
// hand-over to the window or the off-screen mode.

#include "vesk-game/startup/artwork.hpp"
#include "vesk-game/startup/cli.hpp"
#include "vesk-game/startup/config.hpp"
#include "vesk-game/startup/gpu_driver.hpp"
#include "vesk-render/assets.hpp"
#include "vesk-ui/ui_scale.hpp"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kelvo::game {

// A failure that ends the program: its message and the causes beneath it.
struct Failure {
  std::string message;
  std::vector<std::string> causes;
  int status = 1;  // 2 when a command-line value proves unusable for the opened game
};

// "Error: " and the message, then the causes under "Caused by:".
std::string failure_report(const Failure& failure);

// The process environment, read at each call.
std::optional<std::string> process_env(const char* name);

// KELVO_CONFIG as it stands, else kelvo/config.toml in the per-user config
// folder; none when there is no such folder.
std::optional<std::filesystem::path> config_path(const EnvLookup& env = process_env);
// KELVO_SAVES as it stands, else kelvo/saves in the per-user config folder.
std::optional<std::filesystem::path> saves_dir(const EnvLookup& env = process_env);

// The folder must hold data/VESK.QBA and VESK_KRAN.EXE as regular files.
std::expected<void, Failure> check_install(const std::filesystem::path& dir);
// The override, else the configured folder; checked, returned unchanged.
std::expected<std::filesystem::path, Failure> resolve_game_dir(
    const std::optional<std::filesystem::path>& override_dir, const Config& config);

struct UiScaleChoice {
  std::uint32_t percent;
  bool is_explicit;  // from the command line or the file, not the monitor
};
UiScaleChoice choose_ui_scale(std::optional<std::uint32_t> from_args,
                              std::optional<std::uint32_t> from_config);

// What start-up hands to the application in both run modes.
struct AppSetup {
  Config config;
  std::filesystem::path game_dir;
  PixelSize view_size;
  std::uint32_t ui_scale = ui::MIN_UI_SCALE;
  bool scale_explicit = false;
  // The game's opened archives, shared by everything that reads from them.
  std::shared_ptr<const render::Assets> assets;
  // The menu pictures and the skin, loaded from the archives.
  Artwork artwork;
  std::string version = "0.3.0 (unknown)";
  // The GPU driver the last start used.
  GpuDriverMemory gpu_driver{};
};

struct SetPathDone {
  std::filesystem::path game_dir;  // canonical
  std::filesystem::path config;
};
std::expected<SetPathDone, Failure> run_set_path(const std::filesystem::path& dir,
                                                 const std::optional<std::filesystem::path>& config);

// Start-up before its slow part: the configuration, the game folder, and
// the names the off-screen mode refuses.
struct SettledStart {
  Config config;
  std::filesystem::path game_dir;
};
std::expected<SettledStart, Failure> settle_start(const Args& args,
                                                  const std::optional<std::filesystem::path>& config);
// The slow part: the archives and the artwork, then the UI scale.
std::expected<AppSetup, Failure> load_app_setup(const Args& args, SettledStart settled);

// Start-up up to the hand-over: both of the above.
std::expected<AppSetup, Failure> prepare_app(const Args& args,
                                             const std::optional<std::filesystem::path>& config);

// Runs everything after the command line was parsed; the exit status.
int run_program(const Args& args, const EnvLookup& env, std::ostream& out, std::ostream& err);

}  // namespace kelvo::game
