#pragma once
// Typed views of the records that the finance formulas and the train physics
// read field by field: a company's money and history, and an engine row.
// A view is decoded from the raw bytes, worked on as plain fields and (for a
// company) encoded back; bytes the view does not hold are left alone.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/data_tables.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::sim {

using formats::EngineRecord;

inline constexpr std::size_t COMPANY_RECORD_SIZE = 20102;
inline constexpr std::size_t COMPANY_MAX_BONDS = 20;
inline constexpr std::size_t INCOME_CATEGORIES = 13;
inline constexpr std::size_t PAST_INCOME_YEARS = 10;
inline constexpr std::size_t ACCOUNT_COUNT = 8;
inline constexpr std::size_t FIGURE_ROWS = 11;
inline constexpr std::size_t FIGURES_PER_ROW = 14;

// Company record fields that other raw accesses share.
namespace company_field {
inline constexpr std::size_t CACHE_STAMP = 16976;  // i32; 0 marks the cached value stale
inline constexpr std::size_t ACCOUNTS = 18278;     // ACCOUNT_COUNT f64, cash first
}  // namespace company_field

struct Bond {
  std::int32_t amount = 0;
  std::int32_t year_due = 0;
  float rate = 0;
  bool operator==(const Bond&) const = default;
};

using IncomeRow = std::array<double, INCOME_CATEGORIES>;
using FigureRow = std::array<double, FIGURES_PER_ROW>;

struct CompanyRecord {
  std::vector<Bond> bonds;                                 // count i32 at 64, entries from 68
  double cached_value = 0;                                 // 16980
  IncomeRow income_of_year{};                              // 17030
  IncomeRow lifetime_income{};                             // 18174
  std::array<IncomeRow, PAST_INCOME_YEARS> past_income{};  // 17134, newest first
  std::array<double, ACCOUNT_COUNT> accounts{};            // 18278: cash, ..., 18326 debt, 18334 book value
  std::array<FigureRow, FIGURE_ROWS> figure_rows{};        // 18870; row 0 is never written back
  std::uint32_t shares = 0;                                // 44
  float dividend_per_share = 0;                            // 48
  float trading_pressure = 0;                              // 52
  float dividend_of_year = 0;                              // 56
  float founding_price = 0;                                // 60
  std::int32_t pay_base = 0;                               // 312
  std::int32_t salary = 0;                                 // 308
  std::int32_t founding_year = 0;                          // 328, never written back
  std::int32_t year_mark = 0;                              // 344
  std::int32_t cache_stamp = 0;                            // 16976; 0 marks the cache stale
  std::int32_t founding_date = 0;                          // 16988, never written back
  float smoothed_factor = 0;                               // 17014
  float per_share_value = 0;                               // 17018
  float share_price = 0;                                   // 17022
  float last_f32 = 0;                                      // 17026

  // The raw record must hold COMPANY_RECORD_SIZE bytes; shorter is a broken invariant.
  static CompanyRecord decode(core::Bytes raw);
  void encode(core::MutBytes raw) const;
  bool operator==(const CompanyRecord&) const = default;
};

// An optional percentage of a price: counts when its flag is not 0.
struct PriceModifier {
  std::uint8_t flag = 0;
  std::int16_t percent = 0;
};
struct PriceModifiers {
  std::array<PriceModifier, 3> optional{};
  std::int16_t base = 0;
};

// The factor of a building price: the base percentage, then each optional one
// that applies, each no lower than -99 percent; never below 0.01.
float build_price_factor(const PriceModifiers& m);

}  // namespace kelvo::sim
