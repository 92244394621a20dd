/*
 * Appends events by move, so the list stays in posting order.
 */
#include "vesk-sim/events.hpp"

#include <utility>

namespace kelvo::sim {

void push_sim_event(std::vector<SimEvent>& events, SimEvent event) {
  events.push_back(std::move(event));
}

}  // namespace kelvo::sim
