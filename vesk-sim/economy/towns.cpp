/*
 * Runs the yearly step of the towns: each place record is decoded into a TownData, handed to
 * town_update with factors all towns share, and written back. town_update gets a TownGrowthHost,
 * which takes the census, grows and shrinks the town; to grow, it sets up a TownSiteHost, which
 * answers questions about sites and creates the building. One scan of blocked track over the whole
 * map sits in state.scratch during the step, so it is made before the first town and dropped after
 * the last. The towns draw from the same generators in turn, so their order affects the result.
 */
#include "vesk-sim/economy/towns.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/building_dates.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/industry_types.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace kelvo::sim {

namespace {

namespace place = formats::place_record;
namespace industry = formats::industry_record;
namespace global = formats::global_field;
namespace header = formats::header_field;
namespace station = formats::station_record;
namespace tile = formats::tile_field;
using formats::get;
using formats::put;

constexpr std::string_view ECONOMY = "economy and finance";
constexpr std::uint8_t PLACE_REGION = 1;
constexpr std::size_t LARGEST_SIZE_CLASS = 4;
constexpr std::uint8_t COUNT_LIMIT = 255;
// A rare type's growth factor: 500 / (buildings + 1) up to this many buildings.
constexpr std::size_t RARE_TYPE_LIMIT = 2;
constexpr std::int32_t FULL_FACTOR = 100;
constexpr std::int32_t RARE_FACTOR = 500;
// Lots delivered and shipped keep this share each year, rounded.
constexpr double LOTS_KEPT = 0.8;
// Shrinking: the candidates' scores start below this; the draw spreads them.
constexpr float NO_CANDIDATE = 999999.0f;
constexpr std::uint32_t SHRINK_SPREAD = 25;
constexpr std::uint32_t SHRINK_BASE = 88;
// Site classes: the probe weights and the class limits (percent).
constexpr std::uint8_t OVERLAY_MARK = 0x04;  // tile MARKS: an overlay lies on the tile
constexpr std::uint8_t OVERLAY_VARIANT_MASK = 0x1F;
constexpr std::int64_t COVER_LOW = 4, COVER_HIGH = 20;
constexpr std::int64_t ROUGH_LOW = 181, ROUGH_HIGH = 500;

Bytes town_bytes(SimState& s, std::uint16_t town) {
  const formats::PoolRecord* r = record(s, PoolKind::Place, town);
  core::check_invariant(r != nullptr, "a town host without its town");
  return r->bytes;
}

Bytes tile_bytes(const formats::Map& map, std::int64_t x, std::int64_t y) {
  return map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
}

// The town buildings a town counts: industry types past the growth rows are
// left out.
struct ChainBuilding {
  std::uint16_t id = 0;
  std::uint8_t industry_type = 0;
  bool has_station = false;  // linked to at least one station
};

// Keeps chain order, in which the census adds up its floats. The type limit also lets callers
// index their arrays by industry type with no check of their own.
std::vector<ChainBuilding> counted_buildings(const SimState& s, std::uint16_t town) {
  std::vector<ChainBuilding> out;
  for (std::uint16_t id : town_building_ids(s, town)) {
    const formats::PoolRecord* r = record(s, PoolKind::Industry, id);
    if (!r) continue;
    const std::uint8_t g = get(Bytes(r->bytes), industry::INDUSTRY_TYPE);
    if (g < TOWN_TYPE_COUNT) out.push_back({id, g, get(Bytes(r->bytes), industry::LINKED_STATIONS) != 0});
  }
  return out;
}

std::uint16_t size_of(const formats::GrowthTables& tables, std::uint8_t g) {
  return g < tables.rows.size() ? tables.rows[g].size : 0;
}

// Counts buildings on the whole map, not per town, and stores each factor in the map's header as
// it goes.
TypeFactors type_factors(SimState& s, std::int32_t year, bool initial) {
  std::array<std::size_t, TOWN_TYPE_COUNT> built{};
  for (std::uint64_t id : s.map.pool(PoolKind::Industry).order()) {
    const std::uint8_t g = get(Bytes(s.map.pool(PoolKind::Industry).get(id)->bytes), industry::INDUSTRY_TYPE);
    if (g < TOWN_TYPE_COUNT) ++built[g];
  }
  TypeFactors f;
  f.year = year;
  const MutBytes h(s.map.header);
  for (std::size_t k = 0; k < TOWN_TYPE_COUNT; ++k) {
    // Whole-number division: a type with no building gets 500, with one 250, with two 166, and
    // from three on 100. A new game gives each type 100.
    f.factor[k] = initial || built[k] > RARE_TYPE_LIMIT
                      ? FULL_FACTOR
                      : RARE_FACTOR / static_cast<std::int32_t>(built[k] + 1);
    put(h, header::GROWTH_FACTOR.at(k), f.factor[k]);
    f.closed[k] = get(Bytes(h), header::TYPE_CLOSED.at(k)) != 0 ? 1 : 0;
  }
  f.expansion_set = formats::get_or_zero(Bytes(h), header::INDUSTRY_SET) != 0;
  return f;
}

GrowthContext growth_context(const SimState& s, GameClock now, std::int32_t year, bool expansion_set) {
  const Bytes g(s.map.global);
  GrowthContext c;
  c.economic_state = static_cast<std::uint64_t>(std::clamp(get(g, global::ECONOMY_STATE), 0, 4));
  c.economy_factor = get(g, global::PRICE_INDEX);
  c.lots_all_towns = static_cast<std::int32_t>(get(g, global::LOTS_DELIVERED));
  c.year = static_cast<std::uint32_t>(year);
  c.first_year = get(g, global::FIRST_YEAR);
  c.minute = now;
  c.expansion_set = expansion_set;
  return c;
}

bool any_station_in_use(const SimState& s) {
  const formats::RecordPool& stations = s.map.pool(PoolKind::Station);
  return std::ranges::any_of(stations.order(), [&](std::uint64_t id) {
    // The removed flag is the field's low byte.
    return static_cast<std::uint8_t>(get(Bytes(stations.get(id)->bytes), station::CLOSED)) == 0;
  });
}

// Adding 0.5 before the cut rounds to the nearest: 10 becomes 8, 3 becomes 2, and 2 stays 2.
std::uint16_t decayed(std::uint16_t lots) {
  return static_cast<std::uint16_t>(core::trunc_i32(lots * LOTS_KEPT + 0.5));
}

// The lots are decayed from the record and not from the TownData, so a change to the decoded
// copies is not kept.
void town_write_back(MutBytes r, const TownData& t) {
  put(r, place::GROWTH_INDEX, t.growth_index);
  put(r, place::INTENSITY, t.intensity);
  put(r, place::TREND, static_cast<std::uint8_t>(t.trend));
  put(r, place::LOTS_DELIVERED, decayed(get(Bytes(r), place::LOTS_DELIVERED)));
  put(r, place::LOTS_SHIPPED, decayed(get(Bytes(r), place::LOTS_SHIPPED)));
}

SiteDescriptor site_descriptor(Bytes r, std::uint16_t town) {
  SiteDescriptor d;
  d.x0 = get(r, place::AREA.at(0));
  d.y0 = get(r, place::AREA.at(1));
  d.x1 = get(r, place::AREA.at(2));
  d.y1 = get(r, place::AREA.at(3));
  d.centre_x = get(r, place::COLUMN);
  d.centre_y = get(r, place::ROW);
  d.town = town;
  d.size_class = get(r, place::TOWN_SIZE);
  d.uniform = get(r, place::KIND) == PLACE_REGION;
  return d;
}

}  // namespace

TownData town_record_decode(Bytes town) {
  TownData t;
  t.growth_index = get(town, place::GROWTH_INDEX);
  t.land_tiles = get(town, place::LAND_TILES);
  t.no_shrink_before = get(town, place::NO_SHRINK_BEFORE);
  t.lots_delivered = get(town, place::LOTS_DELIVERED);
  t.lots_shipped = get(town, place::LOTS_SHIPPED);
  t.intensity = get(town, place::INTENSITY);
  t.place_kind = get(town, place::KIND);
  t.size_class = get(town, place::TOWN_SIZE);
  // The byte is signed: 0xFF reads as -1, and town_write_back stores it the same way.
  t.trend = static_cast<std::int8_t>(get(town, place::TREND));
  return t;
}

std::vector<std::uint16_t> town_building_ids(const SimState& state, std::uint16_t town) {
  std::vector<std::uint16_t> ids;
  const formats::PoolRecord* t = record(state, PoolKind::Place, town);
  if (!t) return ids;
  const formats::RecordPool& buildings = state.map.pool(PoolKind::Industry);
  // One more than there are records, so a chain that runs in a loop still ends.
  const std::size_t limit = buildings.records.size() + 1;
  std::uint16_t id = get(Bytes(t->bytes), place::INDUSTRIES);
  while (id != 0 && ids.size() < limit) {
    // Listed before the lookup, so the last id may have no record; callers have to check for that.
    ids.push_back(id);
    const formats::PoolRecord* b = record(state, PoolKind::Industry, id);
    id = b ? get(Bytes(b->bytes), industry::NEXT_IN_PLACE) : std::uint16_t{0};
  }
  return ids;
}

// The factors and the context are worked out once before the loop, so what one town builds does
// not change them for the next.
void town_year_step(SimState& state, World& world, bool new_game) {
  if (state.map.version != formats::MAP_VERSION_9032) {
    record_gap(state.counters, "town_year_step",
               "the yearly town step is not performed on a map of the 9020 layout", ECONOMY);
    return;
  }
  state.scratch = town_area_scan(state, 0, 0, static_cast<std::int32_t>(state.map.width) - 1,
                                 static_cast<std::int32_t>(state.map.height) - 1);
  const GameClock now = world.clock;
  const std::int32_t year = now / MINUTES_PER_YEAR;
  const std::int32_t elapsed = now - get(Bytes(state.map.global), global::START_CLOCK);
  // Set only after elapsed is taken from the old value; the other way round elapsed would be 0.
  put(MutBytes(state.map.global), global::START_CLOCK, now);

  const formats::GrowthTables tables = state.tables.growth;
  const TypeFactors factors = type_factors(state, year, new_game);
  const GrowthContext context = growth_context(state, now, year, factors.expansion_set);
  const bool stations = any_station_in_use(state);
  const std::uint32_t lots_before = get(Bytes(state.map.global), global::LOTS_DELIVERED);

  for (std::uint64_t id : state.map.pool(PoolKind::Place).order()) {
    const auto town = static_cast<std::uint16_t>(id);
    if (!stations) put(MutBytes(record(state, PoolKind::Place, id)->bytes), place::STATION_FLAG, 0);
    TownData data = town_record_decode(town_bytes(state, town));
    TownGrowthHost host(state, tables, factors, town, now, world.game_random);
    // Growing and shrinking draw from world.random; the host holds game_random only to pass it to
    // building_destroy.
    town_update(data, context, tables, host, world.random, elapsed, new_game);
    town_write_back(MutBytes(record(state, PoolKind::Place, id)->bytes), data);
    count_op(state.counters, "town_update");
  }
  // Worked out from the total read before the loop, so a change made to the field during the loop
  // is written over.
  put(MutBytes(state.map.global), global::LOTS_DELIVERED,
      static_cast<std::uint32_t>(core::trunc_i32(static_cast<std::int32_t>(lots_before) * LOTS_KEPT + 0.5)));
  // Emptied so that site tests after this step read the tiles and not a scan that has gone stale.
  state.scratch.reset();
  count_op(state.counters, "town_year_step");
}

TownGrowthHost::TownGrowthHost(SimState& state, const formats::GrowthTables& tables,
                               const TypeFactors& factors, std::uint16_t town, GameClock minute,
                               std::uint32_t& game_random)
    : state_(state),
      tables_(tables),
      factors_(factors),
      town_(town),
      minute_(minute),
      game_random_(game_random) {}

namespace {

// The rates a town building of one type makes in a year, in slot order: the
// census adds them per building, so the sums round as they always did.
struct TypeRates {
  bool decoded = false;
  std::uint8_t count = 0;
  std::array<float, formats::industry_type_row::SLOT_COUNT> rates{};
};

// Decodes a type's slots on first use; the cache lives for one census only. A slot counts if it
// has a cargo, a nonzero fixed rate, and a span of years, ends included, that holds the year.
const TypeRates& type_rates(std::array<TypeRates, TOWN_TYPE_COUNT>& cache, const SimState& s,
                            std::uint8_t type, std::int32_t year) {
  TypeRates& t = cache[type];
  if (t.decoded) return t;
  // Set even when no slot counts, so a type with no rates is not decoded again.
  t.decoded = true;
  const IndustryTypeRow& row = industry_type_row(s, type);
  for (std::size_t k = 0; k < formats::industry_type_row::SLOT_COUNT; ++k) {
    const ProductionSlot slot = industry_type_slot(row, k);
    if (slot.output_cargo == formats::industry_type_row::NO_CARGO || slot.fixed_rate == 0 ||
        year < slot.first_year || year > slot.last_year)
      continue;
    t.rates[t.count++] = slot.rate;
  }
  return t;
}

}  // namespace

TownCensus TownGrowthHost::census() {
  TownCensus c;
  float production = 0, linked = 0;
  std::array<TypeRates, TOWN_TYPE_COUNT> rates;
  for (const ChainBuilding& b : counted_buildings(state_, town_)) {
    // With the expansion set, houses are counted among the others too and add to the size sum, so
    // the house count stays 0.
    if (factors_.expansion_set || b.industry_type != HOUSE_TYPE) {
      ++c.others;
      c.size_sum += size_of(tables_, b.industry_type);
    } else {
      ++c.houses;
    }
    const TypeRates& t = type_rates(rates, state_, b.industry_type, factors_.year);
    for (std::size_t k = 0; k < t.count; ++k) {
      production += t.rates[k];
      // Linked production takes in only buildings with a station link: rates of 2 and 3 in a
      // linked building and 4 in an unlinked one give a production of 9, of which 5 is linked.
      if (b.has_station) linked += t.rates[k];
    }
  }
  const MutBytes r(record(state_, PoolKind::Place, town_)->bytes);
  put(r, place::PRODUCTION, production);
  put(r, place::LINKED_PRODUCTION, linked);
  // The field is one byte, so 300 houses are stored as 255, while the returned census keeps 300.
  put(r, place::HOUSES, static_cast<std::uint8_t>(std::min<std::int32_t>(c.houses, COUNT_LIMIT)));
  return c;
}

// Collects the town's demand and its building counts, then hands them to town_growth_lot with a
// callback that places a building of a given industry type in this town.
bool TownGrowthHost::grow(std::uint32_t& random, bool houses) {
  const Bytes r = town_bytes(state_, town_);
  std::array<std::uint16_t, TOWN_TYPE_COUNT> demand{};
  for (std::size_t t = 0; t < TOWN_TYPE_COUNT; ++t)
    demand[t] = static_cast<std::uint16_t>(get(r, place::DEMAND.at(t)));
  std::array<std::uint8_t, TOWN_TYPE_COUNT> count{};
  std::array<std::optional<bool>, TOWN_TYPE_COUNT> counts_type{};
  for (const ChainBuilding& b : counted_buildings(state_, town_)) {
    std::optional<bool>& counts = counts_type[b.industry_type];
    // Decided once per type and kept. Only types whose first slot has a fixed rate of 0 are
    // counted; the rest stay at 0.
    if (!counts) counts = industry_type_slot(industry_type_row(state_, b.industry_type), 0).fixed_rate == 0;
    if (*counts && count[b.industry_type] < COUNT_LIMIT) ++count[b.industry_type];
  }
  const SiteDescriptor site = site_descriptor(r, town_);
  const PlacementAction place = [&](std::uint32_t& gen, std::uint8_t industry_type) {
    TownSiteHost host(state_, tables_, town_, minute_, factors_.year);
    return town_place_building(gen, tables_, site, industry_type, host);
  };
  return town_growth_lot(random, tables_, factors_, site.uniform, demand, count, houses, place);
}

// Destroys the building with the lowest score among those with no station and no owner that are
// houses or not, as asked. With the expansion set nothing shrinks.
void TownGrowthHost::shrink(std::uint32_t& random, bool houses) {
  if (factors_.expansion_set) return;
  float best = NO_CANDIDATE;
  std::uint16_t chosen = 0;
  for (std::uint16_t id : town_building_ids(state_, town_)) {
    const formats::PoolRecord* rec = record(state_, PoolKind::Industry, id);
    if (!rec) continue;
    const Bytes b = rec->bytes;
    // These are skipped before the draw, so they use up no random number; moving the test below it
    // would shift the draws that follow.
    if (get(b, industry::STATION) != 0 || get(b, industry::OWNER_ID) != 0 ||
        (get(b, industry::INDUSTRY_TYPE) == HOUSE_TYPE) != houses)
      continue;
    // The level is scaled by 88 to 112: a level of 50 with a remainder of 10 scores 50 times 98,
    // so 4900.
    const std::uint32_t r = core::range_rng_draw(random) % SHRINK_SPREAD;
    const auto score = static_cast<float>(std::uint32_t{get(b, industry::LEVEL_PERCENT)} * (r + SHRINK_BASE));
    // On a tie the building nearer the head of the chain stays chosen.
    if (best > score) {
      best = score;
      chosen = id;
    }
  }
  // TrainStep::None is enough, as the chosen building has neither a station to remove nor an owner
  // to sell it back.
  if (chosen != 0) building_destroy(state_, random, minute_, game_random_, TrainStep::None, chosen);
}

// A count for the whole map, kept by create_town_building and building_destroy, and not the number
// in this town.
std::int32_t TownGrowthHost::building_count() {
  return get(Bytes(state_.map.global), global::BUILDINGS_CREATED);
}

TownSiteHost::TownSiteHost(SimState& state, const formats::GrowthTables& tables, std::uint16_t town,
                           GameClock minute, std::int32_t year)
    : state_(state), tables_(tables), town_(town), minute_(minute), year_(year) {}

// Of the places whose area holds the tile, the nearest of kind 0 within its radius wins; a region
// is used only if there is none, however near it lies. No match gives 0.
std::uint16_t TownSiteHost::nearest_town(std::int32_t x, std::int32_t y) {
  struct Nearest {
    std::uint16_t id = 0;
    std::int64_t d2 = 0;
    void offer(std::uint16_t town, std::int64_t d) {
      // Equal distances keep the place that comes first in pool order.
      if (id == 0 || d < d2) *this = {town, d};
    }
  } city, region;
  const formats::RecordPool& places = state_.map.pool(PoolKind::Place);
  for (std::uint64_t id : places.order()) {
    const Bytes r = places.get(id)->bytes;
    if (x < get(r, place::AREA.at(0)) || x > get(r, place::AREA.at(2)) || y < get(r, place::AREA.at(1)) ||
        y > get(r, place::AREA.at(3)))
      continue;
    const std::int64_t dx = x - get(r, place::COLUMN), dy = y - get(r, place::ROW);
    const std::int64_t d2 = dx * dx + dy * dy;
    const std::uint8_t kind = get(r, place::KIND);
    const std::size_t size = std::min<std::size_t>(get(r, place::TOWN_SIZE), LARGEST_SIZE_CLASS);
    if (kind == 0 && d2 <= static_cast<std::int32_t>(tables_.town_radius_sq[size]))
      city.offer(static_cast<std::uint16_t>(id), d2);
    else if (kind == PLACE_REGION)
      region.offer(static_cast<std::uint16_t>(id), d2);
  }
  return city.id != 0 ? city.id : region.id;
}

SiteClasses TownSiteHost::site_classes(std::int32_t x, std::int32_t y) {
  const formats::Map& map = state_.map;
  // The elevation term reads the tested tile's diagonal for every probe.
  std::int64_t rise = 0;
  if (on_map(map, x, y)) {
    // Elevations belong to tile corners, so a row holds one more than the map is wide, and the
    // diagonal corner is there even for the last column.
    const std::size_t stride = map.width + 1;
    const auto at = [&](std::int64_t cx, std::int64_t cy) {
      return static_cast<std::int64_t>(
          map.elevations[static_cast<std::size_t>(cy) * stride + static_cast<std::size_t>(cx)]);
    };
    rise = std::abs(at(x, y) - at(x + 1, y + 1));
  }
  struct Probe {
    std::int32_t dx, dy, weight;
  };
  static constexpr std::array<Probe, 9> PROBES{{{0, 0, 32},
                                                {-1, 0, 24},
                                                {0, 1, 24},
                                                {1, 0, 24},
                                                {0, -1, 24},
                                                {-2, 0, 16},
                                                {0, 2, 16},
                                                {2, 0, 16},
                                                {0, -2, 16}}};
  std::int64_t s = 0, a = 0, b = 0;
  for (const Probe& p : PROBES) {
    const std::int64_t px = x + p.dx, py = y + p.dy;
    // Probes off the map add no weight, so the mean is over the others; the full weight is 192.
    if (!on_map(map, px, py)) continue;
    s += p.weight;
    const Bytes t = tile_bytes(map, px, py);
    const std::uint8_t overlay = get(t, tile::FLAGS) & tile::TREE_KIND_MASK;
    if ((get(t, tile::MARKS) & OVERLAY_MARK) != 0 && (overlay == 1 || overlay == 2))
      a += p.weight * (get(t, tile::TREES) & OVERLAY_VARIANT_MASK);
    b += p.weight * rise;
  }
  // A tile whose probes all lie off the map has no classes to speak of.
  if (s == 0) return {};
  // With all probes on the map, a variant of 5 on the centre tile alone gives 100 times 160 over
  // 192, so 83 and class 2. The rise is the same for each probe, so rough is 100 times the rise: 1
  // gives class 0, 2 to 5 class 1, and 6 class 2.
  const std::int64_t cover = 100 * a / s, rough = 100 * b / s;
  return {static_cast<std::uint8_t>(cover < COVER_LOW     ? 0
                                    : cover <= COVER_HIGH ? 1
                                                          : 2),
          static_cast<std::uint8_t>(rough < ROUGH_LOW     ? 0
                                    : rough <= ROUGH_HIGH ? 1
                                                          : 2)};
}

std::int32_t TownSiteHost::terrain_class(std::int32_t x, std::int32_t y) {
  if (!on_map(state_.map, x, y)) return 0;
  return formats::terrain_tables().word_class(get(tile_bytes(state_.map, x, y), tile::KIND));
}

// During the year step the scan in the state answers, and at other times the tiles do. lay_fields
// may borrow that scan but returns it before the next test.
bool TownSiteHost::site_test(std::int32_t x, std::int32_t y, std::uint8_t building_type, bool strict) {
  const formats::DataImage& image = state_.tables.image;
  return state_.scratch ? town_site_test_a(state_, *state_.scratch, image, x, y, building_type, strict)
                        : town_site_test_b(state_, image, x, y, building_type, strict);
}

// A full pool is not reported to the caller: nothing is built and nothing is drawn from random.
void TownSiteHost::create_building(std::uint32_t& random, std::int32_t x, std::int32_t y,
                                   std::uint8_t building_type) {
  create_town_building(state_, town_, minute_, static_cast<std::uint16_t>(year_), tables_, random, x, y,
                       building_type);
}

}  // namespace kelvo::sim
