#pragma once
// The map editor's keyboard: save, undo and quit while no dialog is open;
// with a dialog open, typing into its focused field, leaving the field,
// confirming and cancelling. Typed text is plain ASCII appended at the end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo::game {

class App;

void editor_key(App& app, std::uint8_t key, std::string_view text);
void editor_modal_key(App& app, std::uint8_t key, std::string_view text);

// The characters of key text that a field takes: code points 32..126.
std::string editor_typed_text(std::string_view text);
// Cuts the text to at most `limit` bytes without splitting a character.
void cut_to_bytes(std::string& text, std::size_t limit);

}  // namespace kelvo::game
