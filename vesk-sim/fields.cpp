/*
 * Turns a raw company record into plain fields and back, and derives price factors and income sums
 * from such values. Encoding overwrites only part of the record, so it needs the buffer that
 * already holds the company's bytes, not a blank one. Price factors go through a small per-thread
 * cache, while the income sums are computed afresh on each call.
 */
#include "vesk-sim/fields.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-formats/records/company.hpp"

#include <algorithm>
#include <array>
#include <numeric>

namespace kelvo::sim {

using core::Bytes;
using core::get_f32;
using core::get_f64;
using core::get_i32;
using core::get_u32;
using core::MutBytes;
using core::put_le;

namespace {

namespace company = formats::company_record;
using formats::get;
using formats::put;

// N values of `fields` from value `first` on.
template <std::size_t N>
void read_f64s(Bytes raw, formats::FieldArray<double> fields, std::size_t first, std::array<double, N>& out) {
  // N is deduced from the destination array, so the array's size alone decides how many values are
  // read.
  for (std::size_t i = 0; i < N; ++i) out[i] = get(raw, fields.at(first + i));
}
template <std::size_t N>
void write_f64s(MutBytes raw, formats::FieldArray<double> fields, std::size_t first,
                const std::array<double, N>& in) {
  for (std::size_t i = 0; i < N; ++i) put(raw, fields.at(first + i), in[i]);
}

}  // namespace

CompanyRecord CompanyRecord::decode(Bytes raw) {
  CompanyRecord c;
  c.shares = get(raw, company::SHARES);
  c.dividend_per_share = get(raw, company::DIVIDEND_PER_SHARE);
  c.demand = get(raw, company::DEMAND);
  c.dividends_paid = get(raw, company::DIVIDENDS_PAID);
  c.founding_price = get(raw, company::FOUNDING_PRICE);
  c.overhead = get(raw, company::OVERHEAD);
  c.salary = get(raw, company::SALARY);
  c.founding_year = get(raw, company::FOUNDING_YEAR);
  c.bankruptcy_year = get(raw, company::BANKRUPTCY_YEAR);
  c.cache_stamp = get(raw, company::CACHE_STAMP);
  c.cached_value = get(raw, company::CACHED_VALUE);
  c.founding_date = get(raw, company::FOUNDING_DATE);
  c.chairman_factor = get(raw, company::CHAIRMAN_FACTOR);
  c.per_share_value = get(raw, company::PER_SHARE_VALUE);
  c.share_price = get(raw, company::SHARE_PRICE);
  c.month_end_price = get(raw, company::MONTH_END_PRICE);
  read_f64s(raw, company::INCOME_OF_YEAR, 0, c.income_of_year);
  read_f64s(raw, company::LIFETIME_INCOME, 0, c.lifetime_income);
  // The years lie back to back in one flat array of 13 values each, so year 2 starts at value 26.
  for (std::size_t y = 0; y < PAST_INCOME_YEARS; ++y)
    read_f64s(raw, company::PAST_INCOME, INCOME_CATEGORIES * y, c.past_income[y]);
  read_f64s(raw, company::ACCOUNTS, 0, c.accounts);
  for (std::size_t r = 0; r < FIGURE_ROWS; ++r)
    read_f64s(raw, company::FIGURE_ROWS, FIGURES_PER_ROW * r, c.figure_rows[r]);

  // A stored count of -1 yields no bonds and one of 25 yields 20, which keeps the loop inside the
  // bond slots.
  const std::int32_t count = std::clamp<std::int32_t>(get(raw, company::BOND_COUNT), 0, COMPANY_MAX_BONDS);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t at = company::BONDS.at(static_cast<std::size_t>(i)).offset;
    c.bonds.push_back(
        {get_i32(raw, at), get_i32(raw, at + company::BOND_YEAR_DUE), get_f32(raw, at + company::BOND_RATE)});
  }
  return c;
}

void CompanyRecord::encode(MutBytes raw) const {
  put(raw, company::SHARES, shares);
  put(raw, company::DIVIDEND_PER_SHARE, dividend_per_share);
  put(raw, company::DEMAND, demand);
  put(raw, company::DIVIDENDS_PAID, dividends_paid);
  put(raw, company::FOUNDING_PRICE, founding_price);
  put(raw, company::OVERHEAD, overhead);
  put(raw, company::SALARY, salary);
  put(raw, company::BANKRUPTCY_YEAR, bankruptcy_year);
  put(raw, company::CACHE_STAMP, cache_stamp);
  put(raw, company::CACHED_VALUE, cached_value);
  put(raw, company::CHAIRMAN_FACTOR, chairman_factor);
  put(raw, company::PER_SHARE_VALUE, per_share_value);
  put(raw, company::SHARE_PRICE, share_price);
  put(raw, company::MONTH_END_PRICE, month_end_price);
  write_f64s(raw, company::INCOME_OF_YEAR, 0, income_of_year);
  write_f64s(raw, company::LIFETIME_INCOME, 0, lifetime_income);
  for (std::size_t y = 0; y < PAST_INCOME_YEARS; ++y)
    write_f64s(raw, company::PAST_INCOME, INCOME_CATEGORIES * y, past_income[y]);
  write_f64s(raw, company::ACCOUNTS, 0, accounts);
  for (std::size_t r = 1; r < FIGURE_ROWS; ++r)
    write_f64s(raw, company::FIGURE_ROWS, FIGURES_PER_ROW * r, figure_rows[r]);

  // The record has room for 20 bonds; a longer list would run into the salary.
  const std::size_t count = std::min(bonds.size(), COMPANY_MAX_BONDS);
  put(raw, company::BOND_COUNT, static_cast<std::int32_t>(count));
  // Slots past the new count keep their old bytes; decode stops at the count and does not see
  // them.
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = company::BONDS.at(i).offset;
    put_le<std::int32_t>(raw, at, bonds[i].amount);
    put_le<std::int32_t>(raw, at + company::BOND_YEAR_DUE, bonds[i].year_due);
    put_le<float>(raw, at + company::BOND_RATE, bonds[i].rate);
  }
}

namespace {

float price_factor_of(const PriceModifiers& m) {
  // The base has no flag and is applied even at 0 percent. With base 10 and one optional 20, the
  // factor is 1.1 * 1.2, about 1.32.
  float f = core::single(1.0 + std::max<int>(m.base, -99) * 0.01);
  for (const PriceModifier& p : m.optional) {
    if (p.flag == 0) continue;
    // The product is rounded to float after each modifier, so reordering or merging the steps can
    // change the last bits.
    f = core::single(static_cast<double>(f) * (1.0 + std::max<int>(p.percent, -99) * 0.01));
  }
  // Each step can go down to 0.01, so two of -99 percent would give 0.0001 without this floor.
  return f < 0.01f ? 0.01f : f;
}

}  // namespace

// Every train step asks for several factors, from the few percentages its
// company, chairman and territory hold: a small table keeps recent answers.
// A modifier that does not apply counts as one of 0 percent, which leaves
// the factor exactly as it was.
float build_price_factor(const PriceModifiers& m) {
  // Going through uint16_t stops sign extension: -1 becomes 0xFFFF and leaves the neighbouring
  // parts of the key untouched.
  const auto bits = [](std::int16_t v) { return std::uint64_t{static_cast<std::uint16_t>(v)}; };
  const auto optional = [&](std::size_t i) {
    return m.optional[i].flag != 0 ? bits(m.optional[i].percent) : 0;
  };
  // Four 16-bit lanes make the key exact: base 10 with a first optional of 20 gives 20 * 65536 +
  // 10 = 1310730.
  const std::uint64_t key = bits(m.base) | optional(0) << 16 | optional(1) << 32 | optional(2) << 48;
  struct Entry {
    std::uint64_t key;
    float value;  // 0 while empty: a factor is at least 0.01
  };
  thread_local std::array<Entry, 64> table{};
  // The product wraps at 64 bits and the shift keeps its top 6, giving an index of 0 to 63. The
  // shift must change along with the table size.
  Entry& e = table[(key * 0x9E3779B97F4A7C15ull) >> 58];
  // Key 0 is a real key (no change in price), so emptiness is judged by the value. Two keys
  // sharing a slot just replace each other, since the whole key is compared.
  if (e.value == 0 || e.key != key) e = {key, price_factor_of(m)};
  return e.value;
}

double income_revenue(const IncomeRow& row) {
  return row[0] + row[1] + row[2] + row[3] + row[4];
}
double income_net(const IncomeRow& row) {
  // The 0.0 start makes the running sum a double; an integer 0 would drop the fraction at every
  // addition.
  return std::accumulate(row.begin(), row.end(), 0.0);
}

}  // namespace kelvo::sim
