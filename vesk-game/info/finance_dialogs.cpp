#include "vesk-game/info/finance_dialogs.hpp"

#include "vesk-game/app/app.hpp"

namespace kelvo::game {

std::optional<FinanceContent> finance_dialog_ui(const App&, const Dialog::Finance&) {
  return std::nullopt;
}

void App::finance_dialog_action(std::uint32_t) {}

void App::show_pending_votes() {}

}  // namespace kelvo::game
