/*
 * Keeps the map editor's state inside a game session and turns clicks, list rows and page names
 * into changes of it. Opening a map builds a whole new session with its own EditorState and puts
 * it in app.screen, so an editor pointer fetched before that must be fetched again. Edits put a
 * copy of the map on the undo stack and set dirty; a successful write clears it, and quitting,
 * opening or starting a map while it is set goes through the unsaved-changes dialog. Stale flags
 * gather until editor_refresh, run once a frame, redraws from the world.
 */
#include "vesk-game/editor/editor_state.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-core/in_range.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/editor/file_dialogs.hpp"
#include "vesk-game/editor/map_options.hpp"
#include "vesk-game/editor/place_dialog.hpp"
#include "vesk-game/editor/rules_dialog.hpp"
#include "vesk-game/editor/territory_dialog.hpp"
#include "vesk-game/screen/radar.hpp"
#include "vesk-game/startup/screenshot.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/build/footprint.hpp"
#include "vesk-sim/scenario/new_map.hpp"
#include "vesk-sim/scenario/options.hpp"

#include <algorithm>
#include <system_error>

namespace kelvo::game {
namespace {

// Both ends are included, so the palette gets 98 building rows.
constexpr std::uint32_t FIRST_BUILDING_TYPE = 24;
constexpr std::uint32_t LAST_BUILDING_TYPE = 121;
// Kinds below 38 take their name from the first text block, the others from the second. The kind
// is added to the base in both cases: kind 37 reads text 957, kind 38 reads text 3010.
constexpr std::uint8_t SECOND_NAME_KIND = 38;
constexpr std::uint32_t FIRST_NAMES = 920;
constexpr std::uint32_t SECOND_NAMES = 2972;
// Last usable indexes, not counts: SLOT_TERRAIN_TYPES has 16 entries and TREE_KINDS has eight.
constexpr std::uint64_t LAST_SLOT = 15;
constexpr std::uint64_t LAST_MIX = 17;
constexpr std::uint64_t LAST_TREE = 7;
constexpr std::string_view READ_ONLY = "The original game's folder is read only.";
constexpr std::string_view NO_TEMPLATE = "no scenario to use as the template of a new map";

// Changes only the bytes A to Z, so the result does not depend on the locale and the bytes of
// accented UTF-8 letters pass through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An unreadable file and one that does not parse give the same empty result, because the template
// search only needs to know whether to try the next candidate.
std::optional<formats::Map> parse_file(const std::filesystem::path& path) {
  auto bytes = core::read_file(path);
  if (!bytes) return std::nullopt;
  auto map = formats::Map::parse(*bytes);
  if (!map) return std::nullopt;
  return std::move(*map);
}

// The game folder as a canonical path; none when it cannot be resolved.
std::optional<std::filesystem::path> canonical_folder(const std::filesystem::path& folder) {
  // The error_code form reports a missing folder without throwing; editor_write_map takes the
  // empty result as a reason to refuse.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  return p;
}

}  // namespace

// Null both without a game and in a normal game that has no editor. The session owns the object,
// so do not hold the pointer across a call that replaces the session.
EditorState* editor_of(App& app) {
  GameSession* g = app.game();
  return g != nullptr ? g->editor.get() : nullptr;
}

std::vector<PaletteEntry> editor_build_palette(const App& app) {
  std::vector<PaletteEntry> out;
  if (!app.data_tables) return out;
  for (std::uint32_t t = FIRST_BUILDING_TYPE; t <= LAST_BUILDING_TYPE; ++t) {
    const std::uint8_t k = sim::building_type_kind(app.data_tables->image, t);
    const std::uint32_t id = k < SECOND_NAME_KIND ? FIRST_NAMES + k : SECOND_NAMES + k;
    out.push_back(PaletteEntry{game_text(app.lang, id), t});
  }
  // Equal names are ordered by building type, so rows that share a name keep a fixed place. List
  // rows are picked by position, which makes a stable order matter.
  std::stable_sort(out.begin(), out.end(), [](const PaletteEntry& a, const PaletteEntry& b) {
    const std::string la = lower_ascii(a.name), lb = lower_ascii(b.name);
    if (la != lb) return la < lb;
    return a.building_type < b.building_type;
  });
  return out;
}

// The missing data tables are the one failure, and it is returned before the session, the scene or
// the snapshot is touched, so the map on screen stays open.
std::expected<void, std::string> editor_open_map(App& app, formats::Map map,
                                                 std::optional<std::filesystem::path> path) {
  auto tables = app.load_data_tables();
  if (!tables) return std::unexpected(tables.error().text());
  const formats::DataTables copy = **tables;
  auto g = std::make_unique<GameSession>();
  g->world = sim::World::from_loaded(map, copy, app.seed);
  g->world.command(sim::WorldCommand::seed_random(static_cast<std::int32_t>(app.seed)));
  g->world.command(sim::WorldCommand::set_speed(false, 0));
  // Refers to the world's own map when there is a state, else to the argument. Either one must
  // stay alive until the radar picture is made.
  const formats::Map& shown = g->world.state ? g->world.state->map : map;
  if (app.assets && g->world.state)
    app.pending_scene = std::make_shared<const render::Scene>(
        render::Scene::build(app.assets, shown, *g->world.state, app.structure_names));
  app.live_snapshot.reset();
  if (g->world.state) app.live_snapshot = render::live_snapshot(*g->world.state);
  app.snapshot_reset = true;
  app.world_changed = true;
  app.blend = 1.0F;
  g->camera = frame_map(shown.width, shown.height, app.window_size, app.ui_scale);
  g->map_size = {shown.width, shown.height};
  // Reads the path before it is moved into the editor state below. A new map has no path and takes
  // its title from the map itself.
  g->title = path ? path_stem_text(*path) : sim::map_name(shown);
  // The result is dropped on purpose: the scene above was built from the whole map, so changes
  // gathered while loading need no second drawing.
  g->world.take_drawn_changes();
  app.scene_changes.reset();
  g->overview_radar = radar_picture(shown);
  g->overview_picture = overview_rgba(*g->overview_radar);
  const GameDate date = clock_date(g->world.clock);
  g->autosave_year = date.year;
  g->autosave_month = date.month;
  g->last_year = date.year;
  std::copy(copy.speed_factors.begin(), copy.speed_factors.end(), g->speed_factors.begin());
  g->editor = std::make_unique<EditorState>();
  g->editor->map_path = std::move(path);
  g->editor->palette = editor_build_palette(app);
  // The session is installed only once it is complete, editor and palette included, because
  // rebuild_ui on the next line reads them from the app.
  app.screen = std::move(g);
  app.rebuild_ui();
  return {};
}

// Passes the path on, so a later Save writes back to the same file. A read or parse error is
// returned before the current session is touched.
std::expected<void, std::string> editor_open_path(App& app, const std::filesystem::path& path) {
  auto bytes = core::read_file(path);
  if (!bytes) return std::unexpected(bytes.error().text());
  auto map = formats::Map::parse(*bytes);
  if (!map) return std::unexpected(map.error().text());
  return editor_open_map(app, std::move(*map), path);
}

std::optional<EditorTemplate> editor_find_template(const App& app) {
  const std::filesystem::path sample = app.game_dir / SAMPLE_MAP;
  // The sample map is taken as soon as it parses; the version and company checks below apply only
  // to the other maps.
  if (auto map = parse_file(sample)) return EditorTemplate{std::move(*map), sample};
  // The fewest bytes win, the listing order breaks ties: trying the files by
  // size stops at the first one that serves.
  std::vector<std::pair<std::uintmax_t, std::filesystem::path>> files;
  // A file whose size cannot be read is left out, since the order of trial depends on it.
  for (const auto& path : list_dir_sorted(app.game_dir / "maps", {"map", "mp2"})) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) files.emplace_back(size, path);
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [size, path] : files) {
    auto map = parse_file(path);
    // Both conditions must hold, so a smaller file of another version or with a live company is
    // passed over for a larger one.
    if (map && map->version == formats::MAP_VERSION_9032 && map->pool(sim::PoolKind::Company).live_count == 0)
      return EditorTemplate{std::move(*map), path};
  }
  return std::nullopt;
}

// Opens the made map without a path, so the first Save asks for a name through Save As. On failure
// the editor already open, if there is one, stays and shows the reason.
bool editor_new_map(App& app, std::uint32_t width, std::uint32_t height, std::uint8_t terrain_type,
                    std::string_view name) {
  std::optional<EditorTemplate> base = editor_find_template(app);
  if (!base) {
    if (editor_of(app) != nullptr) editor_set_status(app, app.lang.app_text(NO_TEMPLATE), false);
    return false;
  }
  formats::Map map = sim::editor_new_map_from_template(
      base->map, width, height, terrain_type,
      sim::Bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
  if (auto opened = editor_open_map(app, std::move(map), std::nullopt); !opened) {
    editor_set_status(app, opened.error(), false);
    return false;
  }
  // Looked up again because editor_open_map has just installed a new EditorState, which starts
  // with dirty false. Setting it makes Quit ask before a map that was never written is lost.
  if (EditorState* e = editor_of(app)) e->dirty = true;
  return true;
}

std::expected<std::filesystem::path, std::string> editor_write_map(App& app,
                                                                   const std::filesystem::path& path) {
  // Refuse before any folder is made: a missing maps folder must not let the
  // map land inside the game folder, and a game folder that cannot be
  // resolved cannot be told apart from the target.
  if (!canonical_folder(app.game_dir) || writes_inside(path, app.game_dir))
    return std::unexpected(app.lang.app_text(READ_ONLY));
  GameSession* g = app.game();
  if (g == nullptr || !g->world.state) return std::unexpected(app.lang.app_text("No game state to show."));
  // The order matters: the world is prepared before it is copied out, and the summary and preview
  // are written into that copy before it becomes bytes. Set later, they would be absent from the
  // file.
  g->world.prepare_map_save();
  formats::Map map = g->world.to_save();
  sim::scenario_update_player_summary(map);
  sim::map_write_preview(map);
  const core::ByteVec bytes = map.to_bytes();
  // A bare file name has no parent folder to make.
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  if (auto written = core::write_file_atomic(path, bytes); !written)
    return std::unexpected(written.error().text());
  // Reached only after a successful write. A failed one keeps dirty set and the former path, so
  // the user is still asked before leaving.
  if (EditorState* e = g->editor.get()) {
    e->dirty = false;
    e->map_path = path;
  }
  return path;
}

// Turns the outcome of editor_write_map into the status line and rebuilds the screen to show it.
// Only the file name appears on success, not its folder.
void editor_report_save(App& app, const std::expected<std::filesystem::path, std::string>& result) {
  if (editor_of(app) == nullptr) return;
  if (result) {
    editor_set_status(app, app.lang.app_fmt("Saved %1", {lossy_utf8(result->filename().native())}), true);
  } else {
    editor_set_status(app, app.lang.app_fmt("Cannot save: %1", {result.error()}), false);
  }
  app.rebuild_ui();
}

void editor_save(App& app, bool save_as) {
  EditorState* e = editor_of(app);
  if (e == nullptr) return;
  if (!save_as && e->map_path) {
    // A copy, because editor_write_map takes its path by reference and assigns map_path at the
    // end; without it both would be the same object.
    const std::filesystem::path path = *e->map_path;
    editor_report_save(app, editor_write_map(app, path));
    return;
  }
  open_save_as_modal(app);
}

// Call it before the edit, since it stores the map as it stands now. Each entry is a whole map,
// which is why the stack is limited to twelve.
void editor_undo_push(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor || !g->world.state) return;
  EditorState& e = *g->editor;
  if (e.undo.size() < UNDO_LIMIT) {
    e.undo.push_back(g->world.state->map);
  } else {
    // The oldest snapshot's buffers take the new copy: a full stack copies
    // without allocating.
    formats::Map recycled = std::move(e.undo.front());
    // Leaves room for one entry: with 12 on the stack it removes the first, already moved from,
    // and keeps 11, so the push brings it back to 12.
    e.undo.erase(e.undo.begin(), e.undo.end() - (UNDO_LIMIT - 1));
    recycled = g->world.state->map;
    e.undo.push_back(std::move(recycled));
  }
  e.dirty = true;
}

std::optional<formats::Map> editor_undo_snapshot(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor || !g->world.state) return std::nullopt;
  return g->world.state->map;
}

// Marks the map dirty here and not when the snapshot is taken, so a refused dialog does not count
// as a change.
void editor_undo_keep(App& app, formats::Map snapshot) {
  EditorState* e = editor_of(app);
  if (e == nullptr) return;
  if (e->undo.size() >= UNDO_LIMIT) e->undo.erase(e->undo.begin(), e->undo.end() - (UNDO_LIMIT - 1));
  e->undo.push_back(std::move(snapshot));
  e->dirty = true;
}

// Drops the newest entry without restoring it, for a caller whose edit did not happen after
// editor_undo_push. An empty stack is left alone.
void editor_undo_discard(App& app) {
  if (EditorState* e = editor_of(app); e != nullptr && !e->undo.empty()) e->undo.pop_back();
}

// Goes back one snapshot. The map being left is not stored, so an undo cannot itself be undone.
void editor_undo(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  EditorState& e = *g->editor;
  if (!e.undo.empty()) {
    formats::Map snapshot = std::move(e.undo.back());
    e.undo.pop_back();
    g->world.editor_restore(std::move(snapshot));
    e.status.reset();
  }
  // Marks scene and radar for editor_refresh, which does the redrawing; rebuild_ui below renews
  // the panels at once.
  e.mark_stale();
  app.rebuild_ui();
}

// With unsaved changes it only opens the dialog, passing Quit as what to go on with afterwards.
void editor_quit(App& app) {
  EditorState* e = editor_of(app);
  if (e == nullptr) return;
  if (e->dirty) {
    open_unsaved_changes(app, UnsavedIntent::Quit);
    return;
  }
  app.to_main_menu();
}

// Stores the text only. Callers rebuild the screen when it must show at once, as
// editor_report_save does.
void editor_set_status(App& app, std::string text, bool ok) {
  EditorState* e = editor_of(app);
  if (e == nullptr) return;
  e->status = std::move(text);
  e->status_ok = ok;
}

void editor_refresh(App& app, float dt_ms) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  EditorState& e = *g->editor;
  // Counts down to zero and stays there, so the first edit after a pause is drawn on the next
  // call. After that 250 ms must pass: at 16 ms a frame, the sixteenth call is the next that can
  // draw.
  e.refresh_timer = std::max(e.refresh_timer - dt_ms, 0.0F);
  if (e.refresh_timer > 0 || !e.scene_stale) return;
  e.scene_stale = false;
  e.refresh_timer = EDITOR_REFRESH_MS;
  // The radar picture covers the whole map, so it waits while the pointer drags. Its flag stays
  // set then, and a later refresh without a drag takes it up.
  const bool radar = !e.drag.active && !app.right_drag && e.radar_stale;
  if (radar) e.radar_stale = false;
  if (g->world.state) {
    if (radar) {
      g->overview_radar = radar_picture(g->world.state->map);
      g->overview_picture = overview_rgba(*g->overview_radar);
      // The cached radar was made from the former picture and must not be used again.
      g->radar_cache.valid = false;
    }
    app.take_world_changes(*g);
    app.live_snapshot = render::live_snapshot(*g->world.state);
    app.snapshot_reset = true;
  }
  app.rebuild_ui();
}

// Ids that change a setting fall through to the shared rebuild at the end; commands return from
// the switch. An unknown id returns false without a rebuild, so the caller can try it elsewhere.
bool editor_click(App& app, std::uint32_t id) {
  EditorState* found = editor_of(app);
  if (found == nullptr) return false;
  EditorState& e = *found;
  using Action = EditorAction;
  if (const auto tool = action_offset(id, Action::FirstTool, Action::LastTool)) {
    // The offset is the enum value, so id 7004 selects Trees. The sub-mode goes back to 0 because
    // its meaning depends on the tool.
    e.tool = static_cast<EditorTool>(*tool);
    e.sub_mode = 0;
    e.status.reset();
  } else if (const auto sub_mode = action_offset(id, Action::FirstSubMode, Action::LastSubMode)) {
    e.sub_mode = *sub_mode;
  } else if (const auto brush = action_offset(id, Action::FirstBrush, Action::LastBrush)) {
    e.brush = *brush;
  } else if (const auto architecture =
                 action_offset(id, Action::FirstArchitecture, Action::LastArchitecture)) {
    e.architecture = *architecture;
  } else if (const auto fill = action_offset(id, Action::FirstFillMatch, Action::LastFillMatch)) {
    // Must follow the order of the ids: 7090 match, 7091 above, 7092 below.
    constexpr std::array<sim::FillMatch, 3> FILL{sim::FillMatch::Match, sim::FillMatch::Above,
                                                 sim::FillMatch::Below};
    e.fill_match = FILL[*fill];
  } else if (const auto slot = action_offset(id, Action::FirstSlot, Action::LastSlot)) {
    const std::uint64_t v = *slot;
    // One range of ids serves three grids, and the tool decides which value changes. Id 7103 sets
    // mix 3 in Paint's sub-mode 1, tree kind 3 with Trees, and terrain slot 3 otherwise.
    if (e.tool == EditorTool::Paint && e.sub_mode == 1) {
      e.mix = v;
    } else if (e.tool == EditorTool::Trees) {
      e.tree_kind = v;
    } else {
      e.terrain_slot = v;
    }
  } else if (Action{id} == Action::PageUp || Action{id} == Action::PageDown) {
    // Down goes to page 1, the last of the two. Up stops at 0, since subtracting from an unsigned
    // zero would wrap to a huge page number.
    e.swatch_page = Action{id} == Action::PageDown ? 1 : (e.swatch_page == 0 ? 0 : e.swatch_page - 1);
  } else {
    switch (Action{id}) {
      // These cases return without using e again: a command such as Quit can end the session that
      // owns it.
      case Action::Undo:
        editor_undo(app);
        return true;
      case Action::MapOptions:
        open_map_options(app);
        return true;
      case Action::Rules:
        open_rules_modal(app);
        return true;
      case Action::Save:
      case Action::SaveAs:
        editor_save(app, Action{id} == Action::SaveAs);
        return true;
      case Action::Open:
      case Action::NewMap:
        // Opening and starting a map both replace the session, so unsaved edits are asked about
        // first; the intent tells the dialog which one to resume.
        if (e.dirty) {
          open_unsaved_changes(app,
                               Action{id} == Action::Open ? UnsavedIntent::OpenMap : UnsavedIntent::NewMap);
        } else if (Action{id} == Action::Open) {
          open_open_map_modal(app);
        } else {
          open_new_map_modal(app);
        }
        return true;
      case Action::Quit:
        editor_quit(app);
        return true;
      case Action::NewTerritory:
        open_new_territory(app);
        return true;
      case Action::EditTerritory:
        open_edit_territory(app);
        return true;
      default:
        return false;
    }
  }
  app.rebuild_ui();
  return true;
}

bool editor_row(App& app, std::uint32_t id, std::uint64_t row) {
  EditorState* e = editor_of(app);
  if (e == nullptr) return false;
  // Checked before each std::get below, which would throw if another dialog were open. A row for a
  // dialog that is not open changes nothing but still counts as handled.
  auto modal_is = [e](EditorModalKind k) { return e->modal && e->modal->kind() == k; };
  switch (ModalAction{id}) {
    case ModalAction::OpenMapList:
      if (modal_is(EditorModalKind::OpenMap)) std::get<OpenMapForm>(e->modal->value).selected = row;
      break;
    case ModalAction::RuleList:
      rules_select(app, row);
      break;
    case ModalAction::EffectList:
      if (modal_is(EditorModalKind::ScenarioRules)) {
        // The rule form has two lists that share one id; the open picker receives the row, else
        // the effect list does.
        RuleForm& form = *std::get<std::unique_ptr<RuleForm>>(e->modal->value);
        (form.picker_open ? form.picker_row : form.effect_row) = row;
      }
      break;
    case ModalAction::PlaceIndustryList:
      if (modal_is(EditorModalKind::PlaceEditor))
        std::get<std::unique_ptr<PlaceForm>>(e->modal->value)->selected_row = row;
      break;
    case ModalAction::PlayerList:
      // The players page rebuilds itself.
      if (modal_is(EditorModalKind::MapOptions)) {
        map_options_select_player(app, row);
        return true;
      }
      break;
    default:
      // The same number is read as a side panel id here, after none of the dialog lists matched.
      if (EditorAction{id} == EditorAction::PaletteList) {
        e->palette_item = row;
      } else if (EditorAction{id} == EditorAction::TerritoryList) {
        e->territory = row;
      } else {
        return false;
      }
  }
  app.rebuild_ui();
  return true;
}

// The position in the list is the enum value, so "trees" at index 4 gives Trees. A new tool needs
// its name at the matching place.
std::optional<EditorTool> editor_tool_named(std::string_view name) {
  constexpr std::array<std::string_view, 9> GROUPS{"select",    "height", "paint",    "fill",    "trees",
                                                   "territory", "add",    "bulldoze", "overview"};
  const auto it = std::find(GROUPS.begin(), GROUPS.end(), name);
  if (it == GROUPS.end()) return std::nullopt;
  return static_cast<EditorTool>(it - GROUPS.begin());
}

// Sets by name what editor_click sets by id. An unknown name or a missing editor changes nothing.
bool editor_select_tool(App& app, std::string_view name, std::uint64_t value,
                        std::optional<std::uint64_t> slot) {
  EditorState* e = editor_of(app);
  const std::optional<EditorTool> tool = editor_tool_named(name);
  if (e == nullptr || !tool) return false;
  e->tool = *tool;
  if (e->tool == EditorTool::Add) {
    // The palette row is the group's entry: `--item` names it as it names a
    // swatch elsewhere, `--sub` serves when it is absent.
    e->palette_item = slot.value_or(value);
    app.rebuild_ui();
    return true;
  }
  e->sub_mode = value;
  // Without a slot the current choice stays. A slot past the end is cut to the last entry: 40
  // becomes tree kind 7, mix 17 or terrain slot 15.
  if (slot) {
    if (e->tool == EditorTool::Paint && value == 1) {
      e->mix = std::min(*slot, LAST_MIX);
    } else if (e->tool == EditorTool::Trees) {
      e->tree_kind = std::min(*slot, LAST_TREE);
    } else {
      e->terrain_slot = std::min(*slot, LAST_SLOT);
    }
  }
  app.rebuild_ui();
  return true;
}

namespace {
// In the order of the dialog's tabs, because editor_open_page adds the index to the first tab's
// id: "pool" at index 3 opens the tab with offset 3.
constexpr std::array<std::string_view, 11> OPTION_PAGES{"options",      "goals",   "players", "pool",
                                                        "managers",     "economy", "engines", "industries",
                                                        "restrictions", "ports",   "robbers"};
// Each name here needs its own branch in editor_open_page, or it would pass the check and then
// fail to open.
constexpr std::array<std::string_view, 6> OTHER_PAGES{"new",   "open",  "save-as",
                                                      "rules", "place", "territory"};
}  // namespace

// Checks the name alone. Any text after "image:" passes, and "place" passes although it cannot
// open on a map without places.
bool editor_page_known(std::string_view name) {
  return name.starts_with("image:") || std::ranges::find(OPTION_PAGES, name) != OPTION_PAGES.end() ||
         std::ranges::find(OTHER_PAGES, name) != OTHER_PAGES.end();
}

bool editor_open_page(App& app, std::string_view name) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return false;
  if (name == "new") {
    open_new_map_modal(app);
  } else if (name == "open") {
    open_open_map_modal(app);
  } else if (name == "save-as") {
    open_save_as_modal(app);
  } else if (name == "rules") {
    open_rules_modal(app);
  } else if (name == "place") {
    // The place editor needs a place to show, so the first in the list is used and an empty list
    // counts as failure.
    const std::vector<sim::PlaceSummary> places = g->world.place_list();
    if (places.empty()) return false;
    open_place_editor(app, places.front().id, false);
  } else if (name == "territory") {
    open_edit_territory(app);
  } else if (name.starts_with("image:")) {
    NewMapForm form = new_map_defaults(app);
    // Skips the six characters of "image:", so "image:hills.png" leaves "hills.png". The size is
    // set to 120 by 100 over the form's defaults.
    form.image_file = std::string(name.substr(6));
    form.width = 120;
    form.height = 100;
    new_map_action(app, NEW_MAP_FROM_IMAGE, std::move(form));
  } else if (auto it = std::find(OPTION_PAGES.begin(), OPTION_PAGES.end(), name); it != OPTION_PAGES.end()) {
    // The dialog must be open before the tab id is dispatched, since that id is meant for it.
    open_map_options(app);
    editor_modal_dispatch(app, MAP_OPTIONS_FIRST_TAB + static_cast<std::uint32_t>(it - OPTION_PAGES.begin()));
  } else {
    return false;
  }
  return true;
}

}  // namespace kelvo::game
