#include "vesk-sim/economy/finance.hpp"

#include "vesk-formats/records/person.hpp"

namespace kelvo::sim {

namespace {

constexpr std::string_view ECONOMY = "economy and finance";

}  // namespace

FinanceRefusal finance_command_check(SimState& state, GameClock, const FinanceCommand&) {
  record_missing_step(state.counters, "finance_command_check", ECONOMY);
  return 0;
}
FinanceOutcome finance_command_execute(SimState& state, World&, const FinanceCommand&) {
  record_missing_step(state.counters, "finance_command_execute", ECONOMY);
  return FinanceOutcome::refused(0);
}
FinanceQuote manager_quote(SimState& state, std::int32_t, std::int32_t) {
  record_missing_step(state.counters, "manager_quote", ECONOMY);
  return {-1, {}};
}
FinanceQuote dividend_limit_quote(SimState& state, GameClock, std::int32_t) {
  record_missing_step(state.counters, "dividend_limit_quote", ECONOMY);
  return {2, {}};
}
std::vector<FinanceQuote> stock_issue_quote_list(SimState& state, GameClock, std::int32_t) {
  record_missing_step(state.counters, "stock_issue_quote_list", ECONOMY);
  return {};
}
FinanceQuote bond_issue_quote(SimState& state, GameClock, std::int32_t) {
  record_missing_step(state.counters, "bond_issue_quote", ECONOMY);
  return {-2, {}};
}
FinanceQuote stock_issue_quote(SimState& state, GameClock, std::int32_t) {
  record_missing_step(state.counters, "stock_issue_quote", ECONOMY);
  return {-2, {}};
}
FinanceQuote share_trade_quote(SimState& state, GameClock, std::int32_t, std::int32_t) {
  record_missing_step(state.counters, "share_trade_quote", ECONOMY);
  return {2, {}};
}
FinanceQuote buyback_quote(SimState& state, GameClock, std::int32_t) {
  record_missing_step(state.counters, "buyback_quote", ECONOMY);
  return {-2, {}};
}
FinanceQuote chairman_quote(SimState& state, std::int32_t, std::int32_t) {
  record_missing_step(state.counters, "chairman_quote", ECONOMY);
  return {0, {}};
}
std::vector<HoldingsRow> finance_holdings_list(SimState& state, World&) {
  record_missing_step(state.counters, "finance_holdings_list", ECONOMY);
  return {};
}
HumanPerson first_human_person(const SimState& state) {
  const formats::RecordPool& persons = state.map.pool(PoolKind::Person);
  for (std::uint64_t id : persons.order()) {
    const formats::PoolRecord* r = persons.get(id);
    if (!r || formats::get(Bytes(r->bytes), formats::person_record::HUMAN) == 0) continue;
    const std::int32_t chairs = formats::get(Bytes(r->bytes), formats::person_record::CHAIRS);
    return {id, chairs > 0 ? static_cast<std::uint64_t>(chairs) : 0};
  }
  return {};
}
void company_close(SimState& state, std::int32_t, bool) {
  record_missing_step(state.counters, "company_close", ECONOMY);
}

}  // namespace kelvo::sim
