#pragma once
// The state of the save and load overlay: its rows from the saves folder
// (and, when loading, the game's own saves), the selected row's preview, the
// typed name and the message line.

#include "vesk-game/app/save_files.hpp"
#include "vesk-game/screen/action_id.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::game {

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
