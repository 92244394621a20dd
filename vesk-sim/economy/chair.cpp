/*
 * Changes a company's chairman and runs the elections that can cause it. election_open stores a
 * ballot in the World and tries to count it at once; election_tally leaves it pending while a
 * human vote is awaited, and otherwise draws the votes, reports the result and hands a winner to
 * chairman_takeover. That vacates the winner's former chair before company_appoint_chairman fills
 * the new one. Company record, person record and the header's local company describe the same
 * chair and are changed together. Random draws come from shared generator state, so their order
 * affects later results.
 */
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/economy/ballot_count.hpp"
#include "vesk-sim/economy/ballots.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/fin_access.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/economy/sim_rng.hpp"
#include "vesk-sim/events.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace hd = formats::header_field;
using formats::get;
using formats::put;

constexpr std::int32_t RATING_FLOOR = -99;
constexpr std::int32_t CHAIRMAN_SALARY = 10000;

std::int32_t year_of(GameClock now) {
  return now / MINUTES_PER_YEAR;
}

bool is_local_player(const SimState& s, std::int32_t person) {
  const std::optional<std::uint64_t> local = finance_ids_fold(s.map.pool(PoolKind::Person).order(), s);
  return local && person > 0 && *local == static_cast<std::uint64_t>(person);
}

// The old chairman leaves: his rating pays for a short term.
void chairman_leaves(SimState& s, std::int32_t year, Bytes company, std::int32_t c) {
  // The term is held to 0..10 years, so the rating change runs from -70 for a chairman who leaves
  // at once, through -42 after four years, to 0 after ten.
  const std::int32_t years = std::min(std::max(year - get(company, co::CHAIRMAN_SINCE), 0), 10);
  if (formats::PoolRecord* p = record(s, PoolKind::Person, c)) {
    const MutBytes b(p->bytes);
    const std::int32_t rating = core::wrap_add(get(Bytes(b), pe::RATING), 7 * years - 70);
    // Ratings are whole numbers, so this test holds them at -99 or above.
    put(b, pe::RATING, rating < RATING_FLOOR + 1 ? RATING_FLOOR : rating);
    put(b, pe::CHAIRS, 0);
  }
  // Runs even when the person's record is gone, so the header does not keep pointing at a company
  // the local player no longer chairs.
  if (is_local_player(s, c) && local_company(s) != 0) local_company_set(s, 0);
}

SimEvent new_chairman_event(const SimState& s, std::int32_t company, std::int32_t person) {
  SimEvent e;
  e.bytes[event_field::KIND] = NEW_CHAIRMAN_EVENT;
  put(e, event_field::CHAIRMAN_COMPANY, company);
  put(e, event_field::CHAIRMAN_PERSON, person);
  // The names are stored as text at this moment, so the event does not depend on later changes to
  // the records.
  e.texts = {person_name_text(s.map.pool(PoolKind::Person), person),
             company_name_text(s.map.pool(PoolKind::Company), company)};
  return e;
}

}  // namespace

std::int32_t local_company(const SimState& s) {
  const Bytes h(s.map.header);
  // A header too short to hold the field reads as 0, the same as having no company.
  return h.size() >= hd::LOCAL_COMPANY.end() ? get(h, hd::LOCAL_COMPANY) : 0;
}

void local_company_set(SimState& s, std::int32_t company) {
  const MutBytes h(s.map.header);
  // Both fields must fit before either is written, so a short header is left untouched rather than
  // half updated.
  if (h.size() < hd::LOCAL_COMPANY.end() || h.size() < hd::LOCAL_COMPANY_MARK.end()) return;
  put(h, hd::LOCAL_COMPANY, std::max(company, 0));
  if (company <= 0) put(h, hd::LOCAL_COMPANY_MARK, 0);
}

void company_appoint_chairman(SimState& s, GameClock now, std::int32_t company, std::int32_t person) {
  formats::PoolRecord* r = record(s, PoolKind::Company, company);
  if (!r) return;
  const std::int32_t c = get(Bytes(r->bytes), co::CHAIRMAN);
  // Reappointing the sitting chairman must change nothing, or he would lose rating and have his
  // salary and starting year reset.
  if (c == person) return;
  const std::int32_t year = year_of(now);
  // Has to run before the company's fields are overwritten, because the length of the term is read
  // from the old starting year.
  if (c != 0) chairman_leaves(s, year, r->bytes, c);
  bool human = false;
  std::int32_t rating = 0;
  // With person 0, or no record for him, the rating stays 0 and the chair is treated as not held
  // by a human. Another company he may still chair is not cleared here; chairman_takeover does
  // that beforehand.
  if (formats::PoolRecord* p = person != 0 ? record(s, PoolKind::Person, person) : nullptr) {
    human = fin::person_human(p);
    rating = get(Bytes(p->bytes), pe::RATING);
    put(MutBytes(p->bytes), pe::CHAIRS, company);
    if (is_local_player(s, person) && local_company(s) != company) local_company_set(s, company);
  }
  const MutBytes b(record(s, PoolKind::Company, company)->bytes);
  put(b, co::CHAIRMAN, person);
  // A human sets the factor to 0. Otherwise it moves a fifth of the way towards 1, so 0.5 becomes
  // 0.6.
  put(b, co::CHAIRMAN_FACTOR, human ? 0.0f : core::single(get(Bytes(b), co::CHAIRMAN_FACTOR) * 0.8 + 0.2));
  put(b, co::SCORE, rating);
  put(b, co::SALARY, CHAIRMAN_SALARY);
  put(b, co::CHAIRMAN_SINCE, static_cast<std::int16_t>(year));
}

void chairman_takeover(SimState& s, World& w, std::int32_t company, std::int32_t person) {
  sim_rng_step(s.map.global, w);
  push_sim_event(s.events, new_chairman_event(s, company, person));
  const std::int32_t chaired = fin::person_chairs(record(s, PoolKind::Person, person));
  // The old chair must be vacated first. In the reverse order, leaving it would clear the person's
  // new chair and, for the local player, the new local company. It also means the rating lost here
  // is already in the score the new company receives.
  if (chaired != 0) company_appoint_chairman(s, w.clock, chaired, 0);
  company_appoint_chairman(s, w.clock, company, person);
}

FinanceOutcome election_open(SimState& s, World& w, std::int32_t company, std::int32_t candidate) {
  const std::optional<std::uint32_t> slot = company_slot(s, company);
  if (!company_is_active(s, company) || !fin::person_active(record(s, PoolKind::Person, candidate)) || !slot)
    return FinanceOutcome::refused(REFUSED_UNKNOWN);
  const std::vector<std::uint64_t> order = s.map.pool(PoolKind::Person).order();
  // Voters start as not awaited and voting no; ballot_mark_voters then adjusts the entries, with
  // the test below singling out the candidate.
  ElectionBallot b{std::vector<std::uint8_t>(order.size(), 1), std::vector<std::uint8_t>(order.size(), 0),
                   ballot_new_id(w.election_votes), static_cast<std::uint16_t>(company),
                   static_cast<std::uint16_t>(candidate)};
  ballot_mark_voters(s, order, *slot, b.awaited, b.votes,
                     [candidate](std::uint64_t id, const formats::PoolRecord&) {
                       return id == static_cast<std::uint64_t>(candidate);
                     });
  // The id is kept because the ballot is moved into the list before the count needs it.
  const std::uint32_t id = b.id;
  w.election_votes.push_back(std::move(b));
  return election_tally(s, w, id);
}

FinanceOutcome election_tally(SimState& s, World& w, std::uint32_t id) {
  const ElectionBallot* found = ballot_find(w.election_votes, id);
  if (!found) return FinanceOutcome::refused(REFUSED_NO_BALLOT);
  if (ballot_waiting(found->awaited)) return {VotePending{static_cast<std::int32_t>(id)}};
  // Counting works on a copy, so the computer votes filled in below do not alter the stored
  // ballot.
  ElectionBallot b = *found;
  const std::int32_t company = b.company;
  const std::int32_t candidate = b.candidate;
  if (!company_is_active(s, company)) return {FinanceDone{}};
  const std::optional<std::uint32_t> slot = company_slot(s, company);
  if (!slot) return FinanceOutcome::refused(REFUSED_UNKNOWN);

  const Bytes c(record(s, PoolKind::Company, company)->bytes);
  const auto shares = static_cast<std::int32_t>(get(c, co::SHARES));
  const std::int32_t available = shares_available(s, company);
  const std::int32_t incumbent = get(c, co::SCORE);
  const formats::PoolRecord* cand = record(s, PoolKind::Person, candidate);
  const std::int32_t rating = cand ? get(Bytes(cand->bytes), pe::RATING) : 0;
  // Drawn after the early returns, so a ballot still waiting uses up no noise, and before the
  // computer shareholders draw their votes.
  const std::int32_t r = ballot_noise(w.random);
  // A candidate rated 40 against a score of 30 with noise 5 gives 0.5 - 0.5 + 0.2 + 0.05 = 0.25.
  // This base steers both the float and the computer shareholders.
  const double base = core::single(rating * 0.0125 + (incumbent * -0.016666666666666666 + 0.2)) + r * 0.01;
  const float share = base > 1 ? 1.0f : ballot_below_floor(base) ? 0.0f : core::single(base);
  const std::int32_t float_yes = float_votes(available, share);

  const std::vector<std::uint64_t> order = s.map.pool(PoolKind::Person).order();
  // A computer chairman votes against his challenger without a draw.
  computer_votes(s, order, *slot, b.votes, [&](const formats::PoolRecord& p) {
    return fin::person_chairs(&p) != company && computer_vote(w.random, share);
  });
  const std::int32_t total_yes = yes_shares(s, order, b.votes, *slot, float_yes);
  VoteTally tally = vote_tally_build(s, order, b.votes, *slot, shares, available, float_yes, total_yes);
  // Needs a strict majority of all shares, not of the votes cast: with 1000 shares, 500 fails and
  // 501 passes.
  tally.passed = total_yes > shares / 2;

  SimEvent e;
  e.bytes[event_field::KIND] = ELECTION_RESULT_EVENT;
  put(e, event_field::VOTE_SUCCESS, std::uint8_t{tally.passed});
  put(e, event_field::ELECTION_COMPANY, company);
  put(e, event_field::ELECTION_CANDIDATE, candidate);
  e.texts = {company_name_text(s.map.pool(PoolKind::Company), company),
             person_name_text(s.map.pool(PoolKind::Person), candidate)};
  e.tally = tally;
  // Pushed before the takeover, so the election result precedes the new chairman event in the
  // queue.
  push_sim_event(s.events, std::move(e));

  if (tally.passed)
    chairman_takeover(s, w, company, candidate);
  else if (formats::PoolRecord* p = record(s, PoolKind::Person, candidate))
    put(MutBytes(p->bytes), pe::LOST_ELECTION, w.clock);
  // Removal waits until the outcome has been applied, and a finished ballot cannot be counted
  // again.
  ballot_remove(w.election_votes, id);
  return {std::move(tally)};
}

}  // namespace kelvo::sim
