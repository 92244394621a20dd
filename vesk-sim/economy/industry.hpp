#pragma once
// Industry production: what the week end hands the industry steps, and the
// steps themselves. Each industry's slots make lots of their output cargo at
// intervals set by their yearly rates; the lots lie in a list at the industry
// until a station takes them.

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

// A percentage figure as a factor: v * 0.01 + 1, with v below -98 taken as -99.
double figure_factor(std::int16_t v);
// Figure n of the week's table combined with the territory's own (a negative
// territory or one without the entry adds nothing); not floored.
float week_figure(const WeekTerritoryTable& figures, std::size_t n, std::int8_t territory);

// The slot's production rate in lots per year; 0 when the slot does not run.
double cargo_slot_value(const IndustryTypeRow& row, std::size_t slot, std::uint8_t type, std::uint16_t year,
                        bool default_rate, bool budget_mode, const std::array<float, 8>& stocks);

// Recounts the waiting lots of the industry's list into the piles of its
// slots and sets the level percentage, on the record copy.
void industry_recount_piles(MutBytes industry, formats::RecordPool& lots, const ProductionContext& context);
// One week of production into the record copy and the Lot pool; one cargo
// per lot made while the industry has linked stations, else empty.
std::vector<std::uint8_t> industry_production_tick(MutBytes industry, formats::RecordPool& lots,
                                                   const ProductionContext& context, OpCounters& hits);
// Makes one lot of the cargo at the head of the industry's list; a full Lot
// pool drops it and records the gap `pool_grow`.
void industry_add_lot(MutBytes industry, formats::RecordPool& lots, std::uint8_t cargo,
                      const ProductionContext& context, OpCounters& hits, std::vector<std::uint8_t>& list);

}  // namespace kelvo::sim
