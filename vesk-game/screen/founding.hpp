#pragma once
// The Start New Company dialog: the investment ladders of its terms (the
// simulation's own ladders, computed on the cash seen when the dialog
// opened), the dialog type that holds the terms and the name typed and
// builds them and runs their steppers, and the founding it sends to the
// world.

#include "vesk-game/screen/action_id.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::game {

class App;
struct Dialog;
struct GameSession;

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

// The investments chosen in the dialog.
struct FoundingDialogTerms {
  double outside_multiple = 0;
  std::int32_t cash = 0;  // the player's cash when the dialog was opened
  std::int32_t player_step = 0;
  std::int32_t outside_step = 0;
  std::int32_t player_investment() const;
  std::int32_t outside_investment() const;
  // (low, high, positions)
  std::array<std::int32_t, 3> outside_ladder() const;
  bool operator==(const FoundingDialogTerms&) const = default;
};

// The Start New Company dialog on the game's dialog stack. The handlers
// are static, taking the App: they act on the dialog on top of the stack,
// and founding closes it.
struct FoundingDialog {
  FoundingDialogTerms terms;
  std::optional<std::string> error;
  std::string name;
  bool operator==(const FoundingDialog&) const = default;

  // The dialog's content inside its panel (size class 6, 8 with an error).
  void content(App& app) const;

  // Founds the company of the dialog on top, or shows the refusal in it.
  static void found(App& app);
  // Shows a refusal in the dialog on top.
  static void set_error(App& app, std::string text);
  // Founds at once under `name`, for the off-screen mode.
  static void found_for_screenshot(App& app, std::string_view name);
  // Steps the player investment of the dialog on top; the outside
  // investment follows its new ladder.
  static void capital_adjust(App& app, std::int32_t steps);
  static void capital_adjust_outside(App& app, std::int32_t steps);
  // A step of an investment, or OK; false for another id.
  static bool press(App& app, GameSession& g, std::uint32_t id);
  // A press at fraction x of an investment's bar steps the investment to the
  // press; false for another id.
  static bool bar_press(App& app, GameSession& g, std::uint32_t id, float x);
  // A key while the dialog is on top: Enter founds, Escape closes,
  // Backspace and printable characters edit the name (`text` is what the
  // key typed, empty for none). False under another dialog or for a key
  // the dialog leaves to the bindings.
  static bool key(App& app, std::uint8_t key, std::string_view text);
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

}  // namespace kelvo::game
