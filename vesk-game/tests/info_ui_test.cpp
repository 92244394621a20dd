// The information pages over the game: opening, tabs, Back and the company
// steps, the content of each page's default record, the row and button
// actions, and the screen's layout at two window sizes.

#include "vesk-game/info/info_ui.hpp"
#include "painter.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-game/info/builders.hpp"
#include "vesk-game/info/finance_dialogs.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

#include <limits>
#include <set>

namespace kelvo::game {
namespace {

using formats::PoolKind;
using ui::NodeKind;
namespace co = formats::company_record;

// Fixture that opens the demo saved game for each test. Tests drive the screen through
// InfoPageState's static calls, or write g->info_page directly, and then check one of three
// things: the page state, the dialogs the session holds, or the nodes and rectangles built in
// app->ui. The helpers below only read; none of them opens a page or rebuilds the screen.
struct InfoUi : testing::AppTest {
  GameSession* g = nullptr;

  void SetUp() override {
    make();
    g = &open("games/DEMO.GAM");
  }
  // The live map of the open game, not a copy. Tests write record bytes through it, and the page
  // builders see those edits at once, while nodes already built stay as they are until
  // rebuild_ui().
  formats::Map& map() { return g->world.state->map; }
  // Returns its own vector, so a test may free companies from the pool while looping over the ids.
  std::vector<std::uint64_t> company_ids() { return map().pool(PoolKind::Company).order_ids.ids(); }
  // A snapshot taken at the call. Changing it has no effect on the game; tests that set a scroll
  // or an id write to g->info_page.
  InfoPageState page() const { return g->info_page; }

  // The pointers lead into app->ui.nodes, so they hold only until the nodes are next rebuilt. Ask
  // again after opening a page, resizing or rebuild_ui().
  std::vector<const NodeKind::Button*> buttons() const {
    std::vector<const NodeKind::Button*> out;
    for (const ui::Node& n : app->ui.nodes)
      if (const auto* b = n.kind.get<NodeKind::Button>()) out.push_back(b);
    return out;
  }
  // The first button that sends this action, or null if the screen has none. Tests rely on the
  // null to show that a button is absent, so check it before reading the text where the button may
  // be missing.
  const NodeKind::Button* button(std::uint32_t action) const {
    for (const NodeKind::Button* b : buttons())
      if (b->action == action) return b;
    return nullptr;
  }
  // Gives the index instead of the node because app->ui.rects runs parallel to app->ui.nodes: the
  // same index finds the button's place on the screen.
  std::optional<std::size_t> node_of_button(std::uint32_t action) const {
    for (std::size_t i = 0; i < app->ui.nodes.size(); ++i)
      if (const auto* b = app->ui.nodes[i].kind.get<NodeKind::Button>(); b != nullptr && b->action == action)
        return i;
    return std::nullopt;
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const ui::Node& n : app->ui.nodes)
      if (const auto* l = n.kind.get<NodeKind::Label>()) out.push_back(l->text);
    return out;
  }
  // The whole text must match. The labels are kept in a local vector so that both iterators in the
  // comparison come from the same object; two calls of labels() would give iterators of different
  // vectors.
  bool has_label(std::string_view text) const {
    const std::vector<std::string> all = labels();
    return std::ranges::find(all, text) != all.end();
  }
  // For lines whose beginning is fixed but whose amounts depend on the saved game, such as "Cash:
  // ". Returns the first match in node order.
  std::optional<std::string> label_starting(std::string_view text) const {
    for (const std::string& l : labels())
      if (l.starts_with(text)) return l;
    return std::nullopt;
  }
  // The page's framed panel.
  std::optional<ui::Rect> panel() const {
    // Looks at root nodes only and knows the page by its frame style together with its vertical
    // offset of 54. If the page's top edge moves, this finds nothing and the layout test stops at
    // its assertion.
    for (std::size_t r : app->ui.roots)
      if (const auto* p = app->ui.nodes[r].kind.get<NodeKind::Panel>();
          p != nullptr && p->style == ui::PanelStyle::Frame && app->ui.nodes[r].offset_y == 54)
        return app->ui.rects[r];
    return std::nullopt;
  }
  // Keeps the order of the nodes, so a test can compare the result with a list of ids and can ask
  // which entry comes first.
  std::vector<std::uint32_t> menu_actions() const {
    std::vector<std::uint32_t> out;
    for (const NodeKind::Button* b : buttons())
      if (action_offset(b->action, FinanceMenuAction::FirstAction, FinanceMenuAction::LastAction))
        out.push_back(b->action);
    return out;
  }
  // Builds the content directly, without opening the page or touching g->info_page. A detail page
  // and a list hold their titles in different types; content that is neither gives "unavailable".
  std::string title(std::int32_t kind, std::uint32_t id) const {
    const InfoContent c = info_page_content(*app, kind, id);
    if (const auto* d = std::get_if<InfoDetail>(&c)) return d->title;
    if (const auto* t = std::get_if<InfoTable>(&c)) return t->title;
    return "unavailable";
  }
};

// ---- opening and navigation ----

TEST_F(InfoUi, TabsToggleTheirPageAndOpenTheirListFromADetailPage) {
  // Tab 2 is the trains list. Choosing the tab of the page on show closes it, which sets the kind
  // to -1, but from a single train's page the same tab leads to the list instead.
  InfoPageState::open_tab(*app, 2);
  EXPECT_EQ(page().kind, TRAINS_PAGE);
  // The page records the game day on which it was opened. The clock counts minutes, so the
  // division drops the part of the day already gone.
  EXPECT_EQ(page().day, static_cast<std::int32_t>(g->world.clock / sim::MINUTES_PER_DAY));
  InfoPageState::open_tab(*app, 2);
  EXPECT_EQ(page().kind, -1);
  InfoPageState::open(*app, TRAIN_PAGE, 5);
  InfoPageState::open_tab(*app, 2);
  EXPECT_EQ(page().kind, TRAINS_PAGE);
  // Another company's finance page: the tab opens the default company's.
  InfoPageState::open(*app, FINANCE_PAGE, 3);
  // A scroll is set first so that the zero expected below proves a reset and not just an untouched
  // default.
  g->info_page.first_row = 4;
  InfoPageState::open_tab(*app, 0);
  EXPECT_EQ(page().kind, FINANCE_PAGE);
  EXPECT_EQ(page().id, 0u);
  EXPECT_EQ(page().first_row, 0u);
  // Action 100 is tab 0, whose page is on show by now, so it works as a toggle and closes it.
  EXPECT_TRUE(InfoPageState::action(*app, 100));
  EXPECT_EQ(page().kind, -1);
  // 130..135 open a tab with no page open; 100..105 do not.
  EXPECT_FALSE(InfoPageState::action(*app, 104));
  // 134 and 104 both mean tab 4, the cities, counted from 130 and from 100. Only the first range
  // works while no page is open.
  EXPECT_TRUE(InfoPageState::action(*app, 134));
  EXPECT_EQ(page().kind, CITIES_PAGE);
  // An id outside the screen's ranges returns false, which tells the caller that it was not
  // handled here.
  EXPECT_FALSE(InfoPageState::action(*app, 999));
}

TEST_F(InfoUi, TheScrollIsKeptOnlyForTheSamePage) {
  app->resize(400, 250);  // three rows fit
  // With three rows in view, a list of six or more can scroll to at least row 3. The 2 set below
  // is therefore a valid position, and clamping cannot be what changes it.
  ASSERT_GT(cities_list(*page_context(*app)).table.rows.size(), 5u);
  InfoPageState::open(*app, CITIES_PAGE, 0);
  g->info_page.first_row = 2;
  InfoPageState::open(*app, CITIES_PAGE, 7);  // a list ignores the id
  EXPECT_EQ(page().first_row, 2u);
  InfoPageState::open(*app, TRAINS_PAGE, 0);
  EXPECT_EQ(page().first_row, 0u);
  // On a detail page the id counts too: station 1 opened again keeps row 3, while station 2 starts
  // from the top.
  InfoPageState::open(*app, STATION_PAGE, 1);
  g->info_page.first_row = 3;
  InfoPageState::open(*app, STATION_PAGE, 1);
  EXPECT_EQ(page().first_row, 3u);
  InfoPageState::open(*app, STATION_PAGE, 2);
  EXPECT_EQ(page().first_row, 0u);
  // An unknown kind is ignored, so the station page stays open.
  InfoPageState::open(*app, 11, 0);  // no such page
  EXPECT_EQ(page().kind, STATION_PAGE);
}

TEST_F(InfoUi, BackLeadsFromEachDetailPageToItsList) {
  // Pairs of the page shown and the page Back should lead to. Lists and the finance page lead to
  // themselves, and a territory leads to the cities list, as it has no list of its own here.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {TRAIN_PAGE, TRAINS_PAGE},        {STATION_PAGE, STATIONS_PAGE}, {CITY_PAGE, CITIES_PAGE},
      {INDUSTRY_PAGE, INDUSTRIES_PAGE}, {TERRITORY_PAGE, CITIES_PAGE}, {STATIONS_PAGE, STATIONS_PAGE},
      {FINANCE_PAGE, FINANCE_PAGE}};
  for (auto [from, to] : cases) {
    // The state is written directly rather than through open(), so the case does not depend on a
    // record 9 existing. Back changes the kind and leaves the id alone.
    g->info_page = InfoPageState{.kind = from, .id = 9, .first_row = 5};
    EXPECT_TRUE(InfoPageState::action(*app, action_id(InfoAction::Back)));
    EXPECT_EQ(page().kind, to) << from;
    EXPECT_EQ(page().id, 9u) << from;
  }
  EXPECT_TRUE(InfoPageState::action(*app, action_id(InfoAction::Close)));
  EXPECT_EQ(page().kind, -1);
}

TEST_F(InfoUi, PreviousAndNextGoRoundTheCompanies) {
  const std::vector<std::uint64_t> ids = company_ids();
  // The steps below name ids[1] as well as the first and last, so they need the demo game's exact
  // three companies to tell the results apart.
  ASSERT_EQ(ids.size(), 3u);
  InfoPageState::open(*app, FINANCE_PAGE, static_cast<std::uint32_t>(ids.back()));
  InfoPageState::step(*app, 1);
  EXPECT_EQ(page().id, ids.front());
  InfoPageState::step(*app, -1);
  EXPECT_EQ(page().id, ids.back());
  // A company that is gone counts as the first.
  g->info_page.id = 999;
  // The missing company is taken to be at index 0, so a step forward gives index 1 and a step back
  // wraps to the last one.
  InfoPageState::step(*app, 1);
  EXPECT_EQ(page().id, ids[1]);
  g->info_page.id = 999;
  InfoPageState::step(*app, -1);
  EXPECT_EQ(page().id, ids.back());
  // The default page starts from the player's company.
  const auto own = static_cast<std::uint64_t>(*player_company(*g->world.state));
  g->info_page.id = 0;
  InfoPageState::step(*app, 1);
  // Id 0 stands for the player's company, so the step counts from its place in the order. If it
  // were last of three, at index 2, the next would be (2 + 1) % 3 = 0, the first company.
  const auto at = std::ranges::find(ids, own) - ids.begin();
  EXPECT_EQ(page().id, ids[static_cast<std::size_t>(at + 1) % ids.size()]);
  // Only on the finance page.
  InfoPageState::open(*app, STATIONS_PAGE, 0);
  InfoPageState::step(*app, 1);
  EXPECT_EQ(page().kind, STATIONS_PAGE);
}

TEST_F(InfoUi, NamesOpenTheirPagesExactly) {
  // Names are matched with their case: "territory" is found and "Finance" is not. A failed look-up
  // is marked by -1 in the first member, while a found name comes with id 0, the default record.
  EXPECT_EQ(info_from_name("territory"), (std::pair<std::int32_t, std::uint32_t>{TERRITORY_PAGE, 0}));
  EXPECT_EQ(info_from_name("Finance").first, -1);
  EXPECT_EQ(info_from_name("").first, -1);
  EXPECT_FALSE(InfoPageState::open_named(*app, "Finance"));
  EXPECT_TRUE(InfoPageState::open_named(*app, "industries"));
  EXPECT_EQ(page().kind, INDUSTRIES_PAGE);
  // Without a game no page opens, and the name says so.
  app->to_main_menu();
  EXPECT_FALSE(InfoPageState::open_named(*app, "stock"));
}

TEST_F(InfoUi, TheDefaultCompanyFallsBackToAnActiveOneThenToAny) {
  const std::vector<std::uint64_t> ids = company_ids();
  auto& pool = map().pool(PoolKind::Company);
  // Taken once and used after each edit below. The expectations hold only because the context
  // reads the live map and does not keep a copy of the companies.
  const PageContext c = *page_context(*app);
  const auto own = static_cast<std::uint32_t>(*player_company(*g->world.state));
  EXPECT_EQ(player_company_of(c), own);
  EXPECT_EQ(InfoPageState::company(*app, 0), static_cast<std::int32_t>(own));
  // A nonzero id comes back as given; only 0 asks for the default company.
  EXPECT_EQ(InfoPageState::company(*app, 42), 42);
  // No human chairman: the first active company; none active: the first.
  for (std::uint64_t id : ids) formats::put(core::MutBytes(pool.get(id)->bytes), co::CHAIRMAN, 0);
  // Taking the first company out of play shows that the fallback looks at activity and not just at
  // order: ids[1] is chosen next.
  formats::put(core::MutBytes(pool.get(ids[0])->bytes), co::IN_PLAY, 0);
  EXPECT_EQ(player_company_of(c), ids[1]);
  for (std::uint64_t id : ids) formats::put(core::MutBytes(pool.get(id)->bytes), co::IN_PLAY, 0);
  EXPECT_EQ(player_company_of(c), ids[0]);
  // With no company left the two functions differ: player_company_of reports nothing, while
  // InfoPageState::company answers 0.
  for (std::uint64_t id : ids) pool.free(id);
  EXPECT_EQ(player_company_of(c), std::nullopt);
  EXPECT_EQ(InfoPageState::company(*app, 0), 0);
}

// ---- content and rows ----

TEST_F(InfoUi, IdZeroShowsEachDetailPagesFirstRecord) {
  const PageContext c = *page_context(*app);
  // The first id in display order that still has a record. at(0) throws if the demo game has none
  // of that kind, so the test fails there instead of reading past the end.
  const auto first = [&](PoolKind k) {
    return static_cast<std::uint32_t>(
        existing_record_ids(map().pool(k).order_ids.ids(), map().pool(k)).at(0));
  };
  EXPECT_EQ(title(TRAIN_PAGE, 0), train_page(c, first(PoolKind::Train)).title);
  EXPECT_EQ(title(STATION_PAGE, 0), station_page(c, first(PoolKind::Station)).title);
  EXPECT_EQ(title(CITY_PAGE, 0), city_page(c, first(PoolKind::Place)).title);
  EXPECT_EQ(title(TERRITORY_PAGE, 0), territory_page(c, first(PoolKind::Territory)).title);
  EXPECT_EQ(title(FINANCE_PAGE, 0),
            finances_page(c, static_cast<std::uint32_t>(*player_company(*g->world.state))).title);
  const auto& industries = map().pool(PoolKind::Industry);
  // next_listed_record takes this span by reference and moves it past what it has examined.
  // Industries need it because the first record in order may be of a type the list leaves out.
  std::span<const std::uint64_t> ids = industries.order_ids.ids();
  const formats::PoolRecord* r = next_listed_record(ids, industries);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(
      industry_listed(formats::get_padded(core::Bytes(r->bytes), formats::industry_record::INDUSTRY_TYPE)));
  EXPECT_EQ(title(INDUSTRY_PAGE, 0), industry_page(c, static_cast<std::uint32_t>(r->id)).title);
  // An id that names nothing gets the builder's own page.
  EXPECT_EQ(title(TRAIN_PAGE, 60000), train_page(c, 60000).title);
  EXPECT_EQ(title(-1, 0), "unavailable");
}

TEST(InfoRecords, ListedIndustriesSkipBuildingsOfStationsAndTowns) {
  formats::RecordPool pool;
  const auto add = [&](std::uint64_t id, std::vector<std::uint8_t> bytes) {
    pool.records.insert(formats::PoolRecord{.bytes = std::move(bytes), .id = id});
  };
  // One buffer serves all four records: only its type byte changes, and add takes the bytes by
  // value, so each record keeps its own copy.
  std::vector<std::uint8_t> typed(16, 0);
  for (auto [id, type] : {std::pair{1, 0}, {2, 18}, {3, 39}, {4, 5}}) {
    typed[formats::industry_record::INDUSTRY_TYPE.offset] = static_cast<std::uint8_t>(type);
    add(static_cast<std::uint64_t>(id), typed);
  }
  add(6, std::vector<std::uint8_t>(3, 0));  // too short to have a type: listed
  // Id 9 has no record, so both functions must pass over it.
  const std::vector<std::uint64_t> order{9, 1, 2, 3, 4, 6};
  std::span<const std::uint64_t> ids = order;
  // The first call passes 9, 1, 2 and 3 and stops at 4, because types 0, 18 and 39 are not listed
  // and type 5 is. The next call goes on from there to 6, and the third finds nothing left.
  EXPECT_EQ(next_listed_record(ids, pool)->id, 4u);
  EXPECT_EQ(next_listed_record(ids, pool)->id, 6u);
  EXPECT_EQ(next_listed_record(ids, pool), nullptr);
  // This function drops only ids without a record. It does not look at the type, so 1, 2 and 3
  // remain.
  EXPECT_EQ(existing_record_ids(order, pool), (std::vector<std::int32_t>{1, 2, 3, 4, 6}));
}

TEST_F(InfoUi, ARowOpensItsRecord) {
  InfoPageState::open(*app, STATIONS_PAGE, 0);
  const InfoTable stations = stations_list(*page_context(*app));
  ASSERT_GE(stations.table.row_marks.size(), 2u);
  InfoPageState::open_row(*app, 1);
  EXPECT_EQ(page().kind, STATION_PAGE);
  EXPECT_EQ(page().id, stations.table.row_marks[1]);
  // A detail page is now on show, so the row action must leave it as it is.
  InfoPageState::open_row(*app, 0);  // not on a list
  EXPECT_EQ(page().id, stations.table.row_marks[1]);
  InfoPageState::action(*app, action_id(InfoAction::Back));
  // The size itself is the first index past the end.
  InfoPageState::open_row(*app, stations.table.row_marks.size());  // past the rows
  EXPECT_EQ(page().kind, STATIONS_PAGE);
  // The largest value would wrap round to a small row if anything were added to it before the
  // range check.
  InfoPageState::open_row(*app, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(page().kind, STATIONS_PAGE);
  // The market's rows open the company's finances.
  InfoPageState::open(*app, STOCK_PAGE, 0);
  const InfoTable market = company_table(*page_context(*app));
  InfoPageState::open_row(*app, 0);
  EXPECT_EQ(page().kind, FINANCE_PAGE);
  EXPECT_EQ(page().id, market.table.row_marks[0]);
}

TEST(InfoRows, AHeadingRowOrANegativeIdOpensNothing) {
  InfoTable t;
  t.table.rows = {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}};
  // Four ids for five rows, so the last row has none. 0x80000000 read as a signed 32-bit number is
  // -2147483648 and is refused, while 0 is returned as an ordinary id.
  t.table.row_marks = {7, ui::ROW_HIGHLIGHT, 0x80000000u, 0};
  EXPECT_EQ(listed_row_record(t, 0), 7u);
  EXPECT_EQ(listed_row_record(t, 1), std::nullopt);  // a heading
  EXPECT_EQ(listed_row_record(t, 2), std::nullopt);  // negative as i32
  EXPECT_EQ(listed_row_record(t, 3), 0u);
  EXPECT_EQ(listed_row_record(t, 4), std::nullopt);  // beyond the row ids
}

TEST_F(InfoUi, BothButtonsOfAStockRowOpenTradeSharesForItsCompany) {
  InfoPageState::open(*app, STOCK_PAGE, 0);
  const InfoTable market = company_table(*page_context(*app));
  ASSERT_EQ(market.table.row_marks.size(), 3u);
  for (std::uint32_t id : {action_id(InfoAction::FirstBuy, 2), action_id(InfoAction::FirstSell, 2)}) {
    // Cleared on each round, so that a count of one proves this button opened the dialog.
    g->dialogs.clear();
    EXPECT_TRUE(InfoPageState::action(*app, id));
    ASSERT_EQ(g->dialogs.size(), 1u);
    const auto* f = std::get_if<Dialog::Finance>(&g->dialogs.back().value);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, FinanceDialogKind::TradeShares);
    EXPECT_EQ(f->company, static_cast<std::int32_t>(market.table.row_marks[2]));
  }
  g->dialogs.clear();
  // Row 3 is within the range of buy actions but the market has only rows 0 to 2. The action
  // counts as handled and opens nothing.
  EXPECT_TRUE(InfoPageState::action(*app, action_id(InfoAction::FirstBuy, 3)));  // past the rows
  EXPECT_TRUE(g->dialogs.empty());
  // The offset TRADE_BUTTON_ROWS is one past the last sell action, so this id is not recognised at
  // all.
  EXPECT_FALSE(InfoPageState::action(*app, action_id(InfoAction::FirstSell, TRADE_BUTTON_ROWS)));
}

// A company founded in a new game: the market's price column, the stock
// holdings under it and Trade Shares show one price and one purchasing
// power, and the other companies' shares may be bought.
struct NewGameMarket : InfoUi {
  // Replaces the base SetUp instead of extending it: these tests start from a map and found a
  // company, where the base opens a saved game.
  void SetUp() override {
    make();
    g = &open("maps/DEMO.MP2");
    g->dialogs.clear();
    FoundingDialog::found_for_screenshot(*app, "Valley Line");
  }
  // Finds the text anywhere inside a label, since holdings and purchasing power share their lines
  // with other figures.
  bool shows(const std::string& text) const {
    for (const std::string& l : labels())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(NewGameMarket, FoundingLeavesTheMarketTheHoldingsAndTradeSharesAgreeing) {
  const std::optional<std::int32_t> own = player_company(*g->world.state);
  const std::optional<std::int32_t> person = human_player_id(g->world);
  ASSERT_TRUE(own && person);
  InfoPageState::open(*app, STOCK_PAGE, 0);
  const InfoTable market = company_table(*page_context(*app));
  const auto& marks = market.table.row_marks;
  // If the new company is missing, the search ends at the size of the marks, which the next
  // assertion catches before the row is used as an index.
  const auto row = static_cast<std::size_t>(std::ranges::find(marks, std::uint32_t(*own)) - marks.begin());
  ASSERT_LT(row, marks.size());
  for (const auto& cells : market.table.rows) EXPECT_NE(cells[0], "-");  // no company without a name
  const sim::ShareTradeQuote q = g->world.share_trade_quote(*person, *own);
  EXPECT_GT(q.price, 0);
  EXPECT_GT(q.held, 0);
  EXPECT_EQ(market.table.rows[row][1], group_digits(q.price));
  // The count is cast before the multiplication, so the value of the holding is worked out in
  // double and not in integers.
  EXPECT_TRUE(shows("Valley Line " + money_text_plain(q.held) + " (" +
                    group_digits(static_cast<double>(q.held) * q.price) + ")"));
  const std::string power =
      app->lang.text(2261, "Purchasing Power") + ": " + group_digits(q.purchasing_power);
  EXPECT_TRUE(shows(power)) << power;
  // The player may buy and sell his own company's shares; the others' as
  // the game's stock-market level allows.
  for (std::size_t k = 0; k < marks.size(); ++k) {
    const NodeKind::Button* buy = button(action_id(InfoAction::FirstBuy, static_cast<std::uint32_t>(k)));
    ASSERT_NE(buy, nullptr);
    const sim::ShareTradeQuote other =
        g->world.share_trade_quote(*person, static_cast<std::int32_t>(marks[k]));
    // Buy is offered if the quote allows a purchase either outright or on margin; one of the two
    // is enough.
    EXPECT_EQ(buy->enabled, other.buy != 0 || other.buy_on_margin != 0) << market.table.rows[k][0];
    EXPECT_GT(other.price, 0) << market.table.rows[k][0];
  }
  EXPECT_TRUE(button(action_id(InfoAction::FirstBuy, static_cast<std::uint32_t>(row)))->enabled);
  EXPECT_TRUE(button(action_id(InfoAction::FirstSell, static_cast<std::uint32_t>(row)))->enabled);
  EXPECT_TRUE(InfoPageState::action(*app, action_id(InfoAction::FirstBuy, static_cast<std::uint32_t>(row))));
  const auto* trade = std::get_if<Dialog::Finance>(&g->dialogs.back().value);
  ASSERT_NE(trade, nullptr);
  const std::optional<FinanceContent> content = trade->content(*app);
  ASSERT_TRUE(content);
  const auto has = [&](const std::string& line) {
    return std::ranges::find(content->paragraphs, line) != content->paragraphs.end();
  };
  // The dialog's price is compared with the text of the market's own cell, so a difference in
  // formatting fails as well as a difference in value.
  EXPECT_TRUE(has(app->lang.text(43, "Price") + ": " + market.table.rows[row][1]));
  EXPECT_TRUE(has(power));
}

TEST_F(InfoUi, FinanceMenuActionsReachTheFinanceDialogsForTheShownCompany) {
  InfoPageState::open(*app, FINANCE_PAGE, 0);
  // The dialogs already open after loading are counted rather than cleared, so the checks below
  // look at the growth by one.
  const std::size_t before = g->dialogs.size();
  EXPECT_TRUE(InfoPageState::action(*app, action_id(FinanceMenuAction::LastAction)));
  ASSERT_EQ(g->dialogs.size(), before + 1);
  const auto* f = std::get_if<Dialog::Finance>(&g->dialogs.back().value);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->kind, FinanceDialogKind::TradeShares);
  // One past the last menu action is refused, and the count shows that no dialog was added.
  EXPECT_FALSE(InfoPageState::action(*app, action_id(FinanceMenuAction::LastAction, 1)));
  EXPECT_EQ(g->dialogs.size(), before + 1);
}

// ---- the screen ----

TEST(InfoMenu, TheFinanceMenuIsAlwaysOneLine) {
  for (float a : {240.0F, 724.0F, 1220.0F, 1340.0F, 333.3F, 1001.7F})
    for (std::size_t n = 1; n <= 12; ++n) {
      const MenuLayout m = finance_menu_layout(a, n);
      EXPECT_EQ(m.lines, 1u) << a << " " << n;
      EXPECT_GE(m.columns, n);
      EXPECT_LE(m.width, 170.0F);
      // n buttons with gaps of 6 between them take n * (width + 6) - 6. For 12 buttons in 240 the
      // width may be at most 14.5, as 12 * 20.5 - 6 = 240. The 0.01 allows for float rounding.
      EXPECT_LE(static_cast<float>(n) * (m.width + 6) - 6, a + 0.01F) << a << " " << n;
    }
  EXPECT_EQ(list_visible_rows(536 - 34, 21), 18u);
  EXPECT_EQ(list_visible_rows(0, 26), 3u);  // a negative room still shows three
  // Every ampersand goes, a doubled one included, which leaves the two spaces that stood around
  // it.
  EXPECT_EQ(strip_ampersands("&Buy && S&ell&"), "Buy  Sell");
}

TEST_F(InfoUi, TheFinancePageOfThePlayersCompanyAt800x600) {
  app->resize(800, 600);
  InfoPageState::open(*app, FINANCE_PAGE, 0);
  const std::optional<ui::Rect> p = panel();
  ASSERT_TRUE(p);
  // The width is 800 less 8 on each side. The height ends the panel at 54 + 536 = 590, 10 above
  // the bottom edge.
  EXPECT_EQ(p->w, 784.0F);
  EXPECT_EQ(p->h, 536.0F);
  EXPECT_EQ(p->x, 8.0F);
  EXPECT_EQ(p->y, 54.0F);
  // The demo company holds two bonds: Repay Bond is on offer.
  EXPECT_EQ(menu_actions(),
            (std::vector<std::uint32_t>{6100, 6101, 6102, 6103, 6104, 6105, 6106, 6107, 6108}));
  std::set<float> ys;
  // A set keeps one entry for each different height, so a size of one means that all the menu
  // buttons stand on one line.
  for (std::uint32_t a : menu_actions()) ys.insert(app->ui.rects[*node_of_button(a)].y);
  EXPECT_EQ(ys.size(), 1u);
  EXPECT_EQ(button(6100)->text, "Issue Bonds");
  EXPECT_EQ(button(6103)->text, "Buy Back Stock");
  // Tabs: 97.43 px each, the shown one disabled.
  const ui::Rect tab = app->ui.rects[*node_of_button(101)];
  EXPECT_NEAR(tab.w, 682.0F / 7, 0.01F);
  EXPECT_FALSE(button(100)->enabled);
  EXPECT_TRUE(button(101)->enabled);
  EXPECT_TRUE(button(action_id(InfoAction::Close))->enabled);
  EXPECT_EQ(button(action_id(InfoAction::Previous))->text, "Previous");
  EXPECT_EQ(button(action_id(InfoAction::Next))->text, "Next");
  // Back leads from the finance page to itself, so no button is shown for it.
  EXPECT_EQ(button(action_id(InfoAction::Back)), nullptr);
  EXPECT_TRUE(has_label("Left / Right: company   Esc: close"));
  // Another company: Trade Shares and what the chairman quote allows.
  const auto own = static_cast<std::uint64_t>(*player_company(*g->world.state));
  for (std::uint64_t id : company_ids())
    if (id != own) {
      InfoPageState::open(*app, FINANCE_PAGE, static_cast<std::uint32_t>(id));
      const std::vector<std::uint32_t> menu = menu_actions();
      ASSERT_FALSE(menu.empty());
      EXPECT_EQ(menu.front(), 6111u);
      const sim::ChairmanQuote q =
          g->world.chairman_quote(human_player(g->world)->person_id, static_cast<std::int32_t>(id));
      // The two answers add 0 or 1 each to the Trade Shares entry: a possible take-over without an
      // election gives a menu of 2.
      EXPECT_EQ(menu.size(), 1u + q.take_over + q.election);
    }
}

TEST_F(InfoUi, TheMarketSummarisesTheHoldingsAndGivesEachRowItsButtons) {
  InfoPageState::open(*app, STOCK_PAGE, 0);
  const std::optional<std::string> line = label_starting("Cash: ");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("   Stock: "), std::string::npos);
  EXPECT_NE(line->find("   Purchasing Power: "), std::string::npos);
  EXPECT_NE(line->find("   Net Worth: "), std::string::npos);
  const std::optional<std::string> holdings = label_starting("Stock Holdings: ");
  ASSERT_TRUE(holdings);
  // Entries are separated by semicolons, so three holdings have two of them.
  EXPECT_EQ(std::ranges::count(*holdings, ';'), 2);  // all three companies
  EXPECT_TRUE(has_label("1-3 of 3"));
  for (std::uint32_t k = 0; k < 3; ++k) {
    ASSERT_NE(button(action_id(InfoAction::FirstBuy, k)), nullptr);
    EXPECT_EQ(button(action_id(InfoAction::FirstBuy, k))->text, "Buy");
    EXPECT_EQ(button(action_id(InfoAction::FirstSell, k))->text, "Sell");
  }
  EXPECT_EQ(button(action_id(InfoAction::FirstBuy, 3)), nullptr);
  EXPECT_TRUE(label_starting("* = human chairman"));
  // No shares held: one line, Stock 0 and the net worth is the cash.
  auto& persons = map().pool(PoolKind::Person);
  for (std::uint64_t id : persons.order_ids.ids())
    for (std::size_t h = 0; h < formats::person_record::HOLDINGS.count; ++h)
      formats::put(core::MutBytes(persons.get(id)->bytes), formats::person_record::HOLDINGS.at(h), 0);
  // The loop above changed only the record bytes. The labels are made when the screen is built, so
  // without this the old holdings would still be found.
  app->rebuild_ui();
  EXPECT_FALSE(label_starting("Stock Holdings"));
  const std::optional<std::string> bare = label_starting("Cash: ");
  ASSERT_TRUE(bare);
  // The spaces after the amount keep "$0" from matching the start of a longer figure.
  EXPECT_NE(bare->find("   Stock: $0   "), std::string::npos) << *bare;
}

TEST_F(InfoUi, AListClampsItsScrollToTheRowsItHas) {
  InfoPageState::open(*app, STATIONS_PAGE, 0);
  const std::size_t rows = stations_list(*page_context(*app)).table.rows.size();
  // Far past the last row. The rebuild writes the clamped value back to g->info_page, and that is
  // what page() reads afterwards.
  g->info_page.first_row = 1073741823;
  app->rebuild_ui();
  EXPECT_EQ(page().first_row, 0u);  // fewer rows than fit
  EXPECT_TRUE(has_label(fmt::format("1-{} of {}", rows, rows)));
  EXPECT_TRUE(has_label("Click a row for details   Wheel, PgUp, PgDn: scroll   Esc: close"));
  // The row list is as long as the rows shown and sends 120.
  bool list = false;
  for (const ui::Node& n : app->ui.nodes)
    if (const auto* l = n.kind.get<NodeKind::List>();
        l != nullptr && l->action == action_id(InfoAction::Row)) {
      list = true;
      EXPECT_EQ(l->rows.size(), rows);
      EXPECT_EQ(l->row_height, 26.0F);
    }
  EXPECT_TRUE(list);
}

TEST_F(InfoUi, TheTitleIsAsWideAsItsCharactersNotItsBytes) {
  const PageContext c = *page_context(*app);
  std::optional<std::uint32_t> accented;
  for (std::uint64_t id : map().pool(PoolKind::Place).order_ids.ids())
    if (city_page(c, static_cast<std::uint32_t>(id)).title == "\u00c9lanville")
      accented = static_cast<std::uint32_t>(id);
  ASSERT_TRUE(accented);  // its name is stored in Latin-1, one byte a letter
  InfoPageState::open(*app, CITY_PAGE, *accented);
  std::size_t titles = 0;
  for (std::size_t i = 0; i < app->ui.nodes.size(); ++i)
    if (const auto* l = app->ui.nodes[i].kind.get<NodeKind::Label>();
        l != nullptr && l->text == "\u00c9lanville" && app->ui.rects[i].y == 54 + 18) {  // the title
      // Nine letters of 16 and a margin of 12 give 156. The accented letter takes two bytes in
      // UTF-8, so a width counted in bytes would be 10 * 16 + 12 = 172.
      EXPECT_EQ(app->ui.rects[i].w, 9 * 16 + 12.0F);
      ++titles;
    }
  // Also guards the loop: if no label matched the text and the height, the width would never have
  // been checked.
  EXPECT_EQ(titles, 1u);
}

TEST_F(InfoUi, TheHoverTitleIsThePagesTitle) {
  const PageContext c = *page_context(*app);
  const auto station = static_cast<std::uint32_t>(map().pool(PoolKind::Station).order_ids.ids().at(0));
  const auto place = static_cast<std::uint32_t>(map().pool(PoolKind::Place).order_ids.ids().at(0));
  // The hover title takes a map object's kind, not a page kind, and must still lead to the same
  // title as the page's builder.
  EXPECT_EQ(info_page_title(*app, static_cast<std::uint8_t>(MapObjectKind::Station), station),
            station_page(c, station).title);
  EXPECT_EQ(info_page_title(*app, static_cast<std::uint8_t>(MapObjectKind::Place), place),
            city_page(c, place).title);
  // A region's title is read without its page; it must still be the page's,
  // for the default record (id 0) and for one that is gone.
  for (std::uint32_t id : {0u, 1u, 2u, 9999u})
    EXPECT_EQ(info_page_title(*app, static_cast<std::uint8_t>(MapObjectKind::Territory), id),
              std::get<InfoDetail>(info_page_content(*app, TERRITORY_PAGE, id)).title)
        << id;
  // Without this, two empty titles would satisfy the comparison above.
  EXPECT_FALSE(info_page_title(*app, static_cast<std::uint8_t>(MapObjectKind::Territory), 1).empty());
  EXPECT_EQ(info_page_title(*app, 4, 1), "");
}

// ---- pictures ----

TEST(InfoScreenPictures, EveryPageAtTwoSizesAScrolledListAndTheMarket) {
  testing::Painter painter;
  ASSERT_TRUE(painter.dq);
  // Declared before the app, so it is destroyed after it and the directory outlasts the app that
  // was given it.
  testing::TempDir saves;
  App app = testing::app_with_artwork(saves);
  ASSERT_TRUE(app.open_game(testing::game_dir() / "games/LARGE.GAM"));
  ui::UiRenderer renderer = painter.renderer(app);
  GameSession& g = *app.game();
  // Open dialogs would otherwise be drawn into the pictures along with the pages.
  g.dialogs.clear();
  const auto picture = [&](const std::string& name) { painter.picture(renderer, app, name); };
  // The order matters: the window is left at 800x600, the size that the names of the last two
  // pictures state.
  for (auto [w, h] : {std::pair{1280u, 800u}, std::pair{800u, 600u}}) {
    app.resize(w, h);
    for (const InfoKind& k : INFO_KINDS) {
      ASSERT_TRUE(InfoPageState::open_named(app, k.name));
      picture(fmt::format("info-page-{}-{}x{}.png", k.name, w, h));
    }
  }
  // The long trains list after End: its last rows, the range ending at the count.
  InfoPageState::open_named(app, "trains");
  g.info_page.first_row = 1073741823;
  app.rebuild_ui();
  // This game has more trains than fit, so the clamp stops at a later row. In a list that fits,
  // the same value comes back as 0.
  EXPECT_GT(g.info_page.first_row, 0u);
  picture("info-page-trains-end-800x600.png");
  // The market without any holdings: no second line, no Stock Holdings.
  InfoPageState::open_named(app, "stock");
  auto& persons = g.world.state->map.pool(PoolKind::Person);
  for (std::uint64_t id : persons.order_ids.ids())
    for (std::size_t h = 0; h < formats::person_record::HOLDINGS.count; ++h)
      formats::put(core::MutBytes(persons.get(id)->bytes), formats::person_record::HOLDINGS.at(h), 0);
  app.rebuild_ui();
  picture("info-page-stock-no-holdings-800x600.png");
}

}  // namespace
}  // namespace kelvo::game
