#pragma once
// Key codes, chord texts and the key bindings of config.toml's `keys` table.
//
// A key code is one byte per physical key, independent of the keyboard
// layout; 255 means no key. Bindings are stored as chord texts ("ctrl+KeyS",
// "Space") exactly as the user or the Options page wrote them, and parsed into
// `Chord`s for matching key presses.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

inline constexpr std::uint8_t NO_KEY = 255;

// Codes other code compares against.
inline constexpr std::uint8_t KEY_ENTER = 57;
inline constexpr std::uint8_t KEY_TAB = 63;
inline constexpr std::uint8_t KEY_BACKSPACE = 52;
inline constexpr std::uint8_t KEY_ESCAPE = 114;
inline constexpr std::uint8_t KEY_NUMPAD_ENTER = 101;
inline constexpr std::uint8_t KEY_SPACE = 62;
inline constexpr std::uint8_t KEY_DELETE = 72;
inline constexpr std::uint8_t KEY_HOME = 75;
inline constexpr std::uint8_t KEY_END = 73;
inline constexpr std::uint8_t KEY_PAGE_UP = 78;
inline constexpr std::uint8_t KEY_PAGE_DOWN = 77;
inline constexpr std::uint8_t KEY_ARROW_LEFT = 80;
inline constexpr std::uint8_t KEY_ARROW_RIGHT = 81;
inline constexpr std::uint8_t KEY_ARROW_UP = 82;
inline constexpr std::uint8_t KEY_ARROW_DOWN = 79;
inline constexpr std::uint8_t KEY_S = 37;
inline constexpr std::uint8_t KEY_Z = 44;
inline constexpr std::uint8_t KEY_F5 = 163;

struct Chord {
  bool ctrl = false;
  std::uint8_t key = NO_KEY;  // never NO_KEY in a parsed chord
  bool operator==(const Chord&) const = default;
};

std::uint8_t key_from_name(std::string_view name);
std::optional<Chord> parse_chord(std::string_view text);
// The canonical chord text of a key ("ctrl+" prefix when ctrl), none for a
// key that chord texts cannot name.
std::optional<std::string> chord_name(std::uint8_t key, bool ctrl);
// Short display label of a chord text; works on the text alone.
std::string chord_label(std::string_view text);

// The window library's physical key (SDL scancode) to our key code; keys we
// have no code for give NO_KEY.
std::uint8_t key_code_from_scancode(int scancode);

// The bindable actions, in the order of the Options key page.
enum class KeyAction : std::uint8_t {
  Pause,
  SpeedUp,
  SpeedDown,
  Save,
  QuickLoad,
  SaveDialog,
  LoadDialog,
  Options,
  Menu,
  RotateLeft,
  RotateRight,
  Reframe,
  PanLeft,
  PanRight,
  PanUp,
  PanDown,
  UiScaleUp,
  UiScaleDown,
  Fullscreen,
  Mute,
  NextTrack,
  Finance,
  Stock,
  Trains,
  Stations,
  Cities,
  Industries,
};
inline constexpr std::size_t KEY_ACTION_COUNT = 27;

struct KeyActionInfo {
  std::string_view config_key;
  std::string_view label;
  std::vector<std::string_view> defaults;
};
const KeyActionInfo& key_action_info(KeyAction action);

// The order of the actions' keys in config.toml (and of the unrecognised-text
// list), which differs from the KeyAction order.
const std::array<KeyAction, KEY_ACTION_COUNT>& keys_field_order();

using KeyList = std::vector<std::string>;

// The `keys` table: for each action, its chord texts as read or assigned.
struct Keys {
  std::array<KeyList, KEY_ACTION_COUNT> lists;  // indexed by KeyAction

  static Keys defaults();
  KeyList& of(KeyAction a) { return lists[static_cast<std::size_t>(a)]; }
  const KeyList& of(KeyAction a) const { return lists[static_cast<std::size_t>(a)]; }
  bool operator==(const Keys&) const = default;

  // The other actions (ascending) with a text meaning `chord`.
  std::vector<KeyAction> actions_using(Chord chord, KeyAction leave_out) const;

  enum class AssignStatus { Assigned, Conflicts, InvalidChord };
  struct AssignResult {
    AssignStatus status;
    std::vector<KeyAction> conflicts;  // with Conflicts, ascending
  };
  AssignResult assign(KeyAction action, std::string_view text, bool add, bool force);
  void reset_action(KeyAction action);
};

// Removes every text that parses to `chord`; keeps the others in order.
void key_list_remove(KeyList& list, Chord chord);

// The parsed bindings the App matches key presses against.
struct KeyBindings {
  std::array<std::vector<Chord>, KEY_ACTION_COUNT> chords;  // indexed by KeyAction
  std::vector<std::string> unrecognised;                    // texts that named no key, in field order

  static KeyBindings from_keys(const Keys& keys);
  bool matches(KeyAction action, std::uint8_t key, bool ctrl) const;
};

// The one-time report line (with its line feed) for texts that named no key;
// empty when there are none.
std::string unknown_keys_report(const std::vector<std::string>& unrecognised);

}  // namespace kelvo::game
