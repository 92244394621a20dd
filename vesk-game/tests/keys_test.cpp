/*
 * Checks how key names, chords and SDL scancodes become one-byte key codes, and how the key
 * bindings built on them are edited. Keys holds the texts for each action as the config file has
 * them, and KeyBindings::from_keys turns them into chords that a key press is matched against,
 * setting aside the texts it cannot read. The name tests pin the codes that the binding tests then
 * use, such as 37 for S. Each binding test starts from its own Keys::defaults(), so their order
 * does not matter.
 */
#include "vesk-game/startup/keys.hpp"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>
#include <set>

namespace kelvo::game {
namespace {

using enum KeyAction;

TEST(KeyNames, KeyFromName) {
  // The answer 255 means that the text names no key; 0 cannot, as it is Backquote. Letters count
  // up from 19, so F is 19 + 5 = 24 and Q is 19 + 16 = 35. Prefixes and whole names depend on case
  // but the letter itself does not: "Keya" works and "keya" does not. After F comes a number from
  // 1 to 12, so "F012" is F12, and a number too large to hold must be refused, not wrapped round.
  const std::pair<const char*, int> cases[] = {
      {"", 255},
      {"   ", 255},
      {" Space ", 62},
      {"space", 255},
      {"SPACE", 255},
      {"a", 19},
      {"A", 19},
      {"7", 12},
      {"=", 255},
      {"keya", 255},
      {"Keya", 19},
      {"KeyA", 19},
      {"Key7", 12},
      {"DigitQ", 35},
      {"F", 24},
      {"F1", 159},
      {"F12", 170},
      {"F012", 170},
      {"F+3", 161},
      {"F0", 255},
      {"F13", 255},
      {"F-1", 255},
      {"F1a", 255},
      {"F+", 255},
      {"F99999999999999999999999", 255},
      {"Esc", 114},
      {"Escape", 114},
      {"Return", 57},
      {"Up", 82},
      {"Down", 79},
      {"Left", 80},
      {"Right", 81},
      {"Numpad7", 91},
      {"Backquote", 0},
      {"\xC2\xA0Tab\xE2\x80\x83", 63},  // no-break space and em space around
  };
  for (auto [name, code] : cases) EXPECT_EQ(key_from_name(name), code) << '"' << name << '"';
}

TEST(KeyNames, ParseChord) {
  // "ctrl" may be written in any case and a space may follow the plus, but a space before "ctrl"
  // spoils the chord. Other modifiers and a second "ctrl+" are refused. S is 19 + 18 = 37.
  const std::pair<const char*, std::optional<Chord>> cases[] = {
      {"CTRL+KeyS", Chord{true, 37}}, {"Ctrl+s", Chord{true, 37}},      {"ctrl+ KeyS", Chord{true, 37}},
      {"KeyS", Chord{false, 37}},     {" ctrl+KeyS", std::nullopt},     {"ctrl+", std::nullopt},
      {"shift+KeyS", std::nullopt},   {"ctrl+ctrl+KeyA", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& [text, chord] : cases) EXPECT_EQ(parse_chord(text), chord) << text;
}

TEST(KeyNames, ChordNameIsCanonicalAndRoundTrips) {
  EXPECT_EQ(chord_name(62, false), "Space");
  EXPECT_EQ(chord_name(15, true), "ctrl+Equal");
  EXPECT_EQ(chord_name(114, false), "Escape");  // never the alias Esc
  EXPECT_EQ(chord_name(57, false), "Enter");
  EXPECT_EQ(chord_name(80, false), "ArrowLeft");
  for (bool ctrl : {false, true}) {
    // Code 101 is what the keypad's Enter key gives. It has no name, so it cannot be written as a
    // chord.
    EXPECT_EQ(chord_name(101, ctrl), std::nullopt);
    EXPECT_EQ(chord_name(255, ctrl), std::nullopt);
  }
  // Every named code prints a name that parses back to it.
  int named = 0;
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
  // end.
  for (int code = 0; code < 256; ++code) {
    auto name = chord_name(static_cast<std::uint8_t>(code), true);
    if (!name) continue;
    ++named;
    EXPECT_EQ(parse_chord(*name), (Chord{true, static_cast<std::uint8_t>(code)})) << *name;
  }
  // 26 letters, 10 digits, 12 function keys and 41 other names. A newly named key has to be
  // counted here.
  EXPECT_EQ(named, 26 + 10 + 12 + 41);
}

TEST(KeyNames, ChordLabel) {
  // Labels are made for texts that are not valid chords too, so a misspelt binding can still be
  // shown: "Spcae" stays as it is and "NumpadFoo" just has its prefix shortened. A letter is small
  // by itself and a capital after Ctrl.
  const std::pair<const char*, const char*> cases[] = {
      {"ctrl+KeyS", "Ctrl+S"},  {"Keys", "s"},
      {"Digit1", "1"},          {"NumpadAdd", "Num +"},
      {"Numpad0", "Num 0"},     {"ArrowLeft", "Left"},
      {"ctrl+", "Ctrl+"},       {"CTRL+Period", "Ctrl+."},
      {"Backslash", "\\"},      {"Backquote", "`"},
      {"Space", "Space"},       {"Esc", "Esc"},
      {"Spcae", "Spcae"},       {"", ""},
      {"NumpadFoo", "Num Foo"},
  };
  for (auto [text, label] : cases) EXPECT_EQ(chord_label(text), label) << text;
}

TEST(KeyNames, ScancodesGiveDistinctCodesAndTheNamedOnes) {
  const std::pair<int, const char*> named[] = {
      {SDL_SCANCODE_A, "KeyA"},
      {SDL_SCANCODE_Z, "KeyZ"},
      {SDL_SCANCODE_0, "Digit0"},
      {SDL_SCANCODE_1, "Digit1"},
      {SDL_SCANCODE_9, "Digit9"},
      {SDL_SCANCODE_F1, "F1"},
      {SDL_SCANCODE_F12, "F12"},
      {SDL_SCANCODE_SPACE, "Space"},
      {SDL_SCANCODE_ESCAPE, "Escape"},
      {SDL_SCANCODE_RETURN, "Enter"},
      {SDL_SCANCODE_KP_0, "Numpad0"},
      {SDL_SCANCODE_KP_9, "Numpad9"},
      {SDL_SCANCODE_KP_PLUS, "NumpadAdd"},
      {SDL_SCANCODE_KP_MINUS, "NumpadSubtract"},
      {SDL_SCANCODE_GRAVE, "Backquote"},
      {SDL_SCANCODE_PAUSE, "Pause"},
      {SDL_SCANCODE_UP, "ArrowUp"},
  };
  // Comparing through the name keeps the numbers in one place, the table in KeyFromName.
  for (auto [sc, name] : named) EXPECT_EQ(key_code_from_scancode(sc), key_from_name(name)) << name;
  EXPECT_EQ(key_code_from_scancode(SDL_SCANCODE_KP_ENTER), 101);
  std::set<int> seen;
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) {
    std::uint8_t code = key_code_from_scancode(sc);
    // NO_KEY may be shared by any number of scancodes. Two scancodes with the same real code would
    // make two keys impossible to tell apart.
    if (code == NO_KEY) continue;
    EXPECT_TRUE(seen.insert(code).second) << "scancode " << sc << " repeats code " << int(code);
  }
  EXPECT_EQ(key_code_from_scancode(SDL_SCANCODE_UNKNOWN), NO_KEY);
  // A scancode outside SDL's range must give an answer too, not read outside a table.
  EXPECT_EQ(key_code_from_scancode(-1), NO_KEY);
}

TEST(KeyBindings, DefaultsAreDistinctChords) {
  Keys keys = Keys::defaults();
  EXPECT_EQ(keys.of(Pause), (KeyList{"Pause", "Space"}));
  EXPECT_EQ(keys.of(Industries), (KeyList{"KeyI"}));
  KeyBindings b = KeyBindings::from_keys(keys);
  EXPECT_TRUE(b.unrecognised.empty());
  // The set drops repeats while total counts every chord, so the two differ as soon as two default
  // bindings share a chord.
  std::set<std::pair<bool, int>> chords;
  std::size_t total = 0;
  for (const auto& list : b.chords)
    for (Chord c : list) chords.insert({c.ctrl, c.key}), ++total;
  EXPECT_EQ(chords.size(), total);
  EXPECT_TRUE(b.matches(SaveDialog, 37, true));
  // Ctrl must match exactly: S alone pans down and must not open the save dialog.
  EXPECT_FALSE(b.matches(SaveDialog, 37, false));
  EXPECT_TRUE(b.matches(PanDown, 37, false));
}

TEST(KeyBindings, UnrecognisedTextsAreKeptAndReportedInFieldOrder) {
  Keys keys = Keys::defaults();
  keys.of(Pause) = {"Spcae"};
  keys.of(QuickLoad) = {"F9", "bad\"\\\x01"};  // quick_load comes after menu in the file
  keys.of(Menu) = {"Nope"};
  KeyBindings b = KeyBindings::from_keys(keys);
  // An action whose texts cannot be read is left without a key; it does not fall back to its
  // defaults.
  EXPECT_TRUE(b.chords[0].empty());
  EXPECT_EQ(b.unrecognised, (std::vector<std::string>{"Spcae", "Nope", "bad\"\\\x01"}));
  EXPECT_EQ(unknown_keys_report(b.unrecognised),
            "unknown key names in config.toml: [\"Spcae\", \"Nope\", \"bad\\\"\\\\\\u{1}\"]\n");
  EXPECT_EQ(unknown_keys_report({}), "");
}

TEST(KeyBindings, AssignWithConflictsForceAndAdd) {
  Keys keys = Keys::defaults();
  // The two flags are add, which keeps the action's present keys, and force, which takes the chord
  // from other actions. With neither, a conflict is reported and nothing changes.
  auto r = keys.assign(Reframe, "KeyQ", false, false);
  EXPECT_EQ(r.status, Keys::AssignStatus::Conflicts);
  EXPECT_EQ(r.conflicts, std::vector<KeyAction>{RotateLeft});
  EXPECT_EQ(keys, Keys::defaults());

  Keys replaced = keys;
  EXPECT_EQ(replaced.assign(Reframe, "KeyQ", false, true).status, Keys::AssignStatus::Assigned);
  // RotateLeft loses its one key and gets no other in return.
  EXPECT_TRUE(replaced.of(RotateLeft).empty());
  EXPECT_EQ(replaced.of(Reframe), KeyList{"KeyQ"});

  Keys added = keys;
  added.assign(Reframe, "KeyQ", true, true);
  EXPECT_EQ(added.of(Reframe), (KeyList{"Home", "KeyQ"}));

  // An action does not conflict with itself, and adding a chord it already has does not list it
  // twice.
  EXPECT_EQ(keys.assign(SaveDialog, "ctrl+KeyS", true, false).status, Keys::AssignStatus::Assigned);
  EXPECT_EQ(keys.of(SaveDialog), KeyList{"ctrl+KeyS"});
  // Force does not help a chord that cannot be read, and the bindings stay as they were.
  EXPECT_EQ(keys.assign(SaveDialog, "Shift+KeyS", true, true).status, Keys::AssignStatus::InvalidChord);
  EXPECT_EQ(keys, Keys::defaults());
}

TEST(KeyBindings, ConflictsAreFoundHoweverTheChordIsWritten) {
  Keys keys = Keys::defaults();
  // "ctrl+s" and "ctrl+KeyS" are the same chord in two spellings, so comparing texts would miss
  // the conflict. SaveDialog is emptied so that the chord is Mute's alone.
  keys.of(Mute) = {"ctrl+s", "Nope"};
  keys.of(SaveDialog).clear();
  auto r = keys.assign(SaveDialog, "ctrl+KeyS", false, false);
  EXPECT_EQ(r.conflicts, std::vector<KeyAction>{Mute});
  keys.assign(SaveDialog, "ctrl+KeyS", false, true);
  // Taking the chord away leaves the unreadable text in place.
  EXPECT_EQ(keys.of(Mute), KeyList{"Nope"});
}

TEST(KeyBindings, ResetActionTakesItsDefaultsBack) {
  Keys keys = Keys::defaults();
  keys.assign(SpeedUp, "Space", true, true);
  // Written past assign on purpose: SpeedUp now holds Space in two spellings, and the reset of
  // Pause must remove both.
  keys.of(SpeedUp).push_back(" Space");
  keys.of(Pause) = {"Spcae"};
  keys.reset_action(Pause);
  EXPECT_EQ(keys.of(SpeedUp), (KeyList{"Equal", "NumpadAdd"}));
  EXPECT_EQ(keys.of(Pause), (KeyList{"Pause", "Space"}));
}

}  // namespace
}  // namespace kelvo::game
