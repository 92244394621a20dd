// The synthetic saves' companies keep books a played game could have: the
// finance page of the demo save is the first one a new player opens.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/company.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kelvo::formats {
namespace {

namespace co = company_record;

// Accounts 0 to 5 are assets, while 6 (debt) and 7 (book value) are stored negated. With assets of
// 500 and bonds of 200 they hold -200 and -300, so all eight sum to zero.
TEST(SyntheticBooks, DebtIsTheBondsAndTheBookValueBalancesTheSheet) {
  for (const mkgame::MapPlan& plan :
       {mkgame::demo_map_plan(MAP_VERSION_9032, true), mkgame::large_map_plan(true)}) {
    const Map map = mkgame::build_map(plan);
    const RecordPool& companies = map.pool(PoolKind::Company);
    // Without this an empty pool would pass with nothing checked.
    ASSERT_FALSE(companies.records.empty()) << plan.name;
    for (const PoolRecord& r : companies.records) {
      const Bytes c(r.bytes);
      SCOPED_TRACE(plan.name + " company " + std::to_string(r.id));
      // The clamp keeps a bad stored count from indexing past the bond slots.
      const auto bonds = static_cast<std::size_t>(
          std::clamp<std::int32_t>(get(c, co::BOND_COUNT), 0, static_cast<std::int32_t>(co::BONDS.count)));
      double bonded = 0;
      for (std::size_t b = 0; b < bonds; ++b) bonded += get(c, co::BONDS.at(b));
      EXPECT_EQ(-get(c, co::ACCOUNTS.at(6)), bonded);
      double assets = 0;
      for (std::size_t k = 0; k < 6; ++k) assets += get(c, co::ACCOUNTS.at(k));
      EXPECT_NEAR(-get(c, co::ACCOUNTS.at(7)), assets - bonded, 0.01);
      for (std::size_t k = 0; k < co::LIFETIME_INCOME.count; ++k) {
        const double two_years = get(c, co::INCOME_OF_YEAR.at(k)) + get(c, co::PAST_INCOME.at(k));
        // Only magnitudes are compared, so lines of either sign fit: -30 this year and -20 before
        // need a lifetime figure of at least 50 in size.
        EXPECT_GE(std::abs(get(c, co::LIFETIME_INCOME.at(k))), std::abs(two_years)) << "income line " << k;
      }
    }
  }
}

}  // namespace
}  // namespace kelvo::formats
