#pragma once
// The save and load overlay: its rows from the saves folder (and, when
// loading, the game's own saves), the selected row's preview, the typed name
// and the message line, with its opening and its handlers. The overlay lives
// in the App (`App::overlay`); each handler finds it there, since loading a
// game or a press of Cancel may close it.

#include "vesk-game/app/save_files.hpp"
#include "vesk-game/screen/action_id.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

class App;

enum class SaveListMode : std::uint8_t { Save = 0, Load = 1 };

struct SaveListRow {
  SaveFileEntry file;
  bool from_games_folder = false;
};

struct SavePreview {
  std::optional<SaveMeta> meta;
  std::string title;
  std::optional<Thumbnail> thumbnail;
  bool operator==(const SavePreview&) const = default;
};

struct SaveListState {
  SaveListMode mode = SaveListMode::Load;
  std::vector<SaveListRow> rows;
  std::optional<std::uint64_t> selected;
  SavePreview preview;
  std::string name;
  std::optional<std::string> message;
  bool message_is_error = false;
  bool confirm_delete = false;

  // The selected row when the index names one.
  const SaveListRow* selected_row() const;

  // Opens the overlay over the screen; saving needs a game.
  static void open(App& app, SaveListMode mode);
  // The off-screen mode's "save" and "load"; false for another name.
  static bool open_named(App& app, std::string_view name);
  // A row picked in the list: its preview, and when saving its name.
  static void select_row(App& app, std::uint64_t row);
  // A `SaveListAction` up to Cancel while the overlay is open; false
  // otherwise.
  static bool action(App& app, std::uint32_t id);
  static void load_selected(App& app);
  static void save_selected(App& app);
  // A key press while the overlay is open: Enter confirms, Delete deletes,
  // Escape closes, Tab and the navigation keys go to the widget tree, and
  // when saving the typed characters edit the name.
  static void press_key(App& app, std::uint8_t key, bool repeat, std::string_view text);
};

// The overlay's action ids: the list, confirm (Load, Save or Overwrite),
// delete and cancel; the block runs to `Last`.
enum class SaveListAction : std::uint32_t {
  Rows = 9000,
  Confirm = 9001,
  Delete = 9002,
  Cancel = 9003,
  Last = 9099,
};

// The preview of one save: its side file and picture, and only when one of
// them is missing the file itself (its title, and its map as the picture).
SavePreview save_list_entry(const SaveFileEntry& entry);

}  // namespace kelvo::game
