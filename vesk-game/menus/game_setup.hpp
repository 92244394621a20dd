#pragma once
// The new-game set-up: the record the new-scenario and campaign pages edit
// and hand to the start of a game.

#include <cstdint>

namespace kelvo::game {

struct GameSetup {
  std::uint8_t computer_players = 0;
  std::int32_t value_a = 20;
  std::int32_t value_b = 10;
  std::uint8_t preset = 0;
  std::uint8_t financial_level = 0;
  std::uint8_t industrial_level = 0;
  bool sandbox = false;
  bool operator==(const GameSetup&) const = default;
};

}  // namespace kelvo::game
