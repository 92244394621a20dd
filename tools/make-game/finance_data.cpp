/*
 * Gives the companies and persons of a map invented finances that agree with each other.
 * fill_finance writes each company by its position in the pool, then the persons' holdings in
 * those same companies, then the market switches. balance_books instead rereads what the company
 * records hold and brings debt, equity and lifetime income back in line. In the accounts assets
 * count as positive and debt as negative, and the eight entries sum to 0. All writes go through
 * byte views straight into the map's records.
 */
#include "tools/make-game/finance_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/settings.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelvo::mkgame {

namespace {

namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace g = formats::global_field;
using formats::PoolKind;
using formats::put;
using Rec = core::MutBytes;

constexpr std::uint8_t STOCK_MARKET_LEVEL_2 = 2 << 3;

// Company i gets the same thirteen figures times 1 + i / 2, so the third company has double the
// first one's.
void income(Rec c, std::size_t i) {
  const double scale = 1.0 + 0.5 * double(i);
  const double year[13] = {90000, 40000, 15000, 8000,  2000,  -12000, -30000,
                           -8000, -6000, -4000, -9000, -5000, -1000};
  for (std::size_t k = 0; k < 13; ++k) {
    put(c, co::INCOME_OF_YEAR.at(k), year[k] * scale * 0.3);
    // 1.3 is this year's 0.3 plus last year's full amount, so the lifetime total covers just these
    // two years: 27000 + 90000 = 117000 for the first entry of company 0.
    put(c, co::LIFETIME_INCOME.at(k), year[k] * scale * 1.3);
    put(c, co::PAST_INCOME.at(k), year[k] * scale);  // last year
  }
  // Yearly history, last year's row: price, book, revenue, earnings, dividend per share.
  const double row[5] = {12 + 2.0 * double(i), 9, 1.55 * scale, 0.2 * scale, 0.5};
  for (std::size_t j = 0; j < 5; ++j) put(c, co::FIGURE_ROWS.at(14 + j), row[j]);
}

// Cash, five assets and debt; the equity entry balances them to 0.
void accounts(Rec c, std::size_t i, double debt) {
  const double assets[6] = {300000 + 100000 * double(i), 80000, 20000, 250000, 150000, 10000};
  double entries[8] = {};
  for (std::size_t k = 0; k < 6; ++k) entries[k] = assets[k];
  entries[6] = -debt;
  // Sums the seven entries before it, so the debt must already be in place. For company 0, assets
  // of 810000 and a debt of 325000 make this entry -485000.
  entries[7] = -std::accumulate(entries, entries + 7, 0.0);
  for (std::size_t k = 0; k < 8; ++k) put(c, co::ACCOUNTS.at(k), entries[k]);
}

// Amounts cycle through 10000, 15000, 20000 and 25000, and the bonds fall due one a year from year
// + 5 on. The count has to fit the record's bond slots, as it is not checked here.
void bonds(Rec c, std::size_t count, std::int32_t year) {
  put(c, co::BOND_COUNT, static_cast<std::int32_t>(count));
  for (std::size_t b = 0; b < count; ++b) {
    const std::size_t at = co::BONDS.at(b).offset;
    core::put_le<std::int32_t>(c, at, 10000 + 5000 * static_cast<std::int32_t>(b % 4));
    core::put_le<std::int32_t>(c, at + co::BOND_YEAR_DUE, year + 5 + static_cast<std::int32_t>(b));
    core::put_le<float>(c, at + co::BOND_RATE, 0.05f + 0.005f * static_cast<float>(b % 3));
  }
}

// Repeats the amount formula of bonds, so the two must change together. 19 bonds make four rounds
// of 70000 plus 45000, 325000 in all.
double bond_debt(std::size_t count) {
  double sum = 0;
  for (std::size_t b = 0; b < count; ++b) sum += 10000 + 5000 * double(b % 4);
  return sum;
}

void company(formats::Map& map, formats::PoolRecord& r, std::size_t i) {
  const Rec c(r.bytes);
  // The first company carries a long list of bonds, the following ones 3, 4 and so on.
  const std::size_t count = i == 0 ? 19 : 2 + i;
  put(c, co::DIVIDEND_PER_SHARE, 0.5f);
  put(c, co::DEMAND, 2000.0f * float(i + 1));
  put(c, co::DIVIDENDS_PAID, 0.25f);
  put(c, co::FOUNDING_PRICE, 10.0f);
  bonds(c, count, static_cast<std::int32_t>(map.year));
  put(c, co::SALARY, 10000);
  put(c, co::OVERHEAD, 24000 + 6000 * static_cast<std::int32_t>(i));
  put(c, co::FOUNDING_YEAR, 1850);
  put(c, co::FOUNDING_DATE, 1850 * 483840);
  // The same formula as the price in the history row that income writes, so both show one price.
  put(c, co::SHARE_PRICE, 12.0f + 2.0f * float(i));
  put(c, co::MONTH_END_PRICE, 12.0f + 2.0f * float(i));
  income(c, i);
  accounts(c, i, bond_debt(count));
}

// Persons in play with cash and holdings by slot; the last one is short
// in the first company.
void persons(formats::Map& map, std::size_t companies) {
  formats::RecordPool& pool = map.pool(PoolKind::Person);
  // Persons past the player limit are neither listed nor changed.
  const std::size_t n = std::min(pool.records.size(), g::MAX_PLAYERS);
  put(map.global, g::PLAYER_COUNT, static_cast<std::int32_t>(n));
  for (std::size_t p = 0; p < n; ++p) {
    const Rec rec(pool.records[p].bytes);
    put(map.global, g::PLAYER_IDS.at(p), static_cast<std::uint16_t>(pool.records[p].id));
    put(rec, pe::PRESENT, 1u);
    // Holdings are indexed by the company's position, not its id; person 1 gets 5000 + 1000 * 3 =
    // 8000 in company 2.
    for (std::size_t k = 0; k < companies; ++k)
      put(rec, pe::HOLDINGS.at(k), static_cast<std::int32_t>(5000 + 1000 * ((p + k) % 4)));
  }
  // Replaces a holding the loop has just written, so it must follow the loop. A lone person is not
  // made short.
  if (n > 1 && companies > 0) put(Rec(pool.records[n - 1].bytes), pe::HOLDINGS.at(0), -3000);
}

void market_switches(formats::Map& map) {
  for (auto f : {g::SELLING_ALLOWED, g::BUYING_ALLOWED, g::SHORTS_ALLOWED, g::MARGIN_ALLOWED})
    put(map.global, f, std::uint8_t{1});
  // The finance commands' own switches: bankruptcy, stock issue and
  // buy-back, bonds, dividends, mergers, chairmanship, resignation.
  for (auto f : {g::BANKRUPTCY_ALLOWED, g::STOCK_ISSUE_ALLOWED, g::BUY_BACK_ALLOWED, g::BOND_ISSUE_ALLOWED,
                 g::BOND_REPAY_ALLOWED, g::DIVIDEND_CHANGES_ALLOWED, g::MERGERS_ALLOWED,
                 g::CHAIRMAN_CHANGES_ALLOWED, g::RESIGNATION_ALLOWED})
    put(map.global, f, std::uint8_t{1});
  // Sets the whole field, so option bits outside the level become 0.
  put(map.settings, formats::settings_field::RULE_OPTIONS, STOCK_MARKET_LEVEL_2);
  for (std::size_t k = 0; k < 4; ++k) put(map.global, g::OPTION_FLAGS.at(k), std::uint8_t{1});
  put(map.global, g::NO_CONSEQUENCES, std::uint8_t{0});
}

}  // namespace

void fill_finance(formats::Map& map) {
  formats::RecordPool& companies = map.pool(PoolKind::Company);
  // The holdings are written for this same number of companies, so no person holds shares in one
  // that was left unfilled.
  const std::size_t listed = std::min(companies.records.size(), g::MAX_COMPANIES);
  for (std::size_t i = 0; i < listed; ++i) company(map, companies.records[i], i);
  persons(map, listed);
  market_switches(map);
}

// Relies only on the stored records, so it can follow other changes to bonds or accounts, and it
// also covers companies past the limit in fill_finance.
void balance_books(formats::Map& map) {
  for (formats::PoolRecord& r : map.pool(PoolKind::Company).records) {
    const Rec c(r.bytes);
    // The clamp keeps a negative or oversized stored count from leading the loop outside the bond
    // array.
    const auto bonds = std::clamp<std::int32_t>(formats::get(core::Bytes(c), co::BOND_COUNT), 0,
                                                static_cast<std::int32_t>(co::BONDS.count));
    double debt = 0;
    for (std::size_t b = 0; b < static_cast<std::size_t>(bonds); ++b)
      debt += formats::get(core::Bytes(c), co::BONDS.at(b));
    put(c, co::ACCOUNTS.at(6), -debt);
    double net = 0;
    for (std::size_t k = 0; k < 7; ++k) net += formats::get(core::Bytes(c), co::ACCOUNTS.at(k));
    // The sum includes the debt entry, which is why that one is renewed first.
    put(c, co::ACCOUNTS.at(7), -net);
    for (std::size_t k = 0; k < co::LIFETIME_INCOME.count; ++k) {
      const double two_years = formats::get(core::Bytes(c), co::INCOME_OF_YEAR.at(k)) +
                               formats::get(core::Bytes(c), co::PAST_INCOME.at(k));
      const double lifetime = formats::get(core::Bytes(c), co::LIFETIME_INCOME.at(k));
      // Magnitudes are compared because costs are negative. A total smaller than its two years
      // gets them added: 30 and 90 with a lifetime of 50 give 170.
      if (std::abs(lifetime) < std::abs(two_years)) put(c, co::LIFETIME_INCOME.at(k), two_years + lifetime);
    }
  }
}

}  // namespace kelvo::mkgame
