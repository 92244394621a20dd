/*
 * Draws the options overlay and carries out its clicks, drags and keys. Settings are addressed by
 * a row id, which picks the label, the range, the configuration field and, added to a block's
 * first action id, the control's action. An input is decoded back to row and change,
 * option_row_apply writes the configuration and reports the side effects, and commit_settings
 * passes these to audio, window and interface scale, queues the save and rebuilds the screen. The
 * display thus always comes from the configuration and the app's state. Keys and languages have
 * their own tabs and bypass the rows.
 */
#include "vesk-game/menus/options.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/panel.hpp"
#include "vesk-game/text/lang.hpp"
#include "vesk-ui/ui_scale.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::game {
namespace {

using ui::NodeKind;
using namespace menu_panel;

// Indexed by row id, so the order must agree with the ROW_ constants and with tab_rows; entry 10,
// for example, belongs to ROW_DEFAULT_SPEED.
constexpr std::array<std::string_view, OPTION_ROW_COUNT> ROW_LABELS{"Window mode",
                                                                    "Window size",
                                                                    "Monitor",
                                                                    "Vertical sync",
                                                                    "Interface scale from the monitor",
                                                                    "Interface scale",
                                                                    "Master volume",
                                                                    "Music volume",
                                                                    "Effects volume",
                                                                    "Mute all sound",
                                                                    "Game speed at start",
                                                                    "Autosave every",
                                                                    "Autosaves kept",
                                                                    "Scroll at the window edge",
                                                                    "Camera speed",
                                                                    "Reverse mouse dragging",
                                                                    "Reverse wheel zoom",
                                                                    "Wheel zoom speed"};
// In the order of the tab numbers: the position here is the offset in the tab's action id and the
// value kept in the overlay's tab.
constexpr std::array<std::string_view, OPTIONS_TAB_COUNT> TAB_LABELS{"Display", "Audio", "Language", "Keys",
                                                                     "Gameplay"};
// Kept in ascending order, since window_size_choices sorts only when it has to add a size.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 7> WINDOW_SIZES{
    {{1024, 768}, {1280, 720}, {1280, 800}, {1600, 900}, {1920, 1080}, {2560, 1440}, {3840, 2160}}};

constexpr std::uint8_t LANGUAGE_TAB = 2;
constexpr std::uint8_t KEYS_TAB = 3;
constexpr std::uint8_t ROW_DEFAULT_SPEED = 10;
constexpr std::uint8_t ROW_AUTOSAVE_EVERY = 11;
constexpr std::uint8_t ROW_AUTOSAVES_KEPT = 12;
constexpr std::uint8_t ROW_EDGE_SCROLL = 13;
constexpr std::uint8_t ROW_PAN_SPEED = 14;
constexpr std::uint8_t ROW_INVERT_DRAG = 15;
constexpr std::uint8_t ROW_INVERT_ZOOM = 16;
constexpr std::uint8_t ROW_ZOOM_SPEED = 17;
// With a range of 0 to 100 each cell stands for 5, the step of the volume rows.
constexpr std::uint32_t SLIDER_CELLS = 20;
constexpr ui::Rgba8 CELL_FILLED{216, 176, 64, 255};
constexpr ui::Rgba8 CELL_EMPTY{48, 44, 24, 255};

std::int32_t narrow(std::uint64_t v) {
  // Limits before the cast, so an oversized stored number shows as the largest int32 instead of
  // turning negative.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// The range of a stepper row; none for the other rows.
std::optional<SettingRange> stepper_range(std::uint8_t row) {
  switch (row) {
    case ROW_SCALE:
      // The fields are minimum, maximum and step.
      return SettingRange{100, 300, 25};
    case ROW_MASTER:
    case ROW_MASTER + 1:
    case ROW_MASTER + 2:
      return SettingRange{0, 100, 5};
    case ROW_DEFAULT_SPEED:
      return SettingRange{0, 10, 1};
    case ROW_AUTOSAVE_EVERY:
      // The 0 at the bottom of this range and of the speed's range is a value with a meaning of
      // its own, which value_text puts into words.
      return SettingRange{0, 24, 1};
    case ROW_AUTOSAVES_KEPT:
      return SettingRange{1, 20, 1};
    case ROW_PAN_SPEED:
    case ROW_ZOOM_SPEED:
      return SettingRange{25, 300, 25};
    default:
      return std::nullopt;
  }
}

std::int32_t stepper_value(const Config& c, std::uint8_t row, const OptionsContext& context) {
  switch (row) {
    case ROW_SCALE:
      // Taken from the context because the configuration's scale is empty while the monitor
      // decides it. Stepping then starts from the scale actually in use.
      return narrow(context.scale);
    case ROW_MASTER:
      return c.audio.master;
    case ROW_MASTER + 1:
      return c.audio.music;
    case ROW_MASTER + 2:
      return c.audio.sfx;
    case ROW_DEFAULT_SPEED:
      return c.gameplay.default_speed;
    case ROW_AUTOSAVE_EVERY:
      return narrow(c.gameplay.autosave_months);
    case ROW_AUTOSAVES_KEPT:
      return narrow(c.gameplay.autosave_keep);
    case ROW_PAN_SPEED:
      return narrow(c.gameplay.pan_speed);
    // Whatever is not listed reads the zoom speed, so callers must first make sure that
    // stepper_range knows the row. set_stepper relies on the same.
    default:
      return narrow(c.gameplay.zoom_speed);
  }
}

// Values are within the row's range here, so every field takes them.
void set_stepper(Config& c, std::uint8_t row, std::int32_t v) {
  // Both widths are prepared here and each field takes its own. The largest range of a byte field
  // ends at 100, so that cast loses nothing.
  const auto u8 = static_cast<std::uint8_t>(v);
  const auto u32 = static_cast<std::uint32_t>(v);
  switch (row) {
    case ROW_SCALE:
      c.ui_scale = u32;
      break;
    case ROW_MASTER:
      c.audio.master = u8;
      break;
    case ROW_MASTER + 1:
      c.audio.music = u8;
      break;
    case ROW_MASTER + 2:
      c.audio.sfx = u8;
      break;
    case ROW_DEFAULT_SPEED:
      c.gameplay.default_speed = u8;
      break;
    case ROW_AUTOSAVE_EVERY:
      c.gameplay.autosave_months = u32;
      break;
    case ROW_AUTOSAVES_KEPT:
      c.gameplay.autosave_keep = u32;
      break;
    case ROW_PAN_SPEED:
      c.gameplay.pan_speed = u32;
      break;
    default:
      c.gameplay.zoom_speed = u32;
      break;
  }
}

// The flag of a plain toggle row (vsync, mute and the gameplay switches).
template <class C>
auto toggle_field(C& c, std::uint8_t row) -> decltype(&c.display.vsync) {
  // As a template this serves both sides: a const Config yields a pointer for reading, a mutable
  // one a pointer that option_row_apply can write through. Null tells the caller that the row is
  // no plain toggle; the row for the scale from the monitor is among these, as its state is not a
  // flag in the configuration.
  switch (row) {
    case ROW_VSYNC:
      return &c.display.vsync;
    case ROW_MUTE:
      return &c.audio.mute;
    case ROW_EDGE_SCROLL:
      return &c.gameplay.edge_scroll;
    case ROW_INVERT_DRAG:
      return &c.gameplay.invert_drag;
    case ROW_INVERT_ZOOM:
      return &c.gameplay.invert_zoom;
    default:
      return nullptr;
  }
}

std::string value_text(const Lang& lang, std::uint8_t row, std::int32_t v) {
  switch (row) {
    case ROW_DEFAULT_SPEED:
      return v == 0 ? lang.app_text("As in the save") : std::to_string(v);
    case ROW_AUTOSAVE_EVERY:
      return v == 0 ? lang.app_text("Off") : lang.app_fmt("%1 months", {std::to_string(v)});
    case ROW_AUTOSAVES_KEPT:
      return std::to_string(v);
    default:
      // The scale, the volumes and the two speeds are all percentages.
      return fmt::format("{}%", v);
  }
}

OptionRow::Choice choice_row(std::uint8_t row, const Config& c, const OptionsContext& context,
                             const Lang& lang) {
  OptionRow::Choice choice;
  if (row == ROW_WINDOW_MODE) {
    choice.choices = {lang.app_text("Windowed"), lang.app_text("Borderless fullscreen")};
    choice.selected = c.display.mode == WindowMode::borderless ? 1 : 0;
  } else if (row == ROW_WINDOW_SIZE) {
    // The list includes the configured size even when it is not a standard one, so the loop below
    // finds a match.
    const auto sizes = window_size_choices(c.display.width, c.display.height);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      choice.choices.push_back(fmt::format("{}x{}", sizes[i].first, sizes[i].second));
      if (sizes[i] == std::pair{c.display.width, c.display.height}) choice.selected = i;
    }
    // The row stays visible in borderless mode but is switched off, since the monitor's size
    // applies there.
    choice.enabled = c.display.mode != WindowMode::borderless;
  } else {
    choice.choices = {lang.app_text("Current")};
    choice.choices.insert(choice.choices.end(), context.monitors.begin(), context.monitors.end());
    const std::uint64_t last = choice.choices.size() - 1;
    // Entry 0 is "Current", so monitor n stands at n + 1. With two monitors, a stored 0 selects
    // entry 1, and a stored 5, from a monitor no longer attached, selects the last entry, 2.
    if (c.display.monitor) choice.selected = *c.display.monitor >= last ? last : *c.display.monitor + 1;
    // With a single monitor there is nothing to choose between.
    choice.enabled = context.monitors.size() > 1;
  }
  return choice;
}

// Reduces the kinds of change to what option_step distinguishes: a relative step, an absolute
// value from a drag, or anything else.
StepInput step_input(OptionChange::Kind kind) {
  if (kind == OptionChange::Kind::Step) return StepInput::Step;
  if (kind == OptionChange::Kind::DragTo) return StepInput::Set;
  return StepInput::Other;
}

// ---- drawing ----

ui::SharedPixels slider_pixels(const OptionRow::Stepper& st) {
  // At least 1, so a range without width does not divide by zero.
  const double span = std::max(st.max - st.min, 1);
  // The filled share, rounded to whole cells: a scale of 150 in 100 to 300 gives 50 / 200 * 20 = 5
  // cells. The clamp covers values from the configuration that lie outside the row's range.
  const auto filled = static_cast<std::uint32_t>(
      std::clamp(std::round((st.value - st.min) / span * SLIDER_CELLS), 0.0, double{SLIDER_CELLS}));
  // Three pixels of each cell and a clear one between cells.
  std::vector<std::uint8_t> px;
  // 20 cells of 4 pixels with 4 bytes each, 320 bytes in all. The picture is one pixel high and is
  // stretched to the slider's height when drawn.
  px.reserve(SLIDER_CELLS * 4 * 4);
  for (std::uint32_t i = 0; i < SLIDER_CELLS; ++i) {
    const ui::Rgba8 c = i < filled ? CELL_FILLED : CELL_EMPTY;
    for (int k = 0; k < 3; ++k) px.insert(px.end(), {c.r, c.g, c.b, c.a});
    px.insert(px.end(), {0, 0, 0, 0});
  }
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(px));
}

// The panel's node and inner measures, passed together to the functions that draw a tab's content.
struct Frame {
  std::size_t panel;
  float x;  // the inner area's left
  float w;  // inner width
  float s;
};

void settings_rows(App& app, const Frame& f, std::uint8_t tab, float top, float bottom) {
  const std::vector<OptionRow> rows =
      collect_options_rows(tab, app.config, app_options_context(app), app.lang);
  if (rows.empty()) return;
  const float cap = 46 * std::max(f.s, 0.8F);
  // The rows share the height evenly, but none is lower than 26 or higher than the cap. At scale
  // 1, six rows in a height of 420 would get 70 each and are held to 46.
  const float p =
      std::min(std::max((bottom - top) / static_cast<float>(rows.size()), 26.0F), std::max(cap, 26.0F));
  // Type follows the row height, not the window's scale directly: a pitch of 46 gives 21.16,
  // limited to 20, and one of 26 gives 12.
  const float label_font = std::round(std::clamp(0.46F * p, 11.0F, 20.0F));
  const float value_font = std::max(std::round(0.9F * label_font), 10.0F);
  const float label_w = 0.4F * f.w;
  const float cx = f.x + label_w + 8;
  const float cw = f.w - label_w - 8;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionRow& row = rows[i];
    const float y = top + static_cast<float>(i) * p;
    const auto* choice = std::get_if<OptionRow::Choice>(&row.kind);
    const bool dim = choice != nullptr && !choice->enabled;
    text(app.ui, f.panel, row.label, sized(ui::TextClass::Small, label_font),
         dim ? NOTE_COLOUR : VALUE_COLOUR, at(f.x, y, label_w, p));
    const float h = p - 6;
    const float cy = y + 3;
    const std::uint32_t id = row.row_id;
    if (const auto* t = std::get_if<OptionRow::Toggle>(&row.kind)) {
      toggle(app.ui, f.panel, app.lang.app_text(t->on ? "On" : "Off"),
             sized(ui::TextClass::Heading, value_font), action_id(OptionsAction::FirstToggle, id), t->on,
             at(cx, cy, 120, h));
    } else if (choice != nullptr) {
      const float n = static_cast<float>(choice->choices.size());
      // The choices share the control area with gaps of 6, and none is wider than 190, so two
      // choices do not stretch over the whole width.
      const float bw = std::min((cw - 6 * (n - 1)) / n, 190.0F);
      std::size_t longest = 1;
      for (const std::string& c : choice->choices) longest = std::max(longest, c.size());
      const float c = static_cast<float>(longest);
      // One font for the whole row, sized so that the longest text fits by an estimated width per
      // character. Rows of more than four choices, such as the window sizes, use tighter estimates
      // and margins.
      const float font = choice->choices.size() > 4
                             ? std::round(std::max(std::min(label_font, (bw - 8) / (0.6F * c)), 10.0F))
                             : std::round(std::min(value_font, std::max((bw - 12) / (0.72F * c), 9.0F)));
      // Row and choice are packed into one action id, the row times the block size plus the
      // position. OptionsOverlay::action takes them apart again with the same constant.
      for (std::size_t k = 0; k < choice->choices.size(); ++k)
        toggle(app.ui, f.panel, choice->choices[k], sized(ui::TextClass::Heading, font),
               action_id(OptionsAction::FirstChoice,
                         OPTIONS_CHOICES_PER_ROW * id + static_cast<std::uint32_t>(k)),
               k == choice->selected, at(cx + static_cast<float>(k) * (bw + 6), cy, bw, h), choice->enabled);
    } else {
      const auto& st = std::get<OptionRow::Stepper>(row.kind);
      // The buttons keep a side of 28 even in a low row and are centred on it, so at a pitch of 26
      // they reach slightly beyond the row.
      const float side = std::max(h, 28.0F);
      const float by = y + (p - side) / 2;
      // The slider gets what the label, the two buttons, the 120 for the value's text and three
      // gaps of 6 leave over, but never less than 40.
      const float sw = std::max(f.w - label_w - 8 - 2 * side - 120 - 18, 40.0F);
      push_button(app.ui, f.panel, "-", sized(ui::TextClass::Heading, value_font),
                  action_id(OptionsAction::FirstMinus, id), at(cx, by, side, side));
      app.ui.child(f.panel,
                   NodeKind{NodeKind::Picture{slider_pixels(st), SLIDER_CELLS * 4, 1,
                                              action_id(OptionsAction::FirstSlider, id)}},
                   at(cx + side + 6, y + p / 2 - 7, sw, 14));
      push_button(app.ui, f.panel, "+", sized(ui::TextClass::Heading, value_font),
                  action_id(OptionsAction::FirstPlus, id), at(cx + side + 12 + sw, by, side, side));
      text(app.ui, f.panel, st.value_text, sized(ui::TextClass::Small, value_font), HEADING_COLOUR,
           at(cx + 2 * side + 18 + sw, y, 120, p));
    }
  }
  const float note_font = std::max(std::round(0.8F * label_font), 10.0F);
  const float below = top + static_cast<float>(rows.size()) * p + 6;
  // Only the Display tab has this note, and it is dropped when not even one line of it fits above
  // the buttons.
  if (tab == 0 && below + 1.6F * note_font <= bottom) {
    const std::string note = app.lang.app_text(
        "Window size does not apply in borderless fullscreen, which uses the monitor's size.");
    app.ui.child(f.panel,
                 NodeKind{ui::kinds::Label{.text = note,
                                           .style = sized(ui::TextClass::Small, note_font),
                                           .colour = NOTE_COLOUR,
                                           .wrap = true}},
                 at(f.x, below, f.w, bottom - below));
  }
}

void language_tab(App& app, const Frame& f, float top) {
  const float note_font = std::max(std::round(20 * f.s), 11.0F);
  text(app.ui, f.panel, app.lang.app_text("The interface changes language at once."),
       sized(ui::TextClass::Small, note_font), NOTE_COLOUR, at(f.x, top, f.w, 1.6F * note_font));
  const auto languages = app.lang.languages();
  const bool two = f.w > 560;
  // Two columns with a gap of 16 fill the width less 8: an inner width of 764 gives buttons of
  // 370, and 2 * 370 + 16 = 756.
  const float bw = two ? (f.w - 8) / 2 - 8 : f.w - 16;
  const float bh = 36 * std::max(f.s, 0.8F);
  const float y0 = top + 1.6F * note_font + 8;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const std::size_t col = two ? i % 2 : 0;
    const std::size_t line = two ? i / 2 : i;
    // The action id carries the position in the list of languages, and the handler looks it up in
    // the same list. The pressed state comes from the tag of the language in use.
    toggle(app.ui, f.panel, languages[i].second, menu_style(ui::TextClass::Heading, std::max(f.s, 0.8F), 10),
           action_id(OptionsAction::FirstLanguage, static_cast<std::uint32_t>(i)),
           languages[i].first == app.lang.tag,
           at(f.x + static_cast<float>(col) * (bw + 16), y0 + static_cast<float>(line) * (bh + 6), bw, bh));
  }
}

// Sends what a change asks for to the audio and the window, takes a new UI
// scale, and queues the configuration's save.
void commit_settings(App& app, const SettingsEffect& effect) {
  // The volumes are sent as a whole, so it does not matter which of them changed.
  if (effect.audio_changed)
    app.audio_commands.push_back(AudioCommand{AudioCommand::Volumes{app.config.audio}});
  if (effect.display_changed)
    app.requests.push_back(AppRequest{AppRequest::ApplyDisplay{app.config.display}});
  if (effect.scale != SettingsEffect::Scale::Unchanged) {
    // A percentage set by hand also ends the following of the monitor: ui_scale_fixed becomes true
    // for Set and false for FromMonitor.
    const bool follow = effect.scale == SettingsEffect::Scale::FromMonitor;
    app.ui_scale_fixed = !follow;
    // When following, the scale is worked out from the monitor's factor; otherwise the wished
    // percentage is snapped, so the scale in use is what comes back and not necessarily the number
    // given.
    app.ui_scale = follow ? ui::ui_scale_from_factor(app.scale_factor) : ui::snap_ui_scale(effect.percent);
  }
  // Reached without any effect as well, because the gameplay switches set no flag and still have
  // to be saved.
  app.queue_config_save();
  app.rebuild_ui();
}

}  // namespace

// The scale here is the one in use, whether it was set by hand or follows the monitor.
OptionsContext app_options_context(const App& app) {
  return OptionsContext{
      .monitors = app.monitors, .scale = app.ui_scale, .scale_from_monitor = !app.ui_scale_fixed};
}

// Decides which rows a tab shows and in which order. Language and Keys return none, since they
// draw their own content.
std::vector<std::uint8_t> tab_rows(std::uint8_t tab) {
  switch (tab) {
    case 0:
      return {0, 1, 2, 3, 4, 5};
    case 1:
      return {6, 7, 8, 9};
    case 4:
      return {10, 11, 12, 13, 14, 15, 16, 17};
    default:
      return {};
  }
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> window_size_choices(std::uint32_t width,
                                                                         std::uint32_t height) {
  // Starts from the standard sizes and puts the given one in its place if it is missing: 1366x768
  // lands between 1280x800 and 1600x900. Drawing and applying both call this with the configured
  // size, so a choice's position means the same in both.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes(WINDOW_SIZES.begin(), WINDOW_SIZES.end());
  if (std::find(sizes.begin(), sizes.end(), std::pair{width, height}) == sizes.end()) {
    sizes.emplace_back(width, height);
    std::sort(sizes.begin(), sizes.end());
  }
  return sizes;
}

OptionRow options_rows_ui(std::uint8_t row_id, const Config& config, const OptionsContext& context,
                          const Lang& lang) {
  OptionRow row{.row_id = row_id, .label = {}, .kind = OptionRow::Toggle{}};
  // An unknown id gives a toggle that is off and has no label, and the table of labels is not read
  // out of range.
  if (row_id >= OPTION_ROW_COUNT) return row;
  row.label = lang.app_text(ROW_LABELS[row_id]);
  if (row_id <= ROW_MONITOR) {
    row.kind = choice_row(row_id, config, context, lang);
  } else if (const std::optional<SettingRange> r = stepper_range(row_id)) {
    // The range is looked up first because stepper_value would answer for any row.
    const std::int32_t v = stepper_value(config, row_id, context);
    row.kind = OptionRow::Stepper{v, r->min, r->max, r->step, value_text(lang, row_id, v)};
  } else if (row_id == ROW_SCALE_FROM_MONITOR) {
    row.kind = OptionRow::Toggle{context.scale_from_monitor};
  } else {
    // The pointer is used without a test: after the branches above, the rows left are vertical
    // sync, mute and the three gameplay switches, which toggle_field knows.
    row.kind = OptionRow::Toggle{*toggle_field(config, row_id)};
  }
  return row;
}

std::vector<OptionRow> collect_options_rows(std::uint8_t tab, const Config& config,
                                            const OptionsContext& context, const Lang& lang) {
  std::vector<OptionRow> rows;
  for (std::uint8_t id : tab_rows(tab)) rows.push_back(options_rows_ui(id, config, context, lang));
  return rows;
}

SettingsEffect option_row_apply(Config& config, std::uint8_t row_id, OptionChange change,
                                const OptionsContext& context) {
  // Changes the configuration only and reports what else must follow, so it needs no app. A change
  // that does not suit the row, such as a toggle on the monitor row, alters nothing.
  SettingsEffect effect;
  const bool toggle = change.kind == OptionChange::Kind::Toggle;
  const bool choose = change.kind == OptionChange::Kind::Choose;
  Display& d = config.display;
  if (row_id == ROW_WINDOW_MODE && choose) {
    d.mode = change.value == 1 ? WindowMode::borderless : WindowMode::windowed;
    effect.display_changed = true;
  } else if (row_id == ROW_WINDOW_SIZE && choose) {
    // Must be built before the size is overwritten, because the positions refer to the list that
    // was shown for the old size.
    const auto sizes = window_size_choices(d.width, d.height);
    if (change.value < sizes.size()) {
      std::tie(d.width, d.height) = sizes[change.value];
      effect.display_changed = true;
    }
  } else if (row_id == ROW_MONITOR && choose) {
    d.monitor.reset();
    // Choice 0 leaves the monitor unset, meaning the current one, and so does a position beyond
    // the attached monitors. The test for at least 1 comes first, as the subtraction would
    // otherwise wrap.
    if (change.value >= 1 && change.value - 1 < context.monitors.size()) d.monitor = change.value - 1;
    effect.display_changed = true;
  } else if (row_id == ROW_SCALE_FROM_MONITOR && toggle) {
    if (context.scale_from_monitor) {
      // Turning the monitor's scale off keeps the scale in use as the fixed one, so the interface
      // does not change size at that moment.
      config.ui_scale = context.scale;
      effect.scale = SettingsEffect::Scale::Set;
      effect.percent = context.scale;
    } else {
      config.ui_scale.reset();
      effect.scale = SettingsEffect::Scale::FromMonitor;
    }
  } else if (auto* flag = toggle_field(config, row_id); flag != nullptr && toggle) {
    *flag = !*flag;
    // Of the plain toggles only vertical sync concerns the window and only mute the sound; the
    // gameplay switches need nothing but the save.
    effect.display_changed = row_id == ROW_VSYNC;
    effect.audio_changed = row_id == ROW_MUTE;
  } else if (const std::optional<SettingRange> range = stepper_range(row_id)) {
    const std::optional<std::int32_t> v =
        option_step(step_input(change.kind), change.amount, stepper_value(config, row_id, context), *range);
    // No value means that the step leads to no change, and the configuration stays as it was.
    if (!v) return effect;
    set_stepper(config, row_id, *v);
    if (row_id == ROW_SCALE) {
      effect.scale = SettingsEffect::Scale::Set;
      effect.percent = static_cast<std::uint32_t>(*v);
    }
    // The three volume rows lie side by side, so a range test covers them.
    effect.audio_changed = row_id >= ROW_MASTER && row_id <= ROW_MASTER + 2;
  }
  return effect;
}

// Resets one tab's part of the configuration and reports the effects for commit_settings. Window
// size and interface scale go together, as both stand on the Display tab.
SettingsEffect tab_defaults(Config& config, std::uint8_t tab) {
  SettingsEffect effect;
  switch (tab) {
    case 0:
      config.display = Display{};
      config.ui_scale.reset();
      effect.scale = SettingsEffect::Scale::FromMonitor;
      effect.display_changed = true;
      break;
    case 1:
      config.audio = AudioSettings{};
      effect.audio_changed = true;
      break;
    case KEYS_TAB:
      // Changes the stored keys only. The bindings built from them are not renewed here, which is
      // why the overlay's Reset handles the Keys tab itself.
      config.keys = Keys::defaults();
      break;
    case 4:
      config.gameplay = Gameplay{};
      break;
    default:
      break;
  }
  return effect;
}

void options_ui(App& app, const OptionsOverlay& o) {
  const float scale = static_cast<float>(app.ui_scale) / 100.0F;
  // The window size comes in physical pixels; dividing by the scale gives the logical ones used
  // for the layout. A 1920 wide window at 150 percent is 1280 wide here.
  const float win_w = static_cast<float>(app.window_size.first) / scale;
  const float win_h = static_cast<float>(app.window_size.second) / scale;
  // Leaves 8 on each side of a small window, stops at 800 by 620 in a large one, and never falls
  // below 1.
  const float pw = std::max(std::min(win_w - 16, 800.0F), 1.0F);
  const float ph = std::max(std::min(win_h - 16, 620.0F), 1.0F);
  // A panel height of 560 counts as scale 1. The full 620 gives about 1.11, and below roughly 347
  // the factor stays at 0.62 to keep the text readable.
  const float s = std::clamp(ph / 560, 0.62F, 1.15F);
  const Frame f{overlay_panel(app.ui, pw, ph), 18, pw - 36, s};
  const float title_h = 34 * s;
  text(app.ui, f.panel, app.lang.app_text("Options"), menu_style(ui::TextClass::Large, s, 12), VALUE_COLOUR,
       at(f.x, 8, f.w, title_h), ui::ALIGN_CENTRE);
  const float tab_w = std::max(std::min(f.w / 5 - 6, 150.0F), 1.0F);
  const float tab_h = 32 * std::max(s, 0.8F);
  // Five tabs and four gaps of 6, hence the 24, centred as a block in the inner width.
  const float tabs_x = f.x + (f.w - (5 * tab_w + 24)) / 2;
  const float tabs_y = 8 + title_h + 4;
  for (std::uint32_t t = 0; t < OPTIONS_TAB_COUNT; ++t)
    toggle(app.ui, f.panel, app.lang.app_text(TAB_LABELS[t]),
           menu_style(ui::TextClass::Heading, std::max(s, 0.8F), 10), action_id(OptionsAction::FirstTab, t),
           t == o.tab, at(tabs_x + static_cast<float>(t) * (tab_w + 6), tabs_y, tab_w, tab_h));
  const float button_h = 36 * s;
  const float buttons_y = ph - 12 - button_h;
  const float top = tabs_y + tab_h + 14;
  // The content lies between the tabs and the buttons, which are placed from the panel's lower
  // edge upwards.
  const float bottom = buttons_y - 10;
  if (o.tab == LANGUAGE_TAB) {
    language_tab(app, f, top);
  } else if (o.tab == KEYS_TAB) {
    keys_tab_ui(app, o, f.panel, f.x, top, f.w, bottom, s);
  } else {
    settings_rows(app, f, o.tab, top, bottom);
  }
  const float m = std::max(s, 0.85F);
  const ui::TextStyle button_style = menu_style(ui::TextClass::Heading, m, 10);
  // The Language tab has no reset, since it offers no setting with a default here.
  if (o.tab != LANGUAGE_TAB)
    push_button(app.ui, f.panel, app.lang.app_text(o.tab == KEYS_TAB ? "Reset all keys" : "Reset this tab"),
                button_style, action_id(OptionsAction::Reset), at(f.x, buttons_y, 190 * m, button_h));
  push_button(app.ui, f.panel, app.lang.app_text("Close"), button_style, action_id(OptionsAction::Close),
              at(f.x + f.w - 140 * m, buttons_y, 140 * m, button_h));
}

// ---- the overlay's opening and handlers ----

void OptionsOverlay::open(App& app) {
  // Replaces whatever overlay was open with a fresh one, so the tab and selection of an earlier
  // visit are not kept.
  app.overlay.emplace(std::in_place_type<OptionsOverlay>);
  app.rebuild_ui();
}

bool options_tab_known(std::string_view name) {
  // Besides the tabs' own names two more are accepted, which open the Keys tab in the middle of a
  // capture.
  return std::find(OPTIONS_TAB_NAMES.begin(), OPTIONS_TAB_NAMES.end(), name) != OPTIONS_TAB_NAMES.end() ||
         name == "keys-rebind" || name == "keys-conflict";
}

bool OptionsOverlay::open_named(App& app, std::string_view name) {
  const auto* named = std::find(OPTIONS_TAB_NAMES.begin(), OPTIONS_TAB_NAMES.end(), name);
  const bool rebind = name == "keys-rebind";
  const bool conflict = name == "keys-conflict";
  if (!options_tab_known(name)) return false;
  OptionsOverlay o;
  // The position among the names is the tab number; the two capture names are not in that list and
  // lead to the Keys tab.
  o.tab = named != OPTIONS_TAB_NAMES.end() ? static_cast<std::uint8_t>(named - OPTIONS_TAB_NAMES.begin())
                                           : KEYS_TAB;
  if (rebind || conflict) {
    o.capture.value = KeyCapture::Waiting{};
    o.capture_action = key_row_action(o.key_row);
  }
  app.overlay.emplace(std::move(o));
  app.rebuild_ui();
  // Feeds a key press through the normal capture. This has to wait until the overlay stands in the
  // app, because capture_key looks for it there; a conflict appears only if another action holds
  // that key.
  if (conflict) capture_key(app, key_from_name("KeyQ"), false, false);
  return true;
}

void OptionsOverlay::apply(App& app, std::uint8_t row, OptionChange change) {
  // The context is built from the app's present state, so a step counts from the value now in use.
  commit_settings(app, option_row_apply(app.config, row, change, app_options_context(app)));
}

bool OptionsOverlay::pointer(App& app, const ui::UiEvent& event) {
  auto* o = app.overlay ? std::get_if<OptionsOverlay>(&*app.overlay) : nullptr;
  if (o == nullptr) return false;
  if (event.kind == ui::UiEvent::Kind::RowSelected && event.action == action_id(OptionsAction::KeysList)) {
    o->key_row = event.row;
    // Picking another row abandons a running capture, which was started for the row selected
    // before.
    o->capture.value = KeyCapture::Idle{};
    app.rebuild_ui();
    return true;
  }
  const auto slider = action_offset(event.action, OptionsAction::FirstSlider, OptionsAction::LastSlider);
  if (event.kind != ui::UiEvent::Kind::Position || !slider) return false;
  const std::uint32_t id = *slider;
  // Only the rows of the open tab are searched, so a slider id from another tab changes nothing.
  // The list is a separate copy, which the rebuild inside apply does not disturb.
  for (const OptionRow& row : collect_options_rows(o->tab, app.config, app_options_context(app), app.lang)) {
    const auto* st = std::get_if<OptionRow::Stepper>(&row.kind);
    if (row.row_id != id || st == nullptr) continue;
    // NaN passes through a clamp unchanged and could not be rounded to a sensible value, so it
    // counts as the left end.
    const float x = std::isnan(event.x) ? 0.0F : std::clamp(event.x, 0.0F, 1.0F);
    // Maps the position from 0..1 onto the row's range: the middle of the scale's slider is 100 +
    // 200 * 0.5 = 200. It goes on as an absolute value, not as a step.
    const auto v =
        static_cast<std::int32_t>(std::lround(st->min + (st->max - st->min) * static_cast<double>(x)));
    apply(app, row.row_id, OptionChange{.kind = OptionChange::Kind::DragTo, .amount = v});
  }
  return true;
}

void OptionsOverlay::press_key(App& app, std::uint8_t key, bool repeat) {
  // The overlay must be open and hold the options, as std::get throws for another kind of overlay.
  auto& o = std::get<OptionsOverlay>(*app.overlay);
  // A running capture comes before all other keys, so Escape cancels it instead of closing the
  // overlay, and the arrow keys do not change the tab.
  if (!o.capture.idle()) return capture_key(app, key, app.ctrl_held, repeat);
  if (key == KEY_ESCAPE || app.key_bindings.matches(KeyAction::Options, key, app.ctrl_held)) {
    // Ignoring repeats keeps a held key from closing an overlay it has only just opened.
    if (repeat) return;
    // This destroys the overlay that `o` refers to, so nothing may use it afterwards.
    app.overlay.reset();
    app.rebuild_ui();
    return;
  }
  if (key == KEY_ARROW_LEFT || key == KEY_ARROW_RIGHT) {
    if (repeat) return;
    // Going left adds the count less one, so the number never turns negative: from tab 0 of five,
    // (0 + 4) % 5 = 4, the last tab.
    o.tab = static_cast<std::uint8_t>((o.tab + (key == KEY_ARROW_LEFT ? OPTIONS_TAB_COUNT - 1 : 1)) %
                                      OPTIONS_TAB_COUNT);
    app.rebuild_ui();
    return;
  }
  app.toolkit_key(key);
}

bool OptionsOverlay::action(App& app, std::uint32_t id) {
  using Action = OptionsAction;
  auto* o = app.overlay ? std::get_if<OptionsOverlay>(&*app.overlay) : nullptr;
  if (o == nullptr) return false;
  const auto row_of = [id](Action first) { return static_cast<std::uint8_t>(id - action_id(first)); };
  const auto row_block = [id](Action first) {
    // Limits a block to the existing rows, so ids reserved past the last setting are not taken for
    // one.
    return action_offset(id, first, Action{action_id(first, OPTION_ROW_COUNT - 1)}).has_value();
  };
  if (Action{id} == Action::Close) {
    app.overlay.reset();
    app.rebuild_ui();
  } else if (Action{id} == Action::Reset) {
    if (o->tab == KEYS_TAB) {
      app.config.keys = Keys::defaults();
      // The live bindings are rebuilt along with the stored keys, so the defaults work at once.
      app.key_bindings = KeyBindings::from_keys(app.config.keys);
      app.queue_config_save();
      app.rebuild_ui();
    } else {
      commit_settings(app, tab_defaults(app.config, o->tab));
    }
  } else if (action_offset(id, Action::FirstTab, Action::LastTab)) {
    o->tab = row_of(Action::FirstTab);
    // A capture belongs to the Keys tab and must not go on catching keys behind another one.
    o->capture.value = KeyCapture::Idle{};
    app.rebuild_ui();
  } else if (row_block(Action::FirstToggle)) {
    apply(app, row_of(Action::FirstToggle), OptionChange{.kind = OptionChange::Kind::Toggle});
  } else if (row_block(Action::FirstMinus) || row_block(Action::FirstPlus)) {
    // The ids of the minus block lie below those of the plus block, so one comparison tells the
    // two apart.
    const bool down = id < action_id(Action::FirstPlus);
    apply(app, row_of(down ? Action::FirstMinus : Action::FirstPlus),
          OptionChange{.kind = OptionChange::Kind::Step, .amount = down ? -1 : 1});
  } else if (action_offset(id, Action::FirstToggle, Action::LastSlider)) {
    // the ids past the last setting, and the sliders, which act by position
  } else if (const auto choice = action_offset(
                 id, Action::FirstChoice,
                 Action{action_id(Action::FirstChoice, OPTIONS_CHOICES_PER_ROW * OPTION_ROW_COUNT - 1)})) {
    // Undoes the packing done in settings_rows: the quotient is the row, the remainder the
    // position of the choice.
    apply(app, static_cast<std::uint8_t>(*choice / OPTIONS_CHOICES_PER_ROW),
          OptionChange{.kind = OptionChange::Kind::Choose, .value = *choice % OPTIONS_CHOICES_PER_ROW});
  } else if (const auto language = action_offset(id, Action::FirstLanguage, Action::LastLanguage)) {
    const auto languages = app.lang.languages();
    // A position past the end of the list is swallowed without effect and still counts as handled.
    if (*language < languages.size()) app.set_language(languages[*language].first);
  } else if (action_offset(id, Action::KeysList, Action::KeysAdd)) {
    // Activating a list row, Rebind and Add key all begin a capture; only Add key keeps the
    // action's present keys. The action is fixed here from the selected row, and the status text
    // and the later assignment both use it.
    o->capture.value = KeyCapture::Waiting{};
    o->add_mode = Action{id} == Action::KeysAdd;
    o->capture_action = key_row_action(o->key_row);
    app.rebuild_ui();
  } else if (Action{id} == Action::KeysResetOne) {
    app.config.keys.reset_action(static_cast<KeyAction>(key_row_action(o->key_row)));
    app.reload_key_bindings();
    app.rebuild_ui();
  } else {
    // The id belongs to none of the overlay's blocks, and nothing has been changed or rebuilt.
    return false;
  }
  return true;
}

}  // namespace kelvo::game
