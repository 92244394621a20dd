#pragma once
// What the simulation reports, turned into message-log lines and dialogs.

#include "vesk-sim/state.hpp"

#include <string>
#include <string_view>

namespace kelvo::game {

class App;

// The news text of an event; empty for a kind without one.
std::string sim_event_news_text(const App& app, const sim::SimEvent& event);
// The text's first paragraph on one line with single spaces, cut to 120
// characters with "..." when longer.
std::string news_log_line(std::string_view text);

}  // namespace kelvo::game
