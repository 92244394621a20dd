#pragma once
// The command line: one optional FILE, the options, and the `set-path DIR`
// subcommand. A table-driven parser of our own, because the messages, exit
// statuses, once-only rule and environment fallbacks are fixed exactly.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::game {

enum class ScreenArg : std::uint8_t { menu, new_game, load_game, game, dialog, options, saves, info, editor };

struct XY {
  float x = 0;
  float y = 0;
  bool operator==(const XY&) const = default;
};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

struct SetPath {
  std::filesystem::path dir;
};

// The largest picture side the program can draw into: the 2-D texture limit
// every device the GPU layer accepts guarantees (gpu::Limits).
inline constexpr std::uint32_t MAX_TEXTURE_SIDE = 8192;

// The --zoom values the camera can show (its zoom 0.02 to 200 over 64 x sqrt 2
// per native pixel, rounded inwards).
inline constexpr float MIN_ZOOM_ARG = 0.000221F;
inline constexpr float MAX_ZOOM_ARG = 2.2F;

struct Args {
  std::optional<SetPath> command;
  std::optional<std::filesystem::path> file;
  std::optional<std::filesystem::path> game_dir;
  std::optional<std::uint32_t> ui_scale;
  std::optional<std::string> language;
  std::optional<std::filesystem::path> screenshot;
  ScreenArg screen = ScreenArg::menu;
  std::optional<std::string> page;
  std::string info = "finance";
  std::vector<XY> clicks;  // in the given order
  PixelSize size{1920, 1080};
  std::optional<XY> focus;
  float zoom = 1.0f;
  std::uint8_t rotation = 0;
  std::uint32_t bench = 0;
  std::uint32_t days = 0;
  std::optional<std::string> tool;
  std::optional<XY> hover;
  std::optional<XY> drag_from;
  bool apply = false;
  bool opening = false;
  std::optional<std::string> found;
  std::optional<std::string> save_as;
  std::optional<std::uint64_t> campaign;
  std::uint64_t sub = 0;
  std::optional<std::uint64_t> item;
  std::vector<XY> edit_at;
  std::string version;  // the version text the menu's status line shows
};

// Help, version and refused command lines end the program with this.
struct CliExit {
  int status;       // 0 for help and version, 2 for a refused command line
  std::string out;  // for the standard output
  std::string err;  // for the error stream
};

// Reads an environment variable; none when it is not set (an empty value
// counts as set).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// Parses the words after the program's own name. `version` is the text after
// "kelvo " in the version line.
std::variant<Args, CliExit> parse_args(std::span<const std::string> words, const EnvLookup& env,
                                       std::string_view version);

// The refusal of a value that the parser took but a later check, which
// needs more than the word itself, cannot use: status 2 and the message of a
// value refused by its conversion. `option` is the option's name ("--focus").
CliExit refused_value(std::string_view option, std::string_view value, std::string_view reason);

// The version text with the build's revision.
std::string version_text(std::string_view revision);

}  // namespace kelvo::game
