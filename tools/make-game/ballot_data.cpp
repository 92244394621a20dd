#include "tools/make-game/ballot_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/person.hpp"

namespace kelvo::mkgame {

namespace {

using formats::get;
using formats::PoolKind;
using formats::put;
namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace hd = formats::header_field;

constexpr std::size_t INCOME_CATEGORIES = 13;
constexpr std::int32_t BOND_AMOUNT = 20000;

void set_bonds(core::MutBytes company, std::int32_t count, std::int32_t first_due) {
  put(company, co::BOND_COUNT, count);
  for (std::int32_t i = 0; i < count; ++i) {
    const auto at = co::BONDS.at(static_cast<std::size_t>(i));
    put(company, at, BOND_AMOUNT);
    put(company, formats::Field<std::int32_t>{at.offset + co::BOND_YEAR_DUE}, first_due + i);
    put(company, formats::Field<float>{at.offset + co::BOND_RATE}, 0.06f);
  }
}

// Losses in each of the last two years.
void two_bad_years(core::MutBytes company) {
  for (std::size_t year = 0; year < 2; ++year)
    for (std::size_t c = 0; c < INCOME_CATEGORIES; ++c)
      put(company, co::PAST_INCOME.at(year * INCOME_CATEGORIES + c), c < 5 ? 1000.0 : -4000.0);
}

}  // namespace

// The first person is the human player: he chairs the first company and
// holds shares of the computer companies, so their ballots wait for him.
void add_finance_data(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || plan.version != formats::MAP_VERSION_9032) return;
  auto& persons = map.pool(PoolKind::Person).records;
  auto& companies = map.pool(PoolKind::Company).records;
  if (persons.empty() || companies.size() < 2) return;  // the demo save has three companies
  const core::Bytes human(persons.front().bytes);
  const std::int32_t own = get(human, pe::CHAIRS);
  if (map.header.size() >= hd::LOCAL_COMPANY.end()) put(map.header, hd::LOCAL_COMPANY, own);
  put(persons.front().bytes, pe::HOLDINGS.at(1), 12000);
  set_bonds(companies[1].bytes, 19, static_cast<std::int32_t>(map.year) + 1);
  const core::MutBytes old = companies.back().bytes;
  if (companies.size() > 2) set_bonds(old, 4, static_cast<std::int32_t>(map.year) + 2);
  put(old, co::FOUNDING_YEAR, static_cast<std::int32_t>(map.year) - 3);
  two_bad_years(old);
}

}  // namespace kelvo::mkgame
