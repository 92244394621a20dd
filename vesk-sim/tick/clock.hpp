#pragma once
// Clock and calendar: the minute clock and the day end.
// Owns: the minute clock, the day, week, month and year steps in their order,
// new-game set-up and the company life cycle.
// Calls: trains/ (train step and upkeep), economy/ (production, towns,
// finance), build/ (tile marks, demolition, confiscation), ai/ (the monthly
// turns), scenario/ (rules at their triggers), convert/ and anim/, because the
// calendar drives every subsystem.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

// Advances the clock by the minutes with every day, week, month and year step
// on the way; ends with the clock at the old clock plus the minutes. A count
// of 0 or below only counts the call.
void sim_advance(SimState& state, World& world, std::int32_t minutes);
// Closes the day at 23:59: the week end on days 7, 14, 21 and 28, the month
// end on day 28 (which moves the clock itself), else on to 00:00.
void day_end(SimState& state, World& world);

// Walking a pool in its order: the first id (0 for none) and the id after
// `id` (the next link, or the lowest id above it in an unlinked pool).
std::int32_t pool_first_id(const formats::RecordPool& pool);
std::int32_t pool_next_id(const formats::RecordPool& pool, std::int32_t id);
// Visits the ids in pool order, fixing the next id before each visit so a
// visit may add or free records. A damaged link chain may loop: the walk
// stops after one more step than the pool has records, as counted at each step.
// A free slot on the walk is passed over: freeing a record whose links a
// damaged file left one-sided keeps it linked.
template <typename F>
void pool_walk(const formats::RecordPool& pool, F&& visit) {
  std::uint64_t steps = 0;
  for (std::int32_t id = pool_first_id(pool); id != 0 && steps <= pool.records.size(); ++steps) {
    const std::int32_t next = pool_next_id(pool, id);
    if (pool.records.find(static_cast<std::uint64_t>(id)) != nullptr) visit(id);
    id = next;
  }
}

}  // namespace kelvo::sim
