#pragma once
// The finance dialogs: their content, their buttons, and the shareholder
// votes they open.

#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/dialogs.hpp"

#include <optional>

namespace kelvo::game {

class App;

// A finance dialog's content; none when its company or other object has gone.
std::optional<FinanceContent> finance_dialog_ui(const App& app, const Dialog::Finance& dialog);

}  // namespace kelvo::game
