/*
 * Stages the demo save for the finance dialogs and supplies the words they show. One function
 * writes into the map: it puts two manager rows on the first company's candidate list, then sets
 * each row's employer in the global block, so that list and employers agree. The other appends
 * entries to a text table writer and does not touch the map. Neither calls the other.
 */
#include "tools/make-game/finance_dialog_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"

namespace kelvo::mkgame {

namespace {

namespace co = formats::company_record;
namespace g = formats::global_field;
using formats::put;

// Manager table rows: 1 works for the second company, 3 works for nobody.
constexpr std::int32_t FREE_MANAGER = 3;
constexpr std::int32_t EMPLOYED_MANAGER = 1;

}  // namespace

void add_finance_dialog_data(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || plan.large || plan.version != formats::MAP_VERSION_9032) return;
  auto& companies = map.pool(formats::PoolKind::Company).records;
  // The second company's id becomes the employer of row 1, so two companies are needed. With
  // fewer, nothing is written and no candidate is left without a matching employer.
  if (companies.size() < 2) return;
  const core::MutBytes own(companies.front().bytes);
  put(own, co::CANDIDATES.at(0), FREE_MANAGER);
  put(own, co::CANDIDATES.at(1), EMPLOYED_MANAGER);
  // Employer 0 stands for nobody; the other row gets a company id, narrowed to one byte.
  put(map.global, g::MANAGER_EMPLOYER.at(FREE_MANAGER), std::uint8_t{0});
  put(map.global, g::MANAGER_EMPLOYER.at(EMPLOYED_MANAGER), static_cast<std::uint8_t>(companies[1].id));
}

void add_finance_dialog_texts(LngWriter& w) {
  // In entry 2705 the doubled backslash puts a backslash and an n into the text, not a real line
  // break.
  w.blank()
      .comment("Finance dialogs")
      .entry(291, "The underwriters will issue this bond:")
      .entry(292, "Amount")
      .entry(60, "Interest Rate")
      .entry(58, "Year Matures")
      .entry(121, "Issue the bond?")
      .entry(279, "The underwriters will issue stock as follows:")
      .entry(281, "Price")
      .entry(282, "Underwriting Fees")
      .entry(283, "Total Proceeds")
      .entry(285, "The brokers found these shares on the market:")
      .entry(286, "Brokerage Fees")
      .entry(287, "Total Cost")
      .entry(288, "A prepayment fee of %1 is due beside the principal of %2.  Repay this bond?")
      .entry(294, "Dividend Rate")
      .entry(295, "Total Annual Dividends")
      .entry(296, "Change Dividend Rate")
      .entry(362, "Resign the chairman's position?")
      .entry(363, "Assume the chairman's position?")
      .entry(364, "You already tried to change jobs this year.")
      .entry(365, "Run for the chairman's position?")
      .entry(366, "A bankruptcy nullifies half of all of your debts.")
      .entry(452, "Yes")
      .entry(453, "No")
      .entry(529, "Target Company")
      .entry(530, "Offer Price")
      .entry(531, "the shareholders' committee")
      .entry(1456, "Ezra Pell")
      .entry(1457, "A careful accountant.")
      .entry(1458, "Mabel Quist")
      .entry(1459, "")
      .entry(1462, "Otis Varnum")
      .entry(1463, "Keeps the trains on time.")
      .entry(2261, "Purchasing Power")
      .entry(2262, "Buy the stock?")
      .entry(2263, "Short sell the stock?")
      .entry(2705, "You can't buy back\\nthe last %1 shares.")
      .entry(2709, "Set manager to %1");
}

}  // namespace kelvo::mkgame
