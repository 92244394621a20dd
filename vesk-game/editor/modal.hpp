#pragma once
// The map editor's modal dialogs as one value: the open dialog with its
// working data, the frame drawn around every dialog, the routing of the
// dialog ids 7300..7999 to the open dialog's handler, and the form widgets
// every dialog is built from.

#include "vesk-formats/map.hpp"
#include "vesk-game/screen/action_id.hpp"
#include "vesk-ui/ui.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::game {

class App;

enum class EditorModalKind : std::uint8_t {
  NewMap,
  OpenMap,
  SaveMapAs,
  UnsavedChanges,
  MapOptions,
  ScenarioRules,
  PlaceEditor,
  TerritorySetup,
};

// What a confirmed Unsaved changes prompt goes on to do.
enum class UnsavedIntent : std::uint8_t { NewMap = 0, OpenMap = 1, Quit = 2 };

struct NewMapForm {
  std::string name;
  std::string image_file;
  std::string height_scale;
  std::uint64_t width = 120;
  std::uint64_t height = 120;
  std::uint64_t terrain_slot = 5;
  std::string message;  // why the last From Image made no map
};

struct MapFileEntry {
  std::string display_name;
  std::filesystem::path path;
};

struct OpenMapForm {
  std::vector<MapFileEntry> entries;
  std::uint64_t selected = 0;
};

struct SaveAsForm {
  std::string name;
  // The file the first OK found in the way; a second OK on the same target
  // replaces it.
  std::optional<std::filesystem::path> armed;
};

struct UnsavedForm {
  UnsavedIntent intent = UnsavedIntent::NewMap;
};

// Map Options writes into the world as it goes; the form holds only what
// the dialog shows besides the world.
struct MapOptionsForm {
  std::array<std::string, 4> goal_conditions;  // Bronze, Silver, Gold, Defeat
  std::string message;                         // the last refused player action
  std::uint32_t buffer_field = 0;              // the field `edit_buffer` belongs to
  std::optional<std::string> edit_buffer;
  std::uint64_t tab = 0;
  std::uint64_t player_row = 0;
  // Goals whose condition was emptied: their rules go when the dialog closes.
  std::array<bool, 4> goal_cleared{};
  // The undo snapshot of the dialog's first change was taken.
  bool undo_taken = false;
};

// The editor dialogs' actions: the ids Ok ... Last go to the open dialog.
// Here the buttons and text fields they share and the lists whose picked
// row the dispatcher hands over.
enum class ModalAction : std::uint32_t {
  Ok = 7300,  // the first of the block
  Cancel = 7301,
  Extra = 7302,
  FirstField = 7310,  // text fields 0 to 29
  LastField = 7339,
  OpenMapList = 7370,
  RuleList = 7500,
  EffectList = 7550,  // also the effect picker's list
  PlaceIndustryList = 7624,
  PlayerList = 7700,
  FirstLateField = 7920,  // text fields 30 and on
  LastLateField = 7949,
  Last = 7999,
};

// Text fields of the Scenario Rules form (`form_field` indices; the focus
// number is the index plus one).
inline constexpr std::uint32_t RULE_CONDITION_FIELD = 2;
inline constexpr std::uint32_t RULE_TEXT_FIELD = 3;
inline constexpr std::uint32_t RULE_SUBTITLE_FIELD = 4;  // also the first button of a Choice
inline constexpr std::uint32_t RULE_SECOND_BUTTON_FIELD = 5;
inline constexpr std::uint32_t RULE_COMMENT_FIELD = 6;

struct RuleForm {
  std::string working_condition;  // as typed; may not compile
  // The map when the dialog opened, for Cancel and for the dialog's undo
  // entry; shared so that the copy each action works on does not copy it.
  std::shared_ptr<formats::Map> snapshot;
  std::uint64_t selected_rule = 0;
  std::uint64_t effect_group = 0;  // 1 only while the output is Choice
  std::uint64_t effect_row = 0;
  std::uint64_t picker_row = 0;
  bool picker_open = false;
};

// The name's text field of the place editor and of Territory Setup.
inline constexpr std::uint32_t PLACE_NAME_FIELD = 0;
inline constexpr std::uint32_t TERRITORY_NAME_FIELD = 0;

struct PlaceForm {
  std::string name;
  std::vector<std::uint16_t> weights;  // by building type
  std::uint16_t id = 0;
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint8_t type = 0;          // 0 city, 1 region, 2 label
  std::uint8_t size = 0;          // Village .. Megalopolis
  std::uint8_t architecture = 0;  // 0..3, 5
  std::int8_t trend = 0;
  std::uint64_t page = 0;  // 0 General, 1 Industries
  std::uint64_t selected_row = 0;
  bool is_new = false;  // opened right after the place was added
};

struct TerritoryForm {
  std::string name;
  std::array<std::uint8_t, 4> rights{};  // Trains, Track, Buildings, Stations
  std::array<std::uint8_t, 4> buyable{};
  std::int16_t goodwill = 0;  // hundredths, 0..10000
  std::uint8_t border_visible = 0;
  std::uint8_t remap_right_click = 0;
  std::uint8_t separate_purchases = 0;
  std::uint8_t id = 0;
  std::uint8_t remap_to = 0;
  bool is_new = false;  // not in the world until OK
};

struct EditorModal {
  std::variant<NewMapForm, OpenMapForm, SaveAsForm, UnsavedForm, MapOptionsForm, std::unique_ptr<RuleForm>,
               std::unique_ptr<PlaceForm>, std::unique_ptr<TerritoryForm>>
      value;

  EditorModalKind kind() const { return static_cast<EditorModalKind>(value.index()); }
  // A deep copy: the boxed forms are copied into new boxes.
  EditorModal clone() const;
};

// ---- the frame and the routing ----

// Panel size in logical pixels for a modal on a window of that logical size.
std::pair<float, float> editor_modal_size(EditorModalKind kind, float logical_w, float logical_h);
// The backdrop and the framed panel, then the open dialog's content.
void build_editor_modal(App& app);
// True when the id was handled: focus ids always, others by the open dialog.
bool editor_modal_dispatch(App& app, std::uint32_t id);
// Cancel of a dialog that edits live data: Scenario Rules puts the world
// back, a place editor on a place just added removes it again.
void editor_modal_cancel(App& app);
// Replaces the open modal (none closes it) and clears the focused field.
void editor_close_modal(App& app);
void editor_show_modal(App& app, EditorModal modal, std::int32_t focus);
// Moves the focus to a field (0: none). A Map Options number field that
// loses it drops its typed digits and shows again what the map holds.
void editor_set_focus(App& app, std::int32_t focus);

// ---- form widgets ----

inline constexpr ui::Rgba8 FORM_TAN = ui::Rgba8::from_u32(0xff8eaab4);
inline constexpr ui::Rgba8 FORM_CREAM = ui::Rgba8::from_u32(0xffc8e4ee);
inline constexpr ui::Rgba8 FORM_GOLD = ui::Rgba8::from_u32(0xff6ac2e6);
inline constexpr ui::Rgba8 FORM_RED = ui::Rgba8::from_u32(0xff7a8cf0);

struct FormContext {
  std::size_t parent = 0;
  ui::Ui* ui = nullptr;
  float scale = 1;
  float width = 0;  // panel pixels
  float height = 0;
  std::int32_t focused = 0;
  ui::TextStyle font{};

  float units_w() const { return width / scale; }
  float units_h() const { return height / scale; }
};

// Action id and focus number of text field index n (0..59).
std::uint32_t form_field_id(std::uint32_t n);
// What a field of that many units shows of its text.
std::string form_field_display(std::string_view text, float width_units, float scale, float font_size,
                               bool focused);
// The selected row a list shows and its first row.
std::pair<std::uint64_t, std::uint64_t> form_list_rows(std::uint64_t rows, std::uint64_t requested);

void form_heading(const FormContext& f, std::string text);
void form_label(const FormContext& f, float x, float y, float w, std::string text, ui::Rgba8 colour);
void form_field(const FormContext& f, float x, float y, float w, std::uint32_t n, std::string_view text);
void form_text_area(const FormContext& f, float x, float y, float w, float h, std::uint32_t n,
                    std::string_view text);
void form_push_button(const FormContext& f, float x, float y, float w, std::string text, std::uint32_t id);
void form_toggle(const FormContext& f, float x, float y, float w, std::string text, std::uint32_t id,
                 bool selected);
void form_list(const FormContext& f, float x, float y, float w, float h, std::vector<std::string> rows,
               std::uint64_t selected, std::uint32_t id);
// An empty cancel caption draws OK alone, at Cancel's place.
void form_ok_cancel(const FormContext& f, std::string ok, std::string cancel);
void form_ok_cancel_extra(const FormContext& f, std::string ok, std::string cancel, std::string extra,
                          bool show_extra);

}  // namespace kelvo::game
