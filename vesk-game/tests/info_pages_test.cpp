// The information pages' content: companies and the market, stations,
// trains, industries and cities, on the demo save and on small records
// made in it; every builder's pages drawn into PNGs under pictures/.

#include "painter.hpp"
#include "tools/make-game/page_states.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/full_pages.hpp"
#include "vesk-game/screen/mainwin.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/economy/finance.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace kelvo::game {
namespace {

using formats::PoolKind;
using formats::put;
using testing::AppTest;
namespace co = formats::company_record;
namespace per = formats::person_record;
namespace st = formats::station_record;
namespace tr = formats::train_record;
namespace car = formats::car_record;
namespace ind = formats::industry_record;
namespace pl = formats::place_record;
using KeyValues = ui::UiTextBlock::KeyValues;
using Paragraph = ui::UiTextBlock::Paragraph;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Throws when the index is past the end or the block is of another kind, which fails the test. The
// reference points into the blocks passed in, so a page must be kept in a variable, or the block
// copied, before it is used in a later statement.
template <class T>
const T& block(const std::vector<InfoBlock>& blocks, std::size_t i) {
  return std::get<T>(blocks.at(i).value);
}

// Takes the first pair with the key. A missing key is recorded as a failure and gives an empty
// text, so the test goes on to its other checks.
std::string value_of(const KeyValues& kv, std::string_view key) {
  for (const auto& [k, v] : kv.pairs)
    if (k == key) return v;
  ADD_FAILURE() << "no pair " << key;
  return {};
}

// The demo save, with records made or changed in its pools.
struct Pages : AppTest {
  // Both pointers lead into the game that app has open and own nothing; they hold only as long as
  // that save stays loaded.
  GameSession* g = nullptr;
  formats::Map* map = nullptr;
  void SetUp() override {
    g = &open("games/DEMO.GAM");
    map = &g->world.state->map;
  }
  // Built anew on each call, and dereferenced without a check, so a game must be open.
  PageContext ctx() const { return *page_context(*app); }
  // Gives the id of a new record of exactly this many zero bytes. Tests pass a size below the
  // stored one to get a record that ends before some of its fields.
  std::uint32_t add(PoolKind kind, std::size_t size) {
    return formats::pool_alloc(map->pool(kind), ByteVec(size, 0)).value();
  }
  // The live bytes of the record, not a copy: what a test puts here is what the next page it
  // builds will read.
  formats::RecordBytes& bytes(PoolKind kind, std::uint64_t id) { return map->pool(kind).get(id)->bytes; }
};

// ---- companies and the market ----

TEST(CreditGrades, RoundHalvesAwayAndClamp) {
  const Lang english;
  struct Case {
    double score;
    std::string_view grade;
  };
  // 4.5 is the case that tells rounding away from zero (5) from rounding to even (4); 7.5 becomes
  // 8 either way. 1e9 is clamped to the top grade. NaN needs its own care, because every
  // comparison with it is false and a plain clamp would let it through.
  for (const Case& c :
       {Case{4.5, "B"}, Case{10.4, "AAA"}, Case{-0.3, "F"}, Case{0.49, "F"}, Case{7.5, "A"}, Case{1e9, "AAA"},
        Case{std::nan(""), "F"}, Case{-std::numeric_limits<double>::infinity(), "F"}})
    EXPECT_EQ(credit_grade(english, c.score), c.grade) << c.score;
}

TEST_F(Pages, CompanyFiguresDecodeAZeroFilledCopyAndIgnoreTheCachedValue) {
  const std::uint32_t id = add(PoolKind::Company, co::STORED_SIZE);
  auto& r = bytes(PoolKind::Company, id);
  put(r, co::SHARES, std::uint32_t{100000});
  put(r, co::ACCOUNTS.at(0), 250000.0);
  // This account holds the equity with its sign turned, so the book value per share is 400,000 /
  // 100,000 = 4.0, as checked below.
  put(r, co::ACCOUNTS.at(7), -400000.0);
  const CompanyFigures fresh = company_figures(ctx(), r);
  ASSERT_TRUE(fresh.computed);
  // A stale cache stamped with today's clock must not be taken as the value.
  put(r, co::CACHE_STAMP, ctx().minutes == 0 ? 1 : ctx().minutes);
  // A value far from anything the formulas give here, so using it would change the share price and
  // fail the comparison.
  put(r, co::CACHED_VALUE, 9.0e9);
  const ByteVec before = r.vec();
  const CompanyFigures cached = company_figures(ctx(), r);
  EXPECT_EQ(cached.share_price, fresh.share_price);
  EXPECT_EQ(cached.rating, fresh.rating);
  // The stamp is cleared in the decoded copy only. That keeps the cached value from being taken,
  // while the record in the pool keeps its stamp, as the next check shows.
  EXPECT_EQ(cached.record.cache_stamp, 0);
  EXPECT_EQ(r, before);  // the formulas never write back
  EXPECT_DOUBLE_EQ(fresh.book_value_per_share, 4.0);

  // A record far shorter than its stored size reads zeros past its end.
  const ByteVec shortened(r.begin(), r.begin() + 48);
  const CompanyFigures short_figures = company_figures(ctx(), shortened);
  EXPECT_TRUE(short_figures.computed);
  // The full record holds 250,000 in this account. Zero here means the field lay past the cut and
  // was padded, not read from beyond the buffer.
  EXPECT_EQ(short_figures.record.accounts[0], 0.0);
  EXPECT_TRUE(company_figures(ctx(), core::Bytes{}).record.bonds.empty());
}

TEST_F(Pages, FinancesPageRowsSignsAndShareData) {
  const std::uint32_t id = add(PoolKind::Company, co::STORED_SIZE);
  auto& r = bytes(PoolKind::Company, id);
  put(r, co::SHARES, std::uint32_t{1234567});
  put(r, co::FOUNDING_YEAR, 1851);
  put(r, co::DIVIDEND_PER_SHARE, 0.25F);
  put(r, co::IN_PLAY, 1);
  // The 13 income entries become 16 rows: entries 0 to 4, then Revenue, entries 5 to 12, then
  // Expenses and Profit. So entry 5 stands in row 6, and this year gives 1,000 + 500 = 1,500 and
  // 1,500 - 300 = 1,200.
  put(r, co::INCOME_OF_YEAR.at(0), 1000.0);
  put(r, co::INCOME_OF_YEAR.at(4), 500.0);
  put(r, co::INCOME_OF_YEAR.at(5), -300.0);
  put(r, co::PAST_INCOME.at(1), 7.0);
  put(r, co::LIFETIME_INCOME.at(12), -2.0);
  // Debt and equity are stored with the opposite sign of what the page shows: -250,000 here reads
  // as a debt of $250,000, and the 100 in the next account as an equity of -$100.
  put(r, co::ACCOUNTS.at(6), -250000.0);
  put(r, co::ACCOUNTS.at(7), 100.0);
  put(r, co::BOND_COUNT, 25);
  for (std::size_t k = 0; k < 20; ++k) {
    put(r, co::BONDS.at(k), static_cast<std::int32_t>(100000 * (k + 1)));
    // The year and the rate are found by their distance from the start of their bond, so the
    // fields are built from the bond's own offset for each k.
    put(r, formats::Field<std::int32_t>{co::BONDS.at(k).offset + co::BOND_YEAR_DUE}, 1880);
    put(r, formats::Field<float>{co::BONDS.at(k).offset + co::BOND_RATE}, 0.07F);
  }
  const InfoDetail page = finances_page(ctx(), id);
  EXPECT_EQ(page.subtitle, "Chairman: -");
  const auto& income = block<InfoTable>(page.page.left, 0);
  ASSERT_EQ(income.table.rows.size(), 16u);
  EXPECT_EQ(income.table.rows[5], (std::vector<std::string>{"Revenue", "$1,500", "$7", "$0"}));
  EXPECT_EQ(income.table.rows[6], (std::vector<std::string>{"Track Maintenance", "-$300", "$0", "$0"}));
  EXPECT_EQ(income.table.rows[14], (std::vector<std::string>{"Expenses", "-$300", "$0", "-$2"}));
  EXPECT_EQ(income.table.rows[15], (std::vector<std::string>{"Profit", "$1,200", "$7", "-$2"}));
  // Only the three totals are highlighted; every other row keeps a mark of 0.
  std::vector<std::uint32_t> marks(16, 0);
  marks[5] = marks[14] = marks[15] = ui::ROW_HIGHLIGHT;
  EXPECT_EQ(income.table.row_marks, marks);

  const auto& balance = block<InfoTable>(page.page.right, 0);
  ASSERT_EQ(balance.table.rows.size(), 9u);
  EXPECT_EQ(balance.table.rows[7], (std::vector<std::string>{"Debt", "$250,000"}));
  EXPECT_EQ(balance.table.rows[8], (std::vector<std::string>{"Equity (Book Value)", "-$100"}));
  EXPECT_EQ(balance.table.row_marks,
            (std::vector<std::uint32_t>{0, 0, 0, 0, 0, 0, ui::ROW_HIGHLIGHT, 0, ui::ROW_HIGHLIGHT}));

  const auto& shares = block<KeyValues>(page.page.right, 1);
  ASSERT_EQ(shares.pairs.size(), 9u);
  EXPECT_EQ(value_of(shares, "Shares"), "1,234,567");
  EXPECT_EQ(value_of(shares, "Dividend Per Share"), "$0.25");
  EXPECT_EQ(value_of(shares, "Founded"), "1851");
  const CompanyFigures f = company_figures(ctx(), r);
  // The expected price is taken from company_figures, because it depends on more than the fields
  // set here. The share value multiplies the price as computed and is formatted afterwards, so it
  // need not equal the shares times the price as shown.
  EXPECT_EQ(value_of(shares, "Share Price"), group_digits(f.share_price));
  EXPECT_EQ(value_of(shares, "Share Value"), group_digits(1234567.0 * f.share_price));

  const auto& bonds = block<InfoTable>(page.page.right, 2);
  EXPECT_EQ(bonds.title, "Bonds outstanding");
  ASSERT_EQ(bonds.table.rows.size(), 20u);  // a count of 25 reads the 20 entries there are room for
  EXPECT_EQ(bonds.table.rows[1], (std::vector<std::string>{"$200,000", "1880", "7.0%"}));

  // No shares, no bonds, out of play.
  for (std::int32_t count : {0, -3}) {
    // With no shares each per-share figure would divide by zero, so the page shows "-" for it, and
    // the same for the price, the value and the rating.
    put(r, co::SHARES, std::uint32_t{0});
    put(r, co::BOND_COUNT, count);
    put(r, co::IN_PLAY, 0);
    const InfoDetail idle = finances_page(ctx(), id);
    EXPECT_TRUE(idle.subtitle.ends_with("   (inactive)"));
    const auto& data = block<KeyValues>(idle.page.right, 1);
    for (std::string_view key : {"Share Price", "Book Value Per Share", "Revenue Per Share",
                                 "Earnings Per Share", "Share Value", "Credit Rating"})
      EXPECT_EQ(value_of(data, key), "-") << key;
    EXPECT_EQ(value_of(data, "Shares"), "0");
    // The dividend is stored per share and needs no division, so it is still shown for a company
    // without shares.
    EXPECT_EQ(value_of(data, "Dividend Per Share"), "$0.25");
    // Without bonds the third block is a list of pairs and no longer a table. A negative count has
    // to end up here too, not as a huge number of rows.
    EXPECT_EQ(block<KeyValues>(idle.page.right, 2).pairs, (Pairs{{"Bonds outstanding", "0"}}));
  }

  // No record has this id. The page must still come back with its title and a sentence in place of
  // the figures; the other builders are tried with the same id.
  const InfoDetail none = finances_page(ctx(), 60000);
  EXPECT_EQ(none.title, "Finances");
  EXPECT_EQ(block<Paragraph>(none.page.left, 0).text, "No such company.");
}

// Whole dollars of a money text as a page shows it ("$1,234", "-$5").
std::int64_t dollars(std::string text) {
  // The sign is read first because the next step strips it. A bare "-" would leave nothing to
  // parse and make stoll throw, so this is for cells that hold an amount.
  const bool negative = text.starts_with('-');
  std::erase_if(text, [](char c) { return c == '-' || c == '$' || c == ','; });
  const std::int64_t n = std::stoll(text);
  return negative ? -n : n;
}

// Revenue, Expenses and Profit are the rows above them as the page shows
// them, signs included; each cell is rounded on its own, so a total may
// differ from its shown rows by the halves they lost.
TEST_F(Pages, IncomeStatementRowsSumToTheProfit) {
  // A young company whose interest earned outweighs its overhead and
  // salaries: its net costs are an income, shown with the Expenses.
  const std::uint32_t earner = add(PoolKind::Company, co::STORED_SIZE);
  auto& r = bytes(PoolKind::Company, earner);
  put(r, co::SHARES, std::uint32_t{20000});
  put(r, co::INCOME_OF_YEAR.at(4), 45000.0);
  put(r, co::INCOME_OF_YEAR.at(9), 65931.0);
  put(r, co::INCOME_OF_YEAR.at(10), -41200.0);
  put(r, co::INCOME_OF_YEAR.at(11), -22308.0);
  put(r, co::PAST_INCOME.at(9), 812.4);
  put(r, co::PAST_INCOME.at(10), -500.3);
  put(r, co::LIFETIME_INCOME.at(0), 1250.6);
  put(r, co::LIFETIME_INCOME.at(5), -2999.7);
  put(r, co::LIFETIME_INCOME.at(9), 66743.4);
  const InfoTable earned = block<InfoTable>(finances_page(ctx(), earner).page.left, 0);
  // Worked through: 65,931 - 41,200 - 22,308 = 2,423 this year; 812.4 - 500.3 = 312.1 shows as
  // $312; 66,743.4 - 2,999.7 = 63,743.7 shows as $63,744.
  EXPECT_EQ(earned.table.rows[14], (std::vector<std::string>{"Expenses", "$2,423", "$312", "$63,744"}));
  // The lifetime profit is 1,250.6 + 63,743.7 = 64,994.3, shown as $64,994, though the two totals
  // as shown, 1,251 and 63,744, add up to 64,995. This is the one-dollar gap the loop below allows
  // for.
  EXPECT_EQ(earned.table.rows[15], (std::vector<std::string>{"Profit", "$47,423", "$312", "$64,994"}));

  const std::vector<std::uint64_t> companies = map->pool(PoolKind::Company).order();
  ASSERT_GE(companies.size(),
            2u);  // the demo's companies, with a year of trading behind them, and the earner
  for (std::uint64_t id : companies) {
    const InfoTable t = block<InfoTable>(finances_page(ctx(), static_cast<std::uint32_t>(id)).page.left, 0);
    ASSERT_EQ(t.table.rows.size(), 16u) << id;
    ASSERT_EQ(t.table.rows[5][0], "Revenue");
    ASSERT_EQ(t.table.rows[14][0], "Expenses");
    for (std::size_t col = 1; col <= 3; ++col) {
      const auto cell = [&](std::size_t row) { return dollars(t.table.rows[row][col]); };
      const auto rows = [&](std::size_t from, std::size_t to) {
        std::int64_t sum = 0;
        for (std::size_t k = from; k < to; ++k) sum += cell(k);
        return sum;
      };
      const std::string where = fmt::format("company {} column {}", id, col);
      // The room left is half a dollar for each row summed, cut to whole dollars: five rows allow
      // 2, eight rows allow 4, and the two totals behind the profit allow 1.
      EXPECT_LE(std::abs(rows(0, 5) - cell(5)), 2) << where;
      EXPECT_LE(std::abs(rows(6, 14) - cell(14)), 4) << where;
      EXPECT_LE(std::abs(cell(5) + cell(14) - cell(15)), 1) << where;
      if (id == earner && col == 1) {  // whole dollars lose nothing
        EXPECT_EQ(rows(0, 5), cell(5)) << where;
        EXPECT_EQ(rows(6, 14), cell(14)) << where;
        EXPECT_EQ(cell(5) + cell(14), cell(15)) << where;
      }
    }
  }
}

TEST_F(Pages, MarketAndPlayersFollowThePoolsAndMarkTheHuman) {
  const PageContext c = ctx();
  const InfoTable market = company_table(c);
  const formats::RecordPool& companies = map->pool(PoolKind::Company);
  // One row per company in pool order, each marked with the company's id, so a row can be led back
  // to its record.
  ASSERT_EQ(market.table.rows.size(), companies.order().size());
  for (std::size_t i = 0; i < companies.order().size(); ++i)
    EXPECT_EQ(market.table.row_marks[i], companies.order()[i]);

  // A human's company without shares: plain name, six "-".
  const std::uint32_t person = add(PoolKind::Person, per::STORED_SIZE);
  const std::uint32_t company = add(PoolKind::Company, co::STORED_SIZE);
  put(bytes(PoolKind::Person, person), per::HUMAN, 1);
  // The chair is stored on both records, in the person as the company and in the company as the
  // person, so the test sets both ends.
  put(bytes(PoolKind::Person, person), per::CHAIRS, static_cast<std::int32_t>(company));
  put(bytes(PoolKind::Person, person), per::CASH, std::numeric_limits<double>::quiet_NaN());
  put(bytes(PoolKind::Company, company), co::CHAIRMAN, static_cast<std::int32_t>(person));
  const std::string name = company_name(g->world, company);
  InfoTable t = company_table(ctx());
  EXPECT_EQ(t.table.rows.back(), (std::vector<std::string>{name, "-", "-", "-", "-", "-", "-"}));
  put(bytes(PoolKind::Company, company), co::SHARES, std::uint32_t{100000});
  t = company_table(ctx());
  // Only the shares have changed since the row above, so the star for the human's company depends
  // on them as well as on the chairman.
  EXPECT_EQ(t.table.rows.back()[0], name + " *");
  EXPECT_EQ(t.table.rows.back()[2], "100,000");
  EXPECT_EQ(t.table.row_marks.back(), company);

  // A flag past the end of the record reads as zero, so this person counts as not human and gets
  // no star, and the page must not fail on the short record.
  const std::uint32_t loner = add(PoolKind::Person, 200);  // too short for the human flag
  // One letter is enough for a name, as the zero byte after it ends the text.
  put(bytes(PoolKind::Person, loner), per::NAME.at(0), std::uint8_t{'Z'});
  const InfoTable players = players_table(ctx());
  // Finds a person's row through the pool order, which the table follows. The id must be in the
  // pool; otherwise the index lies past the last row.
  const auto row = [&](std::uint32_t id) {
    const auto& order = map->pool(PoolKind::Person).order();
    return static_cast<std::size_t>(std::ranges::find(order, id) - order.begin());
  };
  EXPECT_EQ(players.table.rows[row(person)][1], name);
  EXPECT_EQ(players.table.rows[row(person)][2], "-");  // cash that is not a number
  EXPECT_TRUE(players.table.rows[row(person)][0].ends_with(" *"));
  // The mark in this table is the company the person chairs, not the person, and 0 for someone who
  // chairs none.
  EXPECT_EQ(players.table.row_marks[row(person)], company);
  EXPECT_EQ(players.table.rows[row(loner)], (std::vector<std::string>{"Z", "-", "$0"}));
  EXPECT_EQ(players.table.row_marks[row(loner)], 0u);
}

// ---- stations ----

TEST_F(Pages, StationCargoRowsFollowTheSupplyPassCounts) {
  const std::uint32_t id = add(PoolKind::Station, st::STORED_SIZE);
  auto& s = bytes(PoolKind::Station, id);
  // Taken while the record is all zeros, before any cargo is set, to see the texts for a station
  // with nothing to show.
  const InfoDetail empty = station_page(ctx(), id);
  EXPECT_EQ(
      block<Paragraph>(empty.page.right, 0).text,
      "No cargo is supplied, demanded or waiting at this station yet (the weekly supply and demand pass "
      "has not run).");
  EXPECT_EQ(block<KeyValues>(empty.page.left, 1).pairs, (Pairs{{"Improvements", "none"}}));
  put(s, st::SUPPLY_COUNT.at(2), std::int16_t{5});  // lots only
  // The flag says where a supply comes from: 1 reads as an industry, 2 as a neighbour station, 0
  // as "-". A value without a name, such as 7 below, is shown as its number.
  put(s, st::SUPPLY_FLAG.at(4), std::uint8_t{1});
  put(s, st::SUPPLY_FLAG.at(6), std::uint8_t{2});
  put(s, st::SUPPLY_COUNT.at(6), std::int16_t{3});
  put(s, st::SUPPLY_FLAG.at(8), std::uint8_t{7});
  put(s, st::ACCEPTS.at(9), std::uint8_t{1});
  // 12.25 has an exact binary form and lies halfway between two tenths; the formatting takes the
  // even one, hence "12.2" below and not "12.3".
  put(s, st::DEMAND.at(9), 12.25F);
  put(s, st::CARGO_LEVEL.at(9), std::uint8_t{4});
  put(s, st::DELIVERED.at(9), 3.0F);
  put(s, st::DELIVERED.at(10), 8.0F);  // delivered alone makes no row
  // The 6 sets bits 1 and 2. Together with 5, 13, 16 and 25 that covers named bits, bits that are
  // never listed, and one past the game's names.
  put(s, st::SERVICES, std::uint32_t{6 | (1U << 5) | (1U << 13) | (1U << 16) | (1U << 25)});
  // The column is stored unsigned but read as signed, so the page must show -3 and not a number
  // above four billion.
  put(s, st::COLUMN, static_cast<std::uint32_t>(-3));
  put(s, st::ROW, std::uint32_t{12});
  const InfoDetail page = station_page(ctx(), id);
  const auto& cargo = block<InfoTable>(page.page.right, 0);
  // The marks are cargo numbers. Cargo 10 is missing because it was only delivered, and a supply
  // count, a flag or an accepted cargo is what makes a row.
  EXPECT_EQ(cargo.table.row_marks, (std::vector<std::uint32_t>{2, 4, 6, 8, 9}));
  const auto cells = [&](std::size_t i) {
    // The first cell is left out, as the marks just checked already say which cargo each row
    // stands for.
    return std::vector(cargo.table.rows[i].begin() + 1, cargo.table.rows[i].end());
  };
  EXPECT_EQ(cells(0), (std::vector<std::string>{"-", "5", "-", "-", "0.0"}));
  EXPECT_EQ(cells(1)[0], "industry");
  EXPECT_EQ(cells(2), (std::vector<std::string>{"neighbour station", "3", "-", "-", "0.0"}));
  EXPECT_EQ(cells(3)[0], "code 7");
  EXPECT_EQ(cells(4), (std::vector<std::string>{"-", "0", "12.2", "4", "3.0"}));
  EXPECT_EQ(value_of(block<KeyValues>(page.page.left, 0), "Location"), "-3, 12");
  // Bits 1, 2, 5 and 16 are listed (16 past the game's list); 13 and 25 never are.
  EXPECT_EQ(block<KeyValues>(page.page.left, 1).pairs, (Pairs{{"Depot", "built"},
                                                              {"Terminal", "built"},
                                                              {"Sand Tower", "built"},
                                                              {"Improvement bit 16", "built"}}));
  EXPECT_EQ(page.page.left.size(), 2u);  // the names only, no mask for developers

  // In the list's last row the improvements are bits 5, 13, 16 and 25, so 4, although the page
  // names only two of those; bits 1 and 2 lie below the count. The 8 is the supply counts 5 + 3.
  const InfoTable list = stations_list(ctx());
  ASSERT_EQ(list.table.row_marks.back(), id);
  // Improvements count bits from 3 on; waiting sums the counts.
  EXPECT_EQ(std::vector(list.table.rows.back().begin() + 3, list.table.rows.back().end()),
            (std::vector<std::string>{"4", "8", "3", "1"}));
  EXPECT_EQ(station_page(ctx(), 60000).title, "Stations");
  EXPECT_EQ(station_report_today(*app, id), station_name(g->world, id));
}

TEST_F(Pages, StationImprovementNamesFromTheGamesList) {
  // Every bit is set, so the result shows which ones are listed at all. Bits 12 to 14 give no
  // entry, which is why position 12 belongs to bit 15 and position 13 to bit 16.
  const std::vector<std::string> names = collect_improvement_labels(0xFFFFFFFF, 0, 30, ctx());
  ASSERT_EQ(names.size(), 19u);  // bits 0..11 and 15..21
  EXPECT_EQ(names[0], "Halt");
  EXPECT_EQ(names[3], "Engine Shed");
  EXPECT_EQ(names[12], "Maintenance Yard");    // bit 15, the list's last entry
  EXPECT_EQ(names[13], "Improvement bit 16");  // past the list
  EXPECT_EQ(collect_info_rows({"Hotel"}, ctx()), (Pairs{{"Hotel", "built"}}));
}

// ---- trains ----

struct TrainPages : Pages {
  std::uint32_t train = 0;
  // Makes a car that is not yet coupled to a train. A lot of 0 leaves it empty; any other number
  // is taken as the id of its load.
  std::uint32_t car_of(std::uint8_t kind, std::uint16_t lot = 0) {
    const std::uint32_t id = add(PoolKind::Car, car::STORED_SIZE);
    put(bytes(PoolKind::Car, id), car::CAR_TYPE, kind);
    put(bytes(PoolKind::Car, id), car::LOT, std::int32_t{lot});
    return id;
  }
  void link(std::uint32_t from, std::int32_t to) {
    // The field has 16 bits, so 60000 goes in with the same bits as -5536. A walk over the cars
    // has to end there whichever way it reads them.
    put(bytes(PoolKind::Car, from), car::BEHIND, static_cast<std::int16_t>(to));
  }
  void SetUp() override {
    Pages::SetUp();
    train = add(PoolKind::Train, tr::STORED_SIZE);
    put(bytes(PoolKind::Train, train), tr::OWN_ID, static_cast<std::int32_t>(train));
  }
  // Gives the first vehicle kind of a class, as the row number that a car stores. Cargo is
  // compared only from class 2 on; engines (0) and tenders (1) are matched by class alone.
  std::uint8_t kind_of_class(std::uint8_t cls, std::uint8_t cargo = 0) {
    const auto& rows = ctx().tables.model_rows;
    for (std::size_t k = 0; k < rows.size(); ++k)
      if (rows[k].kind == cls && (cls < 2 || rows[k].at48 == cargo)) return static_cast<std::uint8_t>(k);
    ADD_FAILURE() << "no vehicle kind of class " << int(cls);
    return 0;
  }
};

// A running train's speed cell is its speed in mph: never above its
// engine's top speed, and above 0 for a train under way.
// The shipped games hold only what a game in play holds: every train is a
// company's, named, with an engine and a purchase year; every station is
// a company's and named; a scenario at its start has neither.
struct ShippedGames : AppTest {};
TEST_F(ShippedGames, ListsShowNoOwnerlessOrNamelessRows) {
  for (const char* rel : {"games/DEMO.GAM", "games/LARGE.GAM", "maps/DEMO.MP2"}) {
    SCOPED_TRACE(rel);
    open(rel);
    // Taken after the save is opened, since it describes the game that is open at that moment.
    const PageContext c = *page_context(*app);
    const InfoTable trains = trains_list(c);
    const InfoTable stations = stations_list(c);
    if (std::string_view(rel).starts_with("maps/")) {
      EXPECT_TRUE(trains.table.rows.empty());
      EXPECT_TRUE(stations.table.rows.empty());
      continue;
    }
    // Without this an empty list would pass, because the loop below would have nothing to check.
    EXPECT_FALSE(trains.table.rows.empty());
    for (const auto& row : trains.table.rows) {
      EXPECT_NE(row[0], "Train 0");
      EXPECT_NE(row[1], "-") << row[0];
      EXPECT_NE(row[2], "-") << row[0];
      EXPECT_NE(row[3], "0") << row[0];
      // The age is the current year less the purchase year, so a train with no purchase year would
      // show an age of well over a thousand.
      EXPECT_LT(std::stoi(row[6]), 100) << row[0] << " age";
    }
    EXPECT_FALSE(stations.table.rows.empty());
    for (const auto& row : stations.table.rows) {
      EXPECT_NE(row[0], "-") << row[1];
      EXPECT_NE(row[1], "-") << row[0];
    }
  }
}

TEST_F(Pages, RunningTrainsShowMilesPerHourUpToTheirEnginesTopSpeed) {
  // Lets the game run first, so that trains have had time to get under way.
  app->advance_days(10);
  const PageContext c = ctx();
  const InfoTable list = trains_list(c);
  bool moving = false;
  for (std::size_t i = 0; i < list.table.rows.size(); ++i) {
    const std::uint32_t id = list.table.row_marks[i];
    std::optional<std::uint32_t> top;
    // The first engine met sets the limit. It need not be the first car, as a tender can run ahead
    // of it.
    for (const formats::PoolRecord* car : train_cars(g->world, bytes(PoolKind::Train, id))) {
      const std::uint8_t kind = formats::get_padded(core::Bytes(car->bytes), car::CAR_TYPE);
      // The kind is a plain byte from the save and may lie past the table, so it is compared with
      // the table's size before it is used as an index.
      if (kind < c.tables.model_rows.size() && c.tables.model_rows[kind].kind == 0) {
        top = c.tables.engines.at(static_cast<std::size_t>(c.tables.model_rows[kind].engine)).top_speed;
        break;
      }
    }
    // A train without an engine has no top speed to compare with.
    if (!top) continue;
    const std::string& cell = list.table.rows[i][5];
    ASSERT_TRUE(cell.ends_with(" mph")) << cell;
    const int mph = std::stoi(cell);
    EXPECT_GE(mph, 0) << cell;
    EXPECT_LE(mph, static_cast<int>(*top)) << list.table.rows[i][0] << " " << cell;
    moving = moving || mph > 0;
  }
  // If every train stood still, the limits above would hold without proving anything, so at least
  // one has to move.
  EXPECT_TRUE(moving);
}

TEST_F(TrainPages, ConsistWalkEndsAtLoopsGapsAndSixtyFour) {
  const std::uint8_t tender = kind_of_class(1);
  const std::uint8_t engine = kind_of_class(0);
  const std::uint32_t a = car_of(tender);
  const std::uint32_t b = car_of(engine);
  const std::uint32_t lot = add(PoolKind::Lot, formats::lot_record::STORED_SIZE);
  put(bytes(PoolKind::Lot, lot), formats::lot_record::CARGO, std::uint8_t{6});
  // Kind 200 has no row in the vehicle table, so the page falls back to "Vehicle 200". Its load
  // can still be named, through the lot.
  const std::uint32_t c = car_of(200, static_cast<std::uint16_t>(lot));
  put(bytes(PoolKind::Train, train), tr::FIRST_CAR, static_cast<std::int32_t>(a));
  link(a, static_cast<std::int32_t>(b));
  link(b, static_cast<std::int32_t>(c));
  link(c, static_cast<std::int32_t>(c));  // names itself
  // A car that names itself as the one behind ends the walk at once: three cars, not the same one
  // repeated up to the limit.
  EXPECT_EQ(train_cars(g->world, bytes(PoolKind::Train, train)).size(), 3u);
  link(c, 60000);  // a missing car
  EXPECT_EQ(train_cars(g->world, bytes(PoolKind::Train, train)).size(), 3u);
  link(c, -5);
  EXPECT_EQ(train_cars(g->world, bytes(PoolKind::Train, train)).size(), 3u);
  const InfoDetail page = train_page(ctx(), train);
  const std::string engine_name =
      engine_label(ctx().tables, ctx().lang, ctx().tables.model_rows[engine].engine);
  EXPECT_EQ(value_of(block<KeyValues>(page.page.left, 0), "Engine"), engine_name);  // behind the tender
  const auto& consist = block<InfoTable>(page.page.left, 1);
  ASSERT_EQ(consist.table.rows.size(), 3u);
  EXPECT_EQ(consist.table.rows[0], (std::vector<std::string>{"1", "Tender", "empty"}));
  EXPECT_EQ(consist.table.rows[2], (std::vector<std::string>{"3", "Vehicle 200", "Coal"}));
  // No lot has this id, so the cargo cannot be looked up. The car is still not empty, hence
  // "loaded".
  put(bytes(PoolKind::Car, c), car::LOT, std::int32_t{60000});
  EXPECT_EQ(block<InfoTable>(train_page(ctx(), train).page.left, 1).table.rows[2][2], "loaded");

  // A ring of cars stops at 64.
  link(c, static_cast<std::int32_t>(a));
  // Here no car names itself, so only the limit ends the walk: the three cars come round again and
  // again until 64 are collected.
  EXPECT_EQ(train_cars(g->world, bytes(PoolKind::Train, train)).size(), 64u);
  // Without an engine car the engine is "-".
  put(bytes(PoolKind::Train, train), tr::FIRST_CAR, static_cast<std::int32_t>(c));
  // A 0 ends the chain, which leaves the one car of unknown kind and so no engine to name.
  link(c, 0);
  EXPECT_EQ(value_of(block<KeyValues>(train_page(ctx(), train).page.left, 0), "Engine"), "-");
}

TEST_F(TrainPages, RouteMarksWaitsAndStatus) {
  // The five bytes too many must be ignored and not read as a fifth stop; the last check of this
  // test counts the whole ones.
  ByteVec route(4 * formats::route_stop::SIZE + 5, 0);  // four whole stops and a torn one
  const auto stations = map->pool(PoolKind::Station).order();
  ASSERT_GE(stations.size(), 2u);
  // Each stop is a station id and a flag byte: 0x40 waits for half a load, 0x80 for a full one,
  // and both together (0xC0) mean no wait. 0x08 makes it a waypoint, so its 999 is never looked up
  // as a station.
  const std::array<std::pair<std::uint16_t, std::uint8_t>, 4> stops{
      {{static_cast<std::uint16_t>(stations[0]), 0x40},
       {999, 0x08 | 0x80},
       {static_cast<std::uint16_t>(stations[1]), 0xC0},
       {static_cast<std::uint16_t>(stations[0]), 0x80}}};
  for (std::size_t i = 0; i < stops.size(); ++i) {
    put(route, formats::Field<std::uint16_t>{i * formats::route_stop::SIZE}, stops[i].first);
    put(route, formats::Field<std::uint8_t>{i * formats::route_stop::SIZE + 3}, stops[i].second);
  }
  // The stops are kept outside the train's record and are found by the train's id.
  map->train_extras.push_back({.stops = route, .ring = {}, .train_id = train});
  auto& t = bytes(PoolKind::Train, train);
  put(t, tr::STOP_COUNT, std::uint8_t{9});  // more than stored
  // Counted from 0, so 2 marks the third row, shown as "3>".
  put(t, tr::CURRENT_STOP, std::int8_t{2});
  // A train can be halted and broken down at once. The two go to separate lines, so neither hides
  // the other.
  put(t, tr::HALTED, std::uint8_t{1});
  put(t, tr::BREAKDOWN_HOLD, std::uint8_t{1});
  put(t, tr::ENGINE_YEAR, static_cast<std::uint16_t>(ctx().year + 3));
  const InfoDetail page = train_page(ctx(), train);
  const auto& rows = block<InfoTable>(page.page.right, 0).table.rows;
  const std::string first = station_name(g->world, stations[0]);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", first, "half full"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "waypoint", "full"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3>", station_name(g->world, stations[1]), "no wait"}));
  const auto& pairs = block<KeyValues>(page.page.left, 0);
  EXPECT_EQ(value_of(pairs, "Status"), "stopped");
  EXPECT_EQ(value_of(pairs, "Condition"), "broken down");
  EXPECT_EQ(value_of(pairs, "Age"), "0 years");  // bought after today
  const InfoTable list = trains_list(ctx());
  // The summary runs from the first stop to the last. The fourth stop is the first station again,
  // so the same name stands at both ends.
  EXPECT_EQ(list.table.rows.back()[4], first + " - " + first);
  EXPECT_EQ(list.table.rows.back()[6], "0");

  put(t, tr::STOP_COUNT, std::uint8_t{2});
  // The lowest value the field can hold. It names no stop, so no row may get the marker, nor may
  // it be used as an index.
  put(t, tr::CURRENT_STOP, static_cast<std::int8_t>(-128));
  const InfoDetail two_stops = train_page(ctx(), train);
  const auto& two = block<InfoTable>(two_stops.page.right, 0).table.rows;
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0][0] + two[1][0], "12");  // no marker
  // Cut short so that the halted and breakdown fields fall away. The status then reads as running,
  // from a padded zero, while the condition line is left out altogether.
  t.resize(150);
  const InfoDetail short_page = train_page(ctx(), train);
  const auto& short_pairs = block<KeyValues>(short_page.page.left, 0);
  EXPECT_EQ(value_of(short_pairs, "Status"), "running");
  EXPECT_EQ(short_pairs.pairs.size(), 8u);  // no Condition
  EXPECT_EQ(train_page(ctx(), 60000).title, "Trains");
  EXPECT_EQ(collect_pairs(route, 100).size(), 4u);
}

// ---- industries ----

TEST_F(Pages, IndustryTypeNamesSplitAtThirtyEight) {
  // Up to 37 the text id is 920 plus the type, from 38 on it is 2972 plus the type: 5 gives 925
  // and 38 gives 3010. Without the split, 41 would land on 961.
  EXPECT_EQ(industry_type_text_id(5), 925u);
  EXPECT_EQ(industry_type_text_id(37), 957u);
  EXPECT_EQ(industry_type_text_id(38), 3010u);
  EXPECT_EQ(industry_type_text_id(41), 3013u);  // never the income label at 961
  EXPECT_EQ(industry_type_name(ctx().lang, 5), "Iron Mine");
  EXPECT_EQ(industry_type_name(ctx().lang, 41), "Chemical Plant");  // at 3013, not the income label
  // With no texts loaded there is no name to find, so the type's number is shown.
  EXPECT_EQ(industry_type_name(Lang{}, 41), "Building 41");
}

TEST_F(Pages, IndustryPageFiguresAndTheNoCargoNote) {
  const std::uint32_t id = add(PoolKind::Industry, ind::STORED_SIZE);
  auto& r = bytes(PoolKind::Industry, id);
  put(r, ind::INDUSTRY_TYPE, std::uint8_t{200});  // beyond the type table
  // Stored in 16 unsigned bits as 65,524, read back as -12 and shown in thousands, hence the loss
  // of $12,000 below.
  put(r, ind::YEAR_THOUSANDS, static_cast<std::uint16_t>(-12));
  put(r, ind::LEVEL_PERCENT, std::uint16_t{100});
  // A produced amount alone does not make a row. This type has no entry in the table and so no
  // cargo slot, and the page shows the note.
  put(r, ind::PRODUCED.at(0), std::uint8_t{9});
  InfoDetail page = industry_page(ctx(), id);
  auto kv = block<KeyValues>(page.page.left, 0);
  EXPECT_EQ(value_of(kv, "Owner"), "none");
  EXPECT_EQ(value_of(kv, "Price paid"), "-");
  EXPECT_EQ(value_of(kv, "Profit last year"), "-$12,000");
  EXPECT_EQ(value_of(kv, "Profitability"), "100  (100 = neutral)");
  ASSERT_EQ(page.page.right.size(), 1u);
  EXPECT_EQ(block<Paragraph>(page.page.right, 0).text, "This building produces no cargo this year.");
  EXPECT_EQ(industries_list(ctx()).table.rows.back()[2], "-");

  const std::uint32_t company = map->pool(PoolKind::Company).order().front();
  // An owner id of 0 means nobody. The price paid appears once there is an owner and a price.
  put(r, ind::OWNER_ID, static_cast<std::uint16_t>(company));
  put(r, ind::PRICE_PAID, 1234567);
  kv = block<KeyValues>(industry_page(ctx(), id).page.left, 0);
  EXPECT_EQ(value_of(kv, "Owner"), company_name(g->world, company));
  EXPECT_EQ(value_of(kv, "Price paid"), "$1,234,567");

  // Types 0, 18 and 39 keep a page but stay out of the list.
  for (std::uint8_t type : {0, 18, 39}) {
    put(r, ind::INDUSTRY_TYPE, type);
    // The new record is the last in its pool, so it would be the last row if its type were listed.
    EXPECT_NE(industries_list(ctx()).table.row_marks.back(), id);
    EXPECT_EQ(industry_page(ctx(), id).title, industry_type_name(ctx().lang, type));
  }
  EXPECT_EQ(industry_page(ctx(), 60000).title, "Industry");
}

TEST_F(Pages, IndustryProductionOfTheYearMergesSlotsOfOneCargo) {
  // Find a type of the first table with a slot running this year.
  const PageContext c = ctx();
  // The type is searched for and not fixed, so the test keeps to whatever the loaded tables hold.
  // An output cargo of 127 marks a slot that makes nothing.
  const auto& rows = c.tables.industry_rows[0];
  std::optional<std::uint8_t> type;
  for (std::size_t t = 1; t < rows.size() && !type; ++t)
    for (const formats::CargoSlot& s : rows[t].slots)
      if (industry_listed(static_cast<std::uint8_t>(t)) && s.first_year <= c.year && c.year <= s.last_year &&
          s.output_cargo != 127)
        type = static_cast<std::uint8_t>(t);
  ASSERT_TRUE(type);
  const std::uint32_t id = add(PoolKind::Industry, ind::STORED_SIZE);
  auto& r = bytes(PoolKind::Industry, id);
  put(r, ind::INDUSTRY_TYPE, *type);
  for (std::size_t k = 0; k < 4; ++k) {
    put(r, ind::PRODUCED.at(k), std::uint8_t{3});
    // The field is signed, so 0xFF counts as -1. Negative amounts show that the slots are summed
    // with their sign.
    put(r, ind::DELIVERIES.at(k), std::uint8_t{0xFF});  // -1 each
  }
  const InfoDetail page = industry_page(c, id);
  const auto& production = block<InfoTable>(page.page.right, 0);
  std::int32_t running = 0;
  // A set, because several running slots can make the same cargo and then share a row. Two such
  // slots would give one row with 3 + 3 = 6 produced and -2 delivered.
  std::set<std::uint8_t> cargos;
  for (const formats::CargoSlot& s : rows[*type].slots)
    if (s.first_year <= c.year && c.year <= s.last_year && s.output_cargo != 127) {
      ++running;
      cargos.insert(s.output_cargo);
    }
  ASSERT_EQ(production.table.rows.size(), cargos.size());
  std::int32_t produced = 0;
  std::int32_t delivered = 0;
  for (const auto& row : production.table.rows) {
    produced += std::stoi(row[2]);
    delivered += std::stoi(row[3]);
  }
  // Every slot was given 3, so a slot outside its years that was counted by mistake would push the
  // sum above this.
  EXPECT_EQ(produced, 3 * running);  // slots out of their years add nothing
  EXPECT_EQ(delivered, -running);
}

// ---- cities ----

TEST_F(Pages, CityPagesSizesBonusesAndIndustries) {
  const std::uint32_t id = add(PoolKind::Place, pl::STORED_SIZE);
  auto& p = bytes(PoolKind::Place, id);
  // A place of this kind has no size to show, so the page and the list print "-" even though a
  // town size is set below.
  put(p, pl::KIND, std::uint8_t{2});
  put(p, pl::TOWN_SIZE, std::uint8_t{1});
  put(p, pl::GROWTH_INDEX, -15);
  put(p, pl::BONUS, -1234567);
  put(p, pl::COLUMN, std::int16_t{-4});
  put(p, pl::ROW, std::int16_t{9});
  InfoDetail page = city_page(ctx(), id);
  auto kv = block<KeyValues>(page.page.left, 0);
  ASSERT_EQ(kv.pairs.size(), 12u);
  EXPECT_EQ(value_of(kv, "Size"), "-");
  EXPECT_EQ(value_of(kv, "Growth index"), "-15%");
  EXPECT_EQ(value_of(kv, "Connection bonus"), "-$1,234,567");
  EXPECT_EQ(value_of(kv, "Location"), "-4, 9");
  EXPECT_EQ(block<Paragraph>(page.page.right, 0).text, "No industries belong to this place.");
  EXPECT_EQ(cities_list(ctx()).table.rows.back()[2], "-");

  put(p, pl::KIND, std::uint8_t{0});
  // No bonus is shown as "none" and not as $0. With the kind now 0, the town size set earlier is
  // used as well.
  put(p, pl::BONUS, 0);
  const std::uint32_t house = add(PoolKind::Industry, ind::STORED_SIZE);
  put(bytes(PoolKind::Industry, house), ind::PLACE, static_cast<std::uint16_t>(id));
  // Type 18 is kept out of the industry list, and the city's page has to leave it out in the same
  // way.
  put(bytes(PoolKind::Industry, house), ind::INDUSTRY_TYPE, std::uint8_t{18});
  const std::uint32_t tiny = add(PoolKind::Industry, 7);  // too short to name a type
  put(bytes(PoolKind::Industry, tiny), ind::PLACE, static_cast<std::uint16_t>(id));
  const std::uint32_t mill = add(PoolKind::Industry, ind::STORED_SIZE);
  put(bytes(PoolKind::Industry, mill), ind::PLACE, static_cast<std::uint16_t>(id));
  put(bytes(PoolKind::Industry, mill), ind::INDUSTRY_TYPE, std::uint8_t{1});
  put(bytes(PoolKind::Industry, mill), ind::STARTED_YEAR, std::int16_t{1840});
  page = city_page(ctx(), id);
  kv = block<KeyValues>(page.page.left, 0);
  EXPECT_EQ(value_of(kv, "Size"), "Village");
  EXPECT_EQ(value_of(kv, "Connection bonus"), "none");
  const auto& industries = block<InfoTable>(page.page.right, 0);
  // Three buildings belong to this place, but only the mill has a listed type, so it alone makes a
  // row.
  EXPECT_EQ(industries.table.rows, (std::vector<std::vector<std::string>>{{"Sawmill", "1840", "0"}}));
  EXPECT_EQ(industries.table.row_marks, (std::vector<std::uint32_t>{mill}));
  EXPECT_EQ(city_size_name(Lang{}, 3), "Class 3");
  EXPECT_EQ(city_page(ctx(), 60000).title, "Cities and Towns");  // the game's text 103
}

// ---- the demo save's own data ----

TEST_F(Pages, DemoSaveCarriesNamesSupplyAndABonus) {
  const PageContext c = ctx();
  for (const InfoTable& t : {players_table(c), company_table(c)})
    for (const auto& row : t.table.rows) EXPECT_NE(row[0], "-") << t.title;
  const InfoTable stations = stations_list(c);
  EXPECT_EQ(stations.table.rows[0], (std::vector<std::string>{"Ashford Junction", "Brennick Northern Railway",
                                                              "Halt", "0", "6", "3", "1"}));
  const InfoDetail junction = station_page(c, stations.table.row_marks[0]);
  EXPECT_EQ(block<InfoTable>(junction.page.right, 0).table.rows[1][1], "neighbour station");
  // Adds 1 for each place whose page shows exactly this bonus. One and only one city in the save
  // has it.
  std::size_t bonuses = 0;
  for (std::uint32_t place : cities_list(c).table.row_marks)
    bonuses += value_of(block<KeyValues>(city_page(c, place).page.left, 0), "Connection bonus") == "$25,000";
  EXPECT_EQ(bonuses, 1u);
  // The human's first train heads for a waypoint between stops of every wait rule.
  const std::int32_t human = *player_company(*g->world.state);
  const auto& trains = map->pool(PoolKind::Train).records;
  const auto own = std::ranges::find_if(trains, [&](const formats::PoolRecord& r) {
    // A record too short to hold an owner reads as 0 here and is simply passed over if the human's
    // company has another id.
    return formats::get_padded(core::Bytes(r.bytes), tr::OWNER) == human;
  });
  ASSERT_NE(own, trains.end());
  const InfoDetail page = train_page(c, static_cast<std::uint32_t>(own->id));
  const auto& route = block<InfoTable>(page.page.right, 0).table.rows;
  ASSERT_EQ(route.size(), 3u);
  const std::array<std::array<std::string, 2>, 3> marks{
      {{"1", "half full"}, {"2>", "no wait"}, {"3", "full"}}};
  for (std::size_t i = 0; i < marks.size(); ++i)
    EXPECT_EQ((std::array<std::string, 2>{route[i][0], route[i][2]}), marks[i]) << i;
  EXPECT_EQ(route[1][1], "waypoint");
  // A building whose type makes cargo, though in no slot of this year, shows the note.
  const auto& types = c.tables.industry_rows[0];
  // True for a listed building whose type makes some cargo, but not in the current year. One that
  // never makes anything would show the same note and prove less.
  const auto idle = [&](const formats::PoolRecord& r) {
    const std::uint8_t type = formats::get_padded(core::Bytes(r.bytes), ind::INDUSTRY_TYPE);
    // The type comes from the save, so it is checked against the table before it is used as an
    // index.
    if (!industry_listed(type) || type >= types.size()) return false;
    bool makes = false, now = false;
    for (const formats::CargoSlot& s : types[type].slots) {
      if (s.output_cargo == 127) continue;
      makes = true;
      now = now || (s.first_year <= c.year && c.year <= s.last_year);
    }
    return makes && !now;
  };
  const auto& industries = map->pool(PoolKind::Industry).records;
  const auto late = std::ranges::find_if(industries, idle);
  ASSERT_NE(late, industries.end());
  const InfoDetail late_page = industry_page(c, static_cast<std::uint32_t>(late->id));
  ASSERT_EQ(late_page.page.right.size(), 1u);
  EXPECT_EQ(block<Paragraph>(late_page.page.right, 0).text, "This building produces no cargo this year.");
}

// ---- where the program shows them ----

TEST_F(Pages, ListBoxAndYearEndReportShowTheBuilders) {
  // The number picks the list: 0 for the stations, 1 for the trains.
  const ListBoxTable stations = list_box_rows(*app, 0);
  EXPECT_EQ(stations.ids.size(), map->pool(PoolKind::Station).order().size());
  EXPECT_EQ(stations.columns.size(), 7u);
  const ListBoxTable trains = list_box_rows(*app, 1);
  EXPECT_EQ(trains.rows.size(), map->pool(PoolKind::Train).order().size());
  const std::uint32_t company = map->pool(PoolKind::Company).order().front();
  // The last value picks the page of the report: 0 is the income statement, 1 the balance sheet
  // and 2 the share data. The 16 rows are those of the finances page.
  const auto income = report_rows(*app, Dialog::YearEnd{1851, company, 0});
  ASSERT_EQ(income.size(), 1u);
  EXPECT_EQ(std::get<InfoTable>(income[0].value).table.rows.size(), 16u);
  // The page's own title names the statement; the table repeats no heading.
  EXPECT_EQ(std::get<InfoTable>(income[0].value).title, "");
  const auto balance = report_rows(*app, Dialog::YearEnd{1851, company, 1});
  EXPECT_EQ(std::get<InfoTable>(balance.at(0).value).title, "");
  EXPECT_FALSE(std::get<InfoTable>(balance.at(0).value).table.rows.empty());
  const auto stock = report_rows(*app, Dialog::YearEnd{1851, company, 2});
  EXPECT_EQ(std::get<KeyValues>(stock.at(0).value).pairs.front().first, "Share Price");
}

// ---- pictures ----

// Draws pages and tables into PNGs under pictures/ at 1280 x 800, on a
// headless device, with the App of the save it opens.
struct PagePainter {
  static constexpr std::uint32_t W = 1280, H = 800;
  // Members are destroyed from the last to the first, so the renderer goes before the app, and
  // both before the save folder and the device they were made with. Keep this order.
  testing::Painter painter;
  testing::TempDir saves;
  std::optional<App> app;
  std::optional<ui::UiRenderer> renderer;

  explicit PagePainter(const char* file) {
    // Without a device the app and the renderer stay empty. A test must check renderer before it
    // calls anything else here.
    if (!painter.dq) return;
    app.emplace(testing::app_with_artwork(saves));
    if (!app->open_game(testing::game_dir() / file)) ADD_FAILURE() << file;
    renderer.emplace(painter.renderer(*app));
  }
  PageContext context() const { return *page_context(*app); }

  template <class Fill>
  void draw(const std::string& name, const std::string& title, const std::string& subtitle, Fill&& fill) {
    ui::Ui tree(100);
    const std::size_t root =
        tree.root(ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Plain, ui::Rgba8{0, 0, 0, 255}}},
                  ui::NodeLayout{0, 0, W, H});
    tree.child(root, ui::Node::label(title, ui::TextStyle{.size = 24}, ui::CELL_COLOUR, ui::ALIGN_LEFT),
               ui::NodeLayout{40, 24, 600, 32});
    // Starts at 1280 - 640 = 640 and is 600 wide, so it ends at 1240 and leaves the same margin of
    // 40 that the title has on the left.
    tree.child(root, ui::Node::label(subtitle, ui::TextStyle{.size = 18}, ui::KEY_COLOUR, ui::ALIGN_RIGHT),
               ui::NodeLayout{W - 640.0F, 24, 600, 32});
    fill(tree, root);
    // The order counts: fill must have added its nodes before they are laid out, and the frame is
    // drawn from the places computed here.
    tree.layout(W, H);
    testing::write_picture(name.c_str(), W, H, painter.frame(*renderer, tree, W, H));
  }
  void detail(const std::string& name, const InfoDetail& page) {
    draw(name, page.title, page.subtitle, [&](ui::Ui& tree, std::size_t root) {
      // The page starts at 72, clear of the heading, which ends at 24 + 32 = 56.
      ui::ui_page_table(tree, root, page.page, 40, 72, W - 80.0F, H - 40.0F, W - 80.0F);
    });
  }
  void table(const std::string& name, const InfoTable& t) {
    draw(name, t.title, "", [&](ui::Ui& tree, std::size_t root) {
      ui::ui_table(tree, root, t.table, 40, 72, W - 80.0F, 22, 14, 0, 30, true);
    });
  }
};

TEST(InfoPagePictures, EveryBuilderOnTheDemoAt1280x800) {
  PagePainter painter("games/DEMO.GAM");
  // ASSERT and not EXPECT, because everything below dereferences the app, which is empty when
  // there is no device.
  ASSERT_TRUE(painter.renderer);
  const PageContext c = painter.context();
  const auto detail = [&](const std::string& name, const InfoDetail& page) { painter.detail(name, page); };
  const auto table = [&](const std::string& name, const InfoTable& t) { painter.table(name, t); };
  const App& app = *painter.app;
  const formats::Map& map = app.game()->world.state->map;
  table("info-stations.png", stations_list(c));
  table("info-trains.png", trains_list(c));
  table("info-players.png", players_table(c));
  table("info-market.png", company_table(c));
  table("info-industries.png", industries_list(c));
  table("info-cities.png", cities_list(c));
  for (std::uint64_t id : map.pool(PoolKind::Company).order())
    detail(fmt::format("info-finances-{}.png", id), finances_page(c, static_cast<std::uint32_t>(id)));
  for (std::uint64_t id : map.pool(PoolKind::Station).order())
    detail(fmt::format("info-station-{}.png", id), station_page(c, static_cast<std::uint32_t>(id)));
  for (std::uint64_t id : map.pool(PoolKind::Train).order())
    detail(fmt::format("info-train-{}.png", id), train_page(c, static_cast<std::uint32_t>(id)));
  for (std::uint64_t id : map.pool(PoolKind::Place).order())
    detail(fmt::format("info-city-{}.png", id), city_page(c, static_cast<std::uint32_t>(id)));
  std::size_t industries = 0;
  for (std::uint64_t id : map.pool(PoolKind::Industry).order()) {
    const formats::PoolRecord* r = map.pool(PoolKind::Industry).find(id);
    if (r == nullptr || !industry_listed(formats::get_padded(core::Bytes(r->bytes), ind::INDUSTRY_TYPE)))
      continue;
    // Counts only the listed industries, as the others were skipped above, and stops once six are
    // drawn.
    if (++industries > 6) break;
    detail(fmt::format("info-industry-{}.png", id), industry_page(c, static_cast<std::uint32_t>(id)));
  }
}

// The large save's rarer states, each on its page and drawn: a train stopped
// and one broken down, a company out of play, an industry the human bought.
TEST(InfoPagePictures, TheLargeSavesStoppedTrainsDefunctCompanyAndBoughtIndustry) {
  PagePainter painter("games/LARGE.GAM");
  ASSERT_TRUE(painter.renderer);
  const PageContext c = painter.context();
  const formats::Map& map = painter.app->game()->world.state->map;
  // Gives the id of the first record in the pool that fits. If none does, the failure is recorded
  // and 0 is returned, so the checks that follow will most likely fail too.
  const auto first = [&](PoolKind kind, auto&& wanted) -> std::uint32_t {
    for (const formats::PoolRecord& r : map.pool(kind).records)
      if (wanted(core::Bytes(r.bytes))) return static_cast<std::uint32_t>(r.id);
    ADD_FAILURE() << "none found";
    return 0;
  };
  const std::uint32_t stopped =
      first(PoolKind::Train, [](core::Bytes b) { return formats::get_padded(b, tr::HALTED) != 0; });
  const std::uint32_t broken =
      first(PoolKind::Train, [](core::Bytes b) { return formats::get_padded(b, tr::BREAKDOWN_HOLD) != 0; });
  const std::uint32_t defunct =
      first(PoolKind::Company, [](core::Bytes b) { return formats::get_padded(b, co::IN_PLAY) == 0; });
  // The price is compared as well as the owner, because the price is what singles out the purchase
  // whose amount is checked below.
  const std::uint32_t bought = first(PoolKind::Industry, [](core::Bytes b) {
    return formats::get_padded(b, ind::OWNER_ID) != 0 &&
           formats::get_padded(b, ind::PRICE_PAID) == mkgame::BOUGHT_INDUSTRY_PRICE;
  });
  const InfoDetail halted = train_page(c, stopped);
  EXPECT_EQ(value_of(block<KeyValues>(halted.page.left, 0), "Status"), "stopped");
  const InfoDetail held = train_page(c, broken);
  // A breakdown does not halt the train: its status stays "running", and only the condition line
  // tells of it.
  EXPECT_EQ(value_of(block<KeyValues>(held.page.left, 0), "Status"), "running");
  EXPECT_EQ(value_of(block<KeyValues>(held.page.left, 0), "Condition"), "broken down");
  const InfoDetail gone = finances_page(c, defunct);
  // A company out of play keeps its record and its name, so its page still opens and says so in
  // the subtitle.
  EXPECT_EQ(gone.title, mkgame::DEFUNCT_COMPANY_NAME);
  EXPECT_TRUE(gone.subtitle.ends_with("(inactive)")) << gone.subtitle;
  const InfoDetail owned = industry_page(c, bought);
  EXPECT_EQ(value_of(block<KeyValues>(owned.page.left, 0), "Price paid"), "$185,000");
  painter.detail("info-large-train-stopped.png", halted);
  painter.detail("info-large-train-broken.png", held);
  painter.detail("info-large-company-defunct.png", gone);
  painter.detail("info-large-industry-bought.png", owned);
  painter.table("info-large-market.png", company_table(c));
}

}  // namespace
}  // namespace kelvo::game
