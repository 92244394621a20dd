#include "vesk-sim/tick/share_trading.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view CLOCK = "minute clock and calendar steps";

}  // namespace

void ai_person_trade(SimState& state, World&, GameClock, std::int32_t) {
  record_missing_step(state.counters, "ai_person_trade", CLOCK);
}

}  // namespace kelvo::sim
