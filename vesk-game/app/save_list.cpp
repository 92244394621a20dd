/*
 * Runs the save and load overlay, turning actions and key presses into loading, saving and
 * deleting. SaveListState::open fills a state and stores it in App::overlay; the handlers fetch it
 * from there, change it and call rebuild_ui to show the result. Keys and actions end in the same
 * load, save and delete functions. A successful load or save closes the overlay, while a failure
 * keeps it open with a message. App::quick_load needs no overlay and opens the quicksave file
 * directly.
 */
#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/input_math.hpp"
#include "vesk-game/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo::game {
namespace {

constexpr const char* QUICKSAVE_STEM = "quicksave";
constexpr std::size_t MAX_SAVE_NAME_CHARS = 59;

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

// Asks first, then deletes the selected save's files; the game's own
// saves stay.
void delete_selected(App& app) {
  SaveListState* s = app.save_list();
  const SaveListRow* row = s->selected_row();
  if (row == nullptr || row->from_games_folder) return;
  // The first press only asks. Picking a row or editing the name clears the flag, so the question
  // has to be asked again after either.
  if (!s->confirm_delete) {
    s->confirm_delete = true;
    s->message = app.lang.app_text("Press Delete again to delete this save.");
    s->message_is_error = false;
    app.rebuild_ui();
    return;
  }
  s->confirm_delete = false;
  if (auto removed = remove_save_files(row->file); !removed) {
    s->message = removed.error().text();
    s->message_is_error = true;
    app.rebuild_ui();
    return;
  }
  const std::size_t at = static_cast<std::size_t>(*s->selected);
  s->rows.erase(s->rows.begin() + static_cast<std::ptrdiff_t>(at));
  // The index stays, so the next row moves under it; when the last of three rows goes, min(2, 1)
  // steps back to 1.
  s->selected =
      s->rows.empty() ? std::nullopt : std::optional<std::uint64_t>(std::min(at, s->rows.size() - 1));
  s->preview = SavePreview{};
  s->message.reset();
  app.rebuild_ui();
}

}  // namespace

// The pointer leads into rows, so it must not be used after they change or the overlay closes.
const SaveListRow* SaveListState::selected_row() const {
  if (!selected || *selected >= rows.size()) return nullptr;
  return &rows[static_cast<std::size_t>(*selected)];
}

SavePreview save_list_entry(const SaveFileEntry& entry) {
  // A picture counts only when the side file names it: else it may be an
  // older save's, and the map is drawn from the .GAM instead.
  const auto picture = entry.side_meta ? entry.side_meta->picture_checksum : std::nullopt;
  SavePreview p{entry.side_meta, {}, picture ? read_thumbnail(entry.path, picture) : std::nullopt};
  // With both at hand the .GAM is not read at all, and the title stays empty.
  if (p.meta && p.thumbnail) return p;
  auto bytes = core::read_file(entry.path);
  if (!bytes) return p;
  auto loaded = load_game_file(*bytes);
  if (!loaded) return p;
  // Has to come before the tiles and elevations are moved out of grids below.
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

void SaveListState::open(App& app, SaveListMode mode) {
  const bool saving = mode == SaveListMode::Save;
  // Returns before anything is changed, so an overlay that is already open stays.
  if (saving && app.game() == nullptr) return;
  SaveListState s;
  s.mode = mode;
  if (app.saves_dir) s.rows = rows_of(list_saves_dir(*app.saves_dir), false);
  if (!saving) {
    std::vector<SaveFileEntry> own = list_saves_dir(app.game_dir / "games");
    // The game's own saves are put in order of name instead of time, and follow the rows of the
    // saves folder.
    std::stable_sort(own.begin(), own.end(),
                     [](const SaveFileEntry& a, const SaveFileEntry& b) { return a.stem < b.stem; });
    std::vector<SaveListRow> more = rows_of(std::move(own), true);
    s.rows.insert(s.rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  if (saving) {
    // When saving, no row is selected and the preview shows the running game. The name is made
    // before meta is moved into the preview.
    std::optional<SaveMeta> meta = app.save_meta(SaveKind::manual);
    if (meta) s.name = suggested_name(*meta);
    s.preview.meta = std::move(meta);
    if (app.game()->overview_picture) s.preview.thumbnail = rgba_to_rgb(*app.game()->overview_picture);
  } else if (!s.rows.empty()) {
    s.selected = 0;
    s.preview = save_list_entry(s.rows.front().file);
  }
  app.overlay = Overlay{std::move(s)};
  app.rebuild_ui();
}

bool SaveListState::open_named(App& app, std::string_view name) {
  if (name == "save") {
    open(app, SaveListMode::Save);
    return true;
  }
  if (name == "load") {
    open(app, SaveListMode::Load);
    return true;
  }
  return false;
}

void SaveListState::select_row(App& app, std::uint64_t row) {
  SaveListState* s = app.save_list();
  if (s == nullptr) return;
  s->selected = row;
  s->confirm_delete = false;
  s->message.reset();
  if (const SaveListRow* r = s->selected_row()) {
    s->preview = save_list_entry(r->file);
    // The picked stem becomes the name, so confirming writes over that save as long as
    // save_file_stem leaves the stem unchanged.
    if (s->mode == SaveListMode::Save) s->name = r->file.stem;
  }
  app.rebuild_ui();
}

bool SaveListState::action(App& app, std::uint32_t id) {
  SaveListState* s = app.save_list();
  // Only ids 9000 to 9003 get past this test, so the default case below is Cancel.
  if (s == nullptr || !action_offset(id, SaveListAction::Rows, SaveListAction::Cancel)) return false;
  switch (id) {
    case action_id(SaveListAction::Rows):
      // In save mode this action does nothing, so a save is overwritten only through Confirm or
      // Enter.
      if (s->mode == SaveListMode::Load) load_selected(app);
      break;
    case action_id(SaveListAction::Confirm):
      if (s->mode == SaveListMode::Load) {
        load_selected(app);
      } else {
        save_selected(app);
      }
      break;
    case action_id(SaveListAction::Delete):
      delete_selected(app);
      break;
    default:
      app.overlay.reset();
      app.rebuild_ui();
      break;
  }
  return true;
}

void SaveListState::load_selected(App& app) {
  SaveListState* s = app.save_list();
  if (s == nullptr || s->selected_row() == nullptr) return;
  // A copy, because the overlay that owns the row is reset below before from_games_folder is read.
  const SaveListRow row = *s->selected_row();
  auto opened = app.open_game(row.file.path);
  if (!opened) {
    // Opening failed, so the overlay is still the one read above.
    s = app.save_list();
    s->message = app.lang.app_fmt("Cannot load: %1", {opened.error().text()});
    s->message_is_error = true;
    app.rebuild_ui();
    return;
  }
  app.overlay.reset();
  if (row.from_games_folder) app.show_opening();
  app.rebuild_ui();
}

void SaveListState::save_selected(App& app) {
  SaveListState* s = app.save_list();
  if (s == nullptr) return;
  const std::string stem = save_file_stem(s->name);
  // The typed text is tested, not the stem, because save_file_stem turns a blank name into "save".
  if (trim_unicode_space(s->name).empty()) return;
  // Typing "quicksave" writes the very file quick_load opens, so that save is marked as quick too.
  auto saved = app.save_game(stem, stem == QUICKSAVE_STEM ? SaveKind::quick : SaveKind::manual);
  if (!saved) {
    s->message = app.lang.app_fmt("Cannot save: %1", {saved.error()});
    s->message_is_error = true;
    app.rebuild_ui();
    return;
  }
  app.overlay.reset();
  app.report_save(saved, false);
  app.rebuild_ui();
}

void SaveListState::press_key(App& app, std::uint8_t key, bool repeat, std::string_view text) {
  // Call this only while the overlay is open; save_list returns null otherwise.
  SaveListState& s = *app.save_list();
  const bool saving = s.mode == SaveListMode::Save;
  if (key == KEY_BACKSPACE) {
    if (!saving) return;
    text_pop_char(s.name);
    s.confirm_delete = false;
    app.rebuild_ui();
    return;
  }
  if (!repeat && is_enter_key(key)) return saving ? save_selected(app) : load_selected(app);
  // Repeats are left out: a Delete key held down would otherwise answer its own question and
  // delete the save.
  if (!repeat && key == KEY_DELETE) return static_cast<void>(action(app, action_id(SaveListAction::Delete)));
  if (!repeat && key == KEY_ESCAPE) {
    app.overlay.reset();
    app.rebuild_ui();
    return;
  }
  if (key == KEY_TAB)
    return app.ui_key(ui::special_key_code(app.shift_held ? ui::SpecialKey::ShiftTab : ui::SpecialKey::Tab));
  if (auto nav = navigation_key(key)) return app.ui_key(ui::special_key_code(*nav));
  if (text.empty() || !saving || app.ctrl_held) return;
  const std::string typed = save_name_filter(text);
  // The length is tested before the text is added: 59 characters still take one more, which makes
  // the 60 that save_file_stem keeps. A longer text added in one go is cut there.
  if (typed.empty() || char_count(s.name) > MAX_SAVE_NAME_CHARS) return;
  s.name += typed;
  s.confirm_delete = false;
  app.rebuild_ui();
}

void App::quick_load() {
  std::error_code ec;
  const std::optional<std::filesystem::path> path =
      saves_dir ? std::optional(*saves_dir / (std::string(QUICKSAVE_STEM) + ".GAM")) : std::nullopt;
  // With an error code passed in, a check that fails does not throw and counts as no quick save.
  if (!path || !std::filesystem::is_regular_file(*path, ec)) {
    if (GameSession* g = game()) g->set_status(lang.app_text("There is no quick save yet."));
    return;
  }
  auto opened = open_game(*path);
  if (!opened) {
    if (GameSession* g = game()) g->set_status(lang.app_fmt("Cannot load: %1", {opened.error().text()}));
    return;
  }
  // Reached only after a successful load; the failure path above leaves the overlay as it is.
  overlay.reset();
  rebuild_ui();
}

}  // namespace kelvo::game
