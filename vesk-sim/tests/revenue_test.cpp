#include "vesk-core/bytes.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-formats/records/cargo_row.hpp"
#include "vesk-sim/economy/cargo.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

constexpr std::int32_t RAW_PRICE = 1000;  // the row's price; the cargo's price is 1.4 times it
constexpr std::int32_t PRICE = 1400;
constexpr std::int32_t DAY = 1440;
constexpr std::int32_t PAID_NOW = 500 * DAY;

// A human company's lot of cargo 3 carried 20 tiles, on time, with every
// factor 1 and a distance weight of 0 (so the distance factor is 1).
struct Revenue : ::testing::Test {
  DeliveryInput in;
  RevenueFactors f{};

  void SetUp() override {
    f.fill(1.0f);
    namespace cr = formats::cargo_row;
    formats::put(in.cargo_row, cr::PRICE, RAW_PRICE);
    formats::put(in.cargo_row, cr::DAYS, 101);
    formats::put(in.cargo_row, cr::DISTANCE_WEIGHT, 0.0f);
    formats::put(in.cargo_row, cr::YEAR_LIMIT_A, std::int16_t{1900});
    formats::put(in.cargo_row, cr::YEAR_LIMIT_B, std::int16_t{1950});
    in.cargo = 3;
    in.destination_x = 20;
    in.now = PAID_NOW;
    in.created = in.loaded = PAID_NOW;
    in.lot = 1;
    in.loading_station = 4;
    in.destination_number = 9;
    in.factor_61 = in.cargo_factor = in.company_figure_b = 1.0f;
    in.year = 1851;
    in.human = 1;
  }
  DeliveryOutcome run() const { return cargo_delivery_revenue(in, f); }
  void days_used(std::int32_t waited, std::int32_t travelled) {
    in.loaded = PAID_NOW - travelled * DAY;
    in.created = in.loaded - waited * DAY;
  }
  DeliveryCandidate taker(std::uint16_t id, std::uint8_t type, float stock, bool accepts = true) const {
    DeliveryCandidate c;
    c.industry = id;
    c.type = type;
    c.accepted.fill(127);
    if (accepts) c.accepted[2] = static_cast<std::uint8_t>(in.cargo);
    c.stocks[2] = stock;
    return c;
  }
};

TEST(RevenueDiminish, EachStepAppliesToTheRunningValue) {
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {80000, 80000}, {100000, 95000}, {200000, 157500}, {300000, 205313}, {1000000, 437969}, {-5, -5}};
  for (const auto& [r, want] : cases) EXPECT_EQ(revenue_diminish(r), want) << r;
}

TEST_F(Revenue, TheBaseAmountByDistanceAndGameLevel) {
  struct Case {
    std::int32_t x;
    std::uint8_t level;
    std::int32_t base;
  };
  f[13] = 1.5f;  // level 0, human
  f[15] = 1.0f;  // level 2, human
  const Case cases[] = {
      {0, 0, 2100 * 1 / 21},  {19, 0, 2100 * 20 / 21},          {20, 0, 2100},
      {-3, 0, 2100 * 4 / 21}, {8, 2, (1400 * 8 >> 4) * 9 / 21}, {16, 2, 1400 * 17 / 21},
      {30, 2, 1400},
  };
  for (const Case& c : cases) {
    in.destination_x = c.x;
    in.setting_14480 = c.level;
    const DeliveryOutcome out = run();
    EXPECT_EQ(out.base_amount, c.base) << c.x << " " << int{c.level};
    EXPECT_EQ(out.revenue, c.base);  // on time, every factor 1
    EXPECT_EQ(out.paid, 1);
    EXPECT_EQ(out.accepted, 0);
  }
}

// The era sets the days a cargo allows: at exactly those days a lot earns
// 30 %, a day less earns more.
TEST_F(Revenue, TheAllowedDaysFollowTheEra) {
  const std::pair<std::uint16_t, std::int32_t> cases[] = {{1849, 158}, {1850, 156}, {1920, 121},
                                                          {1930, 118}, {2000, 101}, {2001, 101}};
  for (const auto& [year, allowed] : cases) {
    in.year = year;
    days_used(0, allowed);
    EXPECT_EQ(run().revenue, core::trunc_i32(0.3 * PRICE)) << year;
    days_used(0, allowed - 1);
    EXPECT_GT(run().revenue, core::trunc_i32(0.3 * PRICE)) << year;
  }
  days_used(0, 1000);  // far past: still 30 %
  EXPECT_EQ(run().revenue, core::trunc_i32(0.3 * PRICE));
}

TEST_F(Revenue, WaitingDaysHalvedByTheImprovementAndCutForComputers) {
  const std::int32_t at_30 = core::trunc_i32(0.3 * PRICE);
  formats::put(in.cargo_row, formats::cargo_row::IMPROVEMENT_BIT, 35);  // bit 35 mod 32 = 3
  days_used(200, 55);                                                   // 156 days allowed in 1851
  EXPECT_EQ(run().revenue, at_30);
  in.origin_flags = 1 << 3;  // 100 + 55: in time
  EXPECT_GT(run().revenue, at_30);
  // A computer company with chairman factor 1 counts 75 % of 208 days: 156.
  in.origin_flags = 0;
  days_used(0, 208);
  in.human = 0;
  in.company_figure_a = 1.0f;
  EXPECT_EQ(run().revenue, at_30);
  days_used(0, 207);
  EXPECT_GT(run().revenue, at_30);
}

TEST_F(Revenue, TheLinkedIndustryWithTheLowestStockTakesTheCargo) {
  in.accepts = 1;
  f[5] = 2.0f;
  in.cargo_level = 5;
  in.candidates = {taker(11, 7, 4.0f), taker(12, 7, 4.0f)};
  // Equal stocks: lot 1 starts at the first entry, lot 3 at the second.
  EXPECT_EQ(run().receiving_industry, 11u);
  in.lot = 3;
  EXPECT_EQ(run().receiving_industry, 12u);
  const DeliveryOutcome out = run();
  EXPECT_EQ(out.accepted, 1);
  EXPECT_EQ(out.base_amount, 2 * PRICE);
  // The lower stock wins wherever the search starts; the producer never takes its own lot.
  in.candidates[0].stocks[2] = 1.0f;
  EXPECT_EQ(run().receiving_industry, 11u);
  in.source_industry = 11;
  EXPECT_EQ(run().receiving_industry, 12u);
  // Below demand level 2 the price is paid as it is.
  in.cargo_level = 1;
  EXPECT_EQ(run().base_amount, PRICE);
}

TEST_F(Revenue, TownBuildingsOfTypes18And39StandInForATaker) {
  in.accepts = 1;
  f[13] = 0.5f;  // what an unaccepted lot earns
  struct Case {
    std::vector<DeliveryCandidate> linked;
    std::uint16_t year;
    bool accepted;
  };
  const Case cases[] = {
      {{taker(1, 39, 0, false), taker(2, 39, 0, false)}, 1900, true},   // 4 up to limit A
      {{taker(1, 39, 0, false), taker(2, 39, 0, false)}, 1901, false},  // past limit A
      {{taker(1, 39, 0), taker(2, 39, 0, false), taker(3, 39, 0, false), taker(4, 18, 0, false),
        taker(5, 18, 0, false)},
       1950,
       true},  // 8 up to limit B, the producer counting too
      {{taker(1, 18, 0, false), taker(2, 18, 0, false), taker(3, 18, 0, false)}, 1851, false},
  };
  in.source_industry = 1;
  for (const Case& c : cases) {
    in.candidates = c.linked;
    in.year = c.year;
    const DeliveryOutcome out = run();
    EXPECT_EQ(out.accepted, c.accepted ? 1 : 0) << c.year;
    EXPECT_EQ(out.receiving_industry, 0u);
    EXPECT_EQ(out.base_amount, c.accepted ? PRICE : PRICE / 2) << c.year;
  }
  // Without the station's acceptance nothing is searched.
  in.accepts = 0;
  in.candidates = {taker(2, 7, 0)};
  EXPECT_EQ(run().receiving_industry, 0u);
}

TEST_F(Revenue, OwnStationCargoZeroBonusesAndTheLaterFactors) {
  in.destination_number = in.loading_station;
  EXPECT_EQ(run().revenue, 0);
  EXPECT_EQ(run().base_amount, 0);
  in.human = 0;  // a computer company is paid even there
  EXPECT_EQ(run().revenue, PRICE);
  in.human = 1;
  in.destination_number = 9;
  in.cargo = 0;
  in.train_flags = 1 | 4;
  EXPECT_EQ(run().revenue, core::trunc_i32(core::trunc_i32(PRICE * 1.2) * 1.15));
  in.cargo = 3;
  f[21 + 10] = 2.0f;  // settings A above 10 read as 10
  in.setting_52 = 200;
  f[16 + 4] = 1.5f;
  in.economic_state = 4;
  in.company_figure_b = 0.5f;
  in.factor_61 = 3.0f;
  EXPECT_EQ(run().revenue, PRICE * 3 * 2 * 3 / 2 / 2);
  // A computer company mixes both settings by its chairman factor.
  in.human = 0;
  in.company_figure_a = 0.25f;
  f[32 + 3] = 4.0f;
  in.setting_53 = 3;
  f[10] = 1.0f;
  EXPECT_EQ(run().revenue, core::trunc_i32(PRICE * 3 * (0.75 * 2 + 0.25 * 4) * 1.5 * 0.5));
}

}  // namespace
}  // namespace kelvo::sim
