/*
 * Finds the human player's company and decides which engines a company may buy. The company search
 * gives the id that the construction and electric-track checks start from. One function holds the
 * rules for a single engine type, and the wider questions loop over the engine table and ask it
 * for each candidate. Nothing is cached or changed, so an answer follows the state and date passed
 * in, and asking again repeats the search.
 */
#include "vesk-game/tools/player.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-sim/convert/rebuild.hpp"
#include "vesk-sim/lookup.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

namespace kelvo::game {
namespace {

using formats::PoolKind;
namespace company = formats::company_record;
namespace person = formats::person_record;

using formats::get_padded;

// Id 0 or below means no person. The size test has to come before the read: a record that ends
// before the flag counts as not human.
bool is_human(const sim::SimState& state, std::int32_t id) {
  if (id <= 0) return false;
  const formats::PoolRecord* p = state.map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(id));
  return p != nullptr && p->bytes.size() > person::HUMAN_FLAG.offset &&
         formats::get(core::Bytes(p->bytes), person::HUMAN_FLAG) != 0;
}

// Engine types 0..61 use slots 127.., types 62.. slots 305..; the slots
// continue each record's modifier array.
std::size_t engine_slot(std::uint32_t type) {
  // Type 61 gives slot 188 and type 62 slot 305; slots 189 to 304 are not reached from here.
  constexpr std::uint32_t LOW_TYPES = 62;
  return type < LOW_TYPES ? std::size_t{type} + 127 : std::size_t{type} + 243;
}

std::int32_t engine_modifier(const sim::SimState& state, std::int32_t company, std::size_t slot) {
  namespace global = formats::global_field;
  // The three modifiers are added, so +1 from the game and -1 from the company cancel out to 0.
  // Without a company record the game's value stands alone, and without a chairman the first two
  // do.
  std::int32_t s = get_padded(core::Bytes(state.map.global), global::MODIFIERS.at(slot));
  const formats::PoolRecord* c = sim::record(state, PoolKind::Company, company);
  if (c == nullptr) return s;
  s += get_padded(c->bytes, company::MODIFIERS.at(slot));
  if (const formats::PoolRecord* p =
          sim::record(state, PoolKind::Person, get_padded(c->bytes, company::CHAIRMAN)))
    s += get_padded(p->bytes, person::MODIFIERS.at(slot));
  return s;
}

}  // namespace

std::optional<std::int32_t> player_company(const sim::SimState& state) {
  const formats::RecordPool& pool = state.map.pool(PoolKind::Company);
  for (std::uint64_t id : pool.order_ids) {
    const formats::PoolRecord* c = pool.get(id);
    if (c == nullptr || get_padded(c->bytes, company::IN_PLAY) == 0) continue;
    // A company in play whose chairman is not human is passed over, so the search goes on to later
    // companies.
    if (!is_human(state, get_padded(c->bytes, company::CHAIRMAN))) continue;
    return static_cast<std::int32_t>(id);
  }
  return std::nullopt;
}

double read_company_cash(const sim::SimState& state, std::int32_t id) {
  if (id <= 0) return 0.0;
  const formats::PoolRecord* c = state.map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(id));
  if (c == nullptr) return 0.0;
  const double cash = get_padded(c->bytes, company::CASH);
  // An infinite value would otherwise pass the test for cash above 0 when a station is built.
  return std::isfinite(cash) ? cash : 0.0;
}

EngineYears engine_years(const formats::DataTables& tables, std::uint32_t type) {
  const sim::EngineYears y = sim::engine_model_years(tables.image, type);
  return {static_cast<std::uint16_t>(y.first), static_cast<std::uint16_t>(y.last)};
}

bool engine_available(const formats::DataTables& tables, const sim::SimState& state, std::uint32_t type,
                      std::int32_t company, std::uint16_t year, std::uint8_t month) {
  namespace global = formats::global_field;
  constexpr std::uint8_t MID_YEAR_MONTH = 6;
  const std::int32_t s = engine_modifier(state, company, engine_slot(type));
  // Any sum other than 0 settles the matter and skips the rules below: +1 allows an engine outside
  // its years or missing from the table, -1 refuses one that would pass.
  if (s != 0) return s > 0;
  if (type >= tables.engines.size() || !tables.engines[type].present) return false;
  // The size test guards the read, so a map too short to hold the type's permission refuses the
  // engine.
  if (state.map.global.size() <= global::ENGINE_ALLOWED.at(type).offset ||
      formats::get(core::Bytes(state.map.global), global::ENGINE_ALLOWED.at(type)) == 0)
    return false;
  const EngineYears y = engine_years(tables, type);
  // The first year counts from June, the last one in full. An engine of 1840 to 1860 is refused in
  // May 1840, allowed from June 1840 and still allowed in December 1860.
  return (year > y.first || (year == y.first && month >= MID_YEAR_MONTH)) && year <= y.last;
}

bool electric_engine_available(const formats::DataTables& tables, const sim::SimState& state,
                               std::int32_t company, std::uint16_t year, std::uint8_t month) {
  constexpr std::uint8_t ELECTRIC = 2;
  // The class comes from the table row, so a positive modifier can make an electric type available
  // but cannot make another type electric.
  for (std::uint32_t i = 0; i < tables.engines.size(); ++i)
    if (tables.engines[i].engine_class == ELECTRIC &&
        engine_available(tables, state, i, company, year, month))
      return true;
  return false;
}

bool any_engine_available(const formats::DataTables& tables, const sim::SimState& state, std::int32_t company,
                          std::uint16_t year, std::uint8_t month) {
  for (std::uint32_t i = 0; i < tables.engines.size(); ++i)
    if (engine_available(tables, state, i, company, year, month)) return true;
  return false;
}

bool electric_track_allowed(const App& app) {
  const GameSession* g = app.game();
  if (g == nullptr || !app.data_tables || !g->world.state ||
      g->world.state->map.version < formats::MAP_VERSION_9032)
    return false;
  const sim::SimState& state = *g->world.state;
  // The answer is for the human player's company, whichever company the caller is building for.
  const std::optional<std::int32_t> company = player_company(state);
  if (!company) return false;
  const sim::GameDate today = sim::GameDate::of(g->world.clock);
  return electric_engine_available(*app.data_tables, state, *company, today.year, today.month);
}

}  // namespace kelvo::game
