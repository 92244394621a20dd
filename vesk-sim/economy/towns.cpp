#include "vesk-sim/economy/towns.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view ECONOMY = "economy and finance";

}  // namespace

void town_year_step(SimState& state, World&, bool) {
  record_missing_step(state.counters, "town_year_step", ECONOMY);
}

}  // namespace kelvo::sim
