/*
 * Round-trips company records between raw bytes and CompanyRecord, and checks how percentages
 * multiply into one price factor. company_bytes builds a patterned record, decode reads it, a test
 * changes the struct or leaves it alone, and encode writes over an existing buffer. Because encode
 * overlays bytes that are already there, comparing with a saved copy shows what it touched.
 * Literal offsets, such as 64 for the bond count and 68 for the first 12-byte bond, pin the layout
 * independently of the named fields.
 */
#include "vesk-sim/fields.hpp"

#include "vesk-formats/records/company.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using core::ByteVec;
using core::get_i32;
using core::put_le;

// A company record whose every byte differs from its neighbours, with a bond count.
ByteVec company_bytes(std::int32_t bond_count) {
  ByteVec raw(COMPANY_RECORD_SIZE);
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 31 + 7);
  namespace co = formats::company_record;
  formats::put(raw, co::BOND_COUNT, bond_count);
  for (std::size_t i = 0; i < co::BONDS.count; ++i) {
    const std::size_t at = co::BONDS.at(i).offset;
    put_le<std::int32_t>(raw, at, 1000 * static_cast<std::int32_t>(i + 1));
    put_le<std::int32_t>(raw, at + co::BOND_YEAR_DUE, 1900 + static_cast<std::int32_t>(i));
    put_le<float>(raw, at + co::BOND_RATE, 0.05f);
  }
  return raw;
}

TEST(CompanyRecord, UnchangedRoundTripKeepsEveryByte) {
  for (std::int32_t n : {0, 1, 3, 20}) {
    const ByteVec raw = company_bytes(n);
    const CompanyRecord c = CompanyRecord::decode(raw);
    EXPECT_EQ(c.bonds.size(), static_cast<std::size_t>(n));
    ByteVec out = raw;
    c.encode(out);
    EXPECT_EQ(out, raw) << "bond count " << n;
  }
}

TEST(CompanyRecord, BondCountIsClamped) {
  ByteVec raw = company_bytes(25);
  CompanyRecord c = CompanyRecord::decode(raw);
  EXPECT_EQ(c.bonds.size(), 20u);
  c.encode(raw);
  EXPECT_EQ(get_i32(raw, 64), 20);

  // A negative count decodes as no bonds and is written back as 0, while all 240 bytes of the bond
  // table (68 to 307) stay as they were.
  raw = company_bytes(-3);
  const ByteVec before = raw;
  c = CompanyRecord::decode(raw);
  EXPECT_TRUE(c.bonds.empty());
  c.encode(raw);
  EXPECT_EQ(get_i32(raw, 64), 0);
  EXPECT_TRUE(std::equal(raw.begin() + 68, raw.begin() + 308, before.begin() + 68));
}

TEST(CompanyRecord, RemovingABondKeepsTheStaleEntry) {
  ByteVec raw = company_bytes(3);
  const ByteVec before = raw;
  CompanyRecord c = CompanyRecord::decode(raw);
  // Bonds of 1000, 2000 and 3000 become 1000 and 3000, so 3000 moves up to offset 80. The third
  // entry at 92 lies past the new count and keeps its old bytes.
  c.bonds.erase(c.bonds.begin() + 1);
  c.encode(raw);
  EXPECT_EQ(get_i32(raw, 64), 2);
  EXPECT_EQ(get_i32(raw, 68), 1000);
  EXPECT_EQ(get_i32(raw, 80), 3000);
  EXPECT_TRUE(std::equal(raw.begin() + 92, raw.begin() + 104, before.begin() + 92));
}

TEST(CompanyRecord, DecodeOnlyFieldsAreNotWritten) {
  ByteVec raw = company_bytes(0);
  const ByteVec before = raw;
  CompanyRecord c = CompanyRecord::decode(raw);
  c.founding_year = 1;
  c.founding_date = 2;
  c.figure_rows[0].fill(3.0);
  c.encode(raw);
  EXPECT_EQ(raw, before);

  // These fields are written, and the values are exactly representable, so equality is a fair
  // test.
  c.figure_rows[1][0] = 4.0;
  c.accounts[0] = 12345.5;
  c.share_price = 17.25f;
  c.encode(raw);
  EXPECT_EQ(core::get_f64(raw, 18982), 4.0);
  EXPECT_EQ(core::get_f64(raw, 18278), 12345.5);
  EXPECT_EQ(core::get_f32(raw, 17022), 17.25f);
}

TEST(CompanyRecordDeathTest, AShortRecordStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ByteVec raw = company_bytes(0);
  raw.resize(COMPANY_RECORD_SIZE - 1);
  EXPECT_DEATH(CompanyRecord::decode(raw), "beyond a block");
}

TEST(BuildPriceFactor, PercentagesCombine) {
  struct Case {
    PriceModifiers m;
    float expected;
  };
  // Each percentage becomes a factor floored at 0.01, and so does the product: base 100 with -200
  // and 50 applying gives 2 * 0.01 * 1.5 = 0.03.
  const Case cases[] = {
      {{{}, -150}, 0.01f},
      {{{{{1, 10}, {0, 50}, {0, 50}}}, 10}, 1.21f},
      {{{}, 0}, 1.0f},
      {{{{{1, -99}, {1, -99}, {0, 0}}}, 0}, 0.01f},
      {{{{{1, -200}, {0, 0}, {1, 50}}}, 100}, 0.03f},
      // A modifier that does not apply, then the same one applying.
      {{{{{0, 50}, {0, 0}, {0, 0}}}, 0}, 1.0f},
      {{{{{1, 50}, {0, 0}, {0, 0}}}, 0}, 1.5f},
      {{{{{0, 0}, {0, 0}, {1, 50}}}, 0}, 1.5f},
  };
  // The second pass is answered from the recent answers.
  for (int pass = 0; pass < 2; ++pass)
    for (const Case& c : cases)
      EXPECT_EQ(build_price_factor(c.m), c.expected) << c.m.base << " pass " << pass;
}

}  // namespace
}  // namespace kelvo::sim
