#pragma once
// Walks along a train's chain of cars and along ring spans, bounded so that
// a chain or span from a file that loops still ends.

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/view.hpp"

#include <cstdint>

namespace kelvo::sim {

// Visits the cars from `lead` towards the tail, at most the Car pool's
// record count + 1 of them; a missing car is visited and ends the walk.
template <typename F>
void walk_cars(TrainStepView& view, std::int32_t lead, F&& visit) {
  std::size_t budget = view.state().map.pool(PoolKind::Car).records.size() + 1;
  for (std::int32_t c = lead; budget-- > 0;) {
    visit(c);
    if (c <= 0 || !view.record_exists(PoolKind::Car, c)) return;
    const std::int32_t next = view.record_get(PoolKind::Car, c, formats::car_record::BEHIND);
    if (next == 0) return;
    c = next;
  }
}

// The ring steps from oldest to newest, at most one ring round.
template <typename F>
void walk_span(std::int32_t oldest, std::int32_t newest, F&& visit) {
  constexpr std::int32_t steps = formats::path_ring::STEPS;
  std::int32_t j = core::mod(oldest, steps);
  const std::int32_t last = core::mod(newest, steps);
  for (std::int32_t n = 0; n < steps; ++n, j = (j + 1) % steps) {
    visit(j);
    if (j == last) return;
  }
}

}  // namespace kelvo::sim
