#pragma once
// The company life cycle: founding a company (its terms, the allowed
// investments, the checks and the new record).

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;

// Refusals of a founding.
inline constexpr std::uint8_t FOUND_NO_PERSON = 10;
inline constexpr std::uint8_t FOUND_TOO_POOR = 12;
inline constexpr std::uint8_t FOUND_BAD_TERMS = 15;
inline constexpr std::uint8_t FOUND_CHAIRS_ONE = 16;
inline constexpr std::uint8_t FOUND_NO_ROOM = 17;
inline constexpr std::uint8_t FOUND_TOO_SOON = 18;
inline constexpr GameClock FOUNDING_INTERVAL = 2 * MINUTES_PER_YEAR;

struct FoundingTerms {
  float price = 0;
  std::int32_t shares = 0;
  std::int32_t value = 0;  // the price's whole part times the shares
  bool operator==(const FoundingTerms&) const = default;
};
// n values from lo to hi, evenly spaced.
struct InvestmentLadder {
  std::int32_t lo = 0;
  std::int32_t hi = 0;
  std::int32_t n = 0;
  bool operator==(const InvestmentLadder&) const = default;
};
struct FoundingQuote {
  std::int32_t total = 0;
  float price = 0;
  std::int32_t shares = 0;
  std::int32_t value = 0;
  std::int32_t founder_shares = 0;
  std::int32_t founder_cost = 0;
  bool operator==(const FoundingQuote&) const = default;
};
struct CompanyInit {
  bool failed = false;
  std::uint8_t reason = 0;
  std::uint64_t company = 0;
};

// The name is cut at 30 bytes, whatever its characters.
FoundingRequest founding_request_new(std::int32_t person, Bytes name, std::int32_t identity,
                                     std::int32_t total_capital, std::int32_t player_investment);
FoundingTerms founding_share_terms(std::int32_t capital);
// The allowed outside investments for a player investment.
InvestmentLadder founding_investment_ladder(double multiplier, std::int32_t player_investment);
// The allowed player investments for the founder's funds.
InvestmentLadder founding_player_ladder(std::int32_t funds);
bool ladder_contains(const InvestmentLadder& ladder, std::int32_t value);
FoundingQuote founding_quote(std::int32_t player_investment, std::int32_t outside_investment);
// What the person's holdings count for in a founder's funds.
double founder_holdings_value(const SimState& state, Bytes person);

// Why the founding may not go ahead, if it may not. Changes nothing.
std::optional<std::uint8_t> founding_refusal(SimState& state, const World& world, const FoundingRequest& r);
// On success the new id in bits 32 to 63; a refusal carries its code.
CommandResult company_found(SimState& state, World& world, const FoundingRequest& request);
CompanyInit company_init(SimState& state, World& world, const FoundingRequest& request, bool human,
                         std::uint16_t year);

}  // namespace kelvo::sim
