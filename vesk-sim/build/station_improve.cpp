// Station improvements: buying them and the computer companies' choice.

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/build/station.hpp"
#include "vesk-sim/context.hpp"

namespace kelvo::sim {

namespace {

namespace industry = formats::industry_record;
namespace station = formats::station_record;
using formats::PoolKind;

// Adds improvements to a station at its owner's expense and picks those a computer company takes.
// station_buy_improvements prices each bit of a mask from the improvement table, books the result
// and sets the bits in the station's services. ai_station_upgrades buys one bit at a time, so each
// purchase is visible to the tests that follow.
constexpr std::string_view CONSTRUCTION = "construction";
constexpr std::uint32_t IMPROVEMENT_VA = 0x5500CF;  // 30 rows of 27 bytes
constexpr std::uint32_t IMPROVEMENT_ROW_SIZE = 27;
constexpr std::uint32_t SIZE_BITS = 0x06;  // medium and large
constexpr std::uint32_t SLOT_BUILDINGS = 8;
constexpr std::uint64_t ACCOUNT_BUILDINGS = 1;
constexpr std::uint64_t INCOME_MISCELLANEOUS = 4;
constexpr std::int16_t LAST_GAS_LIGHT_YEAR = 1929;

ImprovementRow row_of(const OpContext& ctx, std::uint32_t i) {
  return improvement_row(ctx.view.state().tables.image, i);
}

// Offered this year: from its first year on, or from September of that year.
bool offered(const OpContext& ctx, std::uint32_t i) {
  const ImprovementRow r = row_of(ctx, i);
  const std::int32_t y = ctx.view.year;
  // A year has 483840 minutes, in twelve months of 40320. At 322560 minutes into the year the
  // month is 322560 / 40320 + 1 = 9; one minute earlier it is still 8.
  const std::int32_t month = core::mod(ctx.view.clock, 483840) / 40320 + 1;
  const bool available =
      (r.first_year < y && r.last_year >= y) || (r.first_year == y && r.last_year >= y && month >= 9);
  return available && r.enabled != 0;
}

bool base_industry_set(const OpContext& ctx) {
  return formats::get_or_zero(Bytes(ctx.view.state().map.header), formats::header_field::INDUSTRY_SET) == 0;
}

bool owns(const OpContext& ctx, std::int32_t s, std::uint32_t bit) {
  return (ctx.view.record_get(PoolKind::Station, s, station::SERVICES) & (1u << bit)) != 0;
}

void buy(OpContext& ctx, std::int32_t s, std::uint32_t bit) {
  station_buy_improvements(ctx, s, 1u << bit);
}

}  // namespace

ImprovementRow improvement_row(const formats::DataImage& image, std::uint32_t i) {
  // Row 2 starts 54 bytes in, and only the first 20 of a row's 27 bytes are read. The index is not
  // checked here, so callers keep it below 30.
  const std::uint32_t va = IMPROVEMENT_VA + IMPROVEMENT_ROW_SIZE * i;
  const auto at = [&](std::uint32_t k) { return image.read_u32(va + k); };
  return {static_cast<std::int32_t>(at(0)), static_cast<std::int32_t>(at(4)),
          static_cast<std::int32_t>(at(8)), static_cast<std::int32_t>(at(12)), at(16)};
}

// Answers the full cost, while the books get it less the old size's price. A bit the station
// already has is charged again, so callers must leave it out.
std::int32_t station_buy_improvements(OpContext& ctx, std::int32_t s, std::uint32_t mask) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "station_buy_improvements");
  std::int32_t old_size = 0;
  if ((mask & SIZE_BITS) != 0) {
    // The size class doubles as the row of its own improvement. The clamp to row 29 keeps an odd
    // class inside the table.
    old_size = row_of(ctx, std::min<std::uint32_t>(v.record_get(PoolKind::Station, s, station::SIZE_CLASS),
                                                   IMPROVEMENT_COUNT - 1))
                   .price;
    record_gap(v.counters(), "station_size_change", "a station's footprint is not re-marked for its new size",
               CONSTRUCTION);
  }
  const std::int32_t owner = v.record_get(PoolKind::Station, s, station::COMPANY);
  const auto territory = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, station::TERRITORY));
  std::int32_t cost = 0;
  for (std::uint32_t i = 0; i < IMPROVEMENT_COUNT; ++i) {
    if ((mask & (1u << i)) == 0) continue;
    const double f = v.view_cost_factor(SLOT_BUILDINGS, owner, 0, territory);
    // Truncated after each item: two items of 1001 at a factor of 1.5 give 1501 and then 3002, not
    // 3003.
    cost = core::trunc_i32(cost + row_of(ctx, i).price * f);
  }
  const std::int32_t net = core::wrap_sub(cost, old_size);
  v.company_book_amount(owner, ACCOUNT_BUILDINGS, net);
  v.company_book_ledger(owner, INCOME_MISCELLANEOUS, -static_cast<double>(old_size));
  // Saves hold stations without a building: the price is then on no book.
  const std::int32_t b = v.record_get(PoolKind::Station, s, station::BUILDING);
  if (v.record_exists(PoolKind::Industry, b))
    v.record_put(PoolKind::Industry, b, industry::PRICE_PAID,
                 core::wrap_add(v.record_get(PoolKind::Industry, b, industry::PRICE_PAID), net));
  v.record_put(PoolKind::Station, s, station::SERVICES,
               v.record_get(PoolKind::Station, s, station::SERVICES) | mask);
  return cost;
}

void ai_station_upgrades(OpContext& ctx, std::int32_t s) {
  TrainStepView& v = ctx.view;
  count_op(v.counters(), "ai_station_upgrades");
  if (s < 1 || !v.record_exists(PoolKind::Station, s)) return;
  const std::uint8_t c = v.record_get(PoolKind::Station, s, station::SIZE_CLASS);
  if (c == 0) return;
  const bool base = base_industry_set(ctx);
  if (v.year <= LAST_GAS_LIGHT_YEAR && !owns(ctx, s, 11)) buy(ctx, s, 11);
  if (!owns(ctx, s, 8)) buy(ctx, s, 8);
  if (!owns(ctx, s, 10)) buy(ctx, s, 10);
  if (c != 1 && !owns(ctx, s, 21)) buy(ctx, s, 21);
  if (!owns(ctx, s, 7) && base && offered(ctx, 7)) buy(ctx, s, 7);
  if (c != 1 && !owns(ctx, s, 6) && base && offered(ctx, 6)) buy(ctx, s, 6);
  // Comes after the test for 6, because a purchase there has just set that bit and rules 5 out.
  // Size class 1 is not offered 6 above, so it can still get 5.
  if (!owns(ctx, s, 5) && !owns(ctx, s, 6) && base && offered(ctx, 5)) buy(ctx, s, 5);
}

}  // namespace kelvo::sim
