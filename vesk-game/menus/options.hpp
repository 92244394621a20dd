#pragma once
// The Options overlay: its tabs, the settings rows built from the
// configuration, the changes their controls make and what a change asks the
// App to commit, and the overlay's state with its opening and handlers.

#include "vesk-game/menus/key_rebind.hpp"
#include "vesk-game/screen/action_id.hpp"
#include "vesk-game/startup/config.hpp"
#include "vesk-ui/ui.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::game {

class App;
struct Lang;

enum class OptionsTab : std::uint8_t { display = 0, audio = 1, language = 2, keys = 3, gameplay = 4 };
inline constexpr std::size_t OPTIONS_TAB_COUNT = 5;
// The tabs' names on the command line, by tab.
inline constexpr std::array<std::string_view, OPTIONS_TAB_COUNT> OPTIONS_TAB_NAMES{
    "display", "audio", "language", "keys", "gameplay"};
// A tab name, or the keys tab waiting for a key ("keys-rebind") or showing a
// conflict ("keys-conflict").
bool options_tab_known(std::string_view name);

// Row ids of the settings rows.
inline constexpr std::uint8_t OPTION_ROW_COUNT = 18;
inline constexpr std::uint8_t ROW_WINDOW_MODE = 0;
inline constexpr std::uint8_t ROW_WINDOW_SIZE = 1;
inline constexpr std::uint8_t ROW_MONITOR = 2;
inline constexpr std::uint8_t ROW_VSYNC = 3;
inline constexpr std::uint8_t ROW_SCALE_FROM_MONITOR = 4;
inline constexpr std::uint8_t ROW_SCALE = 5;
inline constexpr std::uint8_t ROW_MASTER = 6;
inline constexpr std::uint8_t ROW_MUTE = 9;

// Action ids of the overlay: a block's first id plus the setting's row
// (or the tab, the language) gives each member.
enum class OptionsAction : std::uint32_t {
  Close = 8000,
  Reset = 8001,
  FirstTab = 8010,
  LastTab = 8014,
  FirstToggle = 8100,
  FirstMinus = 8200,
  FirstPlus = 8300,
  FirstSlider = 8400,  // pressed at a position
  LastSlider = 8463,
  FirstChoice = 8500,  // + OPTIONS_CHOICES_PER_ROW per row, + the choice
  FirstLanguage = 8800,
  LastLanguage = 8831,
  KeysList = 8900,  // the Keys tab: its list and buttons
  KeysRebind = 8901,
  KeysAdd = 8902,
  KeysResetOne = 8903,
  Last = 8999,
};
inline constexpr std::uint32_t OPTIONS_CHOICES_PER_ROW = 16;

struct OptionRow {
  struct Toggle {
    bool on = false;
  };
  struct Choice {
    bool enabled = true;
    std::uint64_t selected = 0;
    std::vector<std::string> choices;
  };
  struct Stepper {
    std::int32_t value = 0;
    std::int32_t min = 0;
    std::int32_t max = 0;
    std::int32_t step = 1;
    std::string value_text;
  };
  std::uint8_t row_id = 0;
  std::string label;
  std::variant<Toggle, Choice, Stepper> kind;
};

struct OptionsContext {
  std::vector<std::string> monitors;  // as the window layer reports them
  std::uint32_t scale = 100;          // the App's UI scale in percent
  bool scale_from_monitor = true;
};

// One change of one settings row.
struct OptionChange {
  enum class Kind : std::uint8_t { Toggle = 0, Choose = 1, DragTo = 2, Step = 3 };
  Kind kind = Kind::Toggle;
  std::uint64_t value = 0;  // Choose: the choice index
  std::int32_t amount = 0;  // DragTo: the value; Step: the delta
  bool operator==(const OptionChange&) const = default;
};

struct SettingsEffect {
  enum class Scale : std::uint8_t { FromMonitor = 0, Set = 1, Unchanged = 2 };
  Scale scale = Scale::Unchanged;
  std::uint32_t percent = 0;  // with Set
  bool display_changed = false;
  bool audio_changed = false;
  bool operator==(const SettingsEffect&) const = default;
};

// The Options overlay's state: the tab shown and the Keys tab's row and
// capture. It lives in the App (`App::overlay`); each handler finds it
// there, since Close and Escape end it.
struct OptionsOverlay {
  KeyCapture capture;
  bool add_mode = false;
  std::uint8_t capture_action = 0;
  std::uint64_t key_row = 0;
  std::uint8_t tab = 0;

  // Opens the overlay on its first tab.
  static void open(App& app);
  // A tab by its command-line name, or the Keys tab in a capture for
  // "keys-rebind" and "keys-conflict"; false for another name.
  static bool open_named(App& app, std::string_view name);
  // A click on the overlay when it is open; false for an id it does not list.
  static bool action(App& app, std::uint32_t id);
  // A row picked in the key list or a slider pressed at a position while
  // the overlay is open; false for another event.
  static bool pointer(App& app, const ui::UiEvent& event);
  // A key press while the overlay is open.
  static void press_key(App& app, std::uint8_t key, bool repeat);
  // A key press while the Keys tab captures a chord.
  static void capture_key(App& app, std::uint8_t key, bool ctrl, bool repeat);
  // One change of one settings row, committed.
  static void apply(App& app, std::uint8_t row, OptionChange change);
};

// The rows' context as the App stands.
OptionsContext app_options_context(const App& app);
// The row ids of a tab, in display order; none for language and keys.
std::vector<std::uint8_t> tab_rows(std::uint8_t tab);
OptionRow options_rows_ui(std::uint8_t row_id, const Config& config, const OptionsContext& context,
                          const Lang& lang);
std::vector<OptionRow> collect_options_rows(std::uint8_t tab, const Config& config,
                                            const OptionsContext& context, const Lang& lang);
// The window sizes offered for the current size, which is among them.
std::vector<std::pair<std::uint32_t, std::uint32_t>> window_size_choices(std::uint32_t width,
                                                                         std::uint32_t height);
SettingsEffect option_row_apply(Config& config, std::uint8_t row_id, OptionChange change,
                                const OptionsContext& context);
SettingsEffect tab_defaults(Config& config, std::uint8_t tab);

// Draws the Options overlay into the tree being built.
void options_ui(App& app, const OptionsOverlay& options);

}  // namespace kelvo::game
