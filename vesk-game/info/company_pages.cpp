// The finances page, the market overview and the players table.

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/lang.hpp"
#include "vesk-sim/economy/finance.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

namespace co = formats::company_record;
namespace per = formats::person_record;
using formats::get_padded;
using formats::PoolKind;
using KeyValues = ui::UiTextBlock::KeyValues;
using Paragraph = ui::UiTextBlock::Paragraph;

// Goes in the third field of a ColumnSpec for the number columns; text columns pass 0 there.
constexpr std::uint8_t RIGHT = 1;
// Mark of the sum rows. Row marks are unsigned, so -1 is stored as 4294967295, which keeps sums
// apart from the plain rows of the same tables, whose mark is 0.
constexpr std::int32_t HEADING = -1;
// Splits the income categories: indexes 0 to 4 of INCOME_LABELS are summed as revenue and the rest
// as expenses. A change to the order of the categories has to be matched here.
constexpr std::size_t REVENUE_CATEGORIES = 5;

// The pages price every company in the same middling economy, whatever the
// game's own state: only the date is the game's.
sim::PriceContext page_prices(const PageContext& c) {
  return sim::PriceContext{.tables = &c.tables,
                           .difficulty = 2,
                           .figure_30 = 1.0,
                           .year = c.year,
                           .month = static_cast<std::int32_t>(c.month),
                           .day = static_cast<std::int32_t>(c.day),
                           .minutes = c.minutes,
                           .rate = 0.07F,
                           .market = 100.0F,
                           .figure_32 = 0,
                           .figure_31 = 0};
}

// Shares outstanding, stored unsigned but counted as a signed number.
std::int32_t shares_of(const sim::CompanyRecord& r) {
  // A stored 4294967295 comes out as -1, so the tests for a positive share count treat it as no
  // shares at all.
  return static_cast<std::int32_t>(r.shares);
}

// The size is tested first because a stored record can end before the flag. Such a record counts
// as not human instead of being read past its end.
bool human_person(core::Bytes person) {
  return person.size() > per::HUMAN_FLAG.offset && person[per::HUMAN_FLAG.offset] != 0;
}

// Takes a signed id, as the records store them. A negative one is turned away before the cast,
// which would make -1 the largest unsigned 64-bit number. The result points into the pool and can
// be null, so callers test it.
const formats::PoolRecord* find(const PageContext& c, PoolKind kind, std::int64_t id) {
  return id < 0 ? nullptr : c.world.state->map.pool(kind).get(static_cast<std::uint64_t>(id));
}

// Follows the company's chairman field to the person's record and reads the flag there. A chairman
// whose record is not found counts as not human.
bool human_chairman(const PageContext& c, core::Bytes company) {
  const formats::PoolRecord* p = find(c, PoolKind::Person, get_padded(company, co::CHAIRMAN));
  return p != nullptr && human_person(p->bytes);
}

// Walks the pool in its stored order, which becomes the row order of the tables, and skips an id
// that finds no record. The bytes handed to the visitor are a view into the pool, so a visitor
// must copy whatever has to outlive the record.
template <class Visit>
void each_record(const PageContext& c, PoolKind kind, Visit&& visit) {
  const formats::RecordPool& pool = c.world.state->map.pool(kind);
  for (std::uint64_t id : pool.order_ids)
    if (const formats::PoolRecord* r = pool.find(id); r != nullptr) visit(id, core::Bytes(r->bytes));
}

InfoBlock table_block(InfoTable t) {
  return InfoBlock{std::move(t)};
}

// Indexed by income category, so an entry's position matters and must follow the layout of
// sim::IncomeRow. The text ids are not in sequence: 971 stands fourth, among the revenue rows,
// ahead of 964.
const std::array<std::pair<std::uint32_t, std::string_view>, sim::INCOME_CATEGORIES> INCOME_LABELS{{
    {961, "Passengers"},
    {962, "Freight"},
    {963, "Station"},
    {971, "Industry Profits"},
    {964, "Miscellaneous"},
    {965, "Track Maintenance"},
    {966, "Engine Maintenance"},
    {967, "Car Maintenance"},
    {968, "Fuel"},
    {969, "Interest"},
    {970, "Overhead"},
    {972, "Salaries"},
    {973, "Miscellaneous"},
}};

// Lines up with accounts 0 to 5 of the company record. Accounts 6 and 7 are not assets and get
// their own rows in balance_sheet.
const std::array<std::pair<std::uint32_t, std::string_view>, 6> ASSET_LABELS{{
    {974, "Cash"},
    {975, "Buildings"},
    {976, "Land Rights"},
    {977, "Track"},
    {978, "Trains"},
    {981, "Industry Investments"},
}};

// Category rows come straight from the record, while the three sum rows are added up here, so they
// agree with the rows above them.
InfoTable income_statement(const PageContext& c, const sim::CompanyRecord& r) {
  const std::array<ColumnSpec, 4> specs{{{"", 3.2F, 0},
                                         {c.lang.app_text("This year"), 1.5F, RIGHT},
                                         {c.lang.app_text("Last year"), 1.5F, RIGHT},
                                         {c.lang.text(2368, "Lifetime"), 1.5F, RIGHT}}};
  InfoTable t{.title = c.lang.text(118, "Income Statement"), .table = {columns_from_specs(specs), {}, {}}};
  // The order must match the column headings above. The pointers refer into the record passed in
  // and are used only while the table is built.
  const std::array<const sim::IncomeRow*, 3> years{&r.income_of_year, &r.past_income[0], &r.lifetime_income};
  // Sums in category order from the first, per column.
  const auto sum = [&](std::size_t from, std::size_t to, std::size_t col) {
    // The range is half open: 0 to 5 adds categories 0 through 4, so the revenue and expense sums
    // share no category.
    double s = 0;
    for (std::size_t k = from; k < to; ++k) s += (*years[col])[k];
    return s;
  };
  const auto category = [&](std::size_t k) {
    push_finance_row(t, c.lang.text(INCOME_LABELS[k].first, INCOME_LABELS[k].second), (*years[0])[k],
                     (*years[1])[k], (*years[2])[k], 0);
  };
  const auto total = [&](std::string label, std::size_t from, std::size_t to) {
    push_finance_row(t, std::move(label), sum(from, to, 0), sum(from, to, 1), sum(from, to, 2), HEADING);
  };
  for (std::size_t k = 0; k < REVENUE_CATEGORIES; ++k) category(k);
  total(c.lang.text(984, "Revenue"), 0, REVENUE_CATEGORIES);
  for (std::size_t k = REVENUE_CATEGORIES; k < sim::INCOME_CATEGORIES; ++k) category(k);
  total(c.lang.text(35, "Expenses"), REVENUE_CATEGORIES, sim::INCOME_CATEGORIES);
  // Profit adds every category and subtracts nothing, so it relies on expenses being held as
  // negative amounts: revenue of 500 and expenses of -300 give 200.
  total(c.lang.text(36, "Profit"), 0, sim::INCOME_CATEGORIES);
  return t;
}

InfoTable balance_sheet(const PageContext& c, const sim::CompanyRecord& r) {
  const std::array<ColumnSpec, 2> specs{{{"", 3.0F, 0}, {"", 1.6F, RIGHT}}};
  InfoTable t{.title = c.lang.text(117, "Balance Sheet"), .table = {columns_from_specs(specs), {}, {}}};
  // Pushes the cells and the mark together. The two lists run in parallel, so a row without its
  // mark would shift the marks of all rows after it.
  const auto row = [&](std::string label, double value, std::int32_t id) {
    t.table.rows.push_back({std::move(label), group_digits(value)});
    t.table.row_marks.push_back(static_cast<std::uint32_t>(id));
  };
  for (std::size_t i = 0; i < ASSET_LABELS.size(); ++i)
    row(c.lang.text(ASSET_LABELS[i].first, ASSET_LABELS[i].second), r.accounts[i], 0);
  row(c.lang.text(38, "Assets"), sim::company_assets_sum(r), HEADING);
  // Debt and equity are held with the opposite sign to the one shown: an account 6 of -500000
  // reads as a debt of 500000.
  row(c.lang.text(979, "Debt"), -r.accounts[6], 0);
  row(c.lang.text(980, "Equity (Book Value)"), -r.accounts[7], HEADING);
  return t;
}

// Price, book value, share value and rating show a dash unless company_figures could work them
// out. Revenue and earnings per share depend on the share count instead, and the dividend, share
// count and founding year are shown in either case.
KeyValues share_data(const PageContext& c, const CompanyFigures& f) {
  const sim::CompanyRecord& r = f.record;
  const sim::PriceContext prices = page_prices(c);
  // The text is built before this is called, so the figure behind a dash is still computed.
  const auto shown = [&](bool known, std::string text) { return known ? std::move(text) : std::string("-"); };
  const std::int32_t shares = shares_of(r);
  // Both factors are widened first because their product can leave the 32-bit range: 1,000,000
  // shares at 5,000 make 5,000,000,000.
  const double value = static_cast<double>(shares) * static_cast<double>(f.share_price);
  return KeyValues{{
      {c.lang.text(1005, "Share Price"), shown(f.computed, group_digits(f.share_price))},
      {c.lang.text(1006, "Book Value Per Share"), shown(f.computed, group_digits(f.book_value_per_share))},
      {c.lang.text(1007, "Revenue Per Share"),
       shown(shares >= 1, per_share_text(sim::company_fin_value(r, prices, 2)))},
      {c.lang.text(1008, "Earnings Per Share"),
       shown(shares >= 1, per_share_text(sim::company_fin_value(r, prices, 3)))},
      {c.lang.text(1009, "Dividend Per Share"), per_share_text(r.dividend_per_share)},
      {c.lang.text(280, "Shares"), money_text_plain(shares)},
      {c.lang.text(45, "Share Value"), shown(f.computed, group_digits(value))},
      {c.lang.text(1011, "Credit Rating"), shown(f.computed, credit_grade(c.lang, f.rating))},
      {c.lang.app_text("Founded"), i32_to_string(r.founding_year)},
  }};
}

InfoBlock bonds_block(const PageContext& c, const sim::CompanyRecord& r) {
  const std::string title = c.lang.text(57, "Bonds outstanding");
  // Without bonds the page gets one line with a 0 under the same title, rather than a table with
  // headings and no rows.
  if (r.bonds.empty()) return InfoBlock{KeyValues{{{title, "0"}}}};
  const std::array<ColumnSpec, 3> specs{{{c.lang.text(59, "Amount"), 1.6F, RIGHT},
                                         {c.lang.text(58, "Year Matures"), 1.4F, RIGHT},
                                         {c.lang.text(60, "Interest Rate"), 1.4F, RIGHT}}};
  InfoTable t{.title = title, .table = {columns_from_specs(specs), {}, {}}};
  for (const sim::Bond& b : r.bonds) {
    t.table.rows.push_back({group_digits(b.amount), i32_to_string(b.year_due), percent_text(b.rate)});
    t.table.row_marks.push_back(0);
  }
  return table_block(std::move(t));
}

}  // namespace

// Price, rating and book value are worked out only for a positive share count. Otherwise they keep
// their defaults and computed is not set, which callers must test before they show any of the
// three.
CompanyFigures company_figures(const PageContext& c, core::Bytes company) {
  // The record's decoder wants the whole stored size: decode a zero-filled
  // copy, never the pool's bytes, and clear the cache stamp so that the
  // value is worked out afresh rather than taken from the file.
  core::ByteVec copy(co::STORED_SIZE, 0);
  // A shorter record leaves zeros in the tail of the copy, and a longer one is cut at the stored
  // size.
  std::copy_n(company.begin(), std::min(company.size(), copy.size()), copy.begin());
  CompanyFigures f{.record = sim::CompanyRecord::decode(copy)};
  f.record.cache_stamp = 0;
  if (shares_of(f.record) > 0) {
    const sim::PriceContext prices = page_prices(c);
    sim::CompanyRecord scratch = f.record;  // the formulas take it by reference; nothing is kept
    // The cast drops any fraction, so the share value on the pages is a whole price times the
    // share count.
    f.share_price = static_cast<std::int32_t>(sim::company_stock_price(scratch, prices, 0, false));
    f.rating = sim::company_rating(f.record, prices, 0);
    f.book_value_per_share = sim::company_fin_value(f.record, prices, 1);
    f.computed = true;
  }
  return f;
}

// The rounded score is the index of both the translated text and its English fallback, so the two
// lists must keep the same order. A score of 6.4 gives index 6, 12 is held to 10 and -3 to 0.
std::string credit_grade(const Lang& lang, double score) {
  // NaN needs its own test: clamp would let it through, and converting it to an integer is
  // undefined.
  const double rounded = std::isnan(score) ? 0.0 : std::clamp(std::round(score), 0.0, 10.0);
  const auto index = static_cast<std::size_t>(rounded);
  return lang.text(FIRST_GRADE_TEXT + static_cast<std::uint32_t>(index), CREDIT_GRADES[index]);
}

InfoTable company_table(const PageContext& c) {
  const std::array<ColumnSpec, 7> specs{{{c.lang.text(178, "Company"), 3.2F, 0},
                                         {c.lang.text(43, "Price"), 1.1F, RIGHT},
                                         {c.lang.text(280, "Shares"), 1.3F, RIGHT},
                                         {c.lang.text(45, "Share Value"), 1.9F, RIGHT},
                                         {c.lang.app_text("Dividend"), 1.3F, RIGHT},
                                         {c.lang.app_text("Book Value"), 1.4F, RIGHT},
                                         {c.lang.app_text("Rating"), 1.0F, RIGHT}}};
  InfoTable t{.title = c.lang.text(56, "Market Overview"), .table = {columns_from_specs(specs), {}, {}}};
  each_record(c, PoolKind::Company, [&](std::uint64_t id, core::Bytes b) {
    std::string name = company_name(c.world, id);
    const CompanyFigures f = company_figures(c, b);
    if (f.computed) {
      // The star marks a company led by a human player. It is added only to rows with figures, so
      // a company without shares is listed under its bare name.
      if (human_chairman(c, b)) name += " *";
      const std::int32_t shares = shares_of(f.record);
      const double value = static_cast<double>(shares) * static_cast<double>(f.share_price);
      t.table.rows.push_back({std::move(name), group_digits(f.share_price), money_text_plain(shares),
                              group_digits(value), per_share_text(f.record.dividend_per_share),
                              group_digits(f.book_value_per_share), credit_grade(c.lang, f.rating)});
    } else {
      // Six dashes fill the columns after the name, which keeps the row as wide as the seven
      // headings.
      t.table.rows.push_back({std::move(name), "-", "-", "-", "-", "-", "-"});
    }
    // The mark is the company's id, which ties the row to its record. It is pushed after both
    // branches so that marks and rows stay level.
    t.table.row_marks.push_back(static_cast<std::uint32_t>(id));
  });
  return t;
}

InfoTable players_table(const PageContext& c) {
  const std::array<ColumnSpec, 3> specs{{{c.lang.text(216, "Name"), 3.0F, 0},
                                         {c.lang.text(178, "Company"), 3.0F, 0},
                                         {c.lang.text(31, "Cash"), 1.8F, RIGHT}}};
  InfoTable t{.title = c.lang.text(1726, "Players"), .table = {columns_from_specs(specs), {}, {}}};
  each_record(c, PoolKind::Person, [&](std::uint64_t id, core::Bytes b) {
    std::string name = person_name(c.world, id);
    if (human_person(b)) name += " *";
    // A negative value is folded into 0, which means no company both for the dash in the row and
    // for the row's mark.
    const std::int32_t company = std::max(get_padded(b, per::CHAIRS), 0);
    const double cash = get_padded(b, per::CASH);
    t.table.rows.push_back({std::move(name), company == 0 ? "-" : company_name(c.world, company),
                            std::isfinite(cash) ? group_digits(cash) : "-"});
    // The mark here is the company the person chairs, not the person's id, and it is 0 for a
    // person without one.
    t.table.row_marks.push_back(static_cast<std::uint32_t>(company));
  });
  return t;
}

void push_finance_row(InfoTable& table, std::string label, double this_year, double last_year,
                      double lifetime, std::int32_t row_id) {
  table.table.rows.push_back(
      {std::move(label), group_digits(this_year), group_digits(last_year), group_digits(lifetime)});
  table.table.row_marks.push_back(static_cast<std::uint32_t>(row_id));
}

// Figures are worked out once and shared by all the blocks, so the share data and the statements
// describe the same decoded record.
InfoDetail finances_page(const PageContext& c, std::uint32_t company) {
  const formats::PoolRecord* record = find(c, PoolKind::Company, company);
  // An id that finds no record still yields a titled page with one paragraph, so the caller has no
  // null case to handle.
  if (record == nullptr) {
    InfoDetail none{.title = c.lang.text(111, "Finances"), .subtitle = {}, .page = {}};
    none.page.left.push_back(InfoBlock{Paragraph{c.lang.app_text("No such company.")}});
    return none;
  }
  const core::Bytes b(record->bytes);
  const CompanyFigures f = company_figures(c, b);
  const bool active = get_padded(b, co::IN_PLAY) != 0;
  const std::int32_t chairman = get_padded(b, co::CHAIRMAN);
  // Zero or less means an empty chair and prints a dash, without a lookup of a person by that id.
  std::string subtitle = c.lang.text(112, "Chairman") + ": " +
                         (chairman > 0 ? person_name(c.world, static_cast<std::uint64_t>(chairman)) : "-");
  if (!active) subtitle += "   (inactive)";
  InfoDetail page{.title = company_name(c.world, company), .subtitle = std::move(subtitle), .page = {}};
  page.page.left.push_back(table_block(income_statement(c, f.record)));
  page.page.right.push_back(table_block(balance_sheet(c, f.record)));
  page.page.right.push_back(InfoBlock{share_data(c, f)});
  page.page.right.push_back(bonds_block(c, f.record));
  return page;
}

}  // namespace kelvo::game
