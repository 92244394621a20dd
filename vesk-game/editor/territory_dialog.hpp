#pragma once
// Territory Setup: the dialog that creates a territory or edits one (name,
// goodwill, border, rights or remapping) and removes it, plus the texts of
// the refusals that the editor's checks of players and territories give.

#include <cstdint>
#include <string>

namespace kelvo::game {

class App;

// The text of a refusal code of the player and territory checks; `value`
// fills code 7's territory id.
std::string editor_validation_text(const App& app, std::uint8_t code, std::uint32_t value = 0);

}  // namespace kelvo::game
