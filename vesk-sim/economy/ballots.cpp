/*
 * Takes votes on merger and election ballots, lists those still awaited and does the share
 * arithmetic of a count. A voter is known by position in the person pool's order, and that
 * position indexes a ballot's awaited and votes lists, so the order must stay the same while a
 * ballot is open. In awaited, 0 means a vote is still due. ballot_vote stores a vote and at once
 * runs the tally for its kind of ballot.
 */
#include "vesk-sim/economy/ballots.hpp"

#include "vesk-sim/economy/ballot_count.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/fin_access.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace pe = formats::person_record;

constexpr double NO_VOTES_BELOW = -7.006492321624085e-46;

template <typename Ballot>
FinanceOutcome vote_on(SimState& s, World& w, std::vector<Ballot>& list, std::int32_t ballot,
                       std::uint64_t voter, std::uint8_t vote,
                       FinanceOutcome (*tally)(SimState&, World&, std::uint32_t)) {
  const std::vector<std::uint64_t> order = s.map.pool(PoolKind::Person).order();
  const auto at = std::find(order.begin(), order.end(), voter);
  if (at == order.end()) return FinanceOutcome::refused(REFUSED_UNKNOWN);
  const auto id = static_cast<std::uint32_t>(ballot);
  Ballot* b = ballot_find(list, id);
  if (!b) return FinanceOutcome::refused(REFUSED_NO_BALLOT);
  const auto slot = static_cast<std::size_t>(at - order.begin());
  // A voter who stands beyond the ballot's lists has no entry to fill, yet the tally still runs.
  if (slot < b->awaited.size() && slot < b->votes.size()) {
    b->awaited[slot] = 1;
    b->votes[slot] = vote;
  }
  return tally(s, w, id);
}

// The row comes in by value as a template; person and holding are filled in for each awaited
// voter.
void pending_rows(const SimState& s, const std::vector<std::uint64_t>& order,
                  const std::vector<std::uint8_t>& awaited, BallotRow row, std::uint32_t slot,
                  std::vector<BallotRow>& out) {
  for (std::size_t r = 0; r < awaited.size() && r < order.size(); ++r) {
    if (awaited[r] != 0) continue;
    row.person = static_cast<std::int32_t>(order[r]);
    row.holding = fin::holding(s, order[r], slot);
    out.push_back(row);
  }
}

}  // namespace

// Shifts the base by -0.20 to 0.20 and compares it, as a percentage, with a draw from 0 to 100.
// Base 0.5 with r1 = 10 gives about 60: a draw of 59 means yes, 61 means no. Both draws happen on
// every call, so the random sequence advances equally either way.
bool computer_vote(std::uint32_t& random, float base) {
  const auto r1 = static_cast<std::int32_t>(core::range_rng_draw(random) % 41) - 20;
  const auto r2 = static_cast<std::int32_t>(core::range_rng_draw(random) % 101);
  return double{core::single(double{base} + r1 * 0.01)} * 100 > r2;
}

std::int32_t ballot_noise(std::uint32_t& random) {
  return static_cast<std::int32_t>(core::range_rng_draw(random) % 21) - 10;
}

// Rounds down to whole thousands: 25500 shares at 0.5 give 12750, so 12000.
std::int32_t float_votes(std::int32_t available, double base) {
  const double share = std::clamp(base, 0.0, 1.0);
  return core::trunc_i32(available * share) / 1000 * 1000;
}

bool ballot_waiting(const std::vector<std::uint8_t>& awaited) {
  return std::find(awaited.begin(), awaited.end(), std::uint8_t{0}) != awaited.end();
}

// Starts from the float's yes votes and adds positive holdings whose vote is exactly 1.
std::int32_t yes_shares(const SimState& s, const std::vector<std::uint64_t>& order,
                        const std::vector<std::uint8_t>& votes, std::uint32_t slot, std::int32_t float_yes) {
  std::int32_t total = float_yes;
  for (std::size_t k = 0; k < order.size() && k < votes.size(); ++k) {
    const std::int32_t p = fin::holding(s, order[k], slot);
    if (votes[k] == 1 && p > 0) total = core::wrap_add(total, p);
  }
  return total;
}

// Holders past the end of the votes are listed under no. The no totals are remainders, not sums of
// that list: 100000 shares with 60000 yes leave 40000 no, including shares nobody voted.
VoteTally vote_tally_build(const SimState& s, const std::vector<std::uint64_t>& order,
                           const std::vector<std::uint8_t>& votes, std::uint32_t slot, std::int32_t shares,
                           std::int32_t available, std::int32_t float_yes, std::int32_t total_yes) {
  VoteTally t;
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!s.map.pool(PoolKind::Person).get(order[k])) continue;
    const std::int32_t p = fin::holding(s, order[k], slot);
    if (p <= 0) continue;
    const VoteHolding h{static_cast<std::int32_t>(order[k]), p};
    (k < votes.size() && votes[k] != 0 ? t.yes : t.no).push_back(h);
  }
  t.float_yes = float_yes;
  t.total_yes = total_yes;
  t.float_no = core::wrap_sub(available, float_yes);
  t.total_no = core::wrap_sub(shares, total_yes);
  return t;
}

std::vector<BallotRow> pending_ballots(const SimState& s, const World& w) {
  const std::vector<std::uint64_t> order = s.map.pool(PoolKind::Person).order();
  std::vector<BallotRow> out;
  for (const MergerBallot& b : w.merger_votes) {
    // Merger voters hold shares of the target, so its slot is used; a ballot whose company has no
    // slot is skipped.
    const std::optional<std::uint32_t> slot = company_slot(s, b.target);
    if (!slot) continue;
    const BallotRow row{
        static_cast<std::int32_t>(b.id), 0, b.acquirer, b.target, b.price, 0, BallotKind::Merger};
    pending_rows(s, order, b.awaited, row, *slot, out);
  }
  for (const ElectionBallot& b : w.election_votes) {
    const std::optional<std::uint32_t> slot = company_slot(s, b.company);
    if (!slot) continue;
    const BallotRow row{
        static_cast<std::int32_t>(b.id), 0, b.company, b.candidate, 0, 0, BallotKind::Election};
    pending_rows(s, order, b.awaited, row, *slot, out);
  }
  return out;
}

FinanceOutcome ballot_vote(SimState& s, World& w, BallotKind kind, std::int32_t ballot, std::int32_t person,
                           std::uint8_t vote) {
  // Must precede the cast, which would turn a negative id into a huge one.
  if (person < 0) return FinanceOutcome::refused(REFUSED_UNKNOWN);
  const auto voter = static_cast<std::uint64_t>(person);
  if (kind == BallotKind::Merger) return vote_on(s, w, w.merger_votes, ballot, voter, vote, merger_tally);
  return vote_on(s, w, w.election_votes, ballot, voter, vote, election_tally);
}

// Only holders are touched. A computer holder without a preset yes keeps the values the caller put
// in, so awaited has to start nonzero for that holder not to hold up the ballot.
void ballot_mark_voters(const SimState& s, const std::vector<std::uint64_t>& order, std::uint32_t slot,
                        std::vector<std::uint8_t>& awaited, std::vector<std::uint8_t>& votes,
                        const std::function<bool(std::uint64_t, const formats::PoolRecord&)>& preset) {
  for (std::size_t j = 0; j < order.size() && j < votes.size() && j < awaited.size(); ++j) {
    const formats::PoolRecord* p = s.map.pool(PoolKind::Person).get(order[j]);
    if (!p || fin::holding(s, order[j], slot) <= 0) continue;
    if (preset(order[j], *p))
      votes[j] = 1;
    else if (fin::person_human(p))
      awaited[j] = 0;
  }
}

void computer_votes(const SimState& s, const std::vector<std::uint64_t>& order, std::uint32_t slot,
                    std::vector<std::uint8_t>& votes,
                    const std::function<bool(const formats::PoolRecord&)>& vote) {
  for (std::size_t j = 0; j < order.size(); ++j) {
    const formats::PoolRecord* p = s.map.pool(PoolKind::Person).get(order[j]);
    if (!p || fin::person_human(p) || fin::holding(s, order[j], slot) <= 0) continue;
    // Called before the length test, so the number of calls, and of any random draws made in them,
    // does not depend on the list's length.
    const bool yes = vote(*p);
    if (j < votes.size()) votes[j] = yes ? 1 : 0;
  }
}

// The limit lies just under zero, so a base of exactly 0 is not below it.
bool ballot_below_floor(double base) {
  return base < NO_VOTES_BELOW;
}

}  // namespace kelvo::sim
