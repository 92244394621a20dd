/*
 * Grows and shrinks towns and works out the yearly level of a building. town_update runs a
 * TownPass for business buildings and, in a city without the expansion set, a second one for
 * houses; a pass compares a census with a target size and turns the gap into a chance to add or
 * remove buildings through GrowthHost. town_growth_lot draws an industry type by weight, and
 * town_place_building searches a tile for a type through SiteHost. The draws advance a generator
 * state owned by the caller, so adding, dropping or reordering one changes the results that
 * follow.
 */
#include "vesk-sim/economy/growth.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-core/range_rng.hpp"
#include "vesk-sim/rng.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

namespace kelvo::sim {

namespace {

// Pressure per elapsed minute: K1 at the start of a pass and after a
// shrink, K2 after each added building.
constexpr float K1 = static_cast<float>(1.0 / 8467200);
// 3.5 times K1: once a building has been added, the same relative gap gives 3.5 times the
// pressure.
constexpr float K2 = static_cast<float>(1.0 / 2419200);
// Chance per elapsed minute and building that a town loses one.
constexpr double K3 = 1.0 / 80640000;
constexpr std::int32_t CHANCE_SCALE = 1000000;
constexpr std::size_t LARGEST_SIZE_CLASS = 4;
constexpr std::size_t LARGEST_ECONOMIC_STATE = 4;

constexpr std::uint8_t PLACE_CITY = 0;
constexpr std::uint8_t PLACE_REGION = 1;

constexpr std::uint8_t NO_CARGO = formats::industry_type_row::NO_CARGO;
constexpr std::uint8_t CARGO_HALF_RATE = 17;  // an output slot of it counts 3.0, not 4.0

std::uint32_t draw(std::uint32_t& random) {
  return core::range_rng_draw(random);
}

// A chance draw in 0..1000000.
std::int32_t chance(std::uint32_t& random) {
  return rng_range(random, 0, CHANCE_SCALE);
}

// The growth tables hold these factors as raw 32-bit patterns, so the bits are reinterpreted, not
// converted as a number.
float f32(std::uint32_t bits) {
  return std::bit_cast<float>(bits);
}

// The factor tables stop at size class 4 and economic state 4.
std::size_t size_index(std::uint8_t size_class) {
  return std::min<std::size_t>(size_class, LARGEST_SIZE_CLASS);
}

const formats::GrowthRow& growth_row(const formats::GrowthTables& tables, std::size_t type) {
  core::check_invariant(type < tables.rows.size(), "growth row of an industry type past the table");
  return tables.rows[type];
}

// Growth lots: attempts per phase and the draw ceiling of the first phase.
constexpr std::int32_t FIRST_PHASE = 3000;
constexpr std::int32_t LATER_PHASE = 500;
constexpr std::uint32_t FIRST_CEILING = 1024;

// A city takes types it already has more of only in later attempts.
std::uint8_t count_limit(std::int32_t attempt) {
  // A type is passed over while its count is above this limit: with one building it waits until
  // attempt 1025, with two until 2049, and with three or more it is not chosen at all.
  return attempt <= 1024 ? 0 : attempt <= 2048 ? 1 : 2;
}

// Types that come in several building types pick one of them at random.
bool has_variants(std::uint8_t t) {
  switch (t) {
    case 10:
    case 11:
    case 16:
    case 18:
    case 28:
    case 29:
    case 30:
    case 33:
    case 39:
    case 40:
    case 41:
      return true;
    default:
      // Types 49 and up are looked up as houses by town_place_building, so they too have several
      // building types to pick from.
      return t > 48;
  }
}

std::int32_t placement_attempts(std::uint8_t t, bool uniform) {
  // In a city this gives 10500 attempts for type 28, 900 for types 39 to 41 and 300 for the rest;
  // a region triples them. The count also decides how long the site test is strict, see
  // STRICT_ABOVE.
  const std::int32_t n = t == 28 ? 10500 : t >= 39 && t <= 41 ? 900 : 300;
  return uniform ? 3 * n : n;
}

// The c-th building type of the kind, counting from type 1 and cycling
// (type 121 is followed by 0); none when no type has the kind.
std::optional<std::uint8_t> nth_of_kind(const std::vector<std::uint8_t>& kinds, std::uint8_t kind,
                                        std::uint32_t c) {
  std::vector<std::uint8_t> matches;
  // The index runs from 1 up to the size itself, and the remainder turns that last step into type
  // 0, which puts it at the end of the order.
  for (std::size_t k = 1; k <= kinds.size(); ++k)
    if (kinds[k % kinds.size()] == kind) matches.push_back(static_cast<std::uint8_t>(k % kinds.size()));
  if (matches.empty()) return std::nullopt;
  // c counts from 1 and wraps around: with three matches, c = 5 gives (5 - 1) % 3 = 1, the second
  // match.
  return matches[(c - 1) % matches.size()];
}

// Farms of type 28 try their four layouts in turn.
constexpr std::array<std::uint8_t, 4> FARM_LAYOUTS{84, 85, 86, 87};
constexpr std::uint8_t FARM_TYPE = 28;
constexpr std::int32_t STRICT_ABOVE = 300;  // attempts left while the site test is strict
constexpr std::int32_t LARGEST_TERRAIN_CLASS = 18;
constexpr std::int32_t SCRUB_CLASS = 8;  // accepted 41 times in 101

struct Tile {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// A search around the centre reaches one tile past the size class's search
// radius; a radius from a file below 0 or beyond any map is held to 0..2^20.
std::int64_t search_limit(const formats::GrowthTables& tables, std::uint8_t size_class) {
  const auto radius = static_cast<std::int32_t>(tables.search_radius[size_index(size_class)]);
  // Added in 64 bits so that the largest radius does not overflow. The upper bound also keeps the
  // product of two draws in offset within 2^40.
  return std::clamp<std::int64_t>(std::int64_t{radius} + 1, 0, std::int64_t{1} << 20);
}

// One search for a tile: candidates are drawn until one belongs to the town, fits the classes of
// the growth row and passes the site test. It keeps references to its arguments, so it must not
// outlive the call that supplies them.
class Placement {
 public:
  Placement(std::uint32_t& random, const formats::GrowthTables& tables, const SiteDescriptor& site,
            std::uint8_t type, SiteHost& host)
      : random_(random),
        site_(site),
        type_(type),
        host_(host),
        row_(growth_row(tables, type)),
        limit_(search_limit(tables, site.size_class)),
        radius_(type == HOUSE_TYPE ? 1 : 0) {}

  bool run(std::uint8_t building_type, std::int32_t attempts);

 private:
  Tile candidate();
  std::int32_t offset();
  bool classes_fit(Tile at);
  std::optional<std::uint8_t> fitting_type(Tile at, std::uint8_t building_type, std::int32_t left);

  std::uint32_t& random_;
  const SiteDescriptor& site_;
  std::uint8_t type_;
  SiteHost& host_;
  const formats::GrowthRow& row_;
  std::int64_t limit_;
  // Current reach in tiles. Houses start at 1; other types start at 0, so their first candidates
  // are the centre tile itself.
  std::int64_t radius_;
};

// One axis of a search around the centre: the root of the product of two
// draws, so near tiles come up more often.
std::int32_t Placement::offset() {
  const std::int64_t a = rng_range(random_, 0, static_cast<std::int32_t>(radius_));
  const std::int64_t b = rng_range(random_, 0, static_cast<std::int32_t>(radius_));
  // With a radius of 4, draws of 1 and 4 give 2, and 3 and 4 give 3 after truncation. A single
  // draw of 0 makes the offset 0.
  return static_cast<std::int32_t>(std::sqrt(static_cast<double>(a * b)));
}

Tile Placement::candidate() {
  // Both ends of the rectangle are included, and braces fix the evaluation order, so x is drawn
  // before y. The caller has already turned away a rectangle with x1 < x0 or y1 < y0.
  if (site_.uniform)
    return {site_.x0 + rng_range(random_, 0, site_.x1 - site_.x0),
            site_.y0 + rng_range(random_, 0, site_.y1 - site_.y0)};
  // Both distances are drawn before either sign. Named steps keep that order fixed, which the
  // repeatability of the towns depends on.
  const std::int32_t dx = offset();
  const std::int32_t dy = offset();
  const std::int32_t sx = draw(random_) % 2 == 1 ? dx : -dx;
  const std::int32_t sy = draw(random_) % 2 == 1 ? dy : -dy;
  return {site_.centre_x + sx, site_.centre_y + sy};
}

bool Placement::classes_fit(Tile at) {
  // A row open to the full range of both classes accepts the tile at once: its terrain flags are
  // not consulted and no scrub draw is spent.
  if (row_.cover_min == 0 && row_.cover_max >= 2 && row_.roughness_min == 0 && row_.roughness_max >= 2)
    return true;
  const SiteClasses c = host_.site_classes(at.x, at.y);
  const std::int32_t k = host_.terrain_class(at.x, at.y);
  if (c.cover < row_.cover_min || c.cover > row_.cover_max) return false;
  if (c.roughness < row_.roughness_min || c.roughness > row_.roughness_max) return false;
  // The range test has to come first, since k indexes the terrain flags.
  if (k < 0 || k > LARGEST_TERRAIN_CLASS || !row_.terrain[static_cast<std::size_t>(k)]) return false;
  // The draw happens for scrub alone, and after the other tests, so tiles turned down earlier
  // leave the generator untouched here.
  return k != SCRUB_CLASS || draw(random_) % 101 <= 40;
}

std::optional<std::uint8_t> Placement::fitting_type(Tile at, std::uint8_t building_type, std::int32_t left) {
  // The building type passed in is ignored for farms: the first layout that fits wins, in the
  // order of the list, and the test is not strict.
  if (type_ == FARM_TYPE) {
    for (std::uint8_t d : FARM_LAYOUTS)
      if (host_.site_test(at.x, at.y, d, false)) return d;
    return std::nullopt;
  }
  // With 300 attempts the test is not strict from the start; with 900 it is strict for the first
  // 600.
  if (host_.site_test(at.x, at.y, building_type, left > STRICT_ABOVE)) return building_type;
  return std::nullopt;
}

bool Placement::run(std::uint8_t building_type, std::int32_t attempts) {
  for (std::int32_t left = attempts; left > 0; --left) {
    // A search around the centre widens every eight attempts.
    if (left % 8 == 7) radius_ = std::min(radius_ + 1, limit_);
    const Tile at = candidate();
    // The owner is tested first, so a tile of another town cannot spend a scrub draw.
    if (host_.nearest_town(at.x, at.y) != site_.town || !classes_fit(at)) continue;
    if (const auto d = fitting_type(at, building_type, left)) {
      host_.create_building(random_, at.x, at.y, *d);
      return true;
    }
  }
  return false;
}

// The yearly level's service figures: A served of B asked, and their ratio d.
struct ServiceRatio {
  std::int32_t served = 0;
  double d = 1.0;
};

ServiceRatio service_ratio(const std::array<std::uint8_t, 8>& counters) {
  std::int32_t a = 0;
  std::int32_t b = 0;
  // The counters are bytes read as signed, so 255 counts as -1. The first four are summed as
  // served, the last four as asked.
  for (std::size_t k = 0; k < 4; ++k) a += static_cast<std::int8_t>(counters[k]);
  for (std::size_t k = 4; k < 8; ++k) b += static_cast<std::int8_t>(counters[k]);
  // 30 served of 20 asked gives 1.5; 50 of 20 would give 2.5 and is held to 2.
  if (b != 0) return {a, std::clamp(static_cast<double>(a) / b, 0.0, 2.0)};
  // With nothing asked there is no ratio to form: any served sum other than 0 counts as 1.5, and
  // none at all as a neutral 1.
  return {a, a != 0 ? 1.5 : 1.0};
}

bool cargo_available(const YearLevelInputs& in, std::uint8_t cargo) {
  // An id past the table counts as absent instead of reading beyond it. NO_CARGO is sorted out by
  // the caller.
  return cargo < in.cargo_present.size() && in.cargo_present[cargo];
}

// Whether a slot whose cargos are missing still counts towards the capacity.
bool slot_counts(const YearLevelInputs& in, const ProductionSlot& s) {
  const auto missing = [&](std::uint8_t cargo) { return cargo != NO_CARGO && !cargo_available(in, cargo); };
  if (missing(s.output_cargo)) return false;
  if (in.budget_mode) return true;
  const SlotInput& a = s.inputs[0];
  const SlotInput& b = s.inputs[1];
  // Rules after 9010 drop the slot for a missing input only if its amount is 0.01 or less. A
  // missing cargo with an amount of 0.5 therefore keeps the slot under 9011 and drops it under
  // 9010.
  if (in.rule_version > 9010)
    return !(missing(a.cargo) && a.amount <= 0.01f) && !(missing(b.cargo) && b.amount <= 0.01f);
  return !missing(a.cargo) && !missing(b.cargo);
}

// What the building's slots can take in a year, damped above 3.
float slot_capacity(const YearLevelInputs& in) {
  float c = 0;
  for (std::size_t j = 0; j < formats::industry_type_row::SLOT_COUNT; ++j) {
    const ProductionSlot s = industry_type_slot(*in.type_row, j);
    if (s.inputs[0].cargo == NO_CARGO && s.output_cargo == NO_CARGO) continue;
    if (in.year < s.first_year || in.year > s.last_year || !slot_counts(in, s)) continue;
    if (s.fixed_rate != 0) {
      // A fixed slot with rate 2 adds 2.2, and 0.6 more if it has a first input. The sum is
      // narrowed to float after each addition, so merging the steps could change the last digits.
      c = core::single(c + s.rate * 1.1);
      if (s.inputs[0].cargo != NO_CARGO) c = core::single(c + 0.6);
    } else {
      c = core::single(c + (s.output_cargo == NO_CARGO          ? 2.5
                            : s.output_cargo == CARGO_HALF_RATE ? 3.0
                                                                : 4.0));
    }
  }
  // The floor keeps the division in building_year_level away from zero. Above 3 just half of the
  // excess counts: two ordinary slots sum to 8 and give 5.5.
  if (c <= 0.5f) return 0.5f;
  if (c > 3) return core::single((c - 3.0) * 0.5 + 3);
  return c;
}

// One pass of a town's yearly update: business buildings or houses.
class TownPass {
 public:
  TownPass(TownData& town, const GrowthContext& ctx, const formats::GrowthTables& tables, GrowthHost& host,
           std::uint32_t& random, std::int32_t elapsed, bool initial, bool houses)
      : town_(town),
        ctx_(ctx),
        host_(host),
        random_(random),
        b_(initial ? INITIAL_ELAPSED : elapsed),
        initial_(initial),
        houses_(houses),
        w_(base_size(tables)) {}

  void run();

 private:
  std::int32_t base_size(const formats::GrowthTables& tables);
  void take_census();
  // A business pass measures its size by size_sum, while building_n counts buildings; target and
  // pressure use the former, the decay test the latter.
  std::int32_t current_size() const { return houses_ ? census_.houses : census_.size_sum; }
  std::int32_t building_n() const { return houses_ ? census_.houses : census_.others; }
  void update_index();
  std::int32_t target(bool lower_initial) const;
  float pressure(float k) const;
  bool decay_ends_pass();
  void grow_loop(bool with_chance);
  void grow_side();
  void shrink_loop();
  bool may_shrink() const {
    // Compared as unsigned, so minutes past the signed maximum, which read as negative, still sort
    // after the earlier ones.
    return static_cast<std::uint32_t>(ctx_.minute) >= static_cast<std::uint32_t>(town_.no_shrink_before);
  }

  TownData& town_;
  const GrowthContext& ctx_;
  GrowthHost& host_;
  std::uint32_t& random_;
  std::int32_t b_;
  bool initial_;
  bool houses_;
  // Size before the growth index is applied. base_size reads town_, ctx_ and houses_, and members
  // are initialised in declaration order, so this one must stay declared after them.
  std::int32_t w_;
  TownCensus census_;
  std::int32_t n_ = 0;  // the target size
  // Growth pressure from the last census: above 0 the town is short of its target, below 0 it
  // exceeds it. Its magnitude is the chance of a step.
  float q_ = 0;
};

std::int32_t TownPass::base_size(const formats::GrowthTables& tables) {
  const std::size_t g = std::min<std::size_t>(ctx_.economic_state, LARGEST_ECONOMIC_STATE);
  const double h = ctx_.economy_factor;
  const double v = town_.intensity * 0.01;
  if (town_.place_kind == PLACE_REGION) {
    // The reset is written back to the town. It keeps the index below within 0..8, as trend -2
    // reads entry 0 and trend 6 reads entry 8.
    if (town_.trend < -2 || town_.trend > 6) town_.trend = 0;
    const double f9 = f32(tables.region_sizes[static_cast<std::size_t>(town_.trend + 2)]);
    // A region feels half of the economy's swing: a factor of 0.8 counts as 0.9 here, but in full
    // for a city.
    return core::trunc_i32(f9 * ((1 + h) / 2) * f32(tables.region_factors[g]) * v * town_.land_tiles * 0.01);
  }
  // Sizes lie in pairs per size class, houses first: class 3 reads entry 6 for houses and entry 7
  // for business.
  const std::size_t i = size_index(town_.size_class) * 2 + (houses_ ? 0 : 1);
  return core::trunc_i32(double{f32(tables.city_sizes[i])} * h * f32(tables.city_factors[g]) * v);
}

void TownPass::take_census() {
  census_ = host_.census();
}

void TownPass::update_index() {
  const std::int32_t t = host_.building_count();
  const std::int32_t own = houses_ ? census_.houses + census_.houses : census_.others + census_.houses;
  const double h = t == 0 ? 0.0 : static_cast<double>(own) / t;
  std::int32_t index = 100;
  if (h > 0) {
    // Compares the town's share of lots with its share h of buildings. The total is doubled
    // because delivered and shipped lots are added together. In a city, 20% of the lots with 10%
    // of the buildings gives a ratio of 2 and an index of 120; without any lots x equals h and the
    // index is 100.
    double x = ctx_.lots_all_towns != 0 ? (static_cast<double>(town_.lots_delivered) + town_.lots_shipped) /
                                              (2.0 * ctx_.lots_all_towns)
                                        : h;
    if (town_.place_kind == PLACE_REGION) x *= 1.5;
    index = std::clamp(core::trunc_i32(std::min(x / h, 16.0) * 20 + 80), 50, 300);
  }
  const std::int64_t y = std::int64_t{ctx_.year} - ctx_.first_year;
  // Damps the index in the early years: an index of 120 becomes 80 in year 0 and 94 in year 11,
  // and applies in full from year 12.
  if (y <= 11) index = static_cast<std::int32_t>((y * (index - 100) + 1200) / 15);
  town_.growth_index = index;
}

std::int32_t TownPass::target(bool lower_initial) const {
  const std::int32_t l =
      core::trunc_i32(town_.growth_index * 0.01 * static_cast<double>(static_cast<float>(w_)));
  // A city's target does not fall below 1, whereas a region's may be 0.
  std::int32_t n = town_.place_kind == PLACE_CITY && l < 2 ? 1 : l;
  if (lower_initial && n >= 6) --n;
  return n;
}

float TownPass::pressure(float k) const {
  // The gap relative to the current size, with an empty town counted as size 1 to avoid dividing
  // by zero. Target 12, size 10 and 84672 minutes under K1 give 0.2 * 0.01 = 0.002, which a draw
  // below 2000 meets.
  const std::int32_t f = current_size();
  return core::single((static_cast<double>(n_) - f) / std::max(f, 1) * b_ * k);
}

// A town of five or more buildings may lose one; true when it did, which
// ends the pass.
bool TownPass::decay_ends_pass() {
  const std::int32_t n = building_n();
  if (n < 5) return false;
  const std::int32_t r = chance(random_);
  const float p = core::single(b_ * K3);
  // The chance rises with both buildings and time: 10 buildings over 80640 minutes give 0.01, so
  // draws below 10000 lose one.
  if (n * static_cast<double>(p) * CHANCE_SCALE <= r) return false;
  host_.shrink(random_, houses_);
  return true;
}

void TownPass::grow_loop(bool with_chance) {
  while (q_ > 0) {
    if (with_chance && chance(random_) >= static_cast<double>(q_) * CHANCE_SCALE) return;
    if (!host_.grow(random_, houses_)) return;
    take_census();
    // The target stays fixed during the loop and just the census moves, so the pressure falls as
    // the town grows and the loop ends when the target is reached.
    q_ = pressure(K2);
  }
}

// A town at or above its target: the decay test while it may shrink, then
// growth by chance.
void TownPass::grow_side() {
  // Reached with q_ at 0 or above, so even a town short of its target can lose a building here. No
  // decay draw is made while shrinking is barred.
  if (may_shrink() && decay_ends_pass()) return;
  grow_loop(true);
}

void TownPass::shrink_loop() {
  for (;;) {
    const TownCensus before = census_;
    const std::int32_t count_before = host_.building_count();
    // The caller has already won the draw for this removal; the draw at the end of the loop
    // decides on the next one.
    host_.shrink(random_, houses_);
    take_census();
    // The index depends on the building count of the whole map, so the target has to be worked out
    // anew after a removal.
    update_index();
    n_ = target(false);
    q_ = pressure(K1);
    if (q_ >= 0) return grow_side();
    // A shrink that removed nothing at a pressure every draw answers would
    // repeat forever.
    const bool certain = -static_cast<double>(q_) * CHANCE_SCALE > CHANCE_SCALE;
    // Above a pressure of 1 the scaled value exceeds the highest possible draw, so the test below
    // could not end the loop.
    if (certain && census_ == before && host_.building_count() == count_before) return;
    if (chance(random_) >= -static_cast<double>(q_) * CHANCE_SCALE) {
      decay_ends_pass();
      return;
    }
  }
}

// The order matters: the index needs the census, the target needs the index, and the pressure
// needs both target and census.
void TownPass::run() {
  take_census();
  update_index();
  n_ = target(initial_);
  q_ = pressure(K1);
  // The initial step fills the town up to its target without chance draws, stopping early if the
  // host cannot add a building.
  if (initial_ && q_ >= 0) return grow_loop(false);
  if (q_ >= 0) return grow_side();
  if (!may_shrink()) return;
  if (chance(random_) < -static_cast<double>(q_) * CHANCE_SCALE) return shrink_loop();
  decay_ends_pass();
}

}  // namespace

void town_update(TownData& town, const GrowthContext& context, const formats::GrowthTables& tables,
                 GrowthHost& host, std::uint32_t& random, std::int32_t elapsed, bool initial) {
  if (town.place_kind > PLACE_REGION) return;
  if (initial || town.intensity < 80 || town.intensity > 120) {
    const std::uint32_t r = draw(random);
    // Gives 95 to 105 for a region and 80 to 120 for a city, both inside the range tested above,
    // so a drawn value is kept until the next initial step.
    town.intensity = static_cast<std::uint16_t>(town.place_kind == PLACE_REGION ? 95 + r % 11 : 80 + r % 41);
  }
  TownPass(town, context, tables, host, random, elapsed, initial, false).run();
  if (town.place_kind == PLACE_REGION || context.expansion_set) return;
  // Takes its own census, so it sees what the business pass built or removed, and the growth index
  // it stores replaces the one from that pass.
  TownPass(town, context, tables, host, random, elapsed, initial, true).run();
}

bool town_growth_lot(std::uint32_t& random, const formats::GrowthTables& tables, const TypeFactors& factors,
                     bool uniform, const std::array<std::uint16_t, TOWN_TYPE_COUNT>& demand,
                     const std::array<std::uint8_t, TOWN_TYPE_COUNT>& count, bool houses,
                     const PlacementAction& place) {
  if (houses && !factors.expansion_set) return place(random, HOUSE_TYPE);
  std::array<std::int32_t, TOWN_TYPE_COUNT> weight{};
  std::vector<std::uint8_t> open;
  for (std::uint8_t t = 1; t < TOWN_TYPE_COUNT; ++t) {
    if (t == HOUSE_TYPE && !factors.expansion_set) continue;  // houses have their own pass
    const formats::GrowthRow& row = growth_row(tables, t);
    if (demand[t] == 0 || factors.year < row.first_year || factors.closed[t] != 0) continue;
    // Demand 500 with a factor of 80 and a row weight of 50 percent gives 200. A type whose weight
    // comes to 0 stays open but cannot win a draw.
    weight[t] = core::trunc_i32(demand[t] * (factors.factor[t] * 0.01 * (row.weight_percent * 0.01)));
    open.push_back(t);
  }
  std::int32_t attempt = 0;
  std::int32_t phase = FIRST_PHASE;
  // The ceilings run 1024, 256, 64, 16 and 4, at most 5000 attempts in all. Lower ceilings favour
  // weak types: weight 200 wins 200 of 1025 values at first, and any weight of 5 or more wins
  // every draw at the last.
  for (std::uint32_t ceiling = FIRST_CEILING; !open.empty(); ceiling /= 4, phase = LATER_PHASE) {
    for (std::int32_t k = 0; k < phase; ++k) {
      ++attempt;
      const std::size_t i =
          static_cast<std::size_t>(rng_range(random, 0, static_cast<std::int32_t>(open.size()) - 1));
      const std::uint8_t t = open[i];
      if (!uniform && count[t] > count_limit(attempt)) continue;
      if (static_cast<std::int32_t>(draw(random) % (ceiling + 1)) >= weight[t]) continue;
      if (place(random, t)) return true;
      // A type that found no site is not tried again in this call. The empty test must follow at
      // once, because the next pick would otherwise draw from a range ending at -1.
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
      if (open.empty()) return false;
    }
    if (ceiling < 9) return false;
  }
  return false;
}

bool town_place_building(std::uint32_t& random, const formats::GrowthTables& tables,
                         const SiteDescriptor& site, std::uint8_t industry_type, SiteHost& host) {
  // Types past the growth rows come from damaged records: nothing is built.
  if (industry_type >= TOWN_TYPE_COUNT || industry_type >= tables.rows.size()) return false;
  // Only the building type is looked up as a house for types above 48; the growth row and the
  // attempts still follow the original type.
  const std::uint8_t kind = industry_type > 48 ? HOUSE_TYPE : industry_type;
  const std::uint32_t variant = has_variants(industry_type) ? draw(random) % 24 + 1 : 1;
  const std::optional<std::uint8_t> d = nth_of_kind(tables.type_kinds, kind, variant);
  if (!d) return false;
  // A region's rectangle from a file may be empty: it has no tile to offer.
  if (site.uniform && (site.x1 < site.x0 || site.y1 < site.y0)) return false;
  return Placement(random, tables, site, industry_type, host)
      .run(*d, placement_attempts(industry_type, site.uniform));
}

YearLevel building_year_level(const YearLevelInputs& in, OpCounters&) {
  const ServiceRatio ratio = service_ratio(in.deliveries);
  const float c = slot_capacity(in);
  const double l = std::clamp((ratio.served + static_cast<double>(in.input)) / c, 0.0, 2.0);
  const double target = (ratio.d + l) / 2;
  const double old = in.rating;
  // The level moves towards the target faster upwards than downwards: from 1.0, a target of 2.0
  // gives 1.45 and a target of 0 gives 0.7.
  const float level = core::single(target > old ? old * 0.55 + target * 0.45 : old * 0.7 + target * 0.3);
  // A level of 0.5 maps to 100 percent and so to no change. Level 1.0 gives 150, and with a base
  // of 8000 the change is 50 * 0.01 * 8000 * 0.25 = 1000, returned along with its thousandth, 1.
  const auto percent = static_cast<std::uint16_t>(core::trunc_i32(level * 100.0 + 50));
  const std::int32_t change = core::trunc_i32((percent - 100) * 0.01 * in.base * 0.25);
  return {level, percent, change, change / 1000};
}

}  // namespace kelvo::sim
