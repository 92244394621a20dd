#pragma once
// The kinds of the sim events that the finance commands post (their fields
// are in event_fields.hpp) and the one way to post an event.

#include "vesk-sim/event_fields.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <vector>

namespace kelvo::sim {

// Texts: the acquirer's and the target's names.
inline constexpr std::uint8_t MERGER_RESULT_EVENT = 9;
// Texts: the company's and the candidate's names.
inline constexpr std::uint8_t ELECTION_RESULT_EVENT = 10;
// Texts: the new chairman's and the company's names.
inline constexpr std::uint8_t NEW_CHAIRMAN_EVENT = 11;
// Texts: the taking and the taken company's names.
inline constexpr std::uint8_t TAKEOVER_EVENT = 12;

// Appends the event at the end of the list, taking it over.
void push_sim_event(std::vector<SimEvent>& events, SimEvent event);

}  // namespace kelvo::sim
