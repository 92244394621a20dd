/*
 * Stands in for the information pages with definitions that do nothing: titles come back empty,
 * both bool functions answer false, and the App handlers change no state.
 */
#include "vesk-game/info/pages.hpp"

#include "vesk-game/app/app.hpp"

namespace kelvo::game {

std::string info_page_title(const App&, std::uint8_t, std::uint32_t) {
  return {};
}

void info_page_ui(App&) {}
bool info_pages_drawn() {
  return false;
}

bool App::info_action(std::uint32_t) {
  return false;
}

void App::open_info_page(std::int32_t, std::uint32_t) {}

void App::open_info_tab(std::uint8_t) {}
void App::info_open_row(std::uint64_t) {}
void App::info_step(std::int32_t) {}

}  // namespace kelvo::game
