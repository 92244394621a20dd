#include "vesk-sim/economy/industry.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view ECONOMY = "economy and finance";

}  // namespace

void industry_recount_piles(MutBytes, formats::RecordPool&, const ProductionContext&) {}

YearLevel building_year_level(const YearLevelInputs& in, OpCounters& hits) {
  record_missing_step(hits, "building_year_level", ECONOMY);
  return {in.rating, in.level, 0, 0};
}

std::vector<std::uint8_t> industry_production_tick(MutBytes, formats::RecordPool&, const ProductionContext&,
                                                   OpCounters& hits) {
  record_missing_step(hits, "industry_production_tick", ECONOMY);
  return {};
}

}  // namespace kelvo::sim
