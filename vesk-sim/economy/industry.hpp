#pragma once
// Industry production: what the week end hands the industry steps, and the
// steps themselves.
// The steps are stand-ins with their final signatures: they change nothing
// until they are written here. A step given the hit counts records a gap
// under its own name; the pile recount has none to record one in.

#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace kelvo::sim {

// The figures of one week's production: the game-wide list and each
// territory's own list, by territory id.
struct WeekTerritoryTable {
  std::vector<std::uint16_t> global;
  std::map<std::uint64_t, std::vector<std::uint16_t>> territories;
};

struct ProductionContext {
  std::vector<IndustryTypeRow> type_rows;
  WeekTerritoryTable figures;
  GameClock now = 0;
  std::uint16_t year = 0;
  float economy_factor = 0;
  bool default_rate = false;
  bool budget_mode = false;
  bool reserved = false;  // always clear
};

// What an industry's yearly rating reads.
struct YearLevelInputs {
  const IndustryTypeRow* type_row = nullptr;
  std::array<bool, 46> cargo_present{};
  std::uint16_t year = 0;
  std::uint32_t rule_version = 0;
  std::array<std::uint8_t, 8> deliveries{};
  float rating = 0;         // last year's
  std::uint16_t level = 0;  // last year's
  std::int32_t base = 0;    // the base production
  std::uint16_t input = 0;  // the year's input count
  bool budget_mode = false;
};
struct YearLevel {
  float rating = 0;
  std::uint16_t level = 0;
  std::int32_t amount = 0;
  std::int32_t thousands = 0;  // amount / 1000
};
// The industry's rating, production level and yearly amount.
YearLevel building_year_level(const YearLevelInputs& inputs, OpCounters& hits);

// Recounts the lots of the industry's chain by its type's four input cargos
// into the record copy.
void industry_recount_piles(MutBytes industry, formats::RecordPool& lots, const ProductionContext& context);
// One week of production into the record copy and the Lot pool; the codes
// for the linked stations, empty when none.
std::vector<std::uint8_t> industry_production_tick(MutBytes industry, formats::RecordPool& lots,
                                                   const ProductionContext& context, OpCounters& hits);

}  // namespace kelvo::sim
