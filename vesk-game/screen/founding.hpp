#pragma once
// The Start New Company dialog: the investment ladders of its terms (the
// simulation's own ladders, computed on the cash seen when the dialog
// opened), its content, and the founding it sends to the world.

#include "vesk-game/screen/action_id.hpp"
#include "vesk-game/screen/dialogs.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kelvo::game {

class App;
struct GameSession;

using FoundingDialogTerms = dialog::FoundingDialogTerms;

// Action ids of the dialog.
enum class FoundingAction : std::uint32_t {
  PlayerLess = 720,
  PlayerMore = 721,
  OutsideLess = 722,
  OutsideMore = 723,
  PlayerBar = 724,  // pressed at a position
  OutsideBar = 725,
  Ok = 726,
};

// Below this personal cash nobody may found a company.
inline constexpr std::int32_t FOUNDING_LEAST_CASH = 100'000;

// Terms with both steps in the middle of their ladders.
FoundingDialogTerms capital_from_amount(double cash, double multiple);
// The player stepper: the outside investment stays as near its old amount
// as the new outside ladder allows.
void capital_adjust(FoundingDialogTerms& terms, std::int32_t delta);
void capital_adjust_outside(FoundingDialogTerms& terms, std::int32_t delta);
// Steps on the player ladder (Np); positions are one more.
std::int32_t player_steps(const FoundingDialogTerms& terms);
// The step a press at fraction f of a bar of `steps` steps aims at.
std::int32_t bar_target(float f, std::int32_t steps);

// The dialog as it opens for the human player; none without a game, a
// world state or a person.
std::optional<Dialog> default_company_name(const App& app);
// The refusal text of a founding's reason code.
std::string founding_check(const App& app, std::uint8_t code);
// The dialog's content inside its panel (size class 6, 8 with an error).
void founding_dialog_ui(App& app, const Dialog::StartCompany& dialog);
// A step of an investment, or OK; false for another id.
bool founding_click(App& app, GameSession& g, std::uint32_t id);
// A press at fraction x of an investment's bar steps the investment to the
// press; false for another id.
bool founding_bar_press(App& app, GameSession& g, std::uint32_t id, float x);

}  // namespace kelvo::game
