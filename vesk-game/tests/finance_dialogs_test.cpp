// The finance dialogs on the demo save: the refusal texts, opening each
// kind, what it shows, and its buttons pressed by pointer with the save read
// back.

#include "vesk-game/info/finance_dialogs.hpp"
#include "app_fixture.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/text_table.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/economy/ballots.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvo::game {
namespace {

using formats::PoolKind;
using Kind = FinanceDialogKind;
namespace co = formats::company_record;

// Passes on pointer and length without copying, so the text must outlive the use of the result.
core::Bytes bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The bar between the parts keeps a search from matching words that run from one paragraph into
// the next.
std::string joined(const FinanceContent& c) {
  std::string out = c.title;
  for (const std::string& p : c.paragraphs) out += "|" + p;
  return out;
}

bool contains(const FinanceContent& c, std::string_view text) {
  return joined(c).find(text) != std::string::npos;
}

// Finds disabled buttons too, so a test can tell a greyed button from one that is not offered,
// which gives nullopt.
std::optional<ButtonSpec> button_of(const FinanceContent& c, FinanceButton action) {
  for (const ButtonSpec& b : c.buttons)
    if (b.action == action_id(action)) return b;
  return std::nullopt;
}

// The fixture gives the tests the player's company `own`, the first merger candidate `other` and
// the human `person`. A test opens a dialog, reads it through top() and shown(), acts through
// press() or send(), and checks the result in the world, the status line or the map from saved().
struct Finance : testing::AppTest {
  GameSession* g = nullptr;
  std::int32_t own = 0;
  std::int32_t other = 0;
  std::int32_t person = 0;

  void SetUp() override {
    g = &open("games/DEMO.GAM");
    g->dialogs.clear();
    // Brings the widget tree in line with the emptied stack before anything is looked up in it.
    app->rebuild_ui();
    own = *player_company(*g->world.state);
    // The candidates are listed for `own`, which therefore has to be set first.
    other = merger_candidates(*app, own).at(0);
    person = *human_player_id(g->world);
  }
  sim::World& world() { return g->world; }
  std::string name_of(std::int32_t company) const {
    return company_name(g->world, static_cast<std::uint64_t>(company));
  }
  // A field of the company's record; 0 where it is missing.
  template <class T>
  T field(std::int32_t company, formats::Field<T> f) const {
    const formats::PoolRecord* r = app->company_record(company);
    return r == nullptr ? T{0} : formats::get_padded(core::Bytes(r->bytes), f);
  }
  // The button's click as the widget tree reports it, enabled or not.
  void send(FinanceButton b) { app->dispatch_ui_events({ui::UiEvent::click(action_id(b))}); }
  // The scenario switch that waives the price floor of a stock issue and
  // the cash a merger offer must cover.
  void waive_limits() {
    formats::put(world().state->map.global, formats::global_field::NO_CONSEQUENCES, std::uint8_t{1});
  }
  // Points into the dialog stack: copy the dialog before pushing, popping or replacing one. Null
  // also when the top dialog is of another type, such as a message.
  const Dialog::Finance* top() const {
    return g->dialogs.empty() ? nullptr : std::get_if<Dialog::Finance>(&g->dialogs.back().value);
  }
  // The tests stream this into their failure output, where the text of a refusal explains why the
  // expected dialog is missing.
  std::string top_message() const {
    const auto* m = g->dialogs.empty() ? nullptr : std::get_if<Dialog::Message>(&g->dialogs.back().value);
    return m != nullptr ? m->text : std::string("(no message)");
  }
  // Computes the content anew from the present state of the world, so call it again after each
  // change. On failure it returns empty content, and the test goes on to report its other checks.
  FinanceContent shown() {
    EXPECT_NE(top(), nullptr);
    std::optional<FinanceContent> c = top() ? top()->content(*app) : std::nullopt;
    EXPECT_TRUE(c);
    return c.value_or(FinanceContent{});
  }
  void open_action(FinanceAction a, std::int32_t company) {
    // An empty stack first: whatever lies there afterwards came from this action, and an action
    // that opens nothing is seen at once.
    g->dialogs.clear();
    FinanceDialog::open(*app, a, company);
  }
  // Presses the enabled button of the action on the top dialog by pointer;
  // false when the dialog shows none.
  bool press(FinanceButton action) {
    // A dialog put on the stack by hand has no widgets yet. Without this the search would see the
    // buttons and rectangles of the previous screen.
    app->rebuild_ui();
    for (std::size_t i : testing::nodes_of<ui::NodeKind::Button>(app->ui)) {
      const auto* b = app->ui.nodes[i].kind.get<ui::NodeKind::Button>();
      // Skipping disabled buttons is what separates this from send(): a press returns false where
      // the player could not click.
      if (b->action != action_id(action) || !b->enabled) continue;
      const ui::Rect r = app->ui.rects[i];
      // The pointer has to be moved over the middle of the button first; the press and the release
      // that follow carry no position of their own.
      app->mouse_moved(r.x + r.w / 2, r.y + r.h / 2);
      app->mouse_button(true, true);
      app->mouse_button(true, false);
      return true;
    }
    return false;
  }
  // The game saved and read back.
  formats::Map saved() {
    // Going through the file and the parser means the checks see what was written, not merely what
    // the world holds in memory.
    auto path = app->save_game("fin", SaveKind::manual);
    EXPECT_TRUE(path) << (path ? "" : path.error());
    const std::string bytes = testing::read_text(*path);
    auto map = formats::Map::parse(bytes_of(bytes));
    EXPECT_TRUE(map) << (map ? "" : map.error().text());
    return std::move(*map);
  }
  // The result refers to the record inside `m`. With a temporary map, as in company(saved(), own),
  // it must be used up within the same expression.
  static core::Bytes company(const formats::Map& m, std::int32_t id) {
    return m.pool(PoolKind::Company).get(static_cast<std::uint64_t>(id))->bytes;
  }
};

// ---- texts ----

TEST_F(Finance, RefusalTextsFillTheirValues) {
  // A refusal is a code and two values. The ratings 12 and -3 lie outside the scale and are held
  // to its ends, AAA and F. The bankruptcy year is counted back from the value, 1875 - 5 = 1870.
  // The codes 0, 21, 22 and -7 share one fallback text.
  const struct {
    sim::FinanceRefusal r;
    std::string text;
  } cases[] = {
      {{7, 0, 0}, "You have 20 bonds outstanding."},
      {{11, 1875, 0}, "You declared bankruptcy in 1870.  You may not declare it again until 1875."},
      {{8, 12, -3}, "Your credit rating is 'AAA'; it must be at least 'F'."},
      {{2, -4, 0}, "The price of the new stock issue would be -$4."},
      // The table's text breaks the line.
      {{5, 1500, 0}, "You can't buy back\nthe last 1,500 shares."},
      {{0, 0, 0}, "That object no longer exists."},
      {{21, 0, 0}, "That object no longer exists."},
      {{22, 0, 0}, "That object no longer exists."},
      {{-7, 0, 0}, "That object no longer exists."},
      {{13, 0, 0}, "That manager already works for another company."},
  };
  for (const auto& c : cases) EXPECT_EQ(finance_refusal_text(*app, c.r), c.text) << c.r.code;
}

TEST_F(Finance, CreditGradesAreTrimmedAndFallBackWithoutATable) {
  // A table with a single entry: grade 5 reads id 1025 and loses the spaces around its text, while
  // the id for grade 9 is absent.
  app->lang.current = formats::TextTable::parse(bytes_of("1025 \"  B  \"\n")).value();
  EXPECT_EQ(credit_rating_name(*app, 5), "B");
  EXPECT_EQ(credit_rating_name(*app, 9), "AA");  // no such id: the grade's own name
  app->lang.current.reset();
  EXPECT_EQ(credit_rating_name(*app, 99), "AAA");
  // Grades beyond either end are held to the scale even at the smallest integer, where careless
  // arithmetic on the grade would overflow.
  EXPECT_EQ(credit_rating_name(*app, std::numeric_limits<std::int32_t>::min()), "F");
}

TEST(FinanceSteps, DividendStepsAndRemainders) {
  // The step grows with the rate: 0.05 from zero, 0.10 from 0.60 and 0.50 from 3.00. A raise stops
  // at the limit, so 1.00 under 1.10 gives 1.10. No value means there is no room to raise, which
  // includes 1.095 under 1.10; lowering stops at 0 and still gives a value. NaN counts as zero.
  const struct {
    float d, limit;
    bool up;
    std::optional<float> next;
  } steps[] = {
      {0.00F, 0.00F, false, 0.00F}, {0.05F, 0.00F, false, 0.00F}, {0.60F, 1.00F, true, 0.70F},
      {1.00F, 1.10F, true, 1.10F},  {1.095F, 1.10F, true, {}},    {3.00F, 5.00F, true, 3.50F},
      {1.00F, 0.50F, true, {}},     {0.00F, 0.20F, true, 0.05F},  {std::nanf(""), 1.00F, true, 0.05F},
      {1.00F, 1.00F, false, 0.85F},
  };
  for (const auto& s : steps) EXPECT_EQ(dividend_step(s.d, s.limit, s.up), s.next) << s.d << " " << s.up;
  // The remainder is never negative, whatever the signs: -7 = 3 * -3 + 2 gives 2. A divisor of 0
  // gives 0 instead of a division. For the smallest integer, 2^31 leaves 2 when divided by 7, so
  // the negative leaves 7 - 2 = 5.
  EXPECT_EQ(rem_euclid_i32(-1, 3), 2);
  EXPECT_EQ(rem_euclid_i32(3, 3), 0);
  EXPECT_EQ(rem_euclid_i32(-7, -3), 2);
  EXPECT_EQ(rem_euclid_i32(5, 0), 0);
  EXPECT_EQ(rem_euclid_i32(std::numeric_limits<std::int32_t>::min(), 7), 5);
}

// ---- opening ----

TEST_F(Finance, EachActionOpensItsKind) {
  // `others` marks the action that is opened on somebody else's company; the rest work on the
  // player's own.
  const struct {
    FinanceAction action;
    Kind kind;
    bool others;
  } rows[] = {
      {FinanceAction::IssueBonds, Kind::BondOffer, false},
      {FinanceAction::RepayBond, Kind::RepayBond, false},
      {FinanceAction::BuyBackStock, Kind::BuyBackOffer, false},
      {FinanceAction::ChangeDividend, Kind::Dividend, false},
      {FinanceAction::AttemptMerger, Kind::Merger, false},
      {FinanceAction::ViewHireManager, Kind::Managers, false},
      {FinanceAction::ResignChairman, Kind::Resign, false},
      {FinanceAction::TradeShares, Kind::TradeShares, true},
  };
  for (const auto& r : rows) {
    open_action(r.action, r.others ? other : own);
    ASSERT_NE(top(), nullptr) << static_cast<int>(r.action) << ": " << top_message();
    EXPECT_EQ(top()->kind, r.kind);
    EXPECT_EQ(top()->company, r.others ? other : own);
    EXPECT_TRUE(top()->content(*app)) << static_cast<int>(r.action);
  }
  // The merger opens on the first other company, a dollar above its price.
  open_action(FinanceAction::AttemptMerger, own);
  EXPECT_EQ(top()->target, other);
  // A price below 1 counts as 1, so the dialog never opens with an offer under 2.
  EXPECT_EQ(top()->offer, std::max(world().share_trade_quote(person, other).price, 1) + 1);
  // The dividend opens at the company's rate.
  open_action(FinanceAction::ChangeDividend, own);
  EXPECT_FLOAT_EQ(top()->dividend, 0.5F);
  // Bankruptcy is refused here with its reason in a message.
  open_action(FinanceAction::DeclareBankruptcy, own);
  EXPECT_EQ(top(), nullptr);
  // Running the command in Check mode yields the refusal whose text the message must show.
  EXPECT_EQ(top_message(),
            finance_refusal_text(
                *app, world().run(sim::DeclareBankruptcy{own}, sim::Mode::Check).finance_refusal()));
}

TEST_F(Finance, OwnCompanyActionsStayWithTheOwnCompany) {
  // The values 0 to 8 are the actions reserved for the player's own company. For another company
  // they must do nothing at all, not even open a message.
  for (std::uint8_t k = 0; k <= 8; ++k) {
    open_action(static_cast<FinanceAction>(k), other);
    EXPECT_TRUE(g->dialogs.empty()) << int(k);
  }
  open_action(FinanceAction::None, own);
  EXPECT_TRUE(g->dialogs.empty());
}

TEST_F(Finance, MenuRowsAndNames) {
  // None in the middle of the list must be left out without leaving a gap, so three actions give
  // two rows.
  const std::array<FinanceAction, 3> list{FinanceAction::TradeShares, FinanceAction::None,
                                          FinanceAction::ResignChairman};
  const std::vector<FinanceActionRow> rows = collect_finance_actions(*app, list);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].label, "Trade Shares");
  EXPECT_EQ(rows[0].action, 6111u);
  EXPECT_EQ(rows[1].label, unescape_newlines(app->lang.text(327, "Resign as chairman")));
  EXPECT_EQ(rows[1].action, 6108u);
  EXPECT_EQ(finance_action_from_name("buyback"), FinanceAction::BuyBackStock);
  // A vote comes from a ballot and is no menu action, although "fin-vote" opens one by name in the
  // next test.
  EXPECT_EQ(finance_action_from_name("vote"), FinanceAction::None);
  EXPECT_EQ(finance_dialog_kind(FinanceAction::ViewHireManager), Kind::Managers);
}

TEST_F(Finance, OpeningByName) {
  // Both parts are needed, the "fin-" prefix and a known name after it.
  const struct {
    std::string_view name;
    bool opens;
  } names[] = {{"fin-xyz", false}, {"fin-", false}, {"fin", false}, {"bond", false}, {"fin-bond", true}};
  for (const auto& n : names) EXPECT_EQ(FinanceDialog::open_named(*app, n.name), n.opens) << n.name;
  g->dialogs.clear();
  ASSERT_TRUE(FinanceDialog::open_named(*app, "fin-trade"));
  EXPECT_EQ(top()->kind, Kind::TradeShares);
  EXPECT_EQ(top()->company, other);
  g->dialogs.clear();
  ASSERT_TRUE(FinanceDialog::open_named(*app, "fin-vote"));
  EXPECT_EQ(top()->kind, Kind::Vote);
  // The vote opened by name carries a proposal of its own: `other` bids 80 a share for `own`.
  EXPECT_EQ(top()->proposal.first, other);
  EXPECT_EQ(top()->proposal.second, own);
  EXPECT_EQ(top()->proposal.price, 80);
  // No human person: no vote, nothing opens.
  for (formats::PoolRecord& p : world().state->map.pool(PoolKind::Person).records)
    formats::put(p.bytes, formats::person_record::HUMAN_FLAG, std::uint8_t{0});
  // Without a human the ordinary actions open nothing either, as the bond issue below shows.
  g->dialogs.clear();
  EXPECT_FALSE(FinanceDialog::open_named(*app, "fin-vote"));
  FinanceDialog::open(*app, FinanceAction::IssueBonds, own);
  EXPECT_TRUE(g->dialogs.empty());
}

TEST_F(Finance, RepayWithoutBondsAndMergerWithoutCandidates) {
  // Written straight into the record, because the case needs a company without bonds and the
  // player's company in the save has some.
  formats::put(world().state->map.pool(PoolKind::Company).get(std::uint64_t(own))->bytes, co::BOND_COUNT, 0);
  open_action(FinanceAction::RepayBond, own);
  EXPECT_EQ(top_message(), "You have no bonds outstanding.");
  // The list of candidates is made once before the loop, so taking companies out of play does not
  // disturb the walk over it.
  for (std::int32_t c : merger_candidates(*app, own))
    formats::put(world().state->map.pool(PoolKind::Company).get(std::uint64_t(c))->bytes, co::IN_PLAY, 0);
  open_action(FinanceAction::AttemptMerger, own);
  EXPECT_EQ(top_message(), finance_refusal_text(*app, {17, 0, 0}));
}

// ---- screens ----

TEST_F(Finance, ScreensShowTheQuotes) {
  open_action(FinanceAction::IssueBonds, own);
  const sim::BondIssueQuote bond = world().bond_issue_quote(own);
  // The clock counts minutes, so the division gives the whole year. A bond issued now falls due 30
  // years later.
  const std::int32_t year = world().clock / sim::MINUTES_PER_YEAR;
  FinanceContent c = shown();
  EXPECT_EQ(c.title, name_of(own));
  EXPECT_TRUE(contains(c, "Amount: $500,000"));
  EXPECT_TRUE(contains(c, "Interest Rate: " + percent_text(bond.rate)));
  EXPECT_TRUE(contains(c, "Year Matures: " + std::to_string(year + 30)));
  EXPECT_EQ(c.buttons.size(), 2u);

  open_action(FinanceAction::ChangeDividend, own);
  c = shown();
  EXPECT_TRUE(contains(c, "Dividend Rate: $0.50"));
  EXPECT_TRUE(contains(c, "(Board's limit: "));

  open_action(FinanceAction::RepayBond, own);
  // The dialog starts at the first bond, so its line must match rows[0], and stepping through the
  // bonds makes sense only from two on.
  const auto rows = world().bond_repay_quote_list(own);
  c = shown();
  EXPECT_TRUE(contains(c, "1 of " + std::to_string(rows.size()) + "  " + group_digits(rows[0].amount) +
                              " / " + std::to_string(rows[0].year_due) + " / " + percent_text(rows[0].rate)));
  EXPECT_EQ(button_of(c, FinanceButton::Previous)->enabled, rows.size() >= 2);

  open_action(FinanceAction::TradeShares, other);
  const sim::ShareTradeQuote q = world().share_trade_quote(person, other);
  c = shown();
  EXPECT_TRUE(contains(c, "Shares held: " + money_text_plain(q.held)));
  EXPECT_EQ(button_of(c, FinanceButton::Buy)->enabled, q.buy != 0);
  EXPECT_EQ(button_of(c, FinanceButton::Buy)->label, "Buy");  // the text table's "&Buy" marks a key letter
  // Margin buying is offered only where a plain purchase is not possible, and a short sale only
  // where there are no shares to sell. At most one button of each pair is therefore enabled.
  EXPECT_EQ(button_of(c, FinanceButton::BuyOnMargin)->enabled, q.buy_on_margin != 0 && q.buy == 0);
  EXPECT_EQ(button_of(c, FinanceButton::Sell)->enabled, q.sell != 0);
  EXPECT_EQ(button_of(c, FinanceButton::ShortSell)->enabled, q.short_sale != 0 && q.sell == 0);

  // A bond index past the last shows the fallback.
  g->dialogs.back() = Dialog{Dialog::Finance{.kind = Kind::RepayBond, .company = own, .target = 99}};
  // Without content the dialog has no bond to show; it must say so rather than read past the list.
  EXPECT_FALSE(top()->content(*app));
}

// Every row the finances page lists lies above its row of buttons, and a
// new bond shows as a row: none is cut off or hidden under the buttons.
TEST_F(Finance, EveryFinancesRowLiesAboveTheButtons) {
  open_action(FinanceAction::IssueBonds, own);
  // Adds a bond first: the list gets longer, and the new $500,000 row is the one looked for below.
  ASSERT_TRUE(press(FinanceButton::Confirm)) << top_message();
  const std::size_t bonds = world().bond_repay_quote_list(own).size();
  ASSERT_GE(bonds, 3u);
  // Both window sizes are tried, since the room above the buttons depends on the layout.
  for (const auto& [w, h] : {std::pair{1280u, 800u}, std::pair{1920u, 1080u}}) {
    app->resize(w, h);
    InfoPageState::open(*app, 0, static_cast<std::uint32_t>(own));
    std::vector<ui::Rect> buttons;
    for (std::size_t i = 0; i < app->ui.nodes.size(); ++i)
      if (const auto* b = app->ui.nodes[i].kind.get<ui::NodeKind::Button>();
          b != nullptr &&
          action_offset(b->action, FinanceMenuAction::FirstAction, FinanceMenuAction::LastAction))
        buttons.push_back(app->ui.rects[i]);
    ASSERT_FALSE(buttons.empty());
    // The highest upper edge among the finance buttons is the line that the rows must not cross.
    const float top = std::min_element(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) {
                        return a.y < b.y;
                      })->y;
    std::size_t bond_rows = 0;
    for (std::size_t i : testing::nodes_of<ui::NodeKind::Label>(app->ui)) {  // the page's own
      const auto* l = app->ui.nodes[i].kind.get<ui::NodeKind::Label>();
      if (l == nullptr || l->text.empty()) continue;
      const ui::Rect& r = app->ui.rects[i];
      // A label starting with "... " would stand for rows that did not fit, so none may appear.
      EXPECT_FALSE(l->text.starts_with("... ")) << w << ": " << l->text;
      // Only labels that begin above the buttons are held to end there; the buttons' surroundings
      // may have text of their own. A bond row pushed down would slip through here, which is why
      // such rows are counted as well.
      if (r.y < top) {
        EXPECT_LE(r.y + r.h, top) << w << ": " << l->text;
      }
      if (l->text == "$500,000" && r.y < top) ++bond_rows;
    }
    EXPECT_GE(bond_rows, 1u) << w;  // the one issued here, at $500,000
  }
}

TEST_F(Finance, MergerScreenAndOfferLimits) {
  open_action(FinanceAction::AttemptMerger, own);
  // A copy, because replace_top_dialog replaces the dialog that top() points to.
  Dialog::Finance d = *top();
  const sim::ShareTradeQuote q = world().share_trade_quote(person, other);
  d.offer = 45;
  app->replace_top_dialog(Dialog{d});
  FinanceContent c = shown();
  EXPECT_TRUE(contains(c, "Total Price: " + group_digits(45.0 * q.outstanding)));
  EXPECT_TRUE(contains(c, "(1 of " + std::to_string(merger_candidates(*app, own).size()) + ")"));
  // A target no longer among the candidates counts as the first.
  d.target = own;
  app->replace_top_dialog(Dialog{d});
  EXPECT_TRUE(contains(shown(), "(1 of "));
  d.target = other;
  d.offer = 1;
  app->replace_top_dialog(Dialog{d});
  // An offer cannot drop below 1: ten less than 1 stays at 1.
  ASSERT_TRUE(press(FinanceButton::Down10));
  EXPECT_EQ(top()->offer, 1);
  // Without a limit, forty steps of ten would lead from 1 to 401. The offer stops at three times
  // the price plus ten; at a price of 20 that would be 70. It lands on the limit itself, even if
  // the last step has to be shorter.
  for (int i = 0; i < 40; ++i) send(FinanceButton::Up10);
  EXPECT_EQ(top()->offer, 3 * std::max(q.price, 1) + 10);
}

TEST_F(Finance, VoteTextsAndShares) {
  // For a vote, `company` holds the number of the ballot and not a company; the companies stand in
  // the proposal.
  Dialog::Finance vote{.kind = Kind::Vote, .company = 1, .target = person};
  vote.proposal = {.ballot = 1, .person = person, .first = other, .second = own, .price = 80, .holding = 250};
  // In a merger vote the share is measured against the company to be bought, here `own`, the
  // second of the proposal.
  const std::int32_t n = static_cast<std::int32_t>(field(own, co::SHARES));
  app->push_dialog(Dialog{vote});
  FinanceContent c = shown();
  EXPECT_TRUE(contains(c, name_of(other) + " is attempting to buy " + name_of(own)));
  EXPECT_TRUE(contains(c, "You own 250 shares"));
  EXPECT_TRUE(contains(c, "(" + percent_text(250.0F / static_cast<float>(n)) + " of the company)"));
  // An election against a company without a chairman; no shares outstanding.
  vote.proposal.kind = sim::BallotKind::Election;
  // An election uses the same two fields differently: the first is the company and the second the
  // person who wants to lead it.
  vote.proposal.first = other;
  vote.proposal.second = person;
  core::MutBytes rec(world().state->map.pool(PoolKind::Company).get(std::uint64_t(other))->bytes);
  // No chairman means the shareholders' committee is the one to lose control. With 0 shares there
  // is nothing to divide by, and the percentage is left blank in the sentence.
  formats::put(rec, co::CHAIRMAN, 0);
  formats::put(rec, co::SHARES, 0u);
  app->replace_top_dialog(Dialog{vote});
  c = shown();
  EXPECT_TRUE(contains(c, "take control from the shareholders' committee"));
  EXPECT_TRUE(contains(c, "( of the company)"));
  EXPECT_EQ(c.buttons.size(), 2u);
}

TEST_F(Finance, ManagersShowEachCandidate) {
  open_action(FinanceAction::ViewHireManager, own);
  FinanceContent c = shown();
  EXPECT_TRUE(contains(c, "(1 of 2)"));
  EXPECT_TRUE(button_of(c, FinanceButton::Confirm)->enabled);  // the free one
  ASSERT_TRUE(press(FinanceButton::Next));
  // For this dialog `target` is the place in the company's candidate list, not the manager's own
  // number.
  EXPECT_EQ(top()->target, 1);
  c = shown();
  EXPECT_TRUE(contains(c, "(2 of 2)"));
  EXPECT_FALSE(button_of(c, FinanceButton::Confirm)->enabled);  // works for another company
  ASSERT_TRUE(press(FinanceButton::Previous));
  EXPECT_EQ(top()->target, 0);
  // A slot the table does not hold.
  formats::put(world().state->map.pool(PoolKind::Company).get(std::uint64_t(own))->bytes,
               co::CANDIDATES.at(0), 77);
  c = shown();
  EXPECT_TRUE(contains(c, "That object no longer exists."));
  // The dialog stays open and shows the fallback text, but an unknown manager cannot be hired.
  EXPECT_FALSE(button_of(c, FinanceButton::Confirm)->enabled);
}

// ---- buttons, with the save read back ----

TEST_F(Finance, BondIssueAndRepaymentReachTheSave) {
  // The count before the issue is also the index of the slot that the new bond will take.
  const std::int32_t bonds = field(own, co::BOND_COUNT);
  const std::int32_t year = world().clock / sim::MINUTES_PER_YEAR;
  // Read before the issue, because one more bond may change the rate quoted afterwards.
  const std::string rate = percent_text(world().bond_issue_quote(own).rate);
  open_action(FinanceAction::IssueBonds, own);
  ASSERT_TRUE(press(FinanceButton::Confirm)) << top_message();
  EXPECT_TRUE(g->dialogs.empty()) << top_message();
  EXPECT_EQ(g->status->text, "Bond issued at " + rate + ".");
  EXPECT_EQ(g->message_log.front().text, g->status->text);
  formats::Map m = saved();
  ASSERT_EQ(formats::get(company(m, own), co::BOND_COUNT), bonds + 1);
  const std::size_t at = co::BONDS.at(static_cast<std::size_t>(bonds)).offset;
  // The amount stands at the start of the bond's entry, and the year it falls due at an offset
  // within it.
  EXPECT_EQ(core::get_i32(company(m, own), at), 500000);
  EXPECT_EQ(core::get_i32(company(m, own), at + co::BOND_YEAR_DUE), year + 30);

  // Repaying the second bond moves the later ones down.
  const auto rows = world().bond_repay_quote_list(own);
  open_action(FinanceAction::RepayBond, own);
  ASSERT_TRUE(press(FinanceButton::Next));
  EXPECT_EQ(top()->target, 1);
  ASSERT_TRUE(press(FinanceButton::Confirm)) << top_message();
  EXPECT_EQ(g->status->text, "Bond repaid.") << top_message();
  m = saved();
  EXPECT_EQ(formats::get(company(m, own), co::BOND_COUNT), bonds);
  EXPECT_EQ(core::get_i32(company(m, own), co::BONDS.at(1).offset + co::BOND_YEAR_DUE), rows[2].year_due);
  EXPECT_EQ(core::get_i32(company(m, own), co::BONDS.at(static_cast<std::size_t>(bonds) - 1).offset),
            rows.back().amount);
}

TEST_F(Finance, StockIssueAndBuyBackMoveTheShares) {
  // A market that weighs demand a hundredfold prices the demo's issue
  // below the floor: the dialog says why it refuses.
  const float market =
      formats::get(core::Bytes(world().state->map.global), formats::global_field::MARKET_FACTOR);
  formats::put(world().state->map.global, formats::global_field::MARKET_FACTOR, 1.0f);
  ASSERT_NE(world().stock_issue_quote(own).refusal.code, 0);
  open_action(FinanceAction::IssueStock, own);
  EXPECT_EQ(top_message(), finance_refusal_text(*app, world().stock_issue_quote(own).refusal));
  // The refusal has been seen, so the market goes back to its old value before the quotes for the
  // real issue are taken.
  formats::put(world().state->map.global, formats::global_field::MARKET_FACTOR, market);
  waive_limits();
  const std::uint32_t before = field(own, co::SHARES);
  // Taken before the confirmation: once the shares are issued, a new quote would give other
  // numbers than the ones carried out.
  const sim::StockQuote issue = world().stock_issue_quote(own);
  open_action(FinanceAction::IssueStock, own);
  ASSERT_TRUE(press(FinanceButton::Confirm));
  EXPECT_EQ(g->status->text,
            "Issued " + money_text_plain(issue.shares) + " shares at " + group_digits(issue.price) + ".")
      << top_message();
  EXPECT_EQ(formats::get(company(saved(), own), co::SHARES),
            before + static_cast<std::uint32_t>(issue.shares));

  // Quoted only now, since the buy-back starts from the company as the issue left it.
  const sim::StockQuote back = world().buyback_quote(own);
  open_action(FinanceAction::BuyBackStock, own);
  ASSERT_TRUE(press(FinanceButton::Confirm));
  EXPECT_EQ(g->status->text,
            "Bought back " + money_text_plain(back.shares) + " shares at " + group_digits(back.price) + ".")
      << top_message();
  // Both trades must add up: the shares at the start, plus those issued, minus those bought back.
  EXPECT_EQ(formats::get(company(saved(), own), co::SHARES),
            before + static_cast<std::uint32_t>(issue.shares) - static_cast<std::uint32_t>(back.shares));
}

TEST_F(Finance, DividendStepsThenConfirms) {
  open_action(FinanceAction::ChangeDividend, own);
  ASSERT_TRUE(press(FinanceButton::Up));
  // One step up from the opening rate of 0.50 is 0.10.
  EXPECT_FLOAT_EQ(top()->dividend, 0.60F) << top_message();
  EXPECT_TRUE(contains(shown(), "Dividend Rate: $0.60"));
  ASSERT_TRUE(press(FinanceButton::Confirm));
  EXPECT_TRUE(g->dialogs.empty());
  EXPECT_EQ(g->status->text, "Dividend set to $0.60 per share.");
  EXPECT_FLOAT_EQ(formats::get(company(saved(), own), co::DIVIDEND_PER_SHARE), 0.60F);
  // At the board's limit the raise is refused and the dialog keeps its rate.
  open_action(FinanceAction::ChangeDividend, own);
  const float limit = world().dividend_limit_quote(own).highest;
  Dialog::Finance d = *top();
  // Puts the rate at the limit directly, so the test does not depend on how many steps lead there.
  d.dividend = limit;
  app->replace_top_dialog(Dialog{d});
  ASSERT_TRUE(press(FinanceButton::Up));
  EXPECT_EQ(top_message(), finance_refusal_text(*app, {10, 0, 0}));
  // Takes the refusal message off the stack; the dividend dialog below it must still be there with
  // its rate unchanged.
  g->dialogs.pop_back();
  EXPECT_FLOAT_EQ(top()->dividend, limit);
}

TEST_F(Finance, HiringSetsTheManagerAndItsEmployer) {
  // The candidate entry holds the manager's slot, the number that ends up in the company's record
  // and also indexes the list of employers.
  const std::int32_t slot = field(own, co::CANDIDATES.at(0));
  open_action(FinanceAction::ViewHireManager, own);
  ASSERT_TRUE(press(FinanceButton::Confirm));
  EXPECT_TRUE(g->dialogs.empty()) << top_message();
  EXPECT_TRUE(g->status->text.starts_with("Set manager to ")) << g->status->text;
  const formats::Map m = saved();
  EXPECT_EQ(formats::get(company(m, own), co::MANAGER), static_cast<std::uint32_t>(slot));
  // Hiring writes to two places, the company's record and the global list, and both have to agree
  // in the save.
  EXPECT_NE(
      formats::get(core::Bytes(m.global), formats::global_field::MANAGER_EMPLOYER.at(std::size_t(slot))), 0);
}

TEST_F(Finance, BuyingSharesKeepsTheTradeDialog) {
  open_action(FinanceAction::TradeShares, other);
  // The quote before the purchase gives the lot and the cash that the results are measured
  // against.
  const sim::ShareTradeQuote q = world().share_trade_quote(person, other);
  ASSERT_TRUE(q.buy);
  const double cash = q.cash;
  ASSERT_TRUE(press(FinanceButton::Buy));
  ASSERT_NE(top(), nullptr) << top_message();
  EXPECT_EQ(top()->kind, Kind::TradeShares);
  EXPECT_TRUE(
      g->status->text.starts_with("Bought " + money_text_plain(q.buy_lot) + " shares of " + name_of(other)))
      << g->status->text;
  const sim::ShareTradeQuote after = world().share_trade_quote(person, other);
  EXPECT_EQ(after.held, q.held + q.buy_lot);
  // A second press trades again from a fresh quote.
  ASSERT_TRUE(press(FinanceButton::Buy));
  // The second lot is counted from `after`, because the size of a lot may change with the first
  // purchase.
  EXPECT_EQ(world().share_trade_quote(person, other).held, q.held + q.buy_lot + after.buy_lot);
  const formats::Map m = saved();
  const core::Bytes human = m.pool(PoolKind::Person).get(std::uint64_t(person))->bytes;
  EXPECT_LT(formats::get(human, formats::person_record::CASH), cash);
}

TEST_F(Finance, MarginAndShortConfirmations) {
  open_action(FinanceAction::TradeShares, other);
  // Sent as an event, so it works whether or not the button is enabled for the player's present
  // holding.
  send(FinanceButton::ShortSell);
  ASSERT_EQ(top()->kind, Kind::TradeConfirm);
  EXPECT_EQ(top()->short_sell, 1);
  EXPECT_TRUE(contains(shown(), "Short sell the stock?"));
  send(FinanceButton::BuyOnMargin);  // not a button of the confirmation
  EXPECT_EQ(top()->short_sell, 1);
  // Without short_sell set, the confirmation asks about a purchase instead.
  g->dialogs.back() = Dialog{Dialog::Finance{.kind = Kind::TradeConfirm, .company = other}};
  EXPECT_TRUE(contains(shown(), "Buy the stock?"));
  // A confirmed trade turns the finance dialog below into the trade screen.
  g->dialogs.insert(g->dialogs.begin(), Dialog{Dialog::Finance{.kind = Kind::Bankruptcy, .company = own}});
  ASSERT_TRUE(press(FinanceButton::Confirm));
  ASSERT_NE(top(), nullptr) << top_message();
  EXPECT_EQ(top()->kind, Kind::TradeShares) << top_message();
  EXPECT_EQ(top()->company, other);
}

TEST_F(Finance, AMergerOfferIsSentAndReported) {
  // The player's cash need not cover the offer then, so the test does not depend on the balance in
  // the save.
  waive_limits();
  open_action(FinanceAction::AttemptMerger, own);
  ASSERT_NE(top(), nullptr) << top_message();
  // Kept before the press, because the dialog that holds the offer is gone once it has been sent.
  const std::int32_t offer = top()->offer;
  ASSERT_TRUE(press(FinanceButton::Confirm));
  EXPECT_EQ(g->status->text,
            name_of(own) + " offers " + group_digits(offer) + " per share for " + name_of(other) + ".")
      << top_message();
}

// Shareholders' votes waiting for the player, on the target `other`.
struct Votes : Finance {
  // Everybody but the player has voted.
  std::vector<std::uint8_t> awaiting_player() {
    // A ballot keeps one entry per person in the order of the person pool. A 1 means that the
    // person has voted, and the single 0 stands at the player's place.
    const auto order = world().state->map.pool(PoolKind::Person).order();
    const auto at = std::find(order.begin(), order.end(), std::uint64_t(person)) - order.begin();
    std::vector<std::uint8_t> awaited(order.size(), 1);
    awaited[static_cast<std::size_t>(at)] = 0;
    return awaited;
  }
  void add_ballot(std::uint32_t id) {
    const std::vector<std::uint8_t> awaited = awaiting_player();
    const std::vector<std::int32_t> list = merger_candidates(*app, own);
    // The bidder is the last merger candidate, the target is `other`, and the price is 40 a share.
    // Both lists must have an entry for each person.
    world().merger_votes.push_back({awaited, std::vector<std::uint8_t>(awaited.size(), 0), id,
                                    static_cast<std::uint16_t>(list.back()),
                                    static_cast<std::uint16_t>(other), 40});
  }
  // Counts votes at any depth of the stack, since other dialogs may lie above or below them.
  std::size_t votes_shown() const {
    return static_cast<std::size_t>(std::count_if(g->dialogs.begin(), g->dialogs.end(), [](const Dialog& d) {
      const auto* f = std::get_if<Dialog::Finance>(&d.value);
      return f != nullptr && f->kind == Kind::Vote;
    }));
  }
};

TEST_F(Votes, OnePendingVoteOpensPerFrame) {
  for (std::uint32_t id : {7u, 8u, 9u}) add_ballot(id);
  ASSERT_EQ(world().finance_list().size(), 3u);
  // Three ballots take three frames. The fourth frame must add nothing: the votes still wait for
  // an answer, but their dialogs are already open.
  for (std::size_t frame = 1; frame <= 4; ++frame) {
    app->update(0);
    EXPECT_EQ(votes_shown(), std::min<std::size_t>(frame, 3)) << frame;
  }
  EXPECT_EQ(top()->company, 9);
  EXPECT_TRUE(contains(shown(), "is attempting to buy " + name_of(other) + " for $40 per share"));
}

// A ballot of the other kind under a number already shown still opens.
TEST_F(Votes, AnElectionOpensBesideAMergerVoteOfTheSameNumber) {
  add_ballot(7);
  app->update(0);
  ASSERT_EQ(votes_shown(), 1u);
  const std::vector<std::uint8_t> awaited = awaiting_player();
  // The same number 7 as the merger vote, so only the kind of ballot tells the two apart. The
  // second frame checks that neither is opened twice.
  world().election_votes.push_back({awaited, std::vector<std::uint8_t>(awaited.size(), 0), 7,
                                    static_cast<std::uint16_t>(other), static_cast<std::uint16_t>(person)});
  for (int frame = 0; frame < 2; ++frame) {
    app->update(0);
    EXPECT_EQ(votes_shown(), 2u) << frame;
  }
  EXPECT_EQ(top()->proposal.kind, sim::BallotKind::Election);
  EXPECT_EQ(top()->company, 7);
}

// The vote a command opens stays on top; the confirmed dialog under it goes.
TEST_F(Votes, AConfirmationClosesItsOwnDialogUnderANewVote) {
  // No frame runs in between, so it is the confirmed command that brings the vote up, on top of
  // the dialog that is about to close.
  add_ballot(7);
  open_action(FinanceAction::ChangeDividend, own);
  ASSERT_TRUE(press(FinanceButton::Confirm));
  ASSERT_EQ(g->dialogs.size(), 1u);
  EXPECT_EQ(top()->kind, Kind::Vote);
  EXPECT_EQ(g->status->text, "Dividend set to $0.50 per share.");
  // A trade under a new vote leaves the vote as it is.
  world().merger_votes.clear();
  g->dialogs.clear();
  add_ballot(8);
  open_action(FinanceAction::TradeShares, other);
  ASSERT_TRUE(press(FinanceButton::Buy));
  // Unlike the dividend dialog, the trade screen stays open after its command, so it remains below
  // the vote.
  ASSERT_EQ(g->dialogs.size(), 2u);
  EXPECT_EQ(top()->kind, Kind::Vote);
  EXPECT_EQ(std::get<Dialog::Finance>(g->dialogs[0].value).kind, Kind::TradeShares);
  // "No" sends the vote and closes it; the ballot no longer waits.
  ASSERT_TRUE(press(FinanceButton::No));
  EXPECT_EQ(g->dialogs.size(), 1u);
  // The player's vote was the last one awaited, so nothing is left on the list.
  EXPECT_TRUE(world().finance_list().empty());
}

TEST_F(Finance, ForeignOffersSendNothing) {
  const std::int32_t bonds = field(other, co::BOND_COUNT);
  g->dialogs.clear();
  // Pushed directly, because the normal way of opening refuses another company's bonds. The button
  // itself has to refuse as well: no bond is added and the dialog stays.
  app->push_dialog(Dialog{Dialog::Finance{.kind = Kind::BondOffer, .company = other}});
  send(FinanceButton::Confirm);
  EXPECT_EQ(field(other, co::BOND_COUNT), bonds);
  ASSERT_NE(top(), nullptr);
  EXPECT_EQ(top()->kind, Kind::BondOffer);
  // A dialog without a kind ignores its buttons.
  app->replace_top_dialog(Dialog{Dialog::Finance{}});
  send(FinanceButton::Confirm);
  EXPECT_EQ(top()->kind, Kind::None);
}

}  // namespace
}  // namespace kelvo::game
