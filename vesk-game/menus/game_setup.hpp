#pragma once
// The new-game set-up: the record the new-scenario and campaign pages edit
// and hand to the start of a game, its presets and its difficulty rating.
// Of it only the two model levels reach the simulation.

#include "vesk-game/screen/action_id.hpp"

#include <cstdint>

namespace kelvo::game {

class App;

enum class DifficultyPreset : std::uint8_t { Easy = 0, Medium = 1, Hard = 2, Expert = 3, Custom = 4 };
enum class ModelLevel : std::uint8_t { Basic = 0, Advanced = 1, Expert = 2 };
enum class SetupView : std::uint8_t { Main = 0, Map = 1, Options = 2 };

inline constexpr std::uint64_t MAX_EXTRA_COMPUTER_PLAYERS = 8;
inline constexpr std::int32_t REVENUE_LIMIT = 50;
inline constexpr std::int32_t REVENUE_STEP = 5;

struct GameSetup {
  std::uint64_t computer_players = 0;
  std::int32_t human_revenue = 20;
  std::int32_t computer_revenue = 10;
  DifficultyPreset preset = DifficultyPreset::Easy;
  ModelLevel financial_model = ModelLevel::Basic;
  ModelLevel industrial_model = ModelLevel::Basic;
  bool sandbox = false;

  // The fixed preset's row; Custom leaves the values as they are.
  void apply_preset(DifficultyPreset p);
  // The first fixed preset whose four values match, else Custom.
  void derive_preset();
  // The page's percentage; `scenario_players` are the computer players the
  // map brings.
  std::uint32_t difficulty_rating(std::uint64_t scenario_players) const;

  bool operator==(const GameSetup&) const = default;
};

// The new-scenario page's actions: its main view, the Map view and the
// Options view.
enum class SetupAction : std::uint32_t {
  MapView = 420,
  OptionsView = 421,
  FirstPreset = 430,  // + the difficulty preset; the last is Custom
  CustomPreset = 434,
  MoreComputers = 440,
  FewerComputers = 441,
  Launch = 442,
  MapList = 450,  // a map picked; clicked again it closes the Map view
  MapOk = 451,
  MapCancel = 452,
  Sandbox = 460,
  FirstFinancialModel = 461,  // + the model level, of three
  LastFinancialModel = 463,
  FirstIndustrialModel = 464,
  LastIndustrialModel = 466,
  FirstRevenueStep = 470,  // less and more of the human, then the computer revenue
  LastRevenueStep = 473,
  OptionsOk = 474,
  OptionsCancel = 475,
};

// The new-scenario page's actions; false for an id it does not own or
// outside the menu.
bool setup_action(App& app, std::uint32_t id);

}  // namespace kelvo::game
