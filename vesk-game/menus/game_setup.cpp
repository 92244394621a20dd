// The set-up page's actions on the menu's set-up record.

#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/front_menu.hpp"

namespace kelvo::game {

void App::set_financial_model(std::uint32_t id) {
  if (auto* menu = std::get_if<MenuState>(&screen))
    menu->setup.financial_level = static_cast<std::uint8_t>(id - 461);
  rebuild_ui();
}

void App::set_industrial_model(std::uint32_t id) {
  if (auto* menu = std::get_if<MenuState>(&screen))
    menu->setup.industrial_level = static_cast<std::uint8_t>(id - 464);
  rebuild_ui();
}

void App::step_setup_value(std::uint32_t) {}

}  // namespace kelvo::game
