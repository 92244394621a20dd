/*
 * Checks what station improvements cost, how they are booked, and which ones the computer buys by
 * itself. The fixture makes one company and stations of a chosen size class, and reads prices from
 * the same data image the code under test uses. Tests take the state before a purchase, buy by bit
 * mask, then compare the accounts, the building's book value, the services mask and the counters.
 */
#include "build_fixture.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-sim/build/station.hpp"

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace co = formats::company_record;

// Start of the improvement rows, 27 bytes each: row i belongs to service bit i, with the price at
// offset 0 and the first year of offer at offset 4.
constexpr std::uint32_t ROW_VA = 0x5500CF;

struct StationImproveTest : test::BuildFixture {
  std::int32_t a = add_company();
  // A reference into the world's own tables, so offer_from changes what the tested code reads.
  formats::DataImage& image = world.state->tables.image;

  // The services mask starts with just the bit of the size class: class 1 gives 0b10.
  std::int32_t station(std::uint8_t size_class) {
    const std::int32_t s = add_station(10, 10, a);
    formats::put(record(PoolKind::Station, s), st::SIZE_CLASS, size_class);
    formats::put(record(PoolKind::Station, s), st::SERVICES, 1u << size_class);
    formats::put(record(PoolKind::Station, s), st::TERRITORY, 1u);
    return s;
  }
  std::int32_t price(std::uint32_t row) {
    return static_cast<std::int32_t>(image.read_u32(ROW_VA + 27 * row));
  }
  std::uint32_t mask(std::int32_t s) {
    return formats::get(Bytes(record(PoolKind::Station, s)), st::SERVICES);
  }
  double company_field(formats::Field<double> f) {
    return formats::get(Bytes(record(PoolKind::Company, a)), f);
  }
  // The value is kept on the building that the station points to, not in the station record.
  std::int32_t book_value(std::int32_t s) {
    const std::int32_t b = formats::get(Bytes(record(PoolKind::Station, s)), st::BUILDING);
    return formats::get(Bytes(record(PoolKind::Industry, b)), ind::PRICE_PAID);
  }
  // Row i offered from `first` on.
  void offer_from(std::uint32_t i, std::int32_t first) {
    core::put_le<std::int32_t>(image.bytes_mut(), formats::image_offset(ROW_VA + 27 * i + 4), first);
  }
};

TEST_F(StationImproveTest, PricesEachBitAndCreditsTheOldSize) {
  const std::int32_t s = station(0);
  // Taken before buying, so that the expected costs use the same factor as the purchase.
  const double f = ctx.view.view_cost_factor(8, a, 0, 1);
  const double cash = company_field(co::ACCOUNTS.at(0));
  EXPECT_EQ(station_buy_improvements(ctx, s, 0), 0);
  EXPECT_EQ(mask(s), 1u);
  const std::int32_t cost = station_buy_improvements(ctx, s, 0b10);
  EXPECT_EQ(cost, core::trunc_i32(price(1) * f));
  EXPECT_EQ(world.state->counters.gap_count("station_size_change"), 1u);
  // The bookings balance: cash loses the full cost, account 1 gains the cost less the old size's
  // unscaled price, and income entry 4 takes that old price as a loss.
  EXPECT_EQ(company_field(co::ACCOUNTS.at(1)), cost - price(0));
  EXPECT_EQ(company_field(co::INCOME_OF_YEAR.at(4)), -price(0));
  EXPECT_EQ(company_field(co::ACCOUNTS.at(0)), cash - cost);
  EXPECT_EQ(book_value(s), cost - price(0));
  EXPECT_EQ(mask(s), 0b11u);
  // Buying a size bit extends the mask but leaves the size class alone; the change is only counted
  // as a gap.
  EXPECT_EQ(formats::get(Bytes(record(PoolKind::Station, s)), st::SIZE_CLASS), 0);
  // Both sizes: one gap more; bits 30 and 31 are stored without a charge;
  // an owned bit is charged again.
  station_buy_improvements(ctx, s, 0b110);
  EXPECT_EQ(world.state->counters.gap_count("station_size_change"), 2u);
  EXPECT_EQ(station_buy_improvements(ctx, s, 0xC0000000u), 0);
  EXPECT_EQ(mask(s), 0xC0000007u);
  EXPECT_EQ(station_buy_improvements(ctx, s, 1u << 8), core::trunc_i32(price(8) * f));
  // All five calls count, including the first one with an empty mask.
  EXPECT_EQ(world.state->counters.hit_count("station_buy_improvements"), 5u);
}

TEST_F(StationImproveTest, ComputerUpgradesFollowSizeYearAndOffer) {
  ai_station_upgrades(ctx, 0);
  // Station 0 counts as a call but buys nothing.
  EXPECT_EQ(world.state->counters.hit_count("ai_station_upgrades"), 1u);
  EXPECT_EQ(world.state->counters.hit_count("station_buy_improvements"), 0u);
  for (std::uint32_t i : {5u, 6u, 7u}) offer_from(i, 1800);
  const std::int32_t small = station(0);
  const std::int32_t medium = station(1);
  const std::int32_t large = station(2);
  for (std::int32_t s : {small, medium, large}) ai_station_upgrades(ctx, s);
  EXPECT_EQ(mask(small), 1u);
  // The medium station gets bit 5 and the large one bits 6 and 21; bits 7, 8, 10 and 11 go to
  // both, and the small one gets none.
  EXPECT_EQ(mask(medium), 0b10u | 1u << 5 | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 11);
  EXPECT_EQ(mask(large), 0b100u | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 10 | 1u << 11 | 1u << 21);
  // From 1930 on bit 11 is not bought; a row not yet offered is not either.
  ctx.view.year = 1930;
  offer_from(7, 1931);
  // A new station is needed, because the earlier medium one already owns bits 7 and 11.
  const std::int32_t late = station(1);
  ai_station_upgrades(ctx, late);
  // Bit 7 is missing because its row starts in 1931, bit 11 because of the year 1930.
  EXPECT_EQ(mask(late), 0b10u | 1u << 5 | 1u << 8 | 1u << 10);
}

}  // namespace
}  // namespace kelvo::sim
