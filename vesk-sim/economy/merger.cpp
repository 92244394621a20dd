/*
 * Takes a merger from the offer to the closing of the target. An offer stores a ballot in the
 * world and is tallied at once; while votes are awaited the tally answers with the ballot's id,
 * and it can be run again with that id. When none is awaited, the computer players vote, the
 * result goes out as an event and the ballot is removed. A passed vote moves the target's
 * property, pays its shareholders, adds its books to the acquirer's and closes it, in that order,
 * because closing clears the list slot and the holdings the earlier steps read.
 */
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/economy/ballot_count.hpp"
#include "vesk-sim/economy/ballots.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/fin_access.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/economy/sim_rng.hpp"
#include "vesk-sim/events.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/tick/company_year.hpp"
#include "vesk-sim/tick/month_end.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace g = formats::global_field;
using formats::get;
using formats::put;

constexpr std::uint32_t NO_MANAGER_SLOT = 0xFFFFFFFF;  // -1 as the record keeps it
constexpr std::uint32_t VALUE_FIGURE = 34;             // the company figure that prices an offer
// Values from here up round to 1 in single precision, so a worth below it is replaced by 1 and the
// divisor in offer_appeal is never smaller than 1.
constexpr double WORTH_FLOOR = 0.9999999701976776;

// Hands every record of the pool whose owner field holds `from` to `to`;
// answers how many moved.
template <typename T>
std::int32_t reassign(SimState& s, PoolKind kind, formats::Field<T> owner, std::int32_t from,
                      std::int32_t to) {
  std::int32_t moved = 0;
  for (formats::PoolRecord& r : s.map.pool(kind).records) {
    // Records too short for the owner field are passed over. Comparing in 64 bits matches owners
    // by value whatever the width or sign of the field.
    if (r.bytes.size() < owner.end() || static_cast<std::int64_t>(get(Bytes(r.bytes), owner)) != from)
      continue;
    put(MutBytes(r.bytes), owner, static_cast<T>(to));
    ++moved;
  }
  return moved;
}

SimEvent merger_event(const SimState& s, const MergerBallot& b, VoteTally tally) {
  SimEvent e;
  e.bytes[event_field::KIND] = MERGER_RESULT_EVENT;
  // The tally must be read before it is moved into the event at the end.
  put(e, event_field::VOTE_SUCCESS, std::uint8_t{tally.passed});
  put(e, event_field::MERGER_PRICE, std::int32_t{b.price});
  put(e, event_field::MERGER_ACQUIRER, std::int32_t{b.acquirer});
  put(e, event_field::MERGER_TARGET, std::int32_t{b.target});
  e.texts = {company_name_text(s.map.pool(PoolKind::Company), b.acquirer),
             company_name_text(s.map.pool(PoolKind::Company), b.target)};
  e.tally = std::move(tally);
  return e;
}

// The shareholders' base inclination: the premium of the offer over the
// target's worth and the acquirer's share returns.
double offer_appeal(SimState& s, GameClock now, const MergerBallot& b) {
  // The price comes before the decoding, so the decoded copy holds whatever that call leaves in
  // the record.
  const std::int32_t pt = share_price_move(s, now, b.target, 0, 0);
  CompanyRecord target = CompanyRecord::decode(record(s, PoolKind::Company, b.target)->bytes);
  const double value = company_value(target, price_context(s, b.target, now));
  const std::int32_t pa = share_price_move(s, now, b.acquirer, 0, 0);
  const CompanyRecord acquirer = CompanyRecord::decode(record(s, PoolKind::Company, b.acquirer)->bytes);
  const GameDate d = GameDate::of(now);
  const double ret = year_helper(acquirer, d.year, d.month, pa);
  const double f34 = company_figure_f(s, VALUE_FIGURE, b.target);
  // Worth is the mean of the company value and the share price. With worth 10, figure 1 and an
  // offer of 12, the premium of 0.2 gives 0.2 * 0.7 + 0.1 = 0.24.
  const double worth = (value + double{core::single(pt)}) * 0.5;
  const double divisor = worth < WORTH_FLOOR ? 1.0 : double{core::single(worth)};
  // A return of 0.1 is neutral; 0.4 would add 0.1 to the appeal, and a lower return takes away
  // from it.
  return core::single(double{core::single((b.price / f34 / divisor - 1) * 0.7 + 0.1)} +
                      (ret - 0.1) * 0.3333333333333333);
}

void pay_shareholders(SimState& s, std::int32_t target, std::int32_t price) {
  const std::optional<std::uint32_t> slot = company_slot(s, target);
  // Needs the target still in the company list, since its slot there is the index into each
  // person's holdings.
  if (!slot) return;
  for (std::uint64_t id : s.map.pool(PoolKind::Person).order()) {
    formats::PoolRecord* p = s.map.pool(PoolKind::Person).get(id);
    const std::int32_t h = fin::holding(s, id, *slot);
    if (!p || h == 0) continue;
    const MutBytes b(p->bytes);
    // A holding below 0 makes the product negative, so that person pays: -100 shares at a price of
    // 20 cost 2000.
    put(b, pe::CASH, get(Bytes(b), pe::CASH) + core::wrap_mul(price, h));
    put(b, pe::HOLDINGS.at(*slot), 0);
  }
}

// The acquirer pays for the shares and takes in the target's bonds, balance
// sheet, track counters, trains and stations.
void absorb(SimState& s, std::int32_t acquirer, std::int32_t target, std::int32_t price, std::int32_t trains,
            std::int32_t stations) {
  const formats::PoolRecord* t = record(s, PoolKind::Company, target);
  // A copy of the target's bytes, so the target's own record is not changed here. A target without
  // a record counts as all zeros.
  const ByteVec taken = t ? t->bytes.vec() : ByteVec(co::STORED_SIZE, 0);
  // Based on all shares of the target at the offer price, not on the sum pay_shareholders handed
  // out.
  const double paid = static_cast<double>(get(Bytes(taken), co::SHARES)) * price;
  const MutBytes a(record(s, PoolKind::Company, acquirer)->bytes);
  CompanyRecord r = CompanyRecord::decode(a);
  r.cache_stamp = 0;
  // The price moves from one account to the other, so their sum stays the same; the target's
  // accounts are added on top further down.
  r.accounts[0] -= paid;
  r.accounts[7] += paid;
  for (const Bond& bond : CompanyRecord::decode(taken).bonds)
    if (r.bonds.size() < COMPANY_MAX_BONDS)
      r.bonds.push_back(bond);  // the rest are dropped with their debt kept
  const CompanyRecord from = CompanyRecord::decode(taken);
  for (std::size_t k = 0; k < ACCOUNT_COUNT; ++k) r.accounts[k] += from.accounts[k];
  // Encoded before the counters below are written. They go straight into the same bytes, and a
  // later encode could put r's older values back.
  r.encode(a);
  const formats::Field<std::int32_t> track[] = {co::TRACK_PIECES, co::YEAR_COUNTERS.at(0),
                                                co::YEAR_COUNTERS.at(1), co::YEAR_COUNTERS.at(2)};
  for (const auto f : track) put(a, f, core::wrap_add(get(Bytes(a), f), get(Bytes(taken), f)));
  // Trains and stations grow by the number of records that really changed owner, while the track
  // counters above are added from the target's record.
  put(a, co::TRAIN_COUNT, core::wrap_add(get(Bytes(a), co::TRAIN_COUNT), trains));
  put(a, co::STATION_COUNT, core::wrap_add(get(Bytes(a), co::STATION_COUNT), stations));
}

}  // namespace

FinanceOutcome merger_offer(SimState& s, World& w, std::int32_t acquirer, std::int32_t target,
                            std::int32_t price) {
  const std::optional<std::uint32_t> slot = company_slot(s, target);
  if (!company_is_active(s, acquirer) || !company_is_active(s, target) || !slot)
    return FinanceOutcome::refused(REFUSED_UNKNOWN);
  const std::vector<std::uint64_t> order = s.map.pool(PoolKind::Person).order();
  // Both lists have one entry per person, in pool order, and a vote is matched to its person by
  // that position alone.
  MergerBallot b{std::vector<std::uint8_t>(order.size(), 1),
                 std::vector<std::uint8_t>(order.size(), 0),
                 ballot_new_id(w.merger_votes),
                 static_cast<std::uint16_t>(acquirer),
                 static_cast<std::uint16_t>(target),
                 static_cast<std::uint16_t>(price)};
  ballot_mark_voters(
      s, order, *slot, b.awaited, b.votes,
      [acquirer](std::uint64_t, const formats::PoolRecord& p) { return fin::person_chairs(&p) == acquirer; });
  // Kept aside because the ballot is moved into the world on the next line.
  const std::uint32_t id = b.id;
  w.merger_votes.push_back(std::move(b));
  // If nobody has to be waited for, the offer is decided within this same call.
  return merger_tally(s, w, id);
}

FinanceOutcome merger_tally(SimState& s, World& w, std::uint32_t id) {
  const MergerBallot* found = ballot_find(w.merger_votes, id);
  if (!found) return FinanceOutcome::refused(REFUSED_NO_BALLOT);
  // The ballot stays stored with its votes, ready for the next call.
  if (ballot_waiting(found->awaited)) return {VotePending{static_cast<std::int32_t>(id)}};
  // The computer votes go into this copy, which also stays valid after the stored ballot is
  // removed.
  MergerBallot b = *found;
  if (!company_is_active(s, b.acquirer) || !record(s, PoolKind::Company, b.target)) return {FinanceDone{}};
  const std::optional<std::uint32_t> slot = company_slot(s, b.target);
  if (!company_is_active(s, b.target) || !slot) return FinanceOutcome::refused(REFUSED_UNKNOWN);

  const auto shares =
      static_cast<std::int32_t>(get(Bytes(record(s, PoolKind::Company, b.target)->bytes), co::SHARES));
  const std::int32_t available = shares_available(s, b.target);
  const double base0 = offer_appeal(s, w.clock, b);
  // The noise is drawn before the computer votes, which use the same generator; another order
  // would change the outcome for the same random state.
  const std::int32_t r = ballot_noise(w.random);
  // Noise counts in hundredths. An appeal of 0.24 with a noise of 5 gives k 0.29, n 0.19 and n2
  // -0.26.
  const float k = core::single(base0 + r * 0.01);
  const float n = core::single(double{k} - 0.1);
  const float n2 = core::single(double{n} - 0.45);

  const std::vector<std::uint64_t> order = s.map.pool(PoolKind::Person).order();
  // The target's own chairman is harder to win over.
  computer_votes(s, order, *slot, b.votes, [&](const formats::PoolRecord& p) {
    return computer_vote(w.random, fin::person_chairs(&p) == b.target ? n2 : n);
  });
  // The public float votes by k itself, without the 0.1 taken off for persons. The floor is tested
  // on the value before rounding.
  const double share = ballot_below_floor(base0 + r * 0.01) ? 0.0 : double{k};
  const std::int32_t float_yes = float_votes(available, share);
  const std::int32_t total_yes = yes_shares(s, order, b.votes, *slot, float_yes);
  VoteTally tally = vote_tally_build(s, order, b.votes, *slot, shares, available, float_yes, total_yes);
  // More than half is needed: of 1000 shares 500 fail and 501 pass, and of 1001 shares 501 pass.
  tally.passed = total_yes > shares / 2;
  // Pushed before the merger, so the names are read while the target is still in place and the
  // result comes ahead of the takeover event.
  push_sim_event(s.events, merger_event(s, b, tally));

  // A failed vote leaves its mark on the acquirer, whose record keeps the time of the failure.
  if (tally.passed)
    company_merge(s, w, b.acquirer, b.target, b.price);
  else
    put(MutBytes(record(s, PoolKind::Company, b.acquirer)->bytes), co::FAILED_MERGER, w.clock);
  ballot_remove(w.merger_votes, id);
  return {std::move(tally)};
}

std::int32_t company_merge(SimState& s, World& w, std::int32_t acquirer, std::int32_t target,
                           std::int32_t price) {
  sim_rng_step(s.map.global, w);
  SimEvent e;
  e.bytes[event_field::KIND] = TAKEOVER_EVENT;
  put(e, event_field::TAKEOVER_ACQUIRER, acquirer);
  e.texts = {company_name_text(s.map.pool(PoolKind::Company), acquirer),
             company_name_text(s.map.pool(PoolKind::Company), target)};
  push_sim_event(s.events, std::move(e));
  reassign(s, PoolKind::Track, formats::track_record::OWNER, target, acquirer);
  // The counts of moved trains and stations are kept for absorb, which adds them to the acquirer's
  // totals.
  const std::int32_t trains = reassign(s, PoolKind::Train, formats::train_record::OWNER, target, acquirer);
  const std::int32_t stations =
      reassign(s, PoolKind::Station, formats::station_record::COMPANY, target, acquirer);
  // Must come before company_close, which shifts the holdings and drops the target's slot.
  pay_shareholders(s, target, price);
  absorb(s, acquirer, target, price, trains, stations);
  reassign(s, PoolKind::Industry, formats::industry_record::OWNER_ID, target, acquirer);
  // The track already belongs to the acquirer by now, so disowning finds none left under the
  // target.
  company_close(s, target, true);
  return share_price_move(s, w.clock, acquirer, 0, 0);
}

void company_close(SimState& s, std::int32_t x, bool disown_track) {
  if (disown_track) reassign(s, PoolKind::Track, formats::track_record::OWNER, x, 0);
  // Slot and count are read before anything moves; the shifts of holdings and ids below both rely
  // on these values.
  const std::optional<std::uint32_t> slot = company_slot(s, x);
  const std::size_t n = company_list_count(Bytes(s.map.global));
  const MutBytes global(s.map.global);
  formats::PoolRecord* c = record(s, PoolKind::Company, x);
  if (c) {
    const std::uint32_t m = get(Bytes(c->bytes), co::MANAGER);
    if (m != NO_MANAGER_SLOT) {
      // The manager is set free only if the table still names this company, so an entry that names
      // another employer is kept.
      if (m < g::MANAGER_EMPLOYER.count &&
          get(Bytes(global), g::MANAGER_EMPLOYER.at(m)) == static_cast<std::uint8_t>(x))
        put(global, g::MANAGER_EMPLOYER.at(m), 0);
      put(MutBytes(c->bytes), co::MANAGER, NO_MANAGER_SLOT);
    }
  }
  if (slot) {
    for (formats::PoolRecord& p : s.map.pool(PoolKind::Person).records) {
      if (p.bytes.size() < pe::HOLDINGS.end()) continue;
      const MutBytes b(p.bytes);
      // Holdings are indexed by company slot, so the entries above the closed slot move down by
      // one. Closing slot 1 of 4 moves 2 to 1 and 3 to 2, then clears 3.
      for (std::size_t k = *slot; k + 1 < n; ++k)
        put(b, pe::HOLDINGS.at(k), get(Bytes(b), pe::HOLDINGS.at(k + 1)));
      if (n > 0) put(b, pe::HOLDINGS.at(n - 1), 0);
    }
  }
  if (c) {
    const std::int32_t chairman = get(Bytes(c->bytes), co::CHAIRMAN);
    if (formats::PoolRecord* p = chairman != 0 ? record(s, PoolKind::Person, chairman) : nullptr)
      put(MutBytes(p->bytes), pe::CHAIRS, 0);
    put(MutBytes(c->bytes), co::IN_PLAY, 0);
  }
  // If the closed company was the local one, no company is local afterwards.
  if (x != 0 && local_company(s) == x) local_company_set(s, 0);
  if (slot) {
    // The id list shifts exactly as the holdings did. If one moved without the other, each later
    // holding would point to the wrong company.
    for (std::size_t k = *slot; k + 1 < n; ++k)
      put(global, g::COMPANY_IDS.at(k), get(Bytes(global), g::COMPANY_IDS.at(k + 1)));
    put(global, g::COMPANY_COUNT, static_cast<std::int32_t>(n - 1));
  }
}

}  // namespace kelvo::sim
