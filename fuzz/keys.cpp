// Key names and chords: a chord that parses names itself again.
#include "vesk-game/startup/keys.hpp"
#include "fuzz.hpp"

using namespace kelvo;

// Compares chords, not texts, so a parsed chord's name may be spelt differently from the input.
// Whether or not it parsed, the text is then assigned to Mute in the default keys, and the
// bindings' unrecognised names are reported.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  (void)game::key_from_name(text);
  (void)game::chord_label(text);
  if (auto chord = game::parse_chord(text)) {
    auto name = game::chord_name(chord->key, chord->ctrl);
    fuzz::require(name.has_value(), "a parsed chord has a name");
    fuzz::require(game::parse_chord(*name) == chord, "a chord's name parses to it");
  }
  game::Keys keys = game::Keys::defaults();
  (void)keys.assign(game::KeyAction::Mute, text, true, false);
  auto bindings = game::KeyBindings::from_keys(keys);
  (void)game::unknown_keys_report(bindings.unrecognised);
  return 0;
}
