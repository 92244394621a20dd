#pragma once
// config.toml: the user's settings, their defaults, reading and writing in a
// fixed layout; the same reader and writer serve the side file of a save.

#include "vesk-audio/settings.hpp"
#include "vesk-game/startup/keys.hpp"
#include "vesk-sim/world.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

enum class WindowMode : std::uint8_t { windowed, borderless };

using audio::AudioSettings;

struct Display {
  WindowMode mode = WindowMode::windowed;
  std::uint32_t width = 1280;
  std::uint32_t height = 800;
  std::optional<std::uint64_t> monitor;
  bool vsync = true;
  bool operator==(const Display&) const = default;
};

struct Gameplay {
  std::uint8_t default_speed = 0;
  std::uint32_t autosave_months = 3;
  std::uint32_t autosave_keep = 5;
  bool edge_scroll = false;
  std::uint32_t pan_speed = 100;
  bool invert_drag = false;
  bool invert_zoom = false;
  std::uint32_t zoom_speed = 100;
  bool operator==(const Gameplay&) const = default;
};

// A failure of reading or writing: a chain of texts, outermost first.
struct ConfigError {
  std::vector<std::string> chain;
};

struct Config {
  std::optional<std::filesystem::path> game_dir;
  std::optional<std::uint32_t> ui_scale;
  Keys keys = Keys::defaults();
  std::optional<std::string> language;
  AudioSettings audio;
  Display display;
  Gameplay gameplay;
  bool operator==(const Config&) const = default;

  static Config defaults() { return Config{}; }
  // A missing file gives the defaults.
  static std::expected<Config, ConfigError> load(const std::filesystem::path& path);
  // Writes the whole record, creating the file's folders; the file is
  // replaced atomically, so a failed write keeps the previous settings.
  std::expected<void, ConfigError> save(const std::filesystem::path& path) const;
};

// The TOML text of a record, in the fixed layout.
std::expected<std::string, ConfigError> config_text(const Config& config);
// Maps TOML text onto a Config; the error is the reader's message.
std::expected<Config, std::string> config_from_text(std::string_view text);

// ---- the side file of a save ----

enum class SaveKind : std::uint8_t { manual, quick, autosave };

struct SaveMeta {
  std::uint32_t version = 0;
  SaveKind kind = SaveKind::manual;
  std::string scenario;
  std::string company;
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  std::optional<std::int64_t> cash;
  std::uint64_t saved_at = 0;
  // The checksums of the .GAM and of the picture written with this side
  // file: a save killed half way can leave a new .GAM beside an old side file
  // or picture, and only a side file that names its .GAM describes it.
  std::optional<std::uint32_t> checksum;
  std::optional<std::uint32_t> picture_checksum;
  // What the .GAM has no room for, so that a reopened game goes on as it would have.
  std::optional<sim::ResumeState> resume;
  bool operator==(const SaveMeta&) const = default;
};

std::string save_meta_text(const SaveMeta& meta);
std::expected<SaveMeta, std::string> save_meta_from_text(std::string_view text);

// ---- stepping an integer setting on the Options screen ----

enum class StepInput : std::uint8_t { Set, Step, Other };

struct SettingRange {
  std::int32_t min;
  std::int32_t max;
  std::int32_t step;  // above 0
};

// The new value of a setting, or none when the input does not change it.
std::optional<std::int32_t> option_step(StepInput input, std::int32_t amount, std::int32_t current,
                                        SettingRange range);

}  // namespace kelvo::game
