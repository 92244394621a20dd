#include "vesk-sim/build/cargo.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view CONSTRUCTION = "construction";

}  // namespace

void industry_inputs_rebuild(std::vector<IndustryTypeRow>&, Bytes, const formats::DataTables&) {}
void cargo_nearest_table(IndustryTypeRow&, std::uint16_t) {}

float company_figure_f(SimState& state, std::uint32_t, std::int32_t) {
  record_missing_step(state.counters, "company_figure_f", CONSTRUCTION);
  return 0;
}

std::int32_t company_figure_i(SimState& state, std::uint32_t, std::int32_t) {
  record_missing_step(state.counters, "company_figure_i", CONSTRUCTION);
  return 0;
}

}  // namespace kelvo::sim
