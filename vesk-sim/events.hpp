#pragma once
// The fields of the sim events that the finance commands post. Every event
// carries its kind in byte 0; the names travel in the event's texts and a
// vote count in its tally.

#include "vesk-formats/records/field.hpp"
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

namespace event_field {
inline constexpr formats::Field<std::uint8_t> KIND{0};
inline constexpr formats::Field<std::uint8_t> PASSED{1};        // kinds 9 and 10
inline constexpr formats::Field<std::int32_t> FIRST_ID{4};      // acquirer or company
inline constexpr formats::Field<std::int32_t> SECOND_ID{8};     // target, candidate or new chairman
inline constexpr formats::Field<std::int32_t> OFFER_PRICE{12};  // kind 9
}  // namespace event_field

// Appends the event at the end of the list, taking it over.
void push_sim_event(std::vector<SimEvent>& events, SimEvent event);

}  // namespace kelvo::sim
