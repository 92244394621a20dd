#include "vesk-sim/fields.hpp"

#include "vesk-core/exact.hpp"

#include <algorithm>

namespace kelvo::sim {

using core::Bytes;
using core::get_f32;
using core::get_f64;
using core::get_i32;
using core::get_u32;
using core::MutBytes;
using core::put_le;

namespace {

constexpr std::size_t SHARES = 44;
constexpr std::size_t DIVIDEND_PER_SHARE = 48;
constexpr std::size_t TRADING_PRESSURE = 52;
constexpr std::size_t DIVIDEND_OF_YEAR = 56;
constexpr std::size_t FOUNDING_PRICE = 60;
constexpr std::size_t BOND_COUNT = 64;
constexpr std::size_t BONDS = 68;
constexpr std::size_t BOND_SIZE = 12;
constexpr std::size_t SALARY = 308;
constexpr std::size_t PAY_BASE = 312;
constexpr std::size_t FOUNDING_YEAR = 328;
constexpr std::size_t YEAR_MARK = 344;
constexpr std::size_t CACHE_STAMP = company_field::CACHE_STAMP;
constexpr std::size_t CACHED_VALUE = 16980;
constexpr std::size_t FOUNDING_DATE = 16988;
constexpr std::size_t SMOOTHED_FACTOR = 17014;
constexpr std::size_t PER_SHARE_VALUE = 17018;
constexpr std::size_t SHARE_PRICE = 17022;
constexpr std::size_t LAST_F32 = 17026;
constexpr std::size_t INCOME_OF_YEAR = 17030;
constexpr std::size_t PAST_INCOME = 17134;
constexpr std::size_t LIFETIME_INCOME = 18174;
constexpr std::size_t ACCOUNTS = company_field::ACCOUNTS;
constexpr std::size_t FIGURE_ROWS_AT = 18870;

template <std::size_t N>
void read_f64s(Bytes raw, std::size_t off, std::array<double, N>& out) {
  for (std::size_t i = 0; i < N; ++i) out[i] = get_f64(raw, off + 8 * i);
}
template <std::size_t N>
void write_f64s(MutBytes raw, std::size_t off, const std::array<double, N>& in) {
  for (std::size_t i = 0; i < N; ++i) put_le<double>(raw, off + 8 * i, in[i]);
}

}  // namespace

CompanyRecord CompanyRecord::decode(Bytes raw) {
  CompanyRecord c;
  c.shares = get_u32(raw, SHARES);
  c.dividend_per_share = get_f32(raw, DIVIDEND_PER_SHARE);
  c.trading_pressure = get_f32(raw, TRADING_PRESSURE);
  c.dividend_of_year = get_f32(raw, DIVIDEND_OF_YEAR);
  c.founding_price = get_f32(raw, FOUNDING_PRICE);
  c.pay_base = get_i32(raw, PAY_BASE);
  c.salary = get_i32(raw, SALARY);
  c.founding_year = get_i32(raw, FOUNDING_YEAR);
  c.year_mark = get_i32(raw, YEAR_MARK);
  c.cache_stamp = get_i32(raw, CACHE_STAMP);
  c.cached_value = get_f64(raw, CACHED_VALUE);
  c.founding_date = get_i32(raw, FOUNDING_DATE);
  c.smoothed_factor = get_f32(raw, SMOOTHED_FACTOR);
  c.per_share_value = get_f32(raw, PER_SHARE_VALUE);
  c.share_price = get_f32(raw, SHARE_PRICE);
  c.last_f32 = get_f32(raw, LAST_F32);
  read_f64s(raw, INCOME_OF_YEAR, c.income_of_year);
  read_f64s(raw, LIFETIME_INCOME, c.lifetime_income);
  for (std::size_t y = 0; y < PAST_INCOME_YEARS; ++y)
    read_f64s(raw, PAST_INCOME + 8 * INCOME_CATEGORIES * y, c.past_income[y]);
  read_f64s(raw, ACCOUNTS, c.accounts);
  for (std::size_t r = 0; r < FIGURE_ROWS; ++r)
    read_f64s(raw, FIGURE_ROWS_AT + 8 * FIGURES_PER_ROW * r, c.figure_rows[r]);

  const std::int32_t count = std::clamp<std::int32_t>(get_i32(raw, BOND_COUNT), 0, COMPANY_MAX_BONDS);
  for (std::int32_t i = 0; i < count; ++i) {
    const std::size_t at = BONDS + BOND_SIZE * static_cast<std::size_t>(i);
    c.bonds.push_back({get_i32(raw, at), get_i32(raw, at + 4), get_f32(raw, at + 8)});
  }
  return c;
}

void CompanyRecord::encode(MutBytes raw) const {
  put_le<std::uint32_t>(raw, SHARES, shares);
  put_le<float>(raw, DIVIDEND_PER_SHARE, dividend_per_share);
  put_le<float>(raw, TRADING_PRESSURE, trading_pressure);
  put_le<float>(raw, DIVIDEND_OF_YEAR, dividend_of_year);
  put_le<float>(raw, FOUNDING_PRICE, founding_price);
  put_le<std::int32_t>(raw, PAY_BASE, pay_base);
  put_le<std::int32_t>(raw, SALARY, salary);
  put_le<std::int32_t>(raw, YEAR_MARK, year_mark);
  put_le<std::int32_t>(raw, CACHE_STAMP, cache_stamp);
  put_le<double>(raw, CACHED_VALUE, cached_value);
  put_le<float>(raw, SMOOTHED_FACTOR, smoothed_factor);
  put_le<float>(raw, PER_SHARE_VALUE, per_share_value);
  put_le<float>(raw, SHARE_PRICE, share_price);
  put_le<float>(raw, LAST_F32, last_f32);
  write_f64s(raw, INCOME_OF_YEAR, income_of_year);
  write_f64s(raw, LIFETIME_INCOME, lifetime_income);
  for (std::size_t y = 0; y < PAST_INCOME_YEARS; ++y)
    write_f64s(raw, PAST_INCOME + 8 * INCOME_CATEGORIES * y, past_income[y]);
  write_f64s(raw, ACCOUNTS, accounts);
  for (std::size_t r = 1; r < FIGURE_ROWS; ++r)
    write_f64s(raw, FIGURE_ROWS_AT + 8 * FIGURES_PER_ROW * r, figure_rows[r]);

  // The record has room for 20 bonds; a longer list would run into the salary.
  const std::size_t count = std::min(bonds.size(), COMPANY_MAX_BONDS);
  put_le<std::int32_t>(raw, BOND_COUNT, static_cast<std::int32_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = BONDS + BOND_SIZE * i;
    put_le<std::int32_t>(raw, at, bonds[i].amount);
    put_le<std::int32_t>(raw, at + 4, bonds[i].year_due);
    put_le<float>(raw, at + 8, bonds[i].rate);
  }
}

float build_price_factor(const PriceModifiers& m) {
  float f = core::single(1.0 + std::max<int>(m.base, -99) * 0.01);
  for (const PriceModifier& p : m.optional) {
    if (p.flag == 0) continue;
    f = core::single(static_cast<double>(f) * (1.0 + std::max<int>(p.percent, -99) * 0.01));
  }
  return f < 0.01f ? 0.01f : f;
}

}  // namespace kelvo::sim
