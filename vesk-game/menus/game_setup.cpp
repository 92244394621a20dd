// The set-up record and the new-scenario page's actions on it.

#include "vesk-game/menus/game_setup.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/menus/front_menu.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelvo::game {
namespace {

// One fixed preset: the four values that derive_preset compares as a whole. The player count and
// the sandbox flag take no part in a preset.
struct PresetRow {
  ModelLevel financial;
  ModelLevel industrial;
  std::int32_t human;
  std::int32_t computer;
};

// Indexed by the DifficultyPreset value, so the order must follow Easy, Medium, Hard, Expert;
// Custom, 4, lies past the end. Row 0 equals the defaults of GameSetup, which is why a fresh
// record may call itself Easy.
constexpr std::array<PresetRow, 4> PRESETS{{
    {ModelLevel::Basic, ModelLevel::Basic, 20, 10},
    {ModelLevel::Advanced, ModelLevel::Advanced, 0, 0},
    {ModelLevel::Expert, ModelLevel::Expert, -10, 10},
    {ModelLevel::Expert, ModelLevel::Expert, -20, 20},
}};

constexpr double RATING_BASE = 15;
// 21.25 points for each step of either model. Both models at Expert make four steps, 85 points,
// which with the base of 15 reaches exactly 100.
constexpr double RATING_PER_MODEL_STEP = 0.25 * 85;
// Negative, because extra revenue for the human makes the game easier: +20 takes 10 points off,
// -20 adds 10.
constexpr double RATING_HUMAN = -0.5;
constexpr double RATING_COMPUTER = 0.1;
constexpr double RATING_PER_PLAYER = 4.0;

// Null while another screen than the menu is shown, so callers test the result before they touch
// the set-up.
MenuState* menu_of(App& app) {
  return std::get_if<MenuState>(&app.screen);
}

}  // namespace

void GameSetup::apply_preset(DifficultyPreset p) {
  preset = p;
  const auto row = static_cast<std::size_t>(p);
  // Custom stops here with the preset already recorded and the four values untouched.
  if (row >= PRESETS.size()) return;
  financial_model = PRESETS[row].financial;
  industrial_model = PRESETS[row].industrial;
  human_revenue = PRESETS[row].human;
  computer_revenue = PRESETS[row].computer;
}

// Run after each single change of a model or revenue, so that the preset shown agrees with the
// values. Setting Custom first covers the case where the loop finds no match.
void GameSetup::derive_preset() {
  preset = DifficultyPreset::Custom;
  for (std::size_t i = 0; i < PRESETS.size(); ++i) {
    const PresetRow& r = PRESETS[i];
    if (r.financial == financial_model && r.industrial == industrial_model && r.human == human_revenue &&
        r.computer == computer_revenue) {
      preset = static_cast<DifficultyPreset>(i);
      return;
    }
  }
}

// Adds up weighted parts and limits the sum to 0..100. Easy with three computer players on the map
// and none added gives 15 - 10 + 1 + 12 = 18; Medium with no players gives 42.5 + 15 = 57.5,
// rounded to 58.
std::uint32_t GameSetup::difficulty_rating(std::uint64_t scenario_players) const {
  if (sandbox) return 0;
  const double models = static_cast<double>(financial_model) + static_cast<double>(industrial_model);
  double d = models * RATING_PER_MODEL_STEP + RATING_BASE;
  d += RATING_HUMAN * human_revenue;
  d += RATING_COMPUTER * computer_revenue;
  d += RATING_PER_PLAYER * static_cast<double>(scenario_players + computer_players);
  // Clamping comes before the cast because the sum can be negative, and a negative double must not
  // be converted to an unsigned type. Expert overshoots even without players: 100 + 10 + 2 = 112
  // becomes 100.
  return static_cast<std::uint32_t>(std::clamp(std::round(d), 0.0, 100.0));
}

namespace {

void set_financial_model(App& app, std::uint32_t id) {
  if (MenuState* menu = menu_of(app)) {
    // The id's distance from the first model id is the level itself; the limit of 2 keeps the cast
    // within ModelLevel.
    menu->setup.financial_model =
        static_cast<ModelLevel>(std::min<std::uint32_t>(id - action_id(SetupAction::FirstFinancialModel), 2));
    menu->setup.derive_preset();
  }
  app.rebuild_ui();
}

void set_industrial_model(App& app, std::uint32_t id) {
  if (MenuState* menu = menu_of(app)) {
    menu->setup.industrial_model = static_cast<ModelLevel>(
        std::min<std::uint32_t>(id - action_id(SetupAction::FirstIndustrialModel), 2));
    menu->setup.derive_preset();
  }
  app.rebuild_ui();
}

void step_setup_value(App& app, std::uint32_t id) {
  const auto step_of = action_offset(id, SetupAction::FirstRevenueStep, SetupAction::LastRevenueStep);
  if (MenuState* menu = menu_of(app); menu != nullptr && step_of) {
    GameSetup& s = menu->setup;
    // Offsets 0 and 1 are the human's less and more, 2 and 3 the computer's. Id 472 has offset 2:
    // the computer revenue, and being even, a step down by 5.
    std::int32_t& value = *step_of < 2 ? s.human_revenue : s.computer_revenue;
    const std::int32_t step = *step_of % 2 == 0 ? -REVENUE_STEP : REVENUE_STEP;
    // At either limit a further step leaves the value as it is, for instance 50 + 5 back to 50.
    value = std::clamp(value + step, -REVENUE_LIMIT, REVENUE_LIMIT);
    s.derive_preset();
  }
  app.rebuild_ui();
}

}  // namespace

// Page 3's controls; false for an id they do not own.
bool setup_action(App& app, std::uint32_t id) {
  MenuState* menu = menu_of(app);
  if (menu == nullptr) return false;
  GameSetup& s = menu->setup;
  switch (SetupAction{id}) {
    case SetupAction::MapView:
      // The Map view changes the selected row directly, so the row is remembered here for
      // MapCancel.
      menu->saved_row = menu->selected_row;
      menu->setup_view = SetupView::Map;
      break;
    case SetupAction::OptionsView:
      // The Options view edits the live record; this copy is what OptionsCancel puts back.
      menu->setup_backup = s;
      menu->setup_view = SetupView::Options;
      break;
    case SetupAction::MoreComputers:
      s.computer_players = std::min(s.computer_players + 1, MAX_EXTRA_COMPUTER_PLAYERS);
      break;
    case SetupAction::FewerComputers:
      // The count is unsigned, so taking one from 0 would wrap to a huge number.
      s.computer_players = s.computer_players == 0 ? 0 : s.computer_players - 1;
      break;
    case SetupAction::Launch:
      MenuState::launch_selected(app);
      // Returns without touching menu or s again: a start can replace the screen that both refer
      // to.
      return true;
    case SetupAction::MapList:  // the selected row clicked again
    case SetupAction::MapOk:
    case SetupAction::OptionsOk:
      // Nothing needs copying on OK, since the edits already stand in the menu state; closing the
      // view is enough.
      menu->setup_view = SetupView::Main;
      break;
    case SetupAction::MapCancel: {
      const std::uint64_t remembered = menu->saved_row;
      MenuState::select_entry(app, remembered);
      // The menu is looked up afresh after the call that reloaded the preview. That call has
      // already rebuilt the screen with the Map view still open, so the rebuild at the end is
      // needed to show the main view.
      if (MenuState* m = menu_of(app)) m->setup_view = SetupView::Main;
      break;
    }
    case SetupAction::Sandbox:
      s.sandbox = !s.sandbox;
      break;
    case SetupAction::OptionsCancel:
      s = menu->setup_backup;
      menu->setup_view = SetupView::Main;
      break;
    default:
      if (const auto preset = action_offset(id, SetupAction::FirstPreset, SetupAction::CustomPreset)) {
        if (id == action_id(SetupAction::CustomPreset)) {
          // Choosing Custom just renames the present values; they stay until a model or revenue is
          // changed.
          s.preset = DifficultyPreset::Custom;
        } else {
          s.apply_preset(static_cast<DifficultyPreset>(*preset));
        }
      } else if (action_offset(id, SetupAction::FirstFinancialModel, SetupAction::LastFinancialModel)) {
        set_financial_model(app, id);
        // The three helpers rebuild the screen themselves, so these branches return past the
        // shared rebuild below.
        return true;
      } else if (action_offset(id, SetupAction::FirstIndustrialModel, SetupAction::LastIndustrialModel)) {
        set_industrial_model(app, id);
        return true;
      } else if (action_offset(id, SetupAction::FirstRevenueStep, SetupAction::LastRevenueStep)) {
        step_setup_value(app, id);
        return true;
      } else {
        return false;
      }
  }
  app.rebuild_ui();
  return true;
}

}  // namespace kelvo::game
