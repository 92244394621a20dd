#pragma once
// The control panel: the page of the active construction tool in the main
// window's centre panel, with its option rows, cost line and message.

#include "vesk-ui/ui.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelvo::game {

class App;
struct GameSession;
struct MainMeasures;

// One option button of a control-panel row.
struct ControlOption {
  std::string label;
  std::uint32_t action = 0;
  bool selected = false;
  bool enabled = true;
  std::string help;
};

struct ControlRow {
  std::string caption;
  std::vector<ControlOption> options;
};

// The option rows of the session's tool.
std::vector<ControlRow> control_rows(App& app);
// Bridge kinds the game year allows: 1 before 1840, 2 before 1880, else 3.
std::uint32_t bridges_allowed(std::int32_t year);
// The station's price for a size: the base word times the price factor,
// truncated and saturated (not a number gives 0).
std::int64_t station_price(std::uint32_t base, float factor);
// The size option's label: the name without " Station", then "$nK".
std::string station_size_label(std::string name, std::int64_t price);
// The cost line's amount: "-" without a preview, or for a refused one that
// costs nothing.
std::string cost_amount(const GameSession& game);

// Builds the page into the panel and appends the options' help texts.
void control_panel_page(App& app, std::size_t panel, const MainMeasures& m,
                        std::vector<std::pair<std::uint64_t, std::string>>& help);

}  // namespace kelvo::game
