/*
 * Carries out the record, tile, route and money operations of a simulation run on the state it is
 * given. The constructor takes the events, the removed cars and the carry values out of the state
 * and write_back returns them, so in between the view's copies are the current ones. Everything
 * else is changed in place, through pool pointers gathered at construction. Bookings and purchases
 * move company cash together with a matching account, and prices come from data image words scaled
 * by CostFactors. The last two functions turn clock minutes into a packed date and back.
 */
#include "vesk-sim/view.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/fields.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"
#include "vesk-sim/trains/tile_path.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kelvo::sim {

using core::get_f64;
using core::get_i16;
using core::get_i32;
using core::get_u16;
using core::get_u32;
using core::get_u8;
using core::put_le;

namespace {

namespace car = formats::car_record;
namespace company = formats::company_record;
namespace industry = formats::industry_record;
namespace link = formats::link_record;
namespace station = formats::station_record;
namespace structure = formats::struct_record;
namespace tile = formats::tile_field;
using formats::get;
using formats::put;

// Account 0 is the cash that the bookings below move, and account 7 takes the opposite entry when
// cash changes without another account.
constexpr formats::Field<double> COMPANY_CASH = company::ACCOUNTS.at(0);
constexpr formats::Field<double> COMPANY_ACCOUNT5 = company::ACCOUNTS.at(5);
constexpr formats::Field<double> COMPANY_BOOK_VALUE = company::ACCOUNTS.at(7);

// Data image offsets.
constexpr std::size_t IMAGE_BUILDING_WORD = 67567;
// Bytes from one industry type's row to the next: the price word of type 2 lies at 67567 + 2 * 340
// = 68247.
constexpr std::size_t IMAGE_BUILDING_ROW = 340;
constexpr std::size_t IMAGE_MODEL_VALUE = 36286;
// Bytes from one car model's row to the next.
constexpr std::size_t IMAGE_MODEL_ROW = 57;
// The index of the industry price among the cost modifiers, as CostFactors::of takes it.
constexpr std::uint32_t COST_KIND_INDUSTRY = 13;
constexpr std::size_t THIEF_GANGS = 4;

}  // namespace

// The view keeps references to the state and both generators, so they must outlive it. A header
// too short to hold an option byte reads that option as 0.
TrainStepView::TrainStepView(SimState& state, std::uint32_t& random_state, std::uint32_t& game_random_state,
                             GameClock clock_now)
    : events(std::move(state.events)),
      removed_cars(std::move(state.removed_cars)),
      carry(state.carry),
      random(random_state),
      game_random(game_random_state),
      clock(clock_now),
      year(static_cast<std::int16_t>(clock_now / MINUTES_PER_YEAR)),
      option_a(state.map.header.size() >= formats::header_field::OPTION_A.end()
                   ? get(state.map.header, formats::header_field::OPTION_A)
                   : 0),
      option_b(state.map.header.size() >= formats::header_field::OPTION_B.end()
                   ? get(state.map.header, formats::header_field::OPTION_B)
                   : 0),
      anim_churn(state.map.pool(PoolKind::Anim)),
      mark_churn(state.map.pool(PoolKind::Struct)),
      state_(state) {
  // The addresses are kept for the view's lifetime, so the map's pools must stay where they are
  // until it ends.
  for (std::size_t k = 0; k < formats::POOL_KIND_COUNT; ++k)
    pools_[k] = &state.map.pool(static_cast<PoolKind>(k));
  // A moved-from container may still hold elements, so clearing is what makes the state's copies
  // empty for certain.
  state.events.clear();
  state.removed_cars.clear();
  state.carry = {};
}

// Works once. The destructor calls it again after an explicit call, and without the flag that
// second call would overwrite the state with the emptied members. Events added to the view after
// the first call therefore do not reach the state.
void TrainStepView::write_back() {
  if (written_back_) return;
  written_back_ = true;
  state_.removed_cars = std::move(removed_cars);
  state_.events = std::move(events);
  state_.carry = carry;
  removed_cars.clear();
  events.clear();
}

// Does not return, which lets find_for_write and record_mut dereference their result straight
// after the check.
void TrainStepView::missing_record(PoolKind kind, std::int32_t id) {
  core::fatal(fmt::format("write to missing record {}[{}]", formats::pool_kind_name(kind), id));
}

void TrainStepView::record_write(PoolKind kind, std::int32_t id, std::size_t offset, Bytes bytes) {
  formats::PoolRecord& r = find_for_write(kind, id);
  core::MutBytes dst = core::sub(core::MutBytes(r.bytes), offset, bytes.size());
  std::copy(bytes.begin(), bytes.end(), dst.begin());
}

// The result is a copy, so it stays usable after the record is changed or removed; an absent
// record gives an empty vector.
ByteVec TrainStepView::record_bytes(PoolKind kind, std::int32_t id) const {
  const auto* r = find(kind, id);
  return r ? r->bytes.vec() : ByteVec{};
}

// The record must be read before it is freed: a car's bytes go into the archive, and an industry's
// tile is marked for drawing. A second removed car with the same id replaces the first in the
// archive.
void TrainStepView::view_remove_record(PoolKind kind, std::int32_t id) {
  if (kind == PoolKind::Car && id > 0) {
    if (const auto* r = find(kind, id)) removed_cars[static_cast<std::uint32_t>(id)] = r->bytes.vec();
  }
  // A building or station leaves the picture.
  if (kind == PoolKind::Industry && id > 0)
    if (const auto* r = find(kind, id); r && r->bytes.size() >= formats::industry_record::Y.end())
      mark_drawn(state_, formats::get(r->bytes, formats::industry_record::X),
                 formats::get(r->bytes, formats::industry_record::Y));
  // Negative ids name no slot; the pool ignores ids it does not hold.
  if (id > 0) state_.map.pool(kind).free(static_cast<std::uint64_t>(id));
}

// Train extras.

namespace ring = formats::path_ring;

void TrainStepView::ring_step_flags_set(std::int32_t train, std::uint32_t i, std::uint8_t value) {
  put_le<std::uint8_t>(extras(train).ring, ring::flags_at(ring_size(train), i), value);
}
// The ring holds one table per field, so each offset depends on the ring size as well as on i. The
// step's flags are left as they were; a caller that reuses a step sets them with
// ring_step_flags_set.
void TrainStepView::ring_step_set(std::int32_t train, std::uint32_t i, std::uint16_t column,
                                  std::uint16_t row, std::uint8_t entry, std::uint8_t exit) {
  const std::size_t n = ring_size(train);
  ByteVec& bytes = extras(train).ring;
  put_le<std::uint16_t>(bytes, ring::column_at(n, i), column);
  put_le<std::uint16_t>(bytes, ring::row_at(n, i), row);
  put_le<std::uint8_t>(bytes, ring::entry_at(n, i), entry);
  put_le<std::uint8_t>(bytes, ring::exit_at(n, i), exit);
}
// The count comes from the train's record and the bytes from its extras, so the two must agree.
// With 14-byte stops, a count of 3 reads bytes 0 to 41.
std::vector<formats::RouteStop> TrainStepView::route_stops_load(std::int32_t train) const {
  const std::size_t n = record_get(PoolKind::Train, train, formats::train_record::STOP_COUNT);
  const Bytes stops = extras(train).stops;
  std::vector<formats::RouteStop> out;
  out.reserve(n);
  for (std::size_t s = 0; s < n; ++s)
    out.push_back(formats::RouteStop::decode(
        core::sub(stops, s * formats::route_stop::SIZE, formats::route_stop::SIZE)));
  return out;
}
// Removes whatever entries carry the train's id and does nothing if there are none. A Ring found
// earlier, even for another train, must be looked up again afterwards.
void TrainStepView::extras_entry_remove(std::int32_t train) {
  std::erase_if(state_.map.train_extras, [&](const formats::TrainExtras& e) {
    return e.train_id == static_cast<std::uint64_t>(train);
  });
}

// Tiles.

void TrainStepView::unmodelled_tile_byte(std::uint32_t k) {
  // tile_byte relies on this not returning, since it indexes the tile right after its check.
  core::fatal(fmt::format("runtime tile byte {} not modelled", k));
}

// The mark operations are the map's own; the view checks the tile first, so
// a tile off the map is a bounds failure as for every other tile access.
std::uint16_t TrainStepView::tile_link(std::int32_t column, std::int32_t row, std::uint8_t kind) const {
  (void)tile_at(column, row);
  return tile_mark_first(state_.map, column, row, kind);
}

std::int32_t TrainStepView::tile_owner(std::int32_t column, std::int32_t row) const {
  (void)tile_at(column, row);
  // An answer of 0 covers a tile without an owner mark.
  return tile_mark_value(state_.map, column, row, structure::KIND_OWNER).value_or(0);
}

std::uint32_t TrainStepView::tile_mark_add(std::int32_t column, std::int32_t row, std::uint8_t kind,
                                           std::int32_t value) {
  (void)tile_at(column, row);
  // The sim:: prefix is needed because the member function of the same name hides the free one.
  return sim::tile_mark_add(state_.map, column, row, kind, value);
}

void TrainStepView::tile_mark_remove(std::int32_t column, std::int32_t row, std::uint8_t kind,
                                     std::int32_t value) {
  (void)tile_at(column, row);
  sim::tile_mark_remove(state_.map, column, row, kind, value);
}

// Both tiles are checked before the mark moves, so a destination off the map cannot leave the mark
// already taken from its old tile.
void TrainStepView::tile_mark_move(std::int32_t from_column, std::int32_t from_row, std::int32_t column,
                                   std::int32_t row, std::uint8_t kind, std::int32_t value) {
  (void)tile_at(from_column, from_row);
  (void)tile_at(column, row);
  sim::tile_mark_move(state_.map, from_column, from_row, column, row, kind, value);
}

std::int16_t TrainStepView::tile_corner_height(std::int32_t column, std::int32_t row,
                                               std::uint32_t corner) const {
  const formats::Map& m = state_.map;
  // Corners run round the tile from its own grid point: 0 is (0, 0), 1 is (1, 0), 2 is (1, 1) and
  // 3 is (0, 1); corner 4 is 0 again.
  static constexpr std::int32_t dx[4] = {0, 1, 1, 0};
  static constexpr std::int32_t dy[4] = {0, 0, 1, 1};
  const std::int64_t x = std::int64_t{column} + dx[corner % 4];
  const std::int64_t y = std::int64_t{row} + dy[corner % 4];
  // Elevations belong to corners, so a row has one more than the map's width. On a map 10 wide,
  // corner 2 of column 3, row 2 is x = 4, y = 3, index 3 * 11 + 4 = 37. An index outside the array
  // reads as height 0 instead of stopping the program.
  const std::int64_t index = y * static_cast<std::int64_t>(m.width + 1) + x;
  if (index < 0 || static_cast<std::uint64_t>(index) >= m.elevations.size()) return 0;
  return static_cast<std::int16_t>(m.elevations[static_cast<std::size_t>(index)]);
}

std::uint8_t TrainStepView::territory_access(std::int32_t company, Bytes tile) const {
  return company_territory_rights(company, get(tile, tile::TERRITORY));
}

std::optional<std::size_t> TrainStepView::company_territory_block(std::int64_t territory) {
  if (territory < 0 || territory >= static_cast<std::int64_t>(company::TERRITORY_ACCESS.count)) return {};
  return company::TERRITORY_ACCESS.at(static_cast<std::size_t>(territory)).offset;
}

std::uint8_t TrainStepView::company_territory_rights(std::int32_t company, std::int64_t territory) const {
  const auto block = company_territory_block(territory);
  return block ? record_u8(PoolKind::Company, company, *block) : 0;
}

// Bit 0 of the company's rights opens the tile; a station mark of 'a' or 'b' opens it whatever the
// rights are.
bool TrainStepView::territory_access_allowed(std::int32_t company, std::int32_t column,
                                             std::int32_t row) const {
  Bytes tile = tile_at(column, row);
  if ((territory_access(company, tile) & 1) != 0) return true;
  const std::uint8_t mark = get(tile, tile::STATION_MARK);
  return mark == 'a' || mark == 'b';
}

bool TrainStepView::view_tile_query(std::int32_t company, std::uint8_t mask, std::int32_t column,
                                    std::int32_t row) const {
  Bytes tile = tile_at(column, row);
  // One common bit is enough: rights of 5 with a mask of 6 leave 4, so the tile passes.
  if ((territory_access(company, tile) & mask) != 0) return true;
  // Water is open to everyone. Kind words beyond the tables have class 0.
  return formats::terrain_tables().word_class(get(tile, tile::KIND)) == formats::WATER_CLASS;
}

// A tile without the marked flag answers false. A flagged one answers true, also when its mark or
// industry cannot be found, unless the industry has INDUSTRY_TYPE 0, a station and an odd TYPE
// together.
bool TrainStepView::view_tile_test(std::int32_t column, std::int32_t row) const {
  if ((tile_byte(column, row, tile::FLAGS.offset) & tile::FLAG_HAS_MARKED) == 0) return false;
  const std::uint16_t s = tile_link(column, row, structure::KIND_MARKED);
  if (s == 0 || !record_exists(PoolKind::Struct, s)) return true;
  const std::int32_t industry = record_get(PoolKind::Struct, s, structure::VALUE);
  if (industry <= 0 || !record_exists(PoolKind::Industry, industry)) return true;
  const bool all = record_get(PoolKind::Industry, industry, industry::INDUSTRY_TYPE) == 0 &&
                   record_get(PoolKind::Industry, industry, industry::STATION) != 0 &&
                   (record_get(PoolKind::Industry, industry, industry::TYPE) & 1) != 0;
  return !all;
}

// Economy and data.

void TrainStepView::company_book_amount(std::int32_t company, std::uint64_t account, double amount) {
  // Company 0 has to leave here, because find_for_write would stop the program on it.
  if (company == 0) return;
  auto& rec = find_for_write(PoolKind::Company, company).bytes;
  core::check_invariant(account < rec.size(), "account index beyond the company record");
  // The booking functions and company_pay_industry all zero this stamp whenever they change a
  // company's accounts.
  put(rec, company::CACHE_STAMP, 0);
  // Each branch adds to one account what it takes from another, so their sum stays the same apart
  // from rounding. An amount of 100 on account 0 raises cash and lowers account 7; on account 5 it
  // raises account 5 and lowers cash.
  if (account == 0) {
    put(rec, COMPANY_CASH, get(rec, COMPANY_CASH) + amount);
    put(rec, COMPANY_BOOK_VALUE, get(rec, COMPANY_BOOK_VALUE) - amount);
  } else {
    const formats::Field<double> at = company::ACCOUNTS.at(account);
    put(rec, at, get(rec, at) + amount);
    put(rec, COMPANY_CASH, get(rec, COMPANY_CASH) - amount);
  }
}

// A positive amount is income and a negative one an expense. The category is checked before any
// write, so a bad one leaves the record untouched. Cash and account 7 move as for account 0 in
// company_book_amount.
void TrainStepView::company_book_ledger(std::int32_t company, std::uint64_t category, double amount) {
  if (company == 0) return;
  core::check_invariant(category < company::INCOME_OF_YEAR.count,
                        "income category beyond the company record");
  auto& rec = find_for_write(PoolKind::Company, company).bytes;
  put(rec, company::CACHE_STAMP, 0);
  const auto year = company::INCOME_OF_YEAR.at(category);
  const auto lifetime = company::LIFETIME_INCOME.at(category);
  put(rec, year, get(rec, year) + amount);
  put(rec, lifetime, get(rec, lifetime) + amount);
  put(rec, COMPANY_CASH, get(rec, COMPANY_CASH) + amount);
  put(rec, COMPANY_BOOK_VALUE, get(rec, COMPANY_BOOK_VALUE) - amount);
}

float TrainStepView::view_cost_factor(std::uint32_t k, std::int32_t company, std::int32_t person,
                                      std::int32_t territory) const {
  return state_cost_factor(state_, k, company, person, territory);
}

// An id below 1 is priced from the table's first row with no territory. An owned industry costs
// what was last paid for it, read as unsigned so that it cannot come out negative; an unowned one
// costs its type's word times the factor for the company and territory.
std::int64_t TrainStepView::industry_price(std::int32_t industry, std::int32_t company) const {
  const Bytes img = image();
  if (industry < 1) {
    return core::trunc_sat(get_i32(img, IMAGE_BUILDING_WORD) *
                           double{view_cost_factor(COST_KIND_INDUSTRY, company, 0, 0)});
  }
  if (record_get(PoolKind::Industry, industry, industry::OWNER) != 0)
    return static_cast<std::uint32_t>(record_get(PoolKind::Industry, industry, industry::PRICE_PAID));
  const std::int32_t territory = record_get(PoolKind::Industry, industry, industry::TERRITORY);
  const std::size_t type = record_get(PoolKind::Industry, industry, industry::TYPE);
  const float factor = view_cost_factor(COST_KIND_INDUSTRY, company, 0, territory);
  const std::int32_t w = get_i32(img, IMAGE_BUILDING_WORD + IMAGE_BUILDING_ROW * type);
  // Multiplying as double avoids overflow of the 32-bit word and keeps all its digits, which a
  // float could not.
  return core::trunc_sat(w * double{factor});
}

void TrainStepView::company_pay_industry(std::int32_t company, std::int32_t industry) {
  // The price must be taken before the owner is written: afterwards industry_price would answer
  // with PRICE_PAID. An industry that already has an owner changes hands at the price paid before.
  const auto c = static_cast<std::int32_t>(industry_price(industry, company));
  auto& rec = find_for_write(PoolKind::Company, company).bytes;
  put(rec, company::CACHE_STAMP, 0);
  put(rec, COMPANY_ACCOUNT5, get(rec, COMPANY_ACCOUNT5) + c);
  put(rec, COMPANY_CASH, get(rec, COMPANY_CASH) - c);
  record_put(PoolKind::Industry, industry, industry::PRICE_PAID, c);
  record_put(PoolKind::Industry, industry, industry::OWNER, static_cast<std::int16_t>(company));
}

// Unlike record_get, this stops on a missing company, so a caller cannot mistake it for one with
// no cash.
double TrainStepView::company_cash(std::int32_t company) const {
  const auto* r = find(PoolKind::Company, company);
  if (!r) core::fatal(fmt::format("read of missing record Company[{}]", company));
  return get(r->bytes, COMPANY_CASH);
}

std::uint32_t TrainStepView::car_half_length(std::uint8_t model) const {
  // The halving is done in whole units before the scaling to 16.16, so an odd length loses its
  // half: 25 gives 12 * 65536 = 786432.
  return std::uint32_t{get_u16(image(), IMAGE_MODEL_VALUE + IMAGE_MODEL_ROW * model) / 2u} * 65536u;
}

// Takes the text from first up to a zero byte or end, whichever comes first. A missing place or an
// empty range gives an empty string. The result is UTF-8, so it can be longer than the bytes read.
std::string TrainStepView::read_c_string(std::int32_t place, std::size_t first, std::size_t end) const {
  const auto* r = find(PoolKind::Place, place);
  if (!r || end <= first) return {};
  // Byte by byte: a read past the record stops only when no zero came first.
  std::size_t stop = first;
  while (stop < end && get_u8(r->bytes, formats::place_record::TEXT.offset + stop) != 0) ++stop;
  return core::latin1_to_utf8(
      core::sub(Bytes(r->bytes), formats::place_record::TEXT.offset + first, stop - first));
}

// n counts from 0 along the industry's links: n = 2 follows NEXT twice and reads the third link. A
// chain that ends sooner gives 0, and since n limits the steps, a looping chain ends as well.
std::uint16_t TrainStepView::view_supply_value(std::int32_t industry, std::uint32_t n) const {
  std::int32_t link = record_get(PoolKind::Industry, industry, industry::LINKS);
  for (std::uint32_t i = 0; i < n && link > 0; ++i) {
    if (!record_exists(PoolKind::Link, link)) return 0;
    // The name before :: is looked up among namespaces and types, so link::NEXT still means the
    // record's field although a local variable is called link.
    link = record_get(PoolKind::Link, link, link::NEXT);
  }
  if (link <= 0) return 0;
  return record_get(PoolKind::Link, link, link::VALUE);
}

// Without the filter, index is simply a place in the pool's order and the company is ignored. With
// it, only the company's stations that are not closed count, and 0 is returned when there are too
// few.
std::uint32_t TrainStepView::company_station_nth(bool filter, std::int32_t company,
                                                 std::uint32_t index) const {
  const std::vector<std::uint64_t>& order = state_.map.pool(PoolKind::Station).order_ids;
  if (!filter) return index < order.size() ? static_cast<std::uint32_t>(order[index]) : 0;
  // Filtered look-ups know two answers: index 0 asks for the first match, and any other index, 1
  // or 5 alike, for the second.
  const std::uint32_t wanted = index == 0 ? 1 : 2;
  std::uint32_t seen = 0;
  for (std::uint64_t id : order) {
    const auto sid = static_cast<std::int32_t>(id);
    // The count must stay last in the condition, so that it rises only for stations that passed
    // the other tests.
    if (record_get(PoolKind::Station, sid, station::COMPANY) == company &&
        record_get(PoolKind::Station, sid, station::CLOSED) == 0 && ++seen == wanted)
      return static_cast<std::uint32_t>(id);
  }
  return 0;
}

std::vector<std::uint64_t> TrainStepView::thief_gangs_active() const {
  return collect_motion(state_.map.global, 0, THIEF_GANGS, year);
}

std::int32_t TrainStepView::track_bbox_max_row() const {
  return static_cast<std::int32_t>(get(state_.map.global, formats::global_field::TRACK_BOX_MAX_ROW));
}

std::uint32_t TrainStepView::game_draw() {
  return game_rng_draw(game_random);
}

float state_cost_factor(const SimState& state, std::uint32_t k, std::int32_t company, std::int32_t person,
                        std::int32_t territory) {
  return CostFactors(state, company, person, territory).of(k);
}

// The pointers lead into the state's pools, so the object must be used before those records are
// removed or moved.
CostFactors::CostFactors(const SimState& state, std::int32_t company, std::int32_t person,
                         std::int32_t territory)
    : state_(state) {
  auto record = [&](PoolKind kind, std::int32_t id) -> const formats::PoolRecord* {
    if (id <= 0) return nullptr;
    return formats::pool_record_search(state.map.pool(kind), static_cast<std::uint64_t>(id));
  };
  company_ = record(PoolKind::Company, company);
  // The company has to be found first, since its record names the chairman. A person given by the
  // caller is kept, and without a company record person 0 finds no one.
  if (company_ != nullptr && person == 0) person = formats::get_padded(company_->bytes, company::CHAIRMAN);
  person_ = record(PoolKind::Person, person);
  territory_ = record(PoolKind::Territory, territory);
}

float CostFactors::of(std::uint32_t k) const {
  PriceModifiers m;
  // A global block too short to hold the modifier (an old or cut file) leaves it neutral.
  const auto global = formats::global_field::MODIFIERS.at(k);
  m.base = state_.map.global.size() >= global.end() ? get(state_.map.global, global) : 0;
  auto take = [&](PriceModifier& slot, const formats::PoolRecord* r,
                  formats::FieldArray<std::int16_t> modifiers) {
    // The 1 marks the slot as present, so a record whose modifier is 0 is still told apart from a
    // missing record, whose slot keeps its default.
    if (r != nullptr) slot = {1, formats::get_padded(r->bytes, modifiers.at(k))};
  };
  take(m.optional[0], company_, company::MODIFIERS);
  take(m.optional[1], person_, formats::person_record::MODIFIERS);
  take(m.optional[2], territory_, formats::territory_record::MODIFIERS);
  return build_price_factor(m);
}

// Each part is widened to 64 bits before its shift, because the hour and minute lie above bit 31.
// Year 1900, month 3, day 5, 12:30 packs to 0x1E0C0503076C.
std::uint64_t game_date_of(GameClock clock) {
  const GameDate d = GameDate::of(clock);
  return std::uint64_t{d.year} | (std::uint64_t{d.month} << 16) | (std::uint64_t{d.day} << 24) |
         (std::uint64_t{d.hour} << 32) | (std::uint64_t{d.minute} << 40);
}

// Counts in months of 28 days and years of 12 months, 336 days in all. Bits above 47 are ignored.
GameClock packed_date_to_minutes(std::uint64_t packed) {
  // Months and days count from 1: take away the 29 days that puts in.
  constexpr std::uint32_t ONE_MONTH_ONE_DAY = 41760;
  const std::uint32_t year = packed & 0xFFFF;
  const std::uint32_t month = (packed >> 16) & 0xFF;
  const std::uint32_t day = (packed >> 24) & 0xFF;
  const std::uint32_t hour = (packed >> 32) & 0xFF;
  const std::uint32_t minute = (packed >> 40) & 0xFF;
  // Month 1, day 1 of year 1 at 0:00 gives (13 * 28 + 1) * 1440 = 525600, and less 41760 that is
  // 483840, exactly one year of 336 days.
  const std::uint32_t m = (((year * 12 + month) * 28 + day) * 24 + hour) * 60 + minute - ONE_MONTH_ONE_DAY;
  return static_cast<GameClock>(m);
}

}  // namespace kelvo::sim
