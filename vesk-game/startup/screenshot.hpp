#pragma once
// The off-screen mode: builds the screen the command line asks for without
// a window, drives it, and writes one frame of exactly --size pixels as a
// PNG.

#include "vesk-game/startup/cli.hpp"
#include "vesk-game/startup/startup.hpp"
#include "vesk-ui/skin.hpp"
#include "vesk-ui/ui_renderer.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>

namespace kelvo::game {

// The sample files opened when no FILE is given, in the game folder.
inline constexpr std::string_view SAMPLE_SAVE = "games/DEMO.GAM";
inline constexpr std::string_view SAMPLE_MAP = "maps/DEMO.MP2";

// What the mode can refuse before the slow set-up (artwork, GPU device,
// fonts, the game): a picture inside the game folder and the names of pages,
// dialogs, tools and campaign rows, with the messages the screens give.
std::expected<void, Failure> check_screenshot_args(const Args& args, const std::filesystem::path& game_dir);

// The GPU device and the interface renderer before its skin: the mode's
// set-up that does not wait for the artwork.
struct OffscreenGpu {
  gpu::DeviceAndQueue dq;
  ui::UiRenderer ui;
};
std::expected<OffscreenGpu, Failure> open_offscreen_gpu(const GpuDriverMemory& gpu_driver);

// Runs the mode on names already checked; "wrote ..." and the benchmark line
// go to `err`.
std::expected<void, Failure> run_screenshot(AppSetup setup, ui::Skin skin, OffscreenGpu gpu, const Args& args,
                                            std::ostream& err);

// A command-line tile: truncated toward zero, NaN 0, held to 32 bits.
std::pair<std::int32_t, std::int32_t> tile_of(XY xy);
// The unsigned decimal after an optional "+", held to 64 bits; none when
// the text is empty, a sign alone or not a number.
std::optional<std::uint64_t> parse_count(std::string_view text);

}  // namespace kelvo::game
