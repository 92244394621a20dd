#include "vesk-sim/scenario/editor.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view SCENARIO = "scenario rules and editing operations";

}  // namespace

std::optional<PlaceSummary> place_summary(SimState& state, std::uint16_t, Bytes) {
  record_missing_step(state.counters, "place_summary", SCENARIO);
  return std::nullopt;
}
std::optional<TerritorySummary> territory_summary(SimState& state, std::uint32_t, Bytes) {
  record_missing_step(state.counters, "territory_summary", SCENARIO);
  return std::nullopt;
}

}  // namespace kelvo::sim
