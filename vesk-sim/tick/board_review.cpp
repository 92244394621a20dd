/*
 * Changes who runs a company and winds companies up, working on pool records found by id and
 * returning quietly when the record is absent or out of play. Removing a player first empties his
 * chair through company_set_chairman. Hiring swaps the managers' traits, updates the global
 * employer table and then redraws the offers that named the hired manager, so the table must be
 * current before the redraw. Liquidation clears trains, industries and stations while the company
 * is still in play and closes it last.
 */
#include "vesk-sim/tick/board_review.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/build/cargo.hpp"
#include "vesk-sim/build/tiles.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/economy/ballots.hpp"
#include "vesk-sim/economy/finance.hpp"
#include "vesk-sim/economy/towns.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/tick/company_life.hpp"
#include "vesk-sim/tick/confiscate.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace co = formats::company_record;
namespace per = formats::person_record;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace tr = formats::train_record;
using formats::get;
using formats::put;

// Signed, because the walk in manager_pick computes with signed indices.
constexpr std::int32_t MANAGERS = static_cast<std::int32_t>(formats::MANAGER_COUNT);
constexpr std::int32_t PICK_TRIES = 4000;
constexpr std::int32_t SEQUENTIAL_FROM = 60;  // from here on candidates are taken in turn
constexpr std::size_t TRAIT_KINDS = co::MODIFIERS.count;

std::int32_t year_of(GameClock t) {
  return t / MINUTES_PER_YEAR;
}
std::int32_t month_of(GameClock t) {
  return core::mod(t, MINUTES_PER_YEAR) / MINUTES_PER_MONTH + 1;
}

// A company out of play is treated like an absent one, so callers need a single null test.
formats::PoolRecord* company(SimState& state, std::uint64_t id) {
  formats::PoolRecord* r = record(state, PoolKind::Company, id);
  return r && get(Bytes(r->bytes), co::IN_PLAY) != 0 ? r : nullptr;
}

bool person_exists(const formats::PoolRecord* r) {
  return r && get(Bytes(r->bytes), per::PRESENT) != 0;
}

// Each call advances the generator. Callers reduce the result with a remainder, so a skipped or
// added call shifts all later numbers.
std::int32_t draw(std::uint32_t& random) {
  return rng_range(random, 0, 0x7FFF);
}

// The ids walked from the last of a pool's order to its first.
std::vector<std::uint64_t> reverse_order(const SimState& state, PoolKind kind) {
  // Works on a copy of the ids, so the callers can delete records during the walk.
  std::vector<std::uint64_t> ids = state.map.pool(kind).order();
  std::reverse(ids.begin(), ids.end());
  return ids;
}

void add_f64(MutBytes b, formats::Field<double> f, double v) {
  put(b, f, get(Bytes(b), f) + v);
}

// The revenue basis of the choice: the last complete year's revenue.
double revenue_basis(const ManagerPickContext& c) {
  // In December the running year counts as complete. A company founded in 1900 has a basis of 0 in
  // March 1900, but uses that year's row in December.
  const bool december = c.month == 12;
  if (c.reference_year > c.year - 1 + (december ? 1 : 0)) return 0;
  const IncomeRow& row = december ? c.income_of_year : c.past_income[0];
  const double s = (((row[0] + row[1]) + row[2]) + row[3]) + row[4];
  // The weights 2, 3 and 1 add up to 6, so apart from rounding this is the sum of the first five
  // income entries.
  return (((s + s) + 3 * s) + s) / 6;
}

bool manager_free(const ManagerPickContext& c, std::int32_t i) {
  return c.taken[static_cast<std::size_t>(i)] == 0 && i != c.excluded[0] && i != c.excluded[1];
}

// Closes the gap by moving later ids down: removing 7 from 4, 7, 9 leaves 4, 9 and a count of 2.
// The slot past the count keeps its old value, and an id that is not listed changes nothing.
void remove_player_entry(SimState& state, std::uint64_t id) {
  const MutBytes global = state.map.global;
  const std::size_t count = player_list_count(Bytes(global));
  for (std::size_t k = 0; k < count; ++k) {
    if (get(Bytes(global), g::PLAYER_IDS.at(k)) != id) continue;
    for (std::size_t j = k; j + 1 < count; ++j)
      put(global, g::PLAYER_IDS.at(j), get(Bytes(global), g::PLAYER_IDS.at(j + 1)));
    put(global, g::PLAYER_COUNT, get(Bytes(global), g::PLAYER_COUNT) - 1);
    return;
  }
}

void company_stations(SimState& state, Generators gen, GameClock clock, std::int32_t id,
                      std::int32_t filter) {
  for (std::uint64_t sid : reverse_order(state, PoolKind::Station)) {
    // Looked up anew on each pass, so an id whose record has gone by then is skipped.
    const formats::PoolRecord* s = record(state, PoolKind::Station, sid);
    if (!s || get(Bytes(s->bytes), st::COMPANY) != id) continue;
    if (filter != 0 && static_cast<std::int32_t>(get(Bytes(s->bytes), st::TERRITORY)) != filter) continue;
    const std::int32_t building = get(Bytes(s->bytes), st::BUILDING);
    // A station without a building is passed over. The others go by destroying the building, not
    // by editing the station record.
    if (building > 0)
      building_destroy(state, gen.random, clock, gen.game_random, TrainStep::Run,
                       static_cast<std::uint32_t>(building));
  }
  count_op(state.counters, "stations_destroy");
}

// The gentler counterpart of company_stations: station and building stay on the map, and both lose
// their owner so that neither names the closed company.
void disown_stations(SimState& state, std::int32_t id) {
  for (std::uint64_t sid : reverse_order(state, PoolKind::Station)) {
    formats::PoolRecord* s = record(state, PoolKind::Station, sid);
    if (!s || get(Bytes(s->bytes), st::COMPANY) != id) continue;
    put(MutBytes(s->bytes), st::COMPANY, 0);
    const std::int32_t building = get(Bytes(s->bytes), st::BUILDING);
    if (formats::PoolRecord* b =
            building > 0 ? record(state, PoolKind::Industry, static_cast<std::uint64_t>(building)) : nullptr)
      put(MutBytes(b->bytes), ind::OWNER, 0);
  }
}

void seize_network(SimState& state, GameClock clock, Generators gen, std::int32_t id) {
  const auto w = static_cast<std::int32_t>(state.map.width);
  const auto h = static_cast<std::int32_t>(state.map.height);
  {
    // The block ends this run before stations_destroy starts its own work. A second run is opened
    // for the track afterwards.
    OpRun run(state, clock, gen.random, gen.game_random);
    tile_kind_mark_rect(run.ctx(), 0, 0, w - 1, h - 1);
  }
  stations_destroy(state, clock, gen, id, 0);
  // Rebuilt once the stations are gone and before the track is confiscated, so that it reflects
  // the map without them.
  state.town_area = field_flags_grid(state);
  OpRun run(state, clock, gen.random, gen.game_random);
  confiscate_track(run.ctx(), static_cast<std::uint32_t>(id), 0, true);
  // The whole map, its last row and column included: one past them lies off the map.
  tiles_mark_area(run.ctx(), 0, 0, w - 1, h - 1);
}

}  // namespace

void repick_candidates(SimState& state, std::uint32_t& random, GameClock clock, std::int32_t hired) {
  const Bytes global = state.map.global;
  for (std::uint64_t id : global_u16_ids(global, 0, company_list_count(global))) {
    formats::PoolRecord* r = company(state, id);
    if (!r) continue;
    for (std::size_t k = 0; k < co::CANDIDATES.count; ++k) {
      if (get(Bytes(r->bytes), co::CANDIDATES.at(k)) != hired) continue;
      // Read from the global table at each redraw. The hired manager is already entered there,
      // which keeps him from being drawn again.
      std::array<std::uint8_t, formats::MANAGER_COUNT> taken{};
      for (std::size_t m = 0; m < taken.size(); ++m) taken[m] = get(global, g::MANAGER_EMPLOYER.at(m));
      // The context is built per slot because it excludes the company's present offers. If both
      // slots named the hired manager, the second draw sees the first replacement and avoids it.
      ManagerPickContext c = manager_pick_context(state, r->bytes, clock, taken);
      put(MutBytes(r->bytes), co::CANDIDATES.at(k), manager_pick(c, random));
    }
  }
}

std::int32_t manager_salary(const SimState& state, std::uint32_t manager) {
  if (manager >= formats::MANAGER_COUNT) return 0;
  // The salary is the 32-bit value at the start of the manager's row.
  return static_cast<std::int32_t>(
      state.tables.image.read_u32(formats::MANAGER_TABLE_VA + formats::MANAGER_ROW_SIZE * manager));
}

std::array<std::int32_t, formats::MANAGER_COUNT> manager_salaries(const SimState& state) {
  std::array<std::int32_t, formats::MANAGER_COUNT> out{};
  for (std::uint32_t m = 0; m < formats::MANAGER_COUNT; ++m) out[m] = manager_salary(state, m);
  return out;
}

// Gathers all that manager_pick reads, so the pick needs no state and a caller may adjust the
// context between two picks. The taken bytes come from the caller: the annual review adds the
// current candidates, while repick_candidates passes employers alone.
ManagerPickContext manager_pick_context(const SimState& state, Bytes raw, GameClock clock,
                                        const std::array<std::uint8_t, formats::MANAGER_COUNT>& taken) {
  const CompanyRecord rec = CompanyRecord::decode(raw);
  ManagerPickContext c;
  c.income_of_year = rec.income_of_year;
  c.past_income = rec.past_income;
  c.taken = taken;
  const Bytes global = state.map.global;
  for (std::size_t m = 0; m < c.enabled.size(); ++m) c.enabled[m] = get(global, g::MANAGER_ENABLED.at(m));
  c.salaries = manager_salaries(state);
  c.year = year_of(clock);
  c.month = month_of(clock);
  c.reference_year = get(raw, co::FOUNDING_YEAR);
  for (std::size_t k = 0; k < co::CANDIDATES.count; ++k) c.excluded[k] = get(raw, co::CANDIDATES.at(k));
  return c;
}

void player_remove(SimState& state, GameClock clock, std::uint64_t p) {
  formats::PoolRecord* r = record(state, PoolKind::Person, p);
  if (!person_exists(r)) return;
  const std::int32_t chaired = get(Bytes(r->bytes), per::CHAIRS);
  // Dismissal comes before the person is cleared, as it still reads his chair and rating to work
  // out the penalty.
  if (chaired != 0 && company(state, static_cast<std::uint32_t>(chaired)))
    company_set_chairman(state, clock, static_cast<std::uint32_t>(chaired));
  // Fetched again because the dismissal may have worked on the same record.
  r = record(state, PoolKind::Person, p);
  std::uint64_t own_id = 0;
  if (r) {
    // With no holdings left, his shares count as public in the shareholders' vote.
    for (std::size_t k = 0; k < per::HOLDINGS.count; ++k) put(MutBytes(r->bytes), per::HOLDINGS.at(k), 0);
    put(MutBytes(r->bytes), per::PRESENT, 0);
    own_id = get(Bytes(r->bytes), per::OWN_ID);
  }
  remove_player_entry(state, own_id);
  count_op(state.counters, "player_remove");
}

// Empties the chair and names no successor. A chair that is already empty is left alone, so a
// second call does not reset score and salary again.
void company_set_chairman(SimState& state, GameClock clock, std::uint64_t c) {
  formats::PoolRecord* r = company(state, c);
  if (!r || get(Bytes(r->bytes), co::CHAIRMAN) == 0) return;
  const MutBytes b = r->bytes;
  const std::int32_t year = year_of(clock);
  const std::int32_t chairman = get(Bytes(b), co::CHAIRMAN);
  if (formats::PoolRecord* p =
          chairman > 0 ? record(state, PoolKind::Person, static_cast<std::uint32_t>(chairman)) : nullptr) {
    const MutBytes pb = p->bytes;
    std::int32_t penalty = 0;
    // A short tenure costs more rating: dismissal in the first year costs 70, after four years 42,
    // and after ten or more nothing.
    if (get(Bytes(pb), per::CHAIRS) != 0)
      penalty = std::min(std::max(year - get(Bytes(b), co::CHAIRMAN_SINCE), 0), 10) * 7 - 70;
    // The rating stops at -99: -50 with the full penalty of 70 would be -120.
    put(pb, per::RATING, std::max(core::wrap_add(get(Bytes(pb), per::RATING), penalty), -99));
    put(pb, per::CHAIRS, 0);
    if (get(Bytes(pb), per::HUMAN) != 0)
      record_gap(state.counters, "set_local_company", "the local player stays on the company he lost",
                 "the chairman's dismissal switches the local player's company");
  }
  put(b, co::CHAIRMAN, 0);
  // Moves the factor a fifth of the way towards 1, so 1.5 becomes 1.4 and 0.5 becomes 0.6.
  put(b, co::CHAIRMAN_FACTOR, core::single(get(Bytes(b), co::CHAIRMAN_FACTOR) * 0.8 + 0.2));
  put(b, co::SCORE, 0);
  put(b, co::SALARY, 10000);
  // The vote in the annual review requires a later year than this one, so none can be lost in the
  // year of the change.
  put(b, co::CHAIRMAN_SINCE, static_cast<std::int16_t>(year));
  count_op(state.counters, "company_set_chairman");
}

void company_set_manager(SimState& state, std::uint32_t& random, GameClock clock, std::uint64_t c,
                         std::uint64_t m, bool fee) {
  if (m >= formats::MANAGER_COUNT) return;
  const MutBytes global = state.map.global;
  // A manager who has an employer, this company included, cannot be hired. That also keeps his
  // traits from being added twice.
  if (get(Bytes(global), g::MANAGER_EMPLOYER.at(m)) != 0) return;
  formats::PoolRecord* r = company(state, c);
  if (!r) return;
  const auto id = static_cast<std::int32_t>(c);
  const auto manager = static_cast<std::uint32_t>(m);
  // Priced before the traits change hands, so the fee rests on the company as it was under the old
  // manager.
  const std::int64_t s =
      core::trunc_sat(manager_salary(state, manager) * static_cast<double>(company_figure_f(state, 16, id)));
  r = company(state, c);
  const std::uint32_t old = get(Bytes(r->bytes), co::MANAGER);
  // An index past the table means no manager, so there is nothing to take back. Otherwise the old
  // traits come off before the new ones go on.
  if (old < formats::MANAGER_COUNT) {
    manager_apply_traits(state, c, old, true);
    put(global, g::MANAGER_EMPLOYER.at(old), 0);
  }
  put(MutBytes(r->bytes), co::MANAGER, manager);
  manager_apply_traits(state, c, manager, false);
  put(global, g::MANAGER_EMPLOYER.at(m), static_cast<std::uint8_t>(c));
  if (fee) {
    const MutBytes b = r->bytes;
    // Half the salary in whole thousands, rounded down and negative: 25500 gives 12 * -1000 =
    // -12000. The integer division has to come first for that rounding.
    const double amount = static_cast<double>((s / 2000) * -1000);
    put(b, co::CACHE_STAMP, 0);
    add_f64(b, co::INCOME_OF_YEAR.at(11), amount);
    add_f64(b, co::LIFETIME_INCOME.at(11), amount);
    add_f64(b, co::ACCOUNTS.at(0), amount);
    // Account 7 takes the opposite amount, which balances the payment out of account 0.
    add_f64(b, co::ACCOUNTS.at(7), -amount);
  }
  // Runs after the employer entry above; otherwise the redraw could offer the same manager again.
  // The hiring company's own offers are covered too.
  repick_candidates(state, random, clock, static_cast<std::int32_t>(m));
  count_op(state.counters, "company_set_manager");
}

// Looks for a free manager whose salary is near a random target, and loosens its demands the
// longer the search takes.
std::int32_t manager_pick(const ManagerPickContext& c, std::uint32_t& random) {
  const double basis = revenue_basis(c);
  // The target is about 0.35 to 2.52 percent of the revenue basis: a basis of 1000000 with a drawn
  // factor of 100 gives 14000.
  double target = (draw(random) % 156 + 25) * (basis * 1.4 * 0.01) * 0.01;
  // A small or missing revenue gets a target of 1000..12000 instead, at the cost of a second draw.
  if (target < 8000) target = draw(random) % 11001 + 1000;
  std::int32_t i = draw(random) % MANAGERS;
  float lo = 0.8f, hi = 1.3f;
  bool strict = true, need_enabled = true;
  // Every manager has been tried in turn once the walk has gone round from
  // its sequential start: none is free then.
  for (std::int32_t n = PICK_TRIES; n > SEQUENTIAL_FROM - MANAGERS; --n) {
    const auto k = static_cast<std::size_t>(i);
    bool free = manager_free(c, i);
    if (free && strict) {
      // The salary must lie strictly between the two bounds, at first 0.8 and 1.3 times the
      // target.
      const double ratio = c.salaries[k] / target;
      free = lo < ratio && ratio < hi;
    }
    if (free && (!need_enabled || c.enabled[k] != 0)) return i;
    // The limits loosen on every sixteenth try, starting at n = 3999. The flags are set only here,
    // so the salary test ends after n = 991 and the need to be enabled after n = 495.
    if (n % 16 == 15) {
      lo = core::single(lo * 0.96);
      hi = core::single(hi * 1.04);
      strict = n >= 1001;
      need_enabled = n >= 501;
    }
    // Random picks can miss a manager, so the last tries step through the table one by one. By
    // then both limits are off, and any free manager is accepted.
    i = n > SEQUENTIAL_FROM ? draw(random) % MANAGERS : (i + 1) % MANAGERS;
  }
  return NO_MANAGER;
}

void manager_apply_traits(SimState& state, std::uint64_t c, std::uint32_t m, bool remove) {
  formats::PoolRecord* r = company(state, c);
  if (!r || m >= formats::MANAGER_COUNT) return;
  for (std::uint16_t pair : collect_manager_traits(state.tables.image, m)) {
    // The low byte is the trait index and the high byte a signed amount: 0xFE03 means -2 on trait
    // 3.
    const std::size_t t = pair & 0xFF;
    if (t >= TRAIT_KINDS) continue;  // beyond the company's trait values
    const auto amount = static_cast<std::int8_t>(pair >> 8);
    const auto f = co::MODIFIERS.at(t);
    const std::int32_t v = get(Bytes(r->bytes), f);
    // Adding stops at the bounds, so 120 plus 20 stores 127.
    put(MutBytes(r->bytes), f,
        static_cast<std::int16_t>(remove ? v - amount : std::clamp(v + amount, -127, 127)));
  }
}

void company_liquidate(SimState& state, GameClock clock, Generators gen, std::uint64_t c, bool seize) {
  const auto id = static_cast<std::int32_t>(c);
  for (std::uint64_t t : reverse_order(state, PoolKind::Train)) {
    const formats::PoolRecord* r = record(state, PoolKind::Train, t);
    // Matched by owner, and looked up anew because earlier deletions may have removed records.
    if (r && get(Bytes(r->bytes), tr::OWNER) == id)
      effect_train_delete(state, clock, gen.random, gen.game_random, static_cast<std::int32_t>(t));
  }
  for (std::uint64_t b : reverse_order(state, PoolKind::Industry)) {
    formats::PoolRecord* r = record(state, PoolKind::Industry, b);
    // Type 0 is passed over here. When nothing is seized, disown_stations clears the owner of
    // station buildings whatever their type.
    if (r && get(Bytes(r->bytes), ind::OWNER) == id && get(Bytes(r->bytes), ind::INDUSTRY_TYPE) != 0)
      put(MutBytes(r->bytes), ind::OWNER, 0);
  }
  // Has to come before company_close, because stations_destroy skips a company that is not in
  // play.
  if (seize)
    seize_network(state, clock, gen, id);
  else
    disown_stations(state, id);
  company_close(state, id, !seize);
  count_op(state.counters, "company_liquidate");
}

void stations_destroy(SimState& state, GameClock clock, Generators gen, std::int32_t c, std::int32_t filter) {
  std::vector<std::uint64_t> ids;
  // The ids are collected first, so the destruction below does not walk the global list itself.
  if (c < 1) {
    const Bytes global = state.map.global;
    ids = global_u16_ids(global, 0, company_list_count(global));
  } else {
    ids.push_back(static_cast<std::uint64_t>(c));
  }
  for (std::uint64_t id : ids) {
    const formats::PoolRecord* r = record(state, PoolKind::Company, id);
    if (!r || get(Bytes(r->bytes), co::IN_PLAY) == 0) continue;
    // Stations are matched against the company's own id field, not the id it was looked up by.
    company_stations(state, gen, clock, static_cast<std::int32_t>(get(Bytes(r->bytes), co::OWN_ID)), filter);
  }
}

}  // namespace kelvo::sim
