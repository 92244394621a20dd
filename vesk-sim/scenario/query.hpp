#pragma once
// The world's answers to the condition language: the value of each function
// over the simulation state, the id lists and the two random draws. It
// reads the state only, apart from the draws, the counted gap of the stock
// value and the share prices that a net worth quotes without committing.

#include "vesk-sim/scenario/lang.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::sim {

// Records by id: none for an id of 0 or below or one not in the pool.
const formats::PoolRecord* company_by_id(const SimState& state, std::int32_t id);
const formats::PoolRecord* person_by_id(const SimState& state, std::int32_t id);
const formats::PoolRecord* territory_by_id(const SimState& state, std::int32_t id);

std::int32_t world_query_value(SimState& state, GameClock clock, std::int32_t function, std::int32_t n,
                               std::int32_t c, std::int32_t p, std::int32_t t);
std::int32_t world_query_rand_range(std::uint32_t& game_random, std::int32_t low, std::int32_t high);
std::int32_t world_query_random_1_to_10000(std::uint32_t& game_random, std::uint32_t& state,
                                           bool use_game_generator);
std::vector<std::int32_t> world_query_company_ids(const SimState& state);
std::vector<std::int32_t> world_query_player_ids(const SimState& state);
std::vector<std::int32_t> world_query_territory_ids(const SimState& state);

std::int32_t scenario_fn_company_goodwill(const SimState& state, GameClock clock, std::int32_t company,
                                          std::int32_t territory);
std::int32_t scenario_fn_player_net_worth(SimState& state, GameClock clock, std::int32_t person);

// Whether every tile of each territory id (tile byte 9) is water, a
// territory without tiles counting as flooded.
std::array<bool, 256> territories_flooded(const formats::Map& map);

// The world's ConditionQuery over one state. The flood test's per-territory
// answers are kept until `tiles_changed` says an effect may have moved water.
class WorldQuery final : public ConditionQuery {
 public:
  WorldQuery(SimState& state, std::uint32_t& game_random, GameClock clock)
      : state_(state), game_random_(game_random), clock_(clock) {}

  std::int32_t value(std::int32_t function, std::int32_t parameter, std::int32_t company, std::int32_t player,
                     std::int32_t territory) override;
  std::int32_t rand_range(std::int32_t low, std::int32_t high) override {
    return world_query_rand_range(game_random_, low, high);
  }
  std::int32_t random_1_to_10000(std::uint32_t& state, bool use_game_generator) override {
    return world_query_random_1_to_10000(game_random_, state, use_game_generator);
  }
  std::vector<std::int32_t> company_ids() override { return world_query_company_ids(state_); }
  std::vector<std::int32_t> player_ids() override { return world_query_player_ids(state_); }
  std::vector<std::int32_t> territory_ids() override { return world_query_territory_ids(state_); }
  void tiles_changed() { flooded_.reset(); }

 private:
  SimState& state_;
  std::uint32_t& game_random_;
  GameClock clock_;
  std::optional<std::array<bool, 256>> flooded_;
};

}  // namespace kelvo::sim
