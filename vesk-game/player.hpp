#pragma once
// The shared read-only questions about the human player's company: which
// company it is, and a company's cash. Short records read their missing
// bytes as 0; unknown ids give none or 0.

#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>

namespace kelvo::game {

// The first active company, in the company pool's order, whose chairman is
// a human person.
std::optional<std::int32_t> player_company(const sim::SimState& state);
// The company's cash; 0 for an unknown company or a value that is not finite.
double read_company_cash(const sim::SimState& state, std::int32_t company);

}  // namespace kelvo::game
