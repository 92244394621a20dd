/*
 * Gives key names and SDL scancodes the same one-byte key codes, and edits the user's bindings,
 * which are kept as texts. parse_chord is the hub: conflict tests, reassigning and resetting all
 * compare texts by the chord they mean, not by their spelling. KeyBindings::from_keys parses a
 * whole Keys once, so that matches can test a key press without touching text; the result is a
 * snapshot and has to be built again after the Keys change. Texts that name no key are set aside
 * there for unknown_keys_report.
 */
#include "vesk-game/startup/keys.hpp"

#include "vesk-game/text/text.hpp"

#include <SDL2/SDL_scancode.h>
#include <fmt/format.h>
#include <algorithm>
#include <charconv>

namespace kelvo::game {

namespace {

struct NamedKey {
  std::string_view name;
  std::uint8_t code;
};

// The named keys, in the order chord_name searches them.
constexpr NamedKey NAMED_KEYS[] = {
    {"Space", 62},
    {"Escape", 114},
    {"Enter", 57},
    {"Tab", 63},
    {"Backspace", 52},
    {"Delete", 72},
    {"Insert", 76},
    {"Home", 75},
    {"End", 73},
    {"PageUp", 78},
    {"PageDown", 77},
    {"Pause", 119},
    {"Equal", 15},
    {"Minus", 45},
    {"Comma", 4},
    {"Period", 46},
    {"Slash", 49},
    {"Backslash", 1},
    {"Semicolon", 48},
    {"Quote", 47},
    {"Backquote", 0},
    {"BracketLeft", 2},
    {"BracketRight", 3},
    {"NumpadAdd", 94},
    {"NumpadSubtract", 113},
    {"NumpadMultiply", 109},
    {"NumpadDivide", 100},
    {"Numpad0", 84},
    {"Numpad1", 85},
    {"Numpad2", 86},
    {"Numpad3", 87},
    {"Numpad4", 88},
    {"Numpad5", 89},
    {"Numpad6", 90},
    {"Numpad7", 91},
    {"Numpad8", 92},
    {"Numpad9", 93},
    {"ArrowLeft", 80},
    {"ArrowRight", 81},
    {"ArrowUp", 82},
    {"ArrowDown", 79},
};
// The array takes its size from its rows, so this is what notices a row lost or added by accident.
static_assert(std::size(NAMED_KEYS) == 41);

// Spellings accepted on reading only. canonical_name does not search them, so "Esc" reads as 114
// and 114 is written as "Escape".
constexpr NamedKey ALIASES[] = {
    {"Esc", 114}, {"Return", 57}, {"Left", 80}, {"Right", 81}, {"Up", 82}, {"Down", 79},
};

// Each of these starts an unbroken run of codes: letters 19 to 44, digits 5 to 14, F1 to F12 159
// to 170. Names and scancodes are both converted by adding an offset to the start, so the runs
// must stay unbroken and must not overlap a code in the tables.
constexpr std::uint8_t FIRST_LETTER = 19;  // KeyA
constexpr std::uint8_t FIRST_DIGIT = 5;    // Digit0
constexpr std::uint8_t F1 = 159;

// Both cases of a letter give one code: 's' and 'S' are 19 + 18 = 37. Punctuation gives NO_KEY, as
// those keys are known by their table names only.
std::uint8_t single_byte_key(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(FIRST_LETTER + (c - 'a'));
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(FIRST_LETTER + (c - 'A'));
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(FIRST_DIGIT + (c - '0'));
  return NO_KEY;
}

// "F" followed by a decimal number 1 to 12 (leading zeros and one "+" allowed).
std::optional<std::uint8_t> function_key(std::string_view rest) {
  // from_chars does not accept a leading "+", so it is taken off by hand; "F+5" reads like "F5".
  if (!rest.empty() && rest[0] == '+') rest.remove_prefix(1);
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // A number too large for 64 bits is reported through ec and leaves n at 0, so it is refused like
  // "F0" or "F13".
  if (ec != std::errc() || ptr != rest.data() + rest.size() || n < 1 || n > 12) return std::nullopt;
  // n counts from 1, hence the - 1: "F5" gives 159 - 1 + 5 = 163.
  return static_cast<std::uint8_t>(F1 - 1 + n);
}

// substr clips to the text's length, so a text shorter than five bytes does not throw. Callers cut
// off exactly five bytes after a true result, which ties them to the length of this prefix.
bool starts_with_ctrl(std::string_view text) {
  return ascii_iequals(text.substr(0, 5), "ctrl+");
}

// The reverse of key_from_name, always in the long spelling: 37 gives "KeyS", 5 gives "Digit0",
// 163 gives "F5". Codes outside the runs and the table, such as KEY_NUMPAD_ENTER (101), have no
// name.
std::optional<std::string> canonical_name(std::uint8_t key) {
  if (key >= FIRST_LETTER && key < FIRST_LETTER + 26)
    return "Key" + std::string(1, static_cast<char>('A' + key - FIRST_LETTER));
  if (key >= FIRST_DIGIT && key < FIRST_DIGIT + 10)
    return "Digit" + std::string(1, static_cast<char>('0' + key - FIRST_DIGIT));
  if (key >= F1 && key < F1 + 12) return fmt::format("F{}", key - F1 + 1);
  for (const NamedKey& k : NAMED_KEYS)
    if (k.code == key) return std::string(k.name);
  return std::nullopt;
}

}  // namespace

std::uint8_t key_from_name(std::string_view name) {
  std::string_view t = trim_unicode_space(name);
  if (t.size() == 1) return single_byte_key(t[0]);
  // Only the last byte picks the code here, so "KeyS" and "Keys" both give 37.
  if ((t.size() == 4 && t.starts_with("Key")) || (t.size() == 6 && t.starts_with("Digit")))
    return single_byte_key(t.back());
  // A lone "F" was already taken as the letter above. When no number from 1 to 12 follows, the
  // search goes on to the tables.
  if (t.size() > 1 && t[0] == 'F') {
    if (auto f = function_key(t.substr(1))) return *f;
  }
  // Table names are compared exactly, including case: "Space" is found, "space" is not.
  for (const NamedKey& k : NAMED_KEYS)
    if (k.name == t) return k.code;
  for (const NamedKey& k : ALIASES)
    if (k.name == t) return k.code;
  return NO_KEY;
}

// One prefix at most is removed, and space is trimmed from the key's name but not before the
// prefix. "ctrl+ KeyS" is therefore read as ctrl with 37, while " ctrl+KeyS" and "ctrl+ctrl+KeyS"
// name no key.
std::optional<Chord> parse_chord(std::string_view text) {
  Chord chord;
  if (starts_with_ctrl(text)) {
    chord.ctrl = true;
    text.remove_prefix(5);
  }
  chord.key = key_from_name(text);
  // NO_KEY must not get into a chord: key_code_from_scancode returns it for each key without a
  // code, and a binding holding 255 would match all of them.
  if (chord.key == NO_KEY) return std::nullopt;
  return chord;
}

// parse_chord reads the result back to the same key and ctrl, so a captured key press can be
// stored as this text: 37 with ctrl gives "ctrl+KeyS".
std::optional<std::string> chord_name(std::uint8_t key, bool ctrl) {
  auto name = canonical_name(key);
  if (!name) return std::nullopt;
  return ctrl ? "ctrl+" + *name : *name;
}

// Calls itself on what follows the prefix, so "ctrl+KeyS" becomes "Ctrl+S" and "ctrl+NumpadAdd"
// becomes "Ctrl+Num +". Nothing is parsed, and a text that fits no rule is returned unchanged.
std::string chord_label(std::string_view text) {
  if (starts_with_ctrl(text)) return "Ctrl+" + chord_label(text.substr(5));
  if (text.size() == 4 && text.starts_with("Key")) return std::string(1, text[3]);
  if (text.size() == 6 && text.starts_with("Digit")) return std::string(1, text[5]);
  static constexpr std::pair<std::string_view, std::string_view> LABELS[] = {
      {"Equal", "="},
      {"Minus", "-"},
      {"Comma", ","},
      {"Period", "."},
      {"Slash", "/"},
      {"Semicolon", ";"},
      {"Quote", "'"},
      {"Backslash", "\\"},
      {"Backquote", "`"},
      {"BracketLeft", "["},
      {"BracketRight", "]"},
      {"ArrowUp", "Up"},
      {"ArrowDown", "Down"},
      {"ArrowLeft", "Left"},
      {"ArrowRight", "Right"},
      {"NumpadAdd", "Num +"},
      {"NumpadSubtract", "Num -"},
      {"NumpadMultiply", "Num *"},
      {"NumpadDivide", "Num /"},
  };
  for (auto [from, to] : LABELS)
    if (text == from) return std::string(to);
  // Has to come after the table, which gives the four operators their signs; what is left is
  // mainly the digits, "Numpad7" becoming "Num 7".
  if (text.size() >= 6 && text.starts_with("Numpad")) return "Num " + std::string(text.substr(6));
  return std::string(text);
}

// Letters, digits, function keys and keypad digits lie in runs in SDL too and are moved by an
// offset: SDL_SCANCODE_S gives 19 + 18 = 37. The remaining keys go through the switch.
std::uint8_t key_code_from_scancode(int scancode) {
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return static_cast<std::uint8_t>(FIRST_LETTER + (scancode - SDL_SCANCODE_A));
  // The scancodes run 1..9 then 0; our codes run 0..9.
  if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
    return static_cast<std::uint8_t>(FIRST_DIGIT + 1 + (scancode - SDL_SCANCODE_1));
  if (scancode == SDL_SCANCODE_0) return FIRST_DIGIT;
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
    return static_cast<std::uint8_t>(F1 + (scancode - SDL_SCANCODE_F1));
  // SDL puts keypad 0 after keypad 9, so 0 is not part of this run and has its own case (84).
  if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
    return static_cast<std::uint8_t>(85 + (scancode - SDL_SCANCODE_KP_1));
  // Keys without a chord name still get codes of their own (16..18, 50..61,
  // 83, 99, 102, 117, 118, 171..182), distinct from the nameable ones.
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24)
    return static_cast<std::uint8_t>(171 + (scancode - SDL_SCANCODE_F13));
  // For a key that has a name, the code here must equal the one in NAMED_KEYS; otherwise its
  // binding would parse but wait for a code that no key press delivers.
  switch (scancode) {
    case SDL_SCANCODE_GRAVE:
      return 0;
    case SDL_SCANCODE_BACKSLASH:
      return 1;
    case SDL_SCANCODE_LEFTBRACKET:
      return 2;
    case SDL_SCANCODE_RIGHTBRACKET:
      return 3;
    case SDL_SCANCODE_COMMA:
      return 4;
    case SDL_SCANCODE_EQUALS:
      return 15;
    case SDL_SCANCODE_NONUSBACKSLASH:
      return 16;
    case SDL_SCANCODE_INTERNATIONAL1:
      return 17;
    case SDL_SCANCODE_INTERNATIONAL3:
      return 18;
    case SDL_SCANCODE_MINUS:
      return 45;
    case SDL_SCANCODE_PERIOD:
      return 46;
    case SDL_SCANCODE_APOSTROPHE:
      return 47;
    case SDL_SCANCODE_SEMICOLON:
      return 48;
    case SDL_SCANCODE_SLASH:
      return 49;
    case SDL_SCANCODE_LALT:
      return 50;
    case SDL_SCANCODE_RALT:
      return 51;
    case SDL_SCANCODE_BACKSPACE:
      return 52;
    case SDL_SCANCODE_CAPSLOCK:
      return 53;
    case SDL_SCANCODE_APPLICATION:
      return 54;
    case SDL_SCANCODE_LCTRL:
      return 55;
    case SDL_SCANCODE_RCTRL:
      return 56;
    case SDL_SCANCODE_RETURN:
      return KEY_ENTER;
    case SDL_SCANCODE_LGUI:
      return 58;
    case SDL_SCANCODE_RGUI:
      return 59;
    case SDL_SCANCODE_LSHIFT:
      return 60;
    case SDL_SCANCODE_RSHIFT:
      return 61;
    case SDL_SCANCODE_SPACE:
      return 62;
    case SDL_SCANCODE_TAB:
      return KEY_TAB;
    case SDL_SCANCODE_DELETE:
      return 72;
    case SDL_SCANCODE_END:
      return 73;
    case SDL_SCANCODE_HOME:
      return 75;
    case SDL_SCANCODE_INSERT:
      return 76;
    case SDL_SCANCODE_PAGEDOWN:
      return 77;
    case SDL_SCANCODE_PAGEUP:
      return 78;
    case SDL_SCANCODE_DOWN:
      return 79;
    case SDL_SCANCODE_LEFT:
      return 80;
    case SDL_SCANCODE_RIGHT:
      return 81;
    case SDL_SCANCODE_UP:
      return 82;
    case SDL_SCANCODE_NUMLOCKCLEAR:
      return 83;
    case SDL_SCANCODE_KP_0:
      return 84;
    case SDL_SCANCODE_KP_PLUS:
      return 94;
    case SDL_SCANCODE_KP_PERIOD:
      return 99;
    case SDL_SCANCODE_KP_DIVIDE:
      return 100;
    // Kept apart from KEY_ENTER, so a binding to "Enter" does not answer to the keypad's Enter.
    case SDL_SCANCODE_KP_ENTER:
      return KEY_NUMPAD_ENTER;
    case SDL_SCANCODE_KP_EQUALS:
      return 102;
    case SDL_SCANCODE_KP_MULTIPLY:
      return 109;
    case SDL_SCANCODE_KP_MINUS:
      return 113;
    case SDL_SCANCODE_ESCAPE:
      return KEY_ESCAPE;
    case SDL_SCANCODE_PRINTSCREEN:
      return 117;
    case SDL_SCANCODE_SCROLLLOCK:
      return 118;
    case SDL_SCANCODE_PAUSE:
      return 119;
    default:
      return NO_KEY;
  }
}

// ---- actions and their defaults ----

const KeyActionInfo& key_action_info(KeyAction action) {
  // Rows are found by the action's number, so they must follow the KeyAction order; a swapped row
  // would give an action another's name and defaults. Every default must be a text parse_chord
  // accepts, because reset_action uses the result without a test. The table is built on the first
  // call and lives until the program ends, so the returned reference stays valid.
  static const KeyActionInfo INFO[KEY_ACTION_COUNT] = {
      {"pause", "Pause / resume", {"Pause", "Space"}},
      {"speed_up", "Faster", {"Equal", "NumpadAdd"}},
      {"speed_down", "Slower", {"Minus", "NumpadSubtract"}},
      {"save", "Quick save", {"F5"}},
      {"quick_load", "Quick load", {"F9"}},
      {"save_dialog", "Save game dialog", {"ctrl+KeyS"}},
      {"load_dialog", "Load game dialog", {"ctrl+KeyL"}},
      {"options", "Options", {"F10"}},
      {"menu", "File options", {"Escape"}},
      {"rotate_left", "Rotate view left", {"KeyQ"}},
      {"rotate_right", "Rotate view right", {"KeyE"}},
      {"reframe", "Fit the whole map", {"Home"}},
      {"pan_left", "Pan left", {"KeyA", "ArrowLeft"}},
      {"pan_right", "Pan right", {"KeyD", "ArrowRight"}},
      {"pan_up", "Pan up", {"KeyW", "ArrowUp"}},
      {"pan_down", "Pan down", {"KeyS", "ArrowDown"}},
      {"ui_scale_up", "Larger interface", {"ctrl+Equal", "ctrl+NumpadAdd"}},
      {"ui_scale_down", "Smaller interface", {"ctrl+Minus", "ctrl+NumpadSubtract"}},
      {"fullscreen", "Toggle fullscreen", {"F11"}},
      {"mute", "Mute sound", {"ctrl+KeyM"}},
      {"next_track", "Next music track", {"ctrl+KeyN"}},
      {"finance", "Finance screen", {"KeyF"}},
      {"stock", "Stock market screen", {"KeyM"}},
      {"trains", "Trains screen", {"KeyT"}},
      {"stations", "Stations screen", {"KeyG"}},
      {"cities", "Cities screen", {"KeyC"}},
      {"industries", "Industries screen", {"KeyI"}},
  };
  return INFO[static_cast<std::size_t>(action)];
}

const std::array<KeyAction, KEY_ACTION_COUNT>& keys_field_order() {
  using enum KeyAction;
  // Each action must appear exactly once: from_keys walks this list, and an action left out would
  // get no chords. A missing entry still compiles, as the array fills up with value 0, which is
  // Pause.
  static constexpr std::array<KeyAction, KEY_ACTION_COUNT> ORDER = {
      Pause,      SpeedUp, SpeedDown, Save,      Menu,       RotateLeft, RotateRight,
      Reframe,    PanLeft, PanRight,  PanUp,     PanDown,    UiScaleUp,  UiScaleDown,
      Fullscreen, Mute,    NextTrack, QuickLoad, SaveDialog, LoadDialog, Options,
      Finance,    Stock,   Trains,    Stations,  Cities,     Industries,
  };
  return ORDER;
}

Keys Keys::defaults() {
  Keys keys;
  for (std::size_t i = 0; i < KEY_ACTION_COUNT; ++i)
    for (std::string_view text : key_action_info(static_cast<KeyAction>(i)).defaults)
      keys.lists[i].emplace_back(text);
  return keys;
}

namespace {

// Different spellings of one chord are equal here: "s" and "KeyS" both mean 37 without ctrl. A
// text that does not parse means no chord, so key_list_remove leaves it in place.
bool means(std::string_view text, Chord chord) {
  auto parsed = parse_chord(text);
  return parsed && *parsed == chord;
}

bool list_has(const KeyList& list, Chord chord) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& t) { return means(t, chord); });
}

}  // namespace

std::vector<KeyAction> Keys::actions_using(Chord chord, KeyAction leave_out) const {
  std::vector<KeyAction> out;
  for (std::size_t i = 0; i < KEY_ACTION_COUNT; ++i) {
    auto action = static_cast<KeyAction>(i);
    if (action != leave_out && list_has(lists[i], chord)) out.push_back(action);
  }
  return out;
}

void key_list_remove(KeyList& list, Chord chord) {
  std::erase_if(list, [&](const std::string& t) { return means(t, chord); });
}

// Both refusals come before the first change, so they leave the bindings as they were. With the
// defaults, giving "KeyF" to Stock returns Conflicts with Finance; with `force`, Finance loses
// "KeyF", and Stock then holds "KeyF" alone, or "KeyM" and "KeyF" with `add`.
Keys::AssignResult Keys::assign(KeyAction action, std::string_view text, bool add, bool force) {
  auto chord = parse_chord(text);
  if (!chord) return {AssignStatus::InvalidChord, {}};
  auto conflicts = actions_using(*chord, action);
  if (!conflicts.empty() && !force) return {AssignStatus::Conflicts, std::move(conflicts)};
  for (KeyAction other : conflicts) key_list_remove(of(other), *chord);
  KeyList& own = of(action);
  if (!add) own.clear();
  // Matters with `add`: a chord the action already has, in whatever spelling, is not listed twice,
  // and the older text stays.
  if (!list_has(own, *chord)) own.emplace_back(text);
  return {AssignStatus::Assigned, {}};
}

// Takes the default chords back from other actions without asking, like a forced assign. An action
// that loses a chord this way gets nothing in return: if Stock held only "KeyF", resetting Finance
// leaves Stock with an empty list.
void Keys::reset_action(KeyAction action) {
  const std::vector<std::string_view>& texts = key_action_info(action).defaults;
  for (std::string_view text : texts) {
    Chord chord = *parse_chord(text);  // every default names a key
    for (KeyAction other : actions_using(chord, action)) key_list_remove(of(other), chord);
  }
  of(action).assign(texts.begin(), texts.end());
}

// Walking in field order puts the unrecognised texts in the order of the file, while the chords
// are still stored by the action's own number.
KeyBindings KeyBindings::from_keys(const Keys& keys) {
  KeyBindings b;
  for (KeyAction action : keys_field_order()) {
    for (const std::string& text : keys.of(action)) {
      if (auto chord = parse_chord(text))
        b.chords[static_cast<std::size_t>(action)].push_back(*chord);
      else
        b.unrecognised.push_back(text);
    }
  }
  return b;
}

// ctrl has to be equal too, so ctrl with S matches "ctrl+KeyS" but not "KeyS", and F5 pressed with
// ctrl does not match "F5". An action with an empty list matches nothing.
bool KeyBindings::matches(KeyAction action, std::uint8_t key, bool ctrl) const {
  const auto& list = chords[static_cast<std::size_t>(action)];
  return std::find(list.begin(), list.end(), Chord{ctrl, key}) != list.end();
}

namespace {

// A text in double quotes with quotes, backslashes and control characters
// escaped, so a stray byte in the file cannot upset the terminal.
std::string debug_quoted(std::string_view text) {
  // The test for 0xC2 below counts on valid UTF-8, where that byte only ever starts a two-byte
  // character.
  std::string valid = lossy_utf8(text);
  std::string out = "\"";
  for (std::size_t i = 0; i < valid.size(); ++i) {
    auto c = static_cast<unsigned char>(valid[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) < 0xA0) {
          // U+0080..U+009F, the second block of control characters.
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(valid[i + 1]));
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace

// The texts "Foo" and "Bar" give unknown key names in config.toml: ["Foo", "Bar"]. Line feeds
// inside a text are escaped, so the report stays on one line.
std::string unknown_keys_report(const std::vector<std::string>& unrecognised) {
  if (unrecognised.empty()) return {};
  std::string out = "unknown key names in config.toml: [";
  for (std::size_t i = 0; i < unrecognised.size(); ++i) {
    if (i) out += ", ";
    out += debug_quoted(unrecognised[i]);
  }
  return out + "]\n";
}

}  // namespace kelvo::game
