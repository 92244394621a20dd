/*
 * Answers numbered questions about the running game: figures of companies, persons, territories,
 * stations and the world, each as a 32-bit integer. world_query_value sorts a function number into
 * a family, and the family's function reads the record that the matching argument names. A missing
 * record or an argument out of range mostly gives 0 instead of an error. The two random functions
 * step generator states owned by the caller, and WorldQuery adds a cache for the one question that
 * needs a walk over all tiles.
 */
#include "vesk-sim/scenario/query.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/settings.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/economy/figures.hpp"
#include "vesk-sim/economy/fincmd.hpp"
#include "vesk-sim/lookup.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace co = formats::company_record;
namespace ts = formats::company_record::territory_stats;
namespace pe = formats::person_record;
namespace te = formats::territory_record;
namespace st = formats::station_record;
namespace g = formats::global_field;
using formats::get;
using formats::get_or_zero;

// Factors and increments of two linear generators. Each step is x * MUL + ADD in unsigned 32-bit
// arithmetic, where the wrap-around is intended.
constexpr std::uint32_t GAME_MUL = 214013;
constexpr std::uint32_t GAME_ADD = 2531011;
constexpr std::uint32_t RANGE_MUL = 1103515245;
constexpr std::uint32_t RANGE_ADD = 12345;

// Takes bits 16 to 30, giving 0 to 32767. The low bits of such a generator repeat after short
// periods and are left out.
std::uint32_t draw15(std::uint32_t x) {
  return (x >> 16) & 0x7FFF;
}

std::int32_t money(double v) {
  return core::trunc_i32(v);
}

Bytes global_of(const SimState& state) {
  return Bytes(state.map.global);
}

// A territory block row of the company; none for rows outside the table.
bool row_ok(std::int32_t t) {
  // Row 0 passes this test; callers for whom territory 0 means none have to exclude it themselves.
  return t >= 0 && t < static_cast<std::int32_t>(co::TERRITORY_BLOCKS);
}
// Row and k become unsigned indexes, so both must be checked for negative values before the call.
std::int32_t stat(Bytes company, std::int32_t row, std::size_t at, std::int32_t k = 0) {
  return get(company, co::territory_stat(static_cast<std::size_t>(row), at, static_cast<std::size_t>(k)));
}

// Company c's figures; 0 when c is absent.
template <class F>
std::int32_t of_company(const SimState& state, std::int32_t c, F f) {
  const formats::PoolRecord* r = record(state, PoolKind::Company, c);
  return r == nullptr ? 0 : f(Bytes(r->bytes));
}
template <class F>
std::int32_t of_person(const SimState& state, std::int32_t p, F f) {
  const formats::PoolRecord* r = record(state, PoolKind::Person, p);
  return r == nullptr ? 0 : f(Bytes(r->bytes));
}
template <class F>
std::int32_t of_territory(const SimState& state, std::int32_t t, F f) {
  const formats::PoolRecord* r = record(state, PoolKind::Territory, t);
  return r == nullptr ? 0 : f(Bytes(r->bytes));
}
// Company c's territory row t; 0 when either is absent or t lies outside the table.
template <class F>
std::int32_t of_company_row(const SimState& state, std::int32_t c, std::int32_t t, F f) {
  // Only the row number is tested here, the Territory pool is not looked at.
  if (t == 0 || !row_ok(t)) return 0;
  return of_company(state, c, [&](Bytes b) { return f(b); });
}

double sum_f64(Bytes b, formats::FieldArray<double> a, std::size_t n) {
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) s += get(b, a.at(i));
  return s;
}

// Counts a year as complete on day 28 of month 12 already: with a start in 1850, that day in 1853
// gives 4, and the day before gives 3.
std::int32_t years_elapsed(Bytes global) {
  const std::int32_t year = get_or_zero(global, g::YEAR);
  const std::int32_t start = get_or_zero(global, g::FIRST_YEAR);
  const bool last_day = get_or_zero(global, g::MONTH) == 12 && get_or_zero(global, g::DAY) == 28;
  return year - start + (last_day ? 1 : 0);
}

// Whether some network holds a station in territory t and one in the target.
template <class InTarget>
std::int32_t connected(const SimState& state, std::int32_t t, std::optional<std::int32_t> company,
                       InTarget in_target) {
  // One slot for each NETWORK_LOW value. Bit 1 means a station in territory t, bit 2 a station in
  // the target, and 3 means both were seen, in whatever order the stations come. One station can
  // set both bits, so a territory asked about itself is connected as soon as it holds a counted
  // station. With a company given, only its own stations count.
  std::array<std::uint8_t, 256> marks{};
  for (const formats::PoolRecord& r : state.map.pool(PoolKind::Station).records) {
    const Bytes s(r.bytes);
    if (company && get(s, st::COMPANY) != *company) continue;
    std::uint8_t& m = marks[get(s, st::NETWORK_LOW)];
    if (static_cast<std::int32_t>(get(s, st::TERRITORY)) == t) m |= 1;
    if (in_target(s)) m |= 2;
    if (m == 3) return 1;
  }
  return 0;
}

// Functions 43 and 44 look at one company's stations, 67 and 68 at everyone's; 44 and 68 aim at a
// place, 43 and 67 at a territory. n is the target and t the starting territory. A target without
// a record gives 0 before any station is read.
std::int32_t connection(const SimState& state, std::int32_t function, std::int32_t n, std::int32_t c,
                        std::int32_t t) {
  const bool per_company = function == 43 || function == 44;
  const bool to_city = function == 44 || function == 68;
  if (t == 0 || (per_company && c == 0)) return 0;
  if (to_city ? record(state, PoolKind::Place, n) == nullptr
              : record(state, PoolKind::Territory, n) == nullptr)
    return 0;
  const std::optional<std::int32_t> owner = per_company ? std::optional(c) : std::nullopt;
  if (to_city) return connected(state, t, owner, [n](Bytes s) { return get(s, st::CITY) == n; });
  return connected(state, t, owner,
                   [n](Bytes s) { return static_cast<std::int32_t>(get(s, st::TERRITORY)) == n; });
}

// 0 means there is no campaign value at all, so a stored value is raised by one to stay distinct:
// a stored 0 comes out as 1.
std::int32_t campaign_value(const SimState& state, formats::Field<std::uint32_t> field) {
  const Bytes header(state.map.header);
  if (get_or_zero(header, formats::header_field::SAVE_FLAG_SOURCE) == 0) return 0;
  // The offsets of the settings fields count from a block inside the header, whose start the
  // layout of the loaded map supplies.
  const std::size_t at = state.map.layout[formats::layout::HEADER_LESS_198];
  return 1 + static_cast<std::int32_t>(get_or_zero(header, formats::Field<std::uint32_t>{at + field.offset}));
}

// Gives 0 for a company founded in the current year or later, whatever its PAST_INCOME holds.
std::int32_t industry_profits(const SimState& state, GameClock clock, std::int32_t c) {
  const std::int32_t year = GameDate::of(clock).year;
  return of_company(state, c, [&](Bytes b) {
    return get(b, co::FOUNDING_YEAR) >= year ? 0 : money(get(b, co::PAST_INCOME.at(3)));
  });
}

std::int32_t stations_visited(const SimState& state) {
  std::int32_t n = 0;
  // Goes through the pool's order and skips ids that have no record. Closed stations do not count
  // here, whereas function 95 reads VISITED of a single station without asking whether it is
  // closed.
  for (const std::uint64_t id : state.map.pool(PoolKind::Station).order()) {
    const formats::PoolRecord* r = state.map.pool(PoolKind::Station).records.find(id);
    if (r != nullptr && get(Bytes(r->bytes), st::CLOSED) == 0 && get(Bytes(r->bytes), st::VISITED) != 0) ++n;
  }
  return n;
}

std::int32_t track_visited(const SimState& state) {
  std::int32_t n = 0;
  for (const formats::PoolRecord& r : state.map.pool(PoolKind::Track).records)
    if ((get(Bytes(r.bytes), formats::track_record::SHEET_FLAGS) & formats::track_record::USED_BY_TRAIN) != 0)
      ++n;
  return n;
}

// Adds cargo n over all rows of the company's table, row 0 included. The caller has checked n; a
// sum beyond 32 bits wraps.
std::int32_t type_loads_sum(Bytes b, std::size_t at, std::int32_t n) {
  std::int32_t sum = 0;
  for (std::int32_t row = 0; row < static_cast<std::int32_t>(co::TERRITORY_BLOCKS); ++row)
    sum = core::wrap_add(sum, stat(b, row, at, n));
  return sum;
}

// Entry 2 divided by entry 1, in whole numbers: 900 and 30 give 30. The divisor is raised to at
// least 1, so a company without deliveries causes no division by zero.
std::int32_t average_speed(Bytes b, formats::FieldArray<std::int32_t> a) {
  return get(b, a.at(2)) / std::max(get(b, a.at(1)), 1);
}

// Functions 70 to 73 reach the default case and read variables 0 to 3. The dispatcher answers 67
// to 69 itself, as they would give a negative index here.
std::int32_t territory_value(const SimState& state, std::int32_t function, std::int32_t t) {
  return of_territory(state, t, [&](Bytes b) -> std::int32_t {
    switch (function) {
      case 64:
        return get(b, te::TRACK_TILES_U);
      case 65:
        return get(b, te::YEAR_COUNT);
      case 66:
        return static_cast<std::int32_t>(get(b, te::CARS_DELIVERED));
      default:
        return get(b, te::VARIABLES.at(static_cast<std::size_t>(function - 70)));
    }
  });
}

// The cases of the first switch need no person record; 59 hands p back even when no such person
// exists. In the second switch 60 to 63 fall to the default and read variables 0 to 3.
std::int32_t person_value(SimState& state, GameClock clock, std::int32_t function, std::int32_t p) {
  switch (function) {
    case 55:
      record_gap(state.counters, "scenario_fn_stock_value", "a player's stock value is not computed",
                 "PlayerStockValue");
      return 0;
    case 56:
      return p == 0 ? 0 : scenario_fn_player_net_worth(state, clock, p);
    case 59:
      return p;
    default:
      break;
  }
  return of_person(state, p, [&](Bytes b) -> std::int32_t {
    switch (function) {
      case 54:
        return money(get(b, pe::CASH));
      case 57:
        return get(b, pe::CHAIRS) != 0 ? 1 : 0;
      case 58:
        return get(b, pe::CHAIRS);
      default:
        return get(b, pe::VARIABLES.at(static_cast<std::size_t>(function - 60)));
    }
  });
}

std::int32_t company_row_value(const SimState& state, GameClock clock, std::int32_t function, std::int32_t n,
                               std::int32_t c, std::int32_t t) {
  // Kept apart from the other row figures because goodwill is computed, not read. It lies within 0
  // to 10000, so the answer is 0 to 100.
  if (function == 45)
    return t == 0 || !row_ok(t) || c == 0 ? 0 : scenario_fn_company_goodwill(state, clock, c, t) / 100;
  return of_company_row(state, c, t, [&](Bytes b) -> std::int32_t {
    // The access byte holds one flag per bit, and the function numbers do not follow the bit
    // order: 48 reads bit 3 and 49 reads bit 2. A value of 5 gives 1 for 46, 49 and 50 and 0 for
    // 47 and 48.
    const std::uint8_t access = get(b, co::TERRITORY_ACCESS.at(static_cast<std::size_t>(t)));
    switch (function) {
      case 46:
        return access & 1;
      case 47:
        return (access >> 1) & 1;
      case 48:
        return (access >> 3) & 1;
      case 49:
        return (access >> 2) & 1;
      case 50:
        return access != 0 ? 1 : 0;
      case 51:
        return stat(b, t, ts::TRACK);
      case 52:
        return stat(b, t, ts::ARRIVALS_YEAR);
      case 53:
        return stat(b, t, ts::ARRIVALS_TOTAL);
      default:
        break;
    }
    // Functions 106 to 109 pick one of four arrays by their distance from 106, and n is the cargo,
    // 0 to 43. From here down n is an index, so it is checked before each read.
    if (function >= 106) {
      if (n < 0 || n > 43) return 0;
      constexpr std::array<std::size_t, 4> AT = {ts::ARRIVALS_CARGO_YEAR, ts::ARRIVALS_CARGO_TOTAL,
                                                 ts::DEPARTURES_CARGO_YEAR, ts::DEPARTURES_CARGO_TOTAL};
      return stat(b, t, AT[static_cast<std::size_t>(function - 106)], n);
    }
    if (n < 0 || n > 31) return 0;
    // ARRIVALS_FROM has a direction: 91 reads row t, entry n, and 105 the reverse, row n, entry t.
    // What remains is 92, the sum of both directions.
    if (function == 91) return stat(b, t, ts::ARRIVALS_FROM, n);
    if (function == 105) return stat(b, n, ts::ARRIVALS_FROM, t);
    return core::wrap_add(stat(b, t, ts::ARRIVALS_FROM, n), stat(b, n, ts::ARRIVALS_FROM, t));
  });
}

// Functions 37, 38, 97 and 101 are settled before the record is read, so 38 gives c back even for
// an absent company. In the switch only 39 to 42 may reach the default, where they read variables
// 0 to 3; another number routed here needs a case of its own.
std::int32_t company_value(const SimState& state, GameClock clock, std::int32_t function, std::int32_t n,
                           std::int32_t c) {
  if (function == 37) return c == 0 ? 0 : scenario_fn_company_goodwill(state, clock, c, 0) / 100;
  if (function == 38) return c;
  if (function == 97 || function == 101) return c < 1 ? 0 : industry_profits(state, clock, c);
  return of_company(state, c, [&](Bytes b) -> std::int32_t {
    switch (function) {
      case 23:
        return money(get(b, co::CASH));
      case 24:
        return money(get(b, co::ACCOUNTS.at(6)));
      // Sums the first 6 account entries. The income cases below work alike and differ only in
      // array and length: 5 entries give a partial sum, 13 the longer one.
      case 25:
        return money(sum_f64(b, co::ACCOUNTS, 6));
      case 26:
        return money(-get(b, co::ACCOUNTS.at(7)));
      case 27:
        return money(sum_f64(b, co::INCOME_OF_YEAR, 5));
      case 28:
        return money(sum_f64(b, co::LIFETIME_INCOME, 5));
      case 29:
        return money(sum_f64(b, co::INCOME_OF_YEAR, 13));
      case 30:
        return money(sum_f64(b, co::LIFETIME_INCOME, 13));
      case 31:
        return get(b, co::DELIVERY_YEAR.at(0));
      case 32:
        return get(b, co::DELIVERY_TOTAL.at(0));
      case 33:
        return get(b, co::TRACK_PIECES);
      case 34:
        return get(b, co::TRACK_SINGLE);
      case 35:
        return get(b, co::TRACK_DOUBLE);
      case 36:
        return get(b, co::TRACK_ELECTRIC);
      case 98:
        return money(get(b, co::ACCOUNTS.at(5)));
      case 102:
        return money(get(b, co::LIFETIME_INCOME.at(3)));
      case 110:
      case 111:
        return n < 0 || n > 43
                   ? 0
                   : type_loads_sum(b, function == 110 ? ts::ARRIVALS_CARGO_YEAR : ts::ARRIVALS_CARGO_TOTAL,
                                    n);
      case 112:
        return average_speed(b, co::DELIVERY_YEAR);
      case 113:
        return average_speed(b, co::DELIVERY_TOTAL);
      case 116:
        return get(b, co::TRACK_CELLS_LEFT);
      case 117:
        return n < 0 || n > 31 ? 0 : get(b, co::TERRITORY_ACCESS.at(static_cast<std::size_t>(n))) != 0;
      default:
        return get(b, co::VARIABLES.at(static_cast<std::size_t>(function - 39)));
    }
  });
}

// The last family: a number that no other family and no case here takes gives 0. Single fields of
// the global record are read with get_or_zero.
std::int32_t game_value(const SimState& state, std::int32_t function, std::int32_t n) {
  const Bytes global = global_of(state);
  switch (function) {
    case 1:
      return 1;
    case 3:
      return static_cast<std::int32_t>(global_id_list_653(state).size());
    case 4:
      return static_cast<std::int32_t>(global_id_list_577(state).size());
    case 5:
      return of_company(state, n, [](Bytes b) { return get(b, co::IN_PLAY) != 0 ? 1 : 0; });
    case 6:
      return of_person(state, n, [](Bytes b) { return get(b, pe::PRESENT) != 0 ? 1 : 0; });
    case 7:
      return years_elapsed(global);
    case 8:
      return get_or_zero(global, g::FIRST_YEAR);
    case 9:
      return get_or_zero(global, g::YEAR);
    case 10:
      return get_or_zero(global, g::MONTH);
    case 11:
      // Year and month in one number that sorts by time: July 1885 gives 188507.
      return get_or_zero(global, g::YEAR) * 100 + get_or_zero(global, g::MONTH);
    case 12:
      return get_or_zero(global, g::ECONOMY_STATE);
    case 13:
      return get_or_zero(global, g::DELIVERY_YEAR.at(0));
    case 14:
      return get_or_zero(global, g::DELIVERY_TOTAL.at(0));
    case 93:
      return campaign_value(state, formats::scenario_settings_field::CAMPAIGN_BONUS);
    case 94:
      return campaign_value(state, formats::scenario_settings_field::CAMPAIGN_DIFFICULTY);
    case 95: {
      const formats::PoolRecord* r = record(state, PoolKind::Station, n);
      return r == nullptr ? 0 : get(Bytes(r->bytes), st::VISITED);
    }
    case 96:
      return stations_visited(state);
    case 99:
      return get_or_zero(global, g::MULTIPLAYER) != 0 ? 1 : 0;
    case 100:
      return get_or_zero(global, g::MULTIPLAYER) == 0 ? 1 : 0;
    case 114:
      return track_visited(state);
    default:
      break;
  }
  // Two groups of four consecutive functions, each reading entry 0 to 3 of its array by the
  // distance from the group's first number.
  if (function >= 15 && function <= 18)
    return static_cast<std::int32_t>(
        get_or_zero(global, g::TRACK_TOTALS.at(static_cast<std::size_t>(function - 15))));
  if (function >= 19 && function <= 22)
    return get_or_zero(global, g::VARIABLES.at(static_cast<std::size_t>(function - 19)));
  return 0;
}

}  // namespace

const formats::PoolRecord* company_by_id(const SimState& state, std::int32_t id) {
  return record(state, PoolKind::Company, id);
}
const formats::PoolRecord* person_by_id(const SimState& state, std::int32_t id) {
  return record(state, PoolKind::Person, id);
}
const formats::PoolRecord* territory_by_id(const SimState& state, std::int32_t id) {
  return record(state, PoolKind::Territory, id);
}

// Each territory starts as flooded and loses the mark at its first tile that is not water. One
// without any tile therefore stays flooded.
std::array<bool, 256> territories_flooded(const formats::Map& map) {
  std::array<bool, 256> flooded;
  flooded.fill(true);
  const formats::TerrainTables& terrain = formats::terrain_tables();
  for (std::size_t i = 0; i < map.tile_count(); ++i) {
    const Bytes tile = map.tile(i);
    const std::uint8_t t = get(tile, formats::tile_field::TERRITORY);
    // Testing the mark first spares the terrain lookup once a territory is known to have land.
    if (flooded[t] && terrain.word_class(get(tile, formats::tile_field::KIND)) != formats::WATER_CLASS)
      flooded[t] = false;
  }
  return flooded;
}

// The order of the tests matters: 67, 68 and 69 lie inside the range 64 to 73 and must be taken
// out before territory_value is reached. n, c, p and t are the parameter, company, person and
// territory; each function uses only those it needs.
std::int32_t world_query_value(SimState& state, GameClock clock, std::int32_t function, std::int32_t n,
                               std::int32_t c, std::int32_t p, std::int32_t t) {
  if (function == 115) {
    if (t == 0) return 0;
    if (t < 0 || t > 255) return 1;  // no tile carries it
    return territories_flooded(state.map)[static_cast<std::size_t>(t)] ? 1 : 0;
  }
  if (function == 43 || function == 44 || function == 67 || function == 68)
    return connection(state, function, n, c, t);
  if ((function >= 45 && function <= 53) || function == 91 || function == 92 ||
      (function >= 103 && function <= 109)) {
    if (function == 103 || function == 104) return 0;
    return company_row_value(state, clock, function, n, c, t);
  }
  if ((function >= 23 && function <= 42) || (function >= 97 && function <= 98) ||
      (function >= 101 && function <= 102) || (function >= 110 && function <= 113) || function == 116 ||
      function == 117)
    return company_value(state, clock, function, n, c);
  if (function >= 54 && function <= 63) return person_value(state, clock, function, p);
  if (function == 69) return t;
  if (function >= 64 && function <= 73) return territory_value(state, function, t);
  return game_value(state, function, n);
}

// Both ends are included. An empty or reversed range gives low without a step, so the generator
// does not move. From 1 to 6 the span is 6, and a draw of 20 gives 1 + 20 % 6 = 3.
std::int32_t world_query_rand_range(std::uint32_t& game_random, std::int32_t low, std::int32_t high) {
  if (high <= low) return low;
  auto step = [&] {
    game_random = game_random * GAME_MUL + GAME_ADD;
    return draw15(game_random);
  };
  // Needs 64 bits: the full 32-bit range holds 2^32 values, which would wrap to 0 and make the
  // remainder below a division by zero.
  const auto span = static_cast<std::uint64_t>(static_cast<std::int64_t>(high) - low + 1);  // up to 2^32
  std::uint32_t r = step();
  // One draw has 15 bits and reaches 32768 different values. A wider range takes a second step for
  // 30 bits, so the number of steps depends on the range.
  if (static_cast<std::int64_t>(high) - low >= 32768) r = (r << 15) | step();
  return core::wrap_add(low, static_cast<std::int32_t>(static_cast<std::uint32_t>(r % span)));
}

// With the game generator both states end up at the same new value; without it only state moves
// and game_random keeps its sequence.
std::int32_t world_query_random_1_to_10000(std::uint32_t& game_random, std::uint32_t& state,
                                           bool use_game_generator) {
  std::uint32_t x = 0;
  if (use_game_generator) {
    x = game_random = game_random * GAME_MUL + GAME_ADD;
    state = x;
  } else {
    x = state = state * RANGE_MUL + RANGE_ADD;
  }
  // The remainder is 0 to 9999 and is shifted to 1 to 10000: a draw of 32767 gives 2768.
  return static_cast<std::int32_t>(draw15(x) % 10000 + 1);
}

namespace {
std::vector<std::int32_t> ids_in_order(const SimState& state, PoolKind kind) {
  std::vector<std::int32_t> out;
  for (const std::uint64_t id : state.map.pool(kind).order()) out.push_back(static_cast<std::int32_t>(id));
  return out;
}
}  // namespace

std::vector<std::int32_t> world_query_company_ids(const SimState& state) {
  return ids_in_order(state, PoolKind::Company);
}
std::vector<std::int32_t> world_query_player_ids(const SimState& state) {
  return ids_in_order(state, PoolKind::Person);
}
std::vector<std::int32_t> world_query_territory_ids(const SimState& state) {
  return ids_in_order(state, PoolKind::Territory);
}

// Company goodwill on a scale of 0 to 10000, where territory 0 asks for the company as a whole.
// The company's own value is averaged with the weighted mean of its territory rows, then with the
// row asked for, and last multiplied by a company figure. For example 4000 with a mean of 6000
// gives 5000, and a row of 7000 makes it 6000 before the factor.
std::int32_t scenario_fn_company_goodwill(const SimState& state, GameClock clock, std::int32_t company,
                                          std::int32_t territory) {
  const formats::PoolRecord* r = company_by_id(state, company);
  if (r == nullptr) return 0;
  const Bytes b(r->bytes);
  const std::int32_t year = clock / MINUTES_PER_YEAR;
  const std::int64_t ratio = core::trunc_sat((static_cast<double>(get(b, co::FOUNDING_YEAR)) - year) * 1.5);
  const std::int64_t d = ratio >= 2 ? ratio : 1;
  std::int64_t g = get(b, co::GOODWILL);
  const std::size_t rows = state.map.pool(PoolKind::Territory).records.size();
  double sum = 0;
  double weight = 0;
  for (std::size_t i = 1; i <= rows; ++i) {
    const auto row = static_cast<std::int32_t>(i);
    // The row count comes from the number of territory records, so the loop stops where the
    // company record has no further access entry.
    if (co::TERRITORY_ACCESS.at(i).offset + co::TERRITORY_ACCESS.stride > b.size()) break;
    const std::int64_t w = stat(b, row, ts::ARRIVALS_TOTAL) / d + (stat(b, row, ts::TRACK) >> 4) +
                           stat(b, row, ts::ARRIVALS_YEAR);
    // Rows without weight are left out. Weights 30 and 10 with goodwill 5000 and 9000 give a mean
    // of 240000 / 40 = 6000.
    if (w > 0) {
      sum += static_cast<double>(w) * stat(b, row, ts::GOODWILL);
      weight += static_cast<double>(w);
    }
  }
  // Without any weighted row the company's own value stands, which also avoids dividing by zero.
  if (weight > 0) g = core::trunc_sat((static_cast<double>(g) + sum / weight) * 0.5);
  // With a single territory record the row is not mixed in a second time.
  if (territory != 0 && rows != 1 && row_ok(territory)) g = (g + stat(b, territory, ts::GOODWILL)) / 2;
  const double f = company_figure_f(state, 40, company);
  // A negative goodwill is raised to 0 before the factor, and the product is clamped again because
  // the factor may carry it past 10000.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      core::trunc_sat(static_cast<double>(std::max<std::int64_t>(g, 0)) * f), 0, 10000));
}

std::int32_t scenario_fn_player_net_worth(SimState& state, GameClock clock, std::int32_t person) {
  const formats::PoolRecord* r = person_by_id(state, person);
  if (r == nullptr) return 0;
  // A copy of the record, so the holdings are not read through r while company_share_price works
  // on the state.
  const ByteVec bytes = r->bytes.vec();
  double worth = get(Bytes(bytes), pe::CASH);
  const std::vector<std::uint16_t> companies = global_id_list_577(state);
  // Slot k belongs to the k-th company of the list, not to company id k: with the ids 3 and 8,
  // slot 1 holds shares of company 8. Companies beyond the last slot add nothing.
  for (std::size_t k = 0; k < companies.size() && k < pe::HOLDINGS.count; ++k) {
    const std::int32_t shares = get(Bytes(bytes), pe::HOLDINGS.at(k));
    // Empty slots skip the price calculation. Cash of 5000 and 200 shares at 12.5 make 7500.
    if (shares != 0)
      worth += static_cast<double>(shares) * company_share_price(state, clock, companies[k], false);
  }
  return money(worth);
}

// Same answers as world_query_value, but the flooded table is built at the first function 115 call
// and reused by later ones. A change of terrain or territories after that does not show in this
// object's answers through this method.
std::int32_t WorldQuery::value(std::int32_t function, std::int32_t parameter, std::int32_t company,
                               std::int32_t player, std::int32_t territory) {
  if (function == 115) {
    if (territory == 0) return 0;
    if (territory < 0 || territory > 255) return 1;
    if (!flooded_) flooded_ = territories_flooded(state_.map);
    return (*flooded_)[static_cast<std::size_t>(territory)] ? 1 : 0;
  }
  return world_query_value(state_, clock_, function, parameter, company, player, territory);
}

}  // namespace kelvo::sim
