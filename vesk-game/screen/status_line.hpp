#pragma once
// The per-frame refresh of the main window (date, speed, cash, pause
// button, status line, radar and help strip) and the answers to its
// toolbar, camera row, list box and Briefing button.

#include "vesk-ui/ui.hpp"

#include <cstdint>
#include <string>

namespace kelvo::game {

class App;
struct GameSession;

// The radar's overview with the view outline for the camera and window.
ui::SharedPixels radar_pixels(const App& app, const GameSession& game);

// The status text the train purchase gives; empty when the dialog opens.
std::string train_purchase_refusal(const App& app);

}  // namespace kelvo::game
