#pragma once
// The steps the merger offers and the chairman elections share when they
// open and count a ballot.

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace kelvo::sim {

// Marks the voters with a positive holding in the slot: yes where `preset`
// says so, else a human's vote is awaited.
void ballot_mark_voters(const SimState& state, const std::vector<std::uint64_t>& order, std::uint32_t slot,
                        std::vector<std::uint8_t>& awaited, std::vector<std::uint8_t>& votes,
                        const std::function<bool(std::uint64_t person, const formats::PoolRecord&)>& preset);
// Each computer holder with a positive holding in the slot votes by `vote`,
// in voter order; the votes of voters within the list are kept.
void computer_votes(const SimState& state, const std::vector<std::uint64_t>& order, std::uint32_t slot,
                    std::vector<std::uint8_t>& votes,
                    const std::function<bool(const formats::PoolRecord&)>& vote);

}  // namespace kelvo::sim
