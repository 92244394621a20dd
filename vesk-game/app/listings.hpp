#pragma once
// The lists of files the player can open: the game folder's scenario maps
// and saves and the engine's own saves, each row with its display title, and
// the reading of one such file whole or, failing that, by its header.

#include "vesk-formats/map.hpp"
#include "vesk-game/screen/radar.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

enum class GameFileSource : std::uint8_t { ScenarioMap = 0, GameFolderSave = 1, EngineSave = 2 };

struct GameFileRow {
  std::filesystem::path path;
  std::string title;
  GameFileSource source = GameFileSource::ScenarioMap;
  bool operator==(const GameFileRow&) const = default;
};

// One save or map file read for opening or preview. With `map`, the grids'
// tile and elevation vectors stay empty (they are the map's); the accessors
// give whichever holds them.
struct LoadedGameFile {
  formats::MapGrids grids;
  std::optional<formats::Map> map;
  std::optional<formats::MapError> state_error;  // why there is no map, when there is none

  core::Bytes tiles() const { return map ? core::Bytes(map->tiles) : core::Bytes(grids.tiles); }
  std::span<const std::uint16_t> elevations() const { return map ? map->elevations : grids.elevations; }
};

// What the menu shows of a map before it starts.
struct MapPreview {
  std::string name;
  std::string description;
  std::uint64_t map_width = 0;
  std::uint64_t map_height = 0;
  std::uint64_t persons = 0;  // live person records, the human player's among them
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;
  RadarPicture picture;
  // The picture as RGBA bytes for the widget tree, made once with the preview
  // so that a rebuild converts nothing.
  std::shared_ptr<const std::vector<std::uint8_t>> picture_rgba;
};

// The text part of a map's preview (no picture).
MapPreview map_summary(const formats::Map& map, core::Bytes file, std::string name);
// The map's briefing as display text; empty when the file is too short.
std::string map_briefing_text(core::Bytes file);
// The records of a pool that its order list names and that are alive.
std::uint64_t live_record_count(const formats::RecordPool& pool);

// Every entry of a folder that could be read, unsorted; nothing when the
// folder cannot be listed.
std::vector<std::filesystem::path> list_dir(const std::filesystem::path& folder);
// The regular files whose extension equals one of `extensions` ignoring
// ASCII case, in path order.
std::vector<std::filesystem::path> list_dir_sorted(const std::filesystem::path& folder,
                                                   std::initializer_list<std::string_view> extensions);
// The engine's saves (when a folder is given), then the game's games/*.gam;
// titled by their stems, no file opened.
std::vector<GameFileRow> list_game_saves(const std::filesystem::path& game_dir,
                                         const std::optional<std::filesystem::path>& saves_dir);
// maps/*.map and *.mp2, titled from their headers.
std::vector<GameFileRow> list_maps(const std::filesystem::path& game_dir);
// The whole map, else its header and grids, else the header reader's error.
std::expected<LoadedGameFile, formats::MapError> load_game_file(core::Bytes bytes);
// The short name, else the scenario name, else the file's stem.
std::string entry_title_texts(const formats::MapGrids& grids, const std::filesystem::path& path);
std::string entry_title_texts(std::string_view second_text, std::string_view name,
                              const std::filesystem::path& path);
// Trims white space, then trailing '@', then white space again.
std::string trim_game_text(std::string_view text);
// A file's stem as text, invalid bytes replaced.
std::string path_stem_text(const std::filesystem::path& path);

}  // namespace kelvo::game
