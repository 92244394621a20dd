#pragma once
// Typed views of the records that the finance formulas and the train physics
// read field by field: a company's money and history, and an engine row.
// A view is decoded from the raw bytes, worked on as plain fields and (for a
// company) encoded back; bytes the view does not hold are left alone.

#include "vesk-core/bytes.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/company.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::sim {

using formats::EngineRecord;

inline constexpr std::size_t COMPANY_RECORD_SIZE = formats::company_record::STORED_SIZE;
inline constexpr std::size_t COMPANY_MAX_BONDS = 20;
inline constexpr std::size_t INCOME_CATEGORIES = 13;
inline constexpr std::size_t PAST_INCOME_YEARS = 10;
inline constexpr std::size_t ACCOUNT_COUNT = 8;
inline constexpr std::size_t FIGURE_ROWS = 11;
inline constexpr std::size_t FIGURES_PER_ROW = 14;

struct Bond {
  std::int32_t amount = 0;
  std::int32_t year_due = 0;
  float rate = 0;
  bool operator==(const Bond&) const = default;
};

using IncomeRow = std::array<double, INCOME_CATEGORIES>;
using FigureRow = std::array<double, FIGURES_PER_ROW>;

// A year's revenue (the first five income categories) and its net income (all thirteen).
double income_revenue(const IncomeRow& row);
double income_net(const IncomeRow& row);

struct CompanyRecord {
  std::vector<Bond> bonds;
  double cached_value = 0;
  IncomeRow income_of_year{};
  IncomeRow lifetime_income{};
  std::array<IncomeRow, PAST_INCOME_YEARS> past_income{};  // newest first
  std::array<double, ACCOUNT_COUNT> accounts{};            // cash first, debt at 6, book value at 7
  std::array<FigureRow, FIGURE_ROWS> figure_rows{};        // row 0 is never written back
  std::uint32_t shares = 0;
  float dividend_per_share = 0;
  float demand = 0;
  float dividends_paid = 0;
  float founding_price = 0;
  std::int32_t overhead = 0;
  std::int32_t salary = 0;
  std::int32_t founding_year = 0;  // never written back
  std::int32_t bankruptcy_year = 0;
  std::int32_t cache_stamp = 0;    // 0 marks the cache stale
  std::int32_t founding_date = 0;  // never written back
  float chairman_factor = 0;
  float per_share_value = 0;
  float share_price = 0;
  float month_end_price = 0;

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
