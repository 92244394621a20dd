/*
 * Builds the game folder by running a fixed list of steps over one GameFolder. Steps write loose
 * files at once through write, while archive entries gather in memory until write_archives runs at
 * the end. The first failure stops the run and its text goes back to the caller; files written
 * before it stay on disk.
 */
#include "tools/make-game/make_game.hpp"

#include "tools/make-game/art.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "tools/make-game/music.hpp"
#include "tools/make-game/pcx_writer.hpp"
#include "tools/make-game/qba_writer.hpp"
#include "tools/make-game/sounds.hpp"
#include "tools/make-game/text_table_writer.hpp"
#include "tools/make-game/win_writer.hpp"
#include "vesk-core/atomic_file.hpp"

#include <functional>
#include <system_error>
#include <vector>

namespace kelvo::mkgame {

// Creates missing parent folders first; folders that exist already are no error.
std::expected<void, std::string> GameFolder::write(std::string_view rel, core::Bytes bytes) const {
  std::filesystem::path target = root_ / rel;
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected("cannot create " + target.parent_path().string() + ": " + ec.message());
  auto written = core::write_file_atomic(target, bytes);
  if (!written) return std::unexpected(written.error().text());
  return {};
}

// The text goes out byte for byte, with no terminator added.
std::expected<void, std::string> GameFolder::write_text(std::string_view rel, std::string_view text) const {
  return write(rel, core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

namespace {

using Step = std::function<std::expected<void, std::string>(GameFolder&)>;

// The steps, in the order they run. Each kind of game file adds its own;
// archive entries are collected and the archives written last.
std::vector<Step> steps() {
  // write_archives is left out because make_game may still remove entries after the last step.
  return {
      write_text_table, add_sounds, add_window_files, write_exe_step,   write_maps,
      write_saves,      add_art,    write_music,      write_heightmaps,
  };
}

}  // namespace

std::expected<void, std::string> make_game(const std::filesystem::path& dir, const MakeGameOptions& options) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected("cannot create " + dir.string() + ": " + ec.message());
  GameFolder folder(dir);
  for (const Step& step : steps()) {
    auto done = step(folder);
    if (!done) return done;
  }
  // This must come after the steps, which add the pictures, and before write_archives, which
  // stores whatever entries remain. Names are compared exactly, in every archive.
  if (!options.editor_panel_pictures) {
    folder.remove_entries("bpmisc.imb");
    for (const ToolButton& b : TOOL_BUTTONS) folder.remove_entries(std::string(b.name) + ".imb");
  }
  return write_archives(folder);
}

}  // namespace kelvo::mkgame
