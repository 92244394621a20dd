#pragma once
// Who runs a company: removing a player, dismissing a chairman, hiring a
// manager and choosing the candidates, and the end of a company through
// liquidation with the destruction of its stations.

#include "vesk-sim/fields.hpp"
#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

inline constexpr std::int32_t NO_MANAGER = -1;

// What the choice of a manager candidate looks at.
struct ManagerPickContext {
  IncomeRow income_of_year{};
  std::array<IncomeRow, PAST_INCOME_YEARS> past_income{};  // newest first
  std::array<std::uint8_t, formats::MANAGER_COUNT> taken{};
  std::array<std::uint8_t, formats::MANAGER_COUNT> enabled{};
  std::array<std::int32_t, formats::MANAGER_COUNT> salaries{};
  std::int32_t year = 0;
  std::int32_t month = 1;
  std::int32_t reference_year = 0;  // the company's founding year
  std::array<std::int32_t, 2> excluded{NO_MANAGER, NO_MANAGER};
};

// The random generators a liquidation hands on: rng_range's and the game's.
struct Generators {
  std::uint32_t& random;
  std::uint32_t& game_random;
};

void player_remove(SimState& state, GameClock clock, std::uint64_t person);
void company_set_chairman(SimState& state, GameClock clock, std::uint64_t company);
void company_set_manager(SimState& state, std::uint32_t& random, GameClock clock, std::uint64_t company,
                         std::uint64_t manager, bool charge_fee);
// A manager index 0..39, or NO_MANAGER when no manager could be found.
std::int32_t manager_pick(const ManagerPickContext& context, std::uint32_t& random);
void manager_apply_traits(SimState& state, std::uint64_t company, std::uint32_t manager, bool remove);
// Every company in play that had the hired manager among its offers gets
// each such offer replaced by a new draw.
void repick_candidates(SimState& state, std::uint32_t& random, GameClock clock, std::int32_t hired);
void company_liquidate(SimState& state, GameClock clock, Generators generators, std::uint64_t company,
                       bool seize);
// Company ids below 1 stand for every listed company; a filter of 0 for every station.
void stations_destroy(SimState& state, GameClock clock, Generators generators, std::int32_t company,
                      std::int32_t filter);

// The context of a company's own candidate choice, over the given taken bytes.
ManagerPickContext manager_pick_context(const SimState& state, Bytes company, GameClock clock,
                                        const std::array<std::uint8_t, formats::MANAGER_COUNT>& taken);
// A manager's base salary from the data image's manager table; 0 past the table.
std::int32_t manager_salary(const SimState& state, std::uint32_t manager);
// The manager table's salaries from the data image.
std::array<std::int32_t, formats::MANAGER_COUNT> manager_salaries(const SimState& state);

}  // namespace kelvo::sim
