#pragma once
// Finance commands, their quotes and the holdings list.
// Each step is a stand-in with its final signature: it records a gap under
// its own name and answers as a refused or empty call does, until the step
// is written here.

#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

FinanceRefusal finance_command_check(SimState& state, GameClock clock, const FinanceCommand& command);
FinanceOutcome finance_command_execute(SimState& state, World& world, const FinanceCommand& command);
FinanceQuote manager_quote(SimState& state, std::int32_t a, std::int32_t b);
FinanceQuote dividend_limit_quote(SimState& state, GameClock clock, std::int32_t company);
std::vector<FinanceQuote> stock_issue_quote_list(SimState& state, GameClock clock, std::int32_t company);
FinanceQuote bond_issue_quote(SimState& state, GameClock clock, std::int32_t company);
FinanceQuote stock_issue_quote(SimState& state, GameClock clock, std::int32_t company);
FinanceQuote share_trade_quote(SimState& state, GameClock clock, std::int32_t person, std::int32_t company);
FinanceQuote buyback_quote(SimState& state, GameClock clock, std::int32_t company);
FinanceQuote chairman_quote(SimState& state, std::int32_t person, std::int32_t company);
std::vector<HoldingsRow> finance_holdings_list(SimState& state, World& world);
// Takes the company out of play (list entry, holdings, employed manager);
// with `disown_track` also clears it from the Track records.
void company_close(SimState& state, std::int32_t company, bool disown_track);

struct HumanPerson {
  std::uint64_t person = 0;
  std::uint64_t company = 0;  // 0 when he chairs none
  bool operator==(const HumanPerson&) const = default;
};
// The first human person in Person pool order and the company he chairs;
// (0, 0) when there is none.
HumanPerson first_human_person(const SimState& state);

}  // namespace kelvo::sim
