#pragma once
// The in-game dialog stack's entries: one tagged value per dialog, with a
// payload type per tag so that each screen owns its own fields (a family
// with its own header, like the finance and founding dialogs, also its
// builder and its button handler), and the message log's lines.

#include "vesk-game/info/finance_dialogs.hpp"
#include "vesk-game/screen/action_id.hpp"
#include "vesk-game/screen/founding.hpp"
#include "vesk-sim/commands.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::game {

class App;
struct GameSession;

// A button of a message: it closes the dialog and, with `has_action`, also
// answers the question `action_id` with `answer` (0 first option, 1 second).
struct DialogButton {
  std::string label;
  bool has_action = false;
  std::uint8_t answer = 0;
  std::uint32_t action_id = 0;
  bool operator==(const DialogButton&) const = default;
};

// Grade of a scenario goal or outcome.
enum class GoalGrade : std::uint8_t { Bronze = 0, Silver = 1, Gold = 2, Defeat = 3 };

namespace dialog {

struct Message {
  std::string title;
  std::string text;
  std::vector<DialogButton> buttons;
  bool operator==(const Message&) const = default;
};
struct ToolPanel {
  std::uint64_t entry = 0;  // toolbar entry; above 7 shows entry 7
  bool operator==(const ToolPanel&) const = default;
};
// Tags 2 to 7: the building tools fill and read these.
struct StationDialog {
  std::uint32_t station = 0;
  bool operator==(const StationDialog&) const = default;
};
struct StationBuyDialog {
  std::uint32_t station = 0;
  std::uint32_t improvements = 0;  // bit mask of the chosen ones
  std::uint32_t value = 0;
  bool operator==(const StationBuyDialog&) const = default;
};
struct TrainBuyDialog {
  std::uint64_t engine_row = 0;  // the row chosen in the engine list
  std::uint64_t route_row = 0;   // the route's row: 0 the default route, then the trains to copy
  std::uint32_t replace = 0;     // 1: replaces the engine of `train` instead of buying a train
  std::uint32_t train = 0;
  bool operator==(const TrainBuyDialog&) const = default;
};
struct TrainEditDialog {
  std::uint8_t retire_armed = 0;
  std::uint32_t value = 0;
  std::uint32_t train = 0;
  std::uint32_t selected_stop = 0;
  bool operator==(const TrainEditDialog&) const = default;
};
struct IndustryDialog {
  std::uint32_t industry = 0;
  bool operator==(const IndustryDialog&) const = default;
};
struct RightsDialog {
  std::uint32_t territory = 0;
  bool operator==(const RightsDialog&) const = default;
};
struct FileOptions {
  bool operator==(const FileOptions&) const = default;
};
struct Goals {
  bool operator==(const Goals&) const = default;
};
struct YearEnd {
  std::int32_t year = 0;  // the year that has just ended
  std::uint32_t company = 0;
  std::uint64_t tab = 0;  // 0 to 3
  bool operator==(const YearEnd&) const = default;
};
struct News {
  std::string headline;
  std::string subline;
  std::string body;
  bool operator==(const News&) const = default;
};
struct GameOver {
  GoalGrade grade = GoalGrade::Bronze;
  std::string outcome;
  bool operator==(const GameOver&) const = default;
};
}  // namespace dialog

struct Dialog {
  using Message = dialog::Message;
  using ToolPanel = dialog::ToolPanel;
  using StationDialog = dialog::StationDialog;
  using StationBuyDialog = dialog::StationBuyDialog;
  using TrainBuyDialog = dialog::TrainBuyDialog;
  using TrainEditDialog = dialog::TrainEditDialog;
  using IndustryDialog = dialog::IndustryDialog;
  using RightsDialog = dialog::RightsDialog;
  using FileOptions = dialog::FileOptions;
  using Goals = dialog::Goals;
  using StartCompany = FoundingDialog;
  using YearEnd = dialog::YearEnd;
  using News = dialog::News;
  using GameOver = dialog::GameOver;
  using Finance = FinanceDialog;

  // The alternative's index is the dialog's tag.
  std::variant<Message, ToolPanel, StationDialog, StationBuyDialog, TrainBuyDialog, TrainEditDialog,
               IndustryDialog, RightsDialog, FileOptions, Goals, StartCompany, YearEnd, News, GameOver,
               Finance>
      value;

  std::uint8_t tag() const { return static_cast<std::uint8_t>(value.index()); }
  // A deep copy: texts and button lists are copied with it.
  Dialog clone() const { return *this; }
  bool operator==(const Dialog&) const = default;
};

inline constexpr std::uint8_t TAG_MESSAGE = 0;
inline constexpr std::uint8_t TAG_TOOL_PANEL = 1;
inline constexpr std::uint8_t TAG_FIRST_BUILDING = 2;
inline constexpr std::uint8_t TAG_LAST_BUILDING = 7;
inline constexpr std::uint8_t TAG_START_COMPANY = 10;
inline constexpr std::uint8_t TAG_FINANCE = 14;

// The buttons of the game screen's own dialogs: Close (also a full page's
// OK and the File dialog's Cancel), a message's buttons and the File
// dialog's choices.
enum class DialogAction : std::uint32_t {
  Close = 700,
  FirstMessageButton = 710,  // a message's buttons, in the order shown
  LastMessageButton = 713,
  LoadGame = 740,
  SaveGame = 741,
  NewGame = 742,
  MainMenu = 743,
  Quit = 744,
  Options = 745,
};

// The game screen's dialog stack as the input reaches it: the buttons and
// keys of its dialogs (each family's own handler), the question a message
// answers, the off-screen mode's openings by name, and the toolbar and the
// list box, which open most of them. Static, taking the App: the stack lives
// in the session, and a press may close the dialog it came from.
struct GameDialogs {
  // A `DialogAction`; false for another id.
  static bool action(App& app, std::uint32_t id);
  // A click for the dialog on top: a `DialogAction`, or a button of the
  // founding, report or finance dialogs (a finance button does nothing
  // under another dialog); false for an id none of them owns.
  static bool click(App& app, GameSession& g, std::uint32_t id);
  // A key for the dialog on top; `text` is what the key typed, empty for
  // none. False when the dialog leaves the key to the bindings.
  static bool key(App& app, std::uint8_t key, std::string_view text);
  // Answers the world's pending question when it is `question`.
  static void answer_prompt(App& app, std::uint32_t question, std::uint8_t answer);
  // Pushes (or pops) the dialogs the off-screen mode names; false for a
  // name it does not know.
  static bool open_named(App& app, std::string_view name);
  // Presses the main button of the dialog on top (see main_button_actions)
  // with the pointer, then runs one frame update; a disabled button does
  // nothing, as under a click. False when no such button is shown.
  static bool press_main_button(App& app);
  // The toolbar, the camera row, the list box's tabs and buttons and
  // Briefing (`GameScreenAction`); false for another id.
  static bool toolbar_action(App& app, std::uint32_t id);
  // Opens what the list box's selected row names.
  static void activate_list_row(App& app);
};

// The action ids that may be the main button of the dialog, in order: the
// first one drawn and enabled is its main button ("Purchase" or "Sell" of a
// building, the first right not held). Empty for a dialog without one.
std::vector<std::uint32_t> main_button_actions(const Dialog& dialog);

// Longest company name that typing may make, in bytes.
inline constexpr std::size_t COMPANY_NAME_MAX = 30;

struct MessageLogEntry {
  std::string date;
  std::string text;
  bool operator==(const MessageLogEntry&) const = default;
};
// The message log keeps this many entries, newest first.
inline constexpr std::size_t MESSAGE_LOG_LIMIT = 50;

}  // namespace kelvo::game
