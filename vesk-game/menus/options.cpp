#include "vesk-game/menus/options.hpp"

#include "vesk-game/app/app.hpp"

namespace kelvo::game {

void App::open_options() {
  overlay.emplace(std::in_place_type<OptionsOverlay>);
  rebuild_ui();
}

bool App::options_pointer(const ui::UiEvent&) {
  return false;
}

void App::options_key_input(std::uint8_t key, bool repeat) {
  if (key == KEY_ESCAPE && !repeat) {
    overlay.reset();
    rebuild_ui();
  }
}

void App::apply_option(std::uint8_t, OptionChange) {}
void App::commit_tab_defaults(std::uint8_t) {}

}  // namespace kelvo::game
