/*
 * Runs the map editor's file dialogs, each with an open function that stores a form, a build
 * function that draws it and an action function that takes a button id. The New Map, Open Map and
 * Save Map As actions get the form by value: they change the copy and put it back into the
 * session, or close the dialog and work on from the copy. Maps and pictures are read and decoded
 * before the open map is touched, so a refused file leaves it as it was and the reason goes to the
 * status line.
 */
#include "vesk-game/editor/file_dialogs.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/app/save_files.hpp"
#include "vesk-game/editor/editor_state.hpp"
#include "vesk-game/editor/side_panel.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/scenario/options.hpp"
#include "vesk-sim/scenario/pcx.hpp"
#include "vesk-sim/scenario/scenario_edit.hpp"

#include <charconv>
#include <expected>
#include <system_error>

namespace kelvo::game {
namespace {

constexpr std::uint64_t MIN_SIDE = 20;
constexpr std::uint64_t MAX_SIDE = 500;
constexpr std::uint64_t SIDE_STEP = 10;
constexpr std::int32_t DEFAULT_SCALE = 100;
constexpr std::uint8_t IMAGE_TERRAIN = 6;
constexpr std::uint64_t SLOT_COUNT = 16;
constexpr std::uint64_t FIRST_NUMBERED_SLOT = 10;
constexpr std::uint64_t OCEAN_SLOT = 15;
// Field numbers as form_field takes them. The keyboard code counts focus from 1, with 0 for no
// field, so it knows these two as 45 and 46; a change here has to be made there too.
constexpr std::uint32_t IMAGE_FIELD = 44;
constexpr std::uint32_t SCALE_FIELD = 45;
constexpr std::string_view MAP_EXTENSION = ".MP2";

std::string ok_text(const App& app) {
  return app.lang.text(451, "OK");
}
std::string cancel_text(const App& app) {
  return app.lang.text(454, "Cancel");
}

// A step down from 10 or less gives 0 instead of wrapping the unsigned value, and the clamp then
// lifts it to 20. So 25 steps down to 20, and 495 steps up to 500.
std::uint64_t step_side(std::uint64_t side, bool up) {
  const std::uint64_t v = up ? side + SIDE_STEP : (side > SIDE_STEP ? side - SIDE_STEP : 0);
  return std::clamp(v, MIN_SIDE, MAX_SIDE);
}

// Slots 0 to 9 take a terrain name, 10 to 14 a label with the number of their terrain type (not of
// the slot), and 15 the word for ocean.
std::string swatch_name(const App& app, std::uint64_t slot) {
  const std::uint8_t type = table_at(SLOT_TERRAIN_TYPES, slot);
  if (slot < FIRST_NUMBERED_SLOT) return terrain_slot_name(app, type);
  if (slot < OCEAN_SLOT) return app.lang.app_fmt("Terrain %1", {std::to_string(type)});
  return app.lang.text(713, "ocean");
}

// Why a picture was not taken; `missing` when there was no file at all.
struct ImageRefusal {
  std::string why;
  bool missing = false;
};

// A regular file of at most the picture limit, decoded.
std::expected<sim::PcxImage, ImageRefusal> read_image(const App& app, const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec)
    return std::unexpected(ImageRefusal{ec.message(), st.type() == std::filesystem::file_type::not_found});
  // Opening a pipe or a device could wait for ever.
  if (!std::filesystem::is_regular_file(st))
    return std::unexpected(ImageRefusal{app.lang.app_text("not a regular file")});
  // The size is checked before the read, so that a huge file is not pulled into memory just to be
  // refused. Exactly 64 MiB still passes.
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(ImageRefusal{ec.message()});
  if (size > IMAGE_FILE_LIMIT)
    return std::unexpected(
        ImageRefusal{app.lang.app_fmt("larger than %1 MiB", {std::to_string(IMAGE_FILE_LIMIT >> 20)})});
  auto bytes = core::read_file(path);
  if (!bytes) return std::unexpected(ImageRefusal{bytes.error().reason});
  auto image = sim::pcx_decode(*bytes);
  if (!image) return std::unexpected(ImageRefusal{app.lang.app_text("not an indexed or 24-bit PCX picture")});
  return std::move(*image);
}

// The picture named in the form, as typed, else in the game folder; or what
// the dialog says about it.
std::expected<sim::PcxImage, std::string> form_image(const App& app, const NewMapForm& form) {
  const std::string text(trim_unicode_space(form.image_file));
  // An empty name would join to the game folder itself and be refused as not a regular file, so it
  // gets the general message instead.
  if (text.empty())
    return std::unexpected(
        app.lang.app_text("The image could not be read (an indexed or 24-bit PCX is needed)."));
  // A relative name is tried against the working directory first. An absolute one gives the same
  // path both times, since joining an absolute path replaces the folder.
  auto typed = read_image(app, std::filesystem::path(text));
  if (typed) return std::move(*typed);
  auto beside_game = read_image(app, app.game_dir / text);
  if (beside_game) return std::move(*beside_game);
  // A file that is there explains more than one that is not.
  const ImageRefusal& refusal = typed.error().missing ? beside_game.error() : typed.error();
  return std::unexpected(app.lang.app_fmt("Cannot read %1: %2", {lossy_utf8(text), refusal.why}));
}

void import_heightmap(App& app, const NewMapForm& form) {
  // The picture is decoded before anything closes, so a refusal leaves the open map alone. `form`
  // is the caller's own copy and stays valid after the dialog is closed.
  auto image = form_image(app, form);
  if (!image) {
    // The dialog starts over, saying what went wrong; the status line under
    // it says it too.
    NewMapForm fresh = new_map_defaults(app);
    fresh.message = std::move(image.error());
    editor_close_modal(app);
    editor_show_modal(app, EditorModal{std::move(fresh)}, 1);
    editor_set_status(
        app, app.lang.app_text("The image could not be read (an indexed or 24-bit PCX is needed)."), false);
    app.rebuild_ui();
    return;
  }
  const std::int32_t scale = height_scale_value(form.height_scale);
  editor_close_modal(app);
  if (!editor_new_map(app, static_cast<std::uint32_t>(form.width), static_cast<std::uint32_t>(form.height),
                      IMAGE_TERRAIN, form.name)) {
    app.rebuild_ui();
    return;
  }
  GameSession* g = app.game();
  g->world.editor_apply_heightmap(*image, scale);
  g->editor->mark_stale();
  app.rebuild_ui();
}

// Reads and parses the whole file before editor_open_map is called, so a failure in either leaves
// the current map open. `fail` returns nothing, which lets the checks return its call directly.
void open_chosen(App& app, const std::filesystem::path& path) {
  auto fail = [&app](const std::string& why) {
    editor_set_status(app, app.lang.app_fmt("Cannot load: %1", {why}), false);
    app.rebuild_ui();
  };
  auto bytes = core::read_file(path);
  if (!bytes) return fail(bytes.error().text());
  auto map = formats::Map::parse(*bytes);
  if (!map) return fail(map.error().text());
  std::optional<std::filesystem::path> kept;
  // A path is passed on only for a file in the player's maps folder. A map from elsewhere, such as
  // the game folder, is opened without one.
  if (app.saves_dir && writes_inside(path, *app.saves_dir / "maps")) kept = path;
  if (auto opened = editor_open_map(app, std::move(*map), kept); !opened) {
    editor_set_status(app, opened.error(), false);
    app.rebuild_ui();
  }
}

// Saves under the typed name and asks before it replaces another map. The caller has checked that
// a game with an editor is open, which is why g->editor is used without a test.
void save_named(App& app, SaveAsForm form) {
  GameSession* g = app.game();
  if (!app.saves_dir) {
    editor_close_modal(app);
    editor_set_status(app, app.lang.app_fmt("Cannot save: %1", {"no data folder"}), false);
    app.rebuild_ui();
    return;
  }
  const std::filesystem::path target =
      *app.saves_dir / "maps" / (save_file_stem(form.name) + std::string(MAP_EXTENSION));
  std::error_code ec;
  // The map's own file does not count as taken, so saving again under the same name asks nothing.
  const bool taken = std::filesystem::exists(target, ec) && target != g->editor->map_path;
  // The first OK on a taken name stores the path in `armed` and puts the form back, which makes
  // build_save_as show the warning; the second finds the same path and goes on. If the name is
  // changed in between to that of another existing map, the paths differ and the question comes
  // again.
  if (taken && form.armed != target) {
    form.armed = target;
    g->set_editor_modal(EditorModal{std::move(form)});
    app.rebuild_ui();
    return;
  }
  editor_close_modal(app);
  // The typed name goes into the map before the write; a failed write puts
  // the header back as it was, so that it changes nothing.
  std::optional<sim::ScenarioEdit::Title> before;
  // An empty `before` means that there was no scenario to rename, and then nothing is put back
  // after a failed write.
  if (std::optional<sim::ScenarioEdit> scenario = sim::ScenarioEdit::of(g->world)) {
    before = scenario->title();
    scenario->set_name(sim::Bytes(reinterpret_cast<const std::uint8_t*>(form.name.data()), form.name.size()));
  }
  auto written = editor_write_map(app, target);
  if (std::optional<sim::ScenarioEdit> scenario = sim::ScenarioEdit::of(g->world);
      !written && before && scenario)
    scenario->restore_title(std::move(*before));
  editor_report_save(app, written);
}

}  // namespace

NewMapForm new_map_defaults(const App& app) {
  return NewMapForm{app.lang.app_text("New map"), "EXAMPLE.PCX", "100", 120, 120, 5, {}};
}

// Anything but an optional sign followed by digits falls back to 100: "+50" gives 50, while "",
// "-" and "12a" give 100.
std::int32_t height_scale_value(std::string_view text) {
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return DEFAULT_SCALE;
  std::int64_t v = 0;
  for (const char c : digits) {
    v = v * 10 + (c - '0');
    // Stopping as soon as the value passes 2147483648 keeps the 64-bit sum from overflowing on
    // long input. That one value is let through for the negative side: "-2147483648" is accepted,
    // and without the minus it is turned down below.
    if (v > std::int64_t{INT32_MAX} + 1) return DEFAULT_SCALE;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return DEFAULT_SCALE;
  return static_cast<std::int32_t>(v);
}

// The player's maps come first, marked with a star; without a data folder only the game's are
// listed. Open Map keeps its selection as an index into this list.
std::vector<MapFileEntry> editor_map_files(const App& app) {
  std::vector<MapFileEntry> out;
  if (app.saves_dir)
    for (const auto& path : list_dir_sorted(*app.saves_dir / "maps", {"mp2"}))
      out.push_back(MapFileEntry{"* " + path_stem_text(path), path});
  for (GameFileRow& row : list_maps(app.game_dir))
    out.push_back(MapFileEntry{std::move(row.title), row.path});
  return out;
}

// ---- New Map ----

void open_new_map_modal(App& app) {
  editor_show_modal(app, EditorModal{new_map_defaults(app)}, 1);
}

// A button either changes the form, which then goes back into the session for the next redraw, or
// ends the dialog and returns early. An id that matches nothing puts the form back unchanged.
void new_map_action(App& app, std::uint32_t id, NewMapForm form) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return;
  // Offsets 0 to 3 are width down, width up, height down and height up: below 2 picks the width,
  // and an odd offset steps up. Id 7342 gives 2, so the height shrinks by 10.
  if (const auto step = action_offset(id, NewMapAction::WidthDown, NewMapAction::HeightUp)) {
    std::uint64_t& side = *step < 2 ? form.width : form.height;
    side = step_side(side, *step % 2 == 1);
  } else if (const auto slot = action_offset(id, NewMapAction::FirstTerrain, NewMapAction::LastTerrain)) {
    form.terrain_slot = *slot;
  } else if (id == action_id(ModalAction::Ok)) {
    editor_close_modal(app);
    if (!editor_new_map(app, static_cast<std::uint32_t>(form.width), static_cast<std::uint32_t>(form.height),
                        table_at(SLOT_TERRAIN_TYPES, form.terrain_slot), form.name))
      app.rebuild_ui();
    return;
  } else if (id == action_id(NewMapAction::FromImage)) {
    import_heightmap(app, form);
    return;
  } else if (id == action_id(ModalAction::Cancel)) {
    editor_close_modal(app);
    app.rebuild_ui();
    return;
  }
  g->set_editor_modal(EditorModal{std::move(form)});
  app.rebuild_ui();
}

void build_new_map(App& app, const FormContext& f, const NewMapForm& form) {
  const Lang& lang = app.lang;
  const float uw = f.units_w();
  form_heading(f, lang.app_text("New Map"));
  form_label(f, 20, 44, 90, lang.app_text("Name"), FORM_TAN);
  form_field(f, 120, 44, uw - 140, 0, form.name);
  for (std::uint32_t i = 0; i < 2; ++i) {
    const float y = i == 0 ? 78 : 108;
    form_label(f, 20, y, 90, lang.app_text(i == 0 ? "Width" : "Height"), FORM_TAN);
    // Height's ids lie 2 above width's: 7340 + 2 is HeightDown and 7341 + 2 is HeightUp.
    // new_map_action depends on this layout.
    form_push_button(f, 120, y, 40, "-10", action_id(NewMapAction::WidthDown, 2 * i));
    form_label(f, 166, y, 60, std::to_string(i == 0 ? form.width : form.height), FORM_CREAM);
    form_push_button(f, 230, y, 40, "+10", action_id(NewMapAction::WidthUp, 2 * i));
  }
  form_label(f, 20, 138, 120, lang.app_text("Base terrain"), FORM_TAN);
  const float q = (uw - 40) / 4;
  // Four toggles to a row, with the rows 28 units apart. Slot 6 lands in column 2 of row 1, at y
  // 194.
  for (std::uint64_t slot = 0; slot < SLOT_COUNT; ++slot)
    form_toggle(f, 20 + static_cast<float>(slot % 4) * q, 166 + static_cast<float>(slot / 4) * 28, q - 4,
                swatch_name(app, slot),
                action_id(NewMapAction::FirstTerrain, static_cast<std::uint32_t>(slot)),
                slot == form.terrain_slot);
  form_label(f, 20, 286, 150, lang.app_text("Image file"), FORM_TAN);
  form_field(f, 180, 286, uw - 200, IMAGE_FIELD, form.image_file);
  form_label(f, 20, 318, 150, lang.app_text("Height scale (1 to 2000)"), FORM_TAN);
  form_field(f, 180, 318, 80, SCALE_FIELD, form.height_scale);
  if (!form.message.empty()) form_label(f, 20, 352, uw - 40, form.message, FORM_RED);
  form_ok_cancel(f, lang.app_text("From Scratch"), cancel_text(app));
  form_push_button(f, 14, f.units_h() - 38, 150, lang.app_text("From Image"),
                   action_id(NewMapAction::FromImage));
}

// ---- Open Map ----

void open_open_map_modal(App& app) {
  if (editor_of(app) == nullptr) return app.rebuild_ui();
  editor_show_modal(app, EditorModal{OpenMapForm{editor_map_files(app), 0}}, 0);
}

void open_map_action(App& app, std::uint32_t id, OpenMapForm form) {
  if (id == action_id(ModalAction::Ok) || id == action_id(ModalAction::OpenMapList)) {
    // An empty list has no valid selection; OK then does nothing and the dialog stays open.
    if (form.selected >= form.entries.size()) return;
    const std::filesystem::path path = form.entries[form.selected].path;
    editor_close_modal(app);
    open_chosen(app, path);
    return;
  }
  editor_close_modal(app);
  app.rebuild_ui();
}

void build_open_map(App& app, const FormContext& f, const OpenMapForm& form) {
  form_heading(f, app.lang.app_text("Open Map"));
  std::vector<std::string> rows;
  rows.reserve(form.entries.size());
  // Rows keep the order of the entries, since open_map_action uses the row number as an index into
  // them.
  for (const MapFileEntry& e : form.entries) rows.push_back(e.display_name);
  form_list(f, 20, 44, f.units_w() - 40, f.units_h() - 104, std::move(rows), form.selected,
            action_id(ModalAction::OpenMapList));
  form_ok_cancel(f, ok_text(app), cancel_text(app));
}

// ---- Save Map As ----

void open_save_as_modal(App& app) {
  GameSession* g = app.game();
  if (g == nullptr || !g->editor) return app.rebuild_ui();
  editor_show_modal(app, EditorModal{SaveAsForm{g->title.empty() ? "map" : g->title, std::nullopt}}, 1);
}

void save_as_action(App& app, std::uint32_t id, SaveAsForm form) {
  if (app.game() == nullptr || editor_of(app) == nullptr) return;
  if (id == action_id(ModalAction::Ok)) return save_named(app, std::move(form));
  editor_close_modal(app);
  app.rebuild_ui();
}

void build_save_as(App& app, const FormContext& f, const SaveAsForm& form) {
  const Lang& lang = app.lang;
  form_heading(f, lang.app_text("Save Map As"));
  form_label(f, 20, 44, 90, lang.app_text("Name"), FORM_TAN);
  form_field(f, 120, 44, f.units_w() - 140, 0, form.name);
  form_label(f, 20, 80, f.units_w() - 40, lang.app_text("Saved as an .MP2 map in your maps folder."),
             FORM_TAN);
  if (form.armed)
    form_label(f, 20, 108, f.units_w() - 40,
               lang.app_text("A map with this name exists. Press OK again to replace it."), FORM_TAN);
  form_ok_cancel(f, form.armed ? lang.app_text("Overwrite") : ok_text(app), cancel_text(app));
}

// ---- Unsaved changes ----

void open_unsaved_changes(App& app, UnsavedIntent intent) {
  editor_show_modal(app, EditorModal{UnsavedForm{intent}}, 0);
}

void unsaved_changes_action(App& app, std::uint32_t id, UnsavedIntent intent) {
  // The prompt is closed before the intent is carried out. The other way round, the close would
  // take away the dialog that was just opened.
  editor_close_modal(app);
  app.rebuild_ui();
  if (id != action_id(ModalAction::Ok)) return;
  switch (intent) {
    case UnsavedIntent::NewMap:
      return open_new_map_modal(app);
    case UnsavedIntent::OpenMap:
      return open_open_map_modal(app);
    case UnsavedIntent::Quit:
      return app.to_main_menu();
  }
}

void build_unsaved_changes(App& app, const FormContext& f) {
  form_heading(f, app.lang.app_text("Unsaved changes"));
  form_label(f, 20, 44, f.units_w() - 40, app.lang.app_text("Discard the changes to this map?"), FORM_CREAM);
  form_ok_cancel(f, app.lang.app_text("Discard"), cancel_text(app));
}

}  // namespace kelvo::game
