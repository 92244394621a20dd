/*
 * Drives territory_rights_set on a small map and checks the bytes it leaves in company, territory
 * and train records. Each test adds its territories, changes rights for one company or, with
 * company 0, for both, then reads the records back through the fixture's helpers. A territory goes
 * by two values here: the pool id that the setter takes, and the number in its record that indexes
 * a company's access bytes.
 */
#include "vesk-sim/build/rights.hpp"
#include "build_fixture.hpp"
#include "vesk-formats/records/territory.hpp"

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace terr = formats::territory_record;
namespace co = formats::company_record;

struct RightsTest : test::BuildFixture {
  std::int32_t a = 0;
  std::int32_t b = 0;
  // Starts with no territories, because any left in the pool without a right would hold the
  // everywhere flags at 0. Clearing the 32 access bytes of both companies makes a nonzero byte the
  // result of the test's own calls.
  RightsTest() {
    for (std::uint64_t id : map.pool(PoolKind::Territory).order()) map.pool(PoolKind::Territory).free(id);
    a = add_company();
    b = add_company();
    for (std::int32_t c : {a, b})
      for (std::size_t t = 0; t < 32; ++t)
        formats::put(record(PoolKind::Company, c), co::TERRITORY_ACCESS.at(t), 0);
  }
  // A territory numbered n that remaps to `remap`.
  std::int32_t territory(std::uint32_t n, std::uint8_t remap = 0, std::uint8_t separate = 0) {
    // Returns the pool id, not n: pass the result to the setter and default_status, but n to
    // rights.
    return add(PoolKind::Territory, terr::STORED_SIZE, [&](ByteVec& r) {
      formats::put(r, terr::ID, n);
      formats::put(r, terr::REMAP, remap);
      formats::put(r, terr::SEPARATE_RIGHTS, separate);
    });
  }
  std::uint8_t rights(std::int32_t c, std::size_t n) {
    return formats::get(Bytes(record(PoolKind::Company, c)), co::TERRITORY_ACCESS.at(n));
  }
  std::uint8_t flag(std::int32_t c, formats::Field<std::uint8_t> f) {
    return formats::get(Bytes(record(PoolKind::Company, c)), f);
  }
  std::uint8_t default_status(std::int32_t t, std::size_t k) {
    return formats::get(Bytes(record(PoolKind::Territory, t)), terr::ACCESS_A.at(k));
  }
  void with_train_route() {
    add(PoolKind::Train, formats::train_record::STORED_SIZE, [](ByteVec&) {});
  }
  // Reads the first train in the pool, so one must have been added before.
  std::uint8_t train_retry() {
    const std::uint64_t t = map.pool(PoolKind::Train).order().front();
    return formats::get(Bytes(map.pool(PoolKind::Train).get(t)->bytes), formats::train_record::RETRY);
  }
};

TEST_F(RightsTest, GrantingTrainsChangesOneByteAndReplansOnlyWhenTheBitChanges) {
  const std::int32_t t1 = territory(1);
  territory(2);
  with_train_route();
  territory_rights_set(ctx, t1, RIGHT_RUN_TRAINS, 1, a, false);
  EXPECT_EQ(rights(a, 1), RIGHT_RUN_TRAINS);
  EXPECT_EQ(rights(a, 2), 0);
  EXPECT_EQ(rights(b, 1), 0);
  EXPECT_EQ(train_retry(), 1);
  // Granting it again triggers nothing.
  formats::put(map.pool(PoolKind::Train).get(map.pool(PoolKind::Train).order().front())->bytes,
               formats::train_record::RETRY, std::uint8_t{0});
  territory_rights_set(ctx, t1, RIGHT_RUN_TRAINS, 1, a, false);
  EXPECT_EQ(train_retry(), 0);
  // Withdrawing it replans again; other bits stay.
  territory_rights_set(ctx, t1, RIGHT_LAY_TRACK, 1, a, false);
  territory_rights_set(ctx, t1, RIGHT_RUN_TRAINS, 0, a, false);
  EXPECT_EQ(rights(a, 1), RIGHT_LAY_TRACK);
  EXPECT_EQ(train_retry(), 1);
}

TEST_F(RightsTest, CompanyZeroGrantsEveryCompanyAndSetsASingleRightsDefault) {
  const std::int32_t t = territory(3);
  // Two rights in one call reach both companies but leave all four default statuses at 0; a
  // default is written only when the call names a single right, as the next ones do.
  territory_rights_set(ctx, t, RIGHT_RUN_TRAINS | RIGHT_LAY_TRACK, 1, 0, false);
  EXPECT_EQ(rights(a, 3), 3);
  EXPECT_EQ(rights(b, 3), 3);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(default_status(t, k), 0) << k;
  territory_rights_set(ctx, t, RIGHT_BUILD_STATIONS, 1, 0, false);
  EXPECT_EQ(default_status(t, 3), 1);
  territory_rights_set(ctx, t, RIGHT_BUILD_STATIONS, 0, 0, false);
  EXPECT_EQ(default_status(t, 3), 0);
  EXPECT_EQ(rights(b, 3), 3);
  // Absent territory ids (scenario data) write no default and stop nothing.
  territory_rights_set(ctx, 77, RIGHT_BUILD_STATIONS, 1, 0, false);
  // Id 77 is not in the pool, so the grant lands in access byte 0.
  EXPECT_EQ(rights(a, 0), RIGHT_BUILD_STATIONS);
}

TEST_F(RightsTest, TiedTerritoriesShareRightsUnlessBoughtSeparately) {
  const std::int32_t t2 = territory(2);
  territory(5, 2);
  territory(6, 2, 1);
  territory(7, 5);  // tied to a tied territory: not followed
  territory_rights_set(ctx, t2, RIGHT_BUY_BUILDINGS, 1, a, false);
  EXPECT_EQ(rights(a, 2), RIGHT_BUY_BUILDINGS);
  // 5 remaps to 2 and gets the right with it; 6 does too but has separate rights set, and 7 points
  // at 5, so neither changes.
  EXPECT_EQ(rights(a, 5), RIGHT_BUY_BUILDINGS);
  EXPECT_EQ(rights(a, 6), 0);
  EXPECT_EQ(rights(a, 7), 0);
}

TEST_F(RightsTest, EverywhereFlagsHoldOnlyWhileEveryTerritoryGrantsTheRight) {
  const std::int32_t t1 = territory(1);
  const std::int32_t t2 = territory(2);
  territory_rights_set(ctx, t1, RIGHT_RUN_TRAINS | RIGHT_LAY_TRACK, 1, a, false);
  EXPECT_EQ(flag(a, co::TRACK_ANYWHERE), 0);
  territory_rights_set(ctx, t2, RIGHT_LAY_TRACK, 1, a, false);
  EXPECT_EQ(flag(a, co::TRACK_ANYWHERE), 1);
  EXPECT_EQ(flag(a, co::RUN_TRAINS_EVERYWHERE), 0);
  // A territory numbered outside the companies' blocks grants nothing.
  const std::int32_t far = territory(40);
  // Number 40 lies past the 32 access bytes, so the flag, 1 until now, falls to 0 although 1 and 2
  // still grant the right.
  territory_rights_set(ctx, far, RIGHT_LAY_TRACK, 1, a, false);
  EXPECT_EQ(flag(a, co::TRACK_ANYWHERE), 0);
  EXPECT_EQ(flag(b, co::TRACK_ANYWHERE), 0);
}

}  // namespace
}  // namespace kelvo::sim
