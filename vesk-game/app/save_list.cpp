#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::game {
namespace {

constexpr const char* QUICKSAVE_STEM = "quicksave";

std::vector<SaveListRow> rows_of(std::vector<SaveFileEntry> entries, bool from_games_folder) {
  std::vector<SaveListRow> rows;
  rows.reserve(entries.size());
  for (SaveFileEntry& e : entries) rows.push_back(SaveListRow{std::move(e), from_games_folder});
  return rows;
}

// The scenario title with the game's year and month, as a file stem.
std::string suggested_name(const SaveMeta& meta) {
  return save_file_stem(fmt::format("{} {}-{:02}", meta.scenario, meta.year, meta.month));
}

}  // namespace

const SaveListRow* SaveListState::selected_row() const {
  if (!selected || *selected >= rows.size()) return nullptr;
  return &rows[static_cast<std::size_t>(*selected)];
}

SavePreview save_list_entry(const SaveFileEntry& entry) {
  // A picture counts only when the side file names it: else it may be an
  // older save's, and the map is drawn from the .GAM instead.
  const auto picture = entry.side_meta ? entry.side_meta->picture_checksum : std::nullopt;
  SavePreview p{entry.side_meta, {}, picture ? read_thumbnail(entry.path, picture) : std::nullopt};
  if (p.meta && p.thumbnail) return p;
  auto bytes = core::read_file(entry.path);
  if (!bytes) return p;
  auto loaded = load_game_file(*bytes);
  if (!loaded) return p;
  p.title = entry_title_texts(loaded->grids, entry.path);
  if (!p.thumbnail) {
    if (loaded->map) {
      p.thumbnail = rgba_to_rgb(overview_rgba(*loaded->map));
    } else {
      formats::Map grid_map;
      grid_map.width = loaded->grids.width;
      grid_map.height = loaded->grids.height;
      grid_map.version = loaded->grids.version;
      grid_map.tiles = std::move(loaded->grids.tiles);
      grid_map.elevations = std::move(loaded->grids.elevations);
      p.thumbnail = rgba_to_rgb(overview_rgba(grid_map));
    }
  }
  return p;
}

const SaveListState* App::save_list() const {
  return overlay ? std::get_if<SaveListState>(&*overlay) : nullptr;
}

SaveListState* App::save_list() {
  return overlay ? std::get_if<SaveListState>(&*overlay) : nullptr;
}

void App::close_overlay() {
  overlay.reset();
}

void App::open_save_list(SaveListMode mode) {
  const bool saving = mode == SaveListMode::Save;
  if (saving && game() == nullptr) return;
  SaveListState s;
  s.mode = mode;
  if (saves_dir) s.rows = rows_of(list_saves_dir(*saves_dir), false);
  if (!saving) {
    std::vector<SaveFileEntry> own = list_saves_dir(game_dir / "games");
    std::stable_sort(own.begin(), own.end(),
                     [](const SaveFileEntry& a, const SaveFileEntry& b) { return a.stem < b.stem; });
    std::vector<SaveListRow> more = rows_of(std::move(own), true);
    s.rows.insert(s.rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  if (saving) {
    std::optional<SaveMeta> meta = save_meta(SaveKind::manual);
    if (meta) s.name = suggested_name(*meta);
    s.preview.meta = std::move(meta);
    if (game()->overview_picture) s.preview.thumbnail = rgba_to_rgb(*game()->overview_picture);
  } else if (!s.rows.empty()) {
    s.selected = 0;
    s.preview = save_list_entry(s.rows.front().file);
  }
  overlay = Overlay{std::move(s)};
  rebuild_ui();
}

bool App::open_saves_page_by_name(std::string_view name) {
  if (name == "save") {
    open_save_list(SaveListMode::Save);
    return true;
  }
  if (name == "load") {
    open_save_list(SaveListMode::Load);
    return true;
  }
  return false;
}

void App::select_save_row(std::uint64_t row) {
  SaveListState* s = save_list();
  if (s == nullptr) return;
  s->selected = row;
  s->confirm_delete = false;
  s->message.reset();
  if (const SaveListRow* r = s->selected_row()) {
    s->preview = save_list_entry(r->file);
    if (s->mode == SaveListMode::Save) s->name = r->file.stem;
  }
  rebuild_ui();
}

void App::delete_selected() {
  SaveListState* s = save_list();
  const SaveListRow* row = s->selected_row();
  if (row == nullptr || row->from_games_folder) return;
  if (!s->confirm_delete) {
    s->confirm_delete = true;
    s->message = lang.app_text("Press Delete again to delete this save.");
    s->message_is_error = false;
    rebuild_ui();
    return;
  }
  s->confirm_delete = false;
  if (auto removed = remove_save_files(row->file); !removed) {
    s->message = removed.error().text();
    s->message_is_error = true;
    rebuild_ui();
    return;
  }
  const std::size_t at = static_cast<std::size_t>(*s->selected);
  s->rows.erase(s->rows.begin() + static_cast<std::ptrdiff_t>(at));
  s->selected =
      s->rows.empty() ? std::nullopt : std::optional<std::uint64_t>(std::min(at, s->rows.size() - 1));
  s->preview = SavePreview{};
  s->message.reset();
  rebuild_ui();
}

bool App::save_list_action(std::uint32_t id) {
  SaveListState* s = save_list();
  if (s == nullptr || !action_offset(id, SaveListAction::Rows, SaveListAction::Cancel)) return false;
  switch (id) {
    case action_id(SaveListAction::Rows):
      if (s->mode == SaveListMode::Load) load_selected();
      break;
    case action_id(SaveListAction::Confirm):
      if (s->mode == SaveListMode::Load) {
        load_selected();
      } else {
        save_selected();
      }
      break;
    case action_id(SaveListAction::Delete):
      delete_selected();
      break;
    default:
      close_overlay();
      rebuild_ui();
      break;
  }
  return true;
}

void App::load_selected() {
  SaveListState* s = save_list();
  if (s == nullptr || s->selected_row() == nullptr) return;
  const SaveListRow row = *s->selected_row();
  auto opened = open_game(row.file.path);
  if (!opened) {
    // Opening failed, so the overlay is still the one read above.
    s = save_list();
    s->message = lang.app_fmt("Cannot load: %1", {opened.error().text()});
    s->message_is_error = true;
    rebuild_ui();
    return;
  }
  close_overlay();
  if (row.from_games_folder) show_opening();
  rebuild_ui();
}

void App::save_selected() {
  SaveListState* s = save_list();
  if (s == nullptr) return;
  const std::string stem = save_file_stem(s->name);
  if (trim_unicode_space(s->name).empty()) return;
  auto saved = save_game(stem, stem == QUICKSAVE_STEM ? SaveKind::quick : SaveKind::manual);
  if (!saved) {
    s->message = lang.app_fmt("Cannot save: %1", {saved.error()});
    s->message_is_error = true;
    rebuild_ui();
    return;
  }
  close_overlay();
  report_save(saved, false);
  rebuild_ui();
}

void App::quick_load() {
  std::error_code ec;
  const std::optional<std::filesystem::path> path =
      saves_dir ? std::optional(*saves_dir / (std::string(QUICKSAVE_STEM) + ".GAM")) : std::nullopt;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) {
    if (GameSession* g = game()) g->set_status(lang.app_text("There is no quick save yet."));
    return;
  }
  auto opened = open_game(*path);
  if (!opened) {
    if (GameSession* g = game()) g->set_status(lang.app_fmt("Cannot load: %1", {opened.error().text()}));
    return;
  }
  close_overlay();
  rebuild_ui();
}

}  // namespace kelvo::game
