#pragma once
// The map editor's file dialogs: New Map (blank or from a PCX heightmap),
// Open Map, Save Map As and the Unsaved changes prompt.

#include "vesk-game/editor/modal.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvo::game {

class App;

// New Map's own buttons (OK, Cancel and the text fields are `ModalAction`'s).
enum class NewMapAction : std::uint32_t {
  WidthDown = 7340,  // the four -10 / +10 buttons: width, then height
  WidthUp = 7341,
  HeightDown = 7342,
  HeightUp = 7343,
  FirstTerrain = 7350,  // the base terrain toggles, one per slot
  LastTerrain = 7365,
  FromImage = 7366,
};

// Pictures bigger than this are not read.
inline constexpr std::uintmax_t IMAGE_FILE_LIMIT = 64 * 1024 * 1024;

NewMapForm new_map_defaults(const App& app);
// The typed height scale: a signed decimal, else 100.
std::int32_t height_scale_value(std::string_view text);
// What Open Map lists: the player's own maps, then the game's.
std::vector<MapFileEntry> editor_map_files(const App& app);

void open_new_map_modal(App& app);
void new_map_action(App& app, std::uint32_t id, NewMapForm form);
void open_open_map_modal(App& app);
void open_map_action(App& app, std::uint32_t id, OpenMapForm form);
void open_save_as_modal(App& app);
void save_as_action(App& app, std::uint32_t id, SaveAsForm form);
void open_unsaved_changes(App& app, UnsavedIntent intent);
void unsaved_changes_action(App& app, std::uint32_t id, UnsavedIntent intent);

// The dialogs' contents, inside the frame.
void build_new_map(App& app, const FormContext& f, const NewMapForm& form);
void build_open_map(App& app, const FormContext& f, const OpenMapForm& form);
void build_save_as(App& app, const FormContext& f, const SaveAsForm& form);
void build_unsaved_changes(App& app, const FormContext& f);

}  // namespace kelvo::game
