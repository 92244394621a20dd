// The Start New Company dialog: its ladders, its content and the founding
// it sends to the world of the demo map started as a new game.

#include "vesk-game/screen/founding.hpp"
#include "app_fixture.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/screen/status_line.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

namespace kelvo::game {
namespace {

using testing::AppTest;

struct Ladder {
  double cash;
  double multiple;
  std::int32_t player_step, player, outside_step, low, high, positions, outside;
};

TEST(FoundingLadders, StartInTheMiddleOfBothLadders) {
  const Ladder cases[] = {
      {250'000, 10, 7, 170'000, 6, 400'000, 1'700'000, 14, 1'000'000},
      {1'000'000, 10, 4, 500'000, 20, 0, 4'000'000, 41, 2'000'000},
      {100'000, 10, 0, 100'000, 3, 400'000, 1'000'000, 7, 700'000},
      {99'999, 10, 0, 100'000, 3, 400'000, 1'000'000, 7, 700'000},
      {-5e9, 10, 0, 100'000, 3, 400'000, 1'000'000, 7, 700'000},
      {std::nan(""), 10, 0, 100'000, 3, 400'000, 1'000'000, 7, 700'000},
      {2e9, 10, 4, 50'000'000, 20, 0, 4'000'000, 41, 2'000'000},
  };
  for (const Ladder& c : cases) {
    const FoundingDialogTerms t = capital_from_amount(c.cash, c.multiple);
    const std::string what = fmt::format("cash {}", c.cash);
    EXPECT_EQ(t.player_step, c.player_step) << what;
    EXPECT_EQ(t.player_investment(), c.player) << what;
    EXPECT_EQ(t.outside_step, c.outside_step) << what;
    EXPECT_EQ(t.outside_ladder(), (std::array{c.low, c.high, c.positions})) << what;
    EXPECT_EQ(t.outside_investment(), c.outside) << what;
  }
  EXPECT_EQ(capital_from_amount(2e9, 10).cash, 100'000'000);
  EXPECT_EQ(capital_from_amount(-2.9, 10).cash, -2);
  // A small multiple: M = 85,000 in steps of 1,000.
  const FoundingDialogTerms half{0.5, 250'000, 7, 0};
  EXPECT_EQ(half.outside_ladder(), (std::array{43'000, 85'000, 43}));
}

TEST(FoundingLadders, ThePlayerStepperKeepsTheOutsideAmount) {
  FoundingDialogTerms t = capital_from_amount(250'000, 10);
  capital_adjust(t, 1);
  EXPECT_EQ(t.player_investment(), 180'000);
  EXPECT_EQ(t.outside_ladder()[2], 15);
  EXPECT_EQ(t.outside_step, 6);
  EXPECT_EQ(t.outside_investment(), 1'000'000);
  // Both steppers stop at their ladders' ends, whatever the delta.
  capital_adjust(t, INT32_MAX);
  EXPECT_EQ(t.player_step, 15);
  capital_adjust_outside(t, INT32_MIN);
  EXPECT_EQ(t.outside_step, 0);
  capital_adjust_outside(t, INT32_MAX);
  EXPECT_EQ(t.outside_investment(), t.outside_ladder()[1]);
  capital_adjust(t, INT32_MIN);
  EXPECT_EQ(t.player_investment(), 100'000);
  EXPECT_EQ(t.outside_investment(), 1'000'000);  // the new ladder's top
}

struct FoundingTest : AppTest {
  GameSession& start(const char* map = "maps/DEMO.MP2") {
    GameSession& g = open(map);
    g.dialogs.clear();
    return g;
  }
  Dialog::StartCompany& top() { return std::get<Dialog::StartCompany>(app->game()->dialogs.back().value); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const ui::Node& n : app->ui.nodes)
      if (const auto* l = n.kind.get<ui::NodeKind::Label>()) out.push_back(l->text);
    return out;
  }
  bool shows(std::string_view text) const {
    const auto t = texts();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
};

TEST_F(FoundingTest, TheDialogShowsTheQuoteOfItsTerms) {
  start();
  std::optional<Dialog> d = default_company_name(*app);
  ASSERT_TRUE(d);
  auto& s = std::get<Dialog::StartCompany>(d->value);
  EXPECT_FALSE(s.name.empty());
  EXPECT_FALSE(s.error);
  s.terms = capital_from_amount(250'000, 10);
  s.name = "Valley Line";
  app->push_dialog(std::move(*d));
  for (const char* text : {"$170,000", "$1,000,000", "Total capital", "$1,170,000", "$58.50", "20000",
                           "3000  (175,500)", "Valley Line_"})
    EXPECT_TRUE(shows(text)) << text;
  EXPECT_FALSE(shows("You need at least $100,000 in personal cash and purchasing power to start a company."));

  top().terms = capital_from_amount(99'999, 10);
  app->rebuild_ui();
  EXPECT_TRUE(shows("You need at least $100,000 in personal cash and purchasing power to start a company."));
  std::size_t disabled = 0, bars = 0;
  for (const ui::Node& n : app->ui.nodes) {
    if (const auto* b = n.kind.get<ui::NodeKind::Button>(); b && (b->text == "<" || b->text == ">"))
      disabled += b->enabled ? 0 : 1;
    if (const auto* p = n.kind.get<ui::NodeKind::Picture>();
        p && (p->action == action_id(FoundingAction::PlayerBar) ||
              p->action == action_id(FoundingAction::OutsideBar))) {
      ++bars;
      for (std::size_t i = 0; i < p->pixels->size(); i += 4) EXPECT_EQ((*p->pixels)[i], 48);  // all dark
    }
  }
  EXPECT_EQ(disabled, 4u);
  EXPECT_EQ(bars, 2u);
  // Too little cash is refused before the world is asked.
  FoundingDialog::found(*app);
  EXPECT_EQ(top().error, "You need at least 100,000 in personal cash to start a company.");
  EXPECT_FALSE(player_company(*app->game()->world.state));
}

TEST_F(FoundingTest, FoundingCreatesTheCompanyAndReportsIt) {
  start();
  const std::string name = "  Große Nord- und Talbahn Gesellschaft ✓ ";
  FoundingDialog::found_for_screenshot(*app, name);
  GameSession& g = *app->game();
  ASSERT_TRUE(g.dialogs.empty()) << (g.dialogs.empty() ? "" : *top().error);
  const std::optional<std::int32_t> company = player_company(*g.world.state);
  ASSERT_TRUE(company);
  // The record holds the first 30 bytes in ISO 8859-1; the log the whole name.
  EXPECT_EQ(company_name(g.world, static_cast<std::uint64_t>(*company)), "Große Nord- und Talbahn Gesell");
  const std::string trimmed = "Große Nord- und Talbahn Gesellschaft ✓";
  EXPECT_EQ(g.message_log.front().text, trimmed + " was founded.");
  EXPECT_EQ(g.status->text, trimmed + " was founded.");
  EXPECT_TRUE(g.player_cash);
  // A second founding is offered no dialog.
  FoundingDialog::found_for_screenshot(*app, "again");
  EXPECT_TRUE(g.dialogs.empty());
  // Pushed anyway, it is refused with the resign text and stays open.
  app->push_dialog(*default_company_name(*app));
  FoundingDialog::found(*app);
  EXPECT_EQ(top().error, "You would have to resign from your current company to start a new one.");
  top().error = "old";
  FoundingDialog::found(*app);
  EXPECT_EQ(top().error, "You would have to resign from your current company to start a new one.");
}

// The dialog offers only what the check takes: each scenario map started as
// a new game founds at the terms the dialog opens with (the middle of the
// player's ladder: 250,000 of 400,000 cash, 300,000 of the editor map's 500,000).
// Each then lets the new company do what a first line needs: lay track, build
// stations and buy a train of an engine on offer (a map offered under New
// Scenario where one of them is missing leaves a new player with a line that
// can never run).
TEST_F(FoundingTest, EveryScenarioMapIsFoundableAtItsDefaultInvestment) {
  const std::pair<const char*, std::int32_t> maps[] = {
      {"maps/DEMO.MAP", 250'000},  // old layout, converted on loading
      {"maps/DEMO.MP2", 250'000},  {"maps/FOUR.MP2", 250'000},   {"maps/LARGE.MP2", 250'000},
      {"maps/RULES.MP2", 250'000}, {"maps/EDITOR.MP2", 300'000}, {"maps/#01.MP2", 250'000},
      {"maps/#02.MP2", 250'000},   {"maps/#A.MP2", 250'000},     {"maps/#b.MP2", 250'000},
      {"maps/#E1.MP2", 250'000},
  };
  for (const auto& [map, investment] : maps) {
    start(map);
    std::optional<Dialog> d = default_company_name(*app);
    ASSERT_TRUE(d) << map;
    const FoundingDialogTerms terms = std::get<Dialog::StartCompany>(d->value).terms;
    EXPECT_GE(terms.cash, FOUNDING_LEAST_CASH) << map;
    EXPECT_EQ(terms.player_investment(), investment) << map;
    FoundingDialog::found_for_screenshot(*app, "Valley Line");
    GameSession& g = *app->game();
    EXPECT_TRUE(g.dialogs.empty()) << map << ": " << (g.dialogs.empty() ? "" : top().error.value_or(""));
    EXPECT_TRUE(player_company(*g.world.state)) << map;
    const core::Bytes global(g.world.state->map.global);
    namespace gf = formats::global_field;
    for (const auto field : {gf::TRACK_ALLOWED, gf::STATIONS_ALLOWED})
      EXPECT_NE(formats::get(global, field), 0) << map << ": switch at byte " << field.offset;
    // The Trains button refuses only for want of stations, and an engine is on offer.
    EXPECT_EQ(train_purchase_refusal(*app), "You can't add a train until you have at least 2 stations")
        << map;
    const sim::GameDate date = sim::GameDate::of(g.world.clock);
    EXPECT_TRUE(any_engine_available(*app->data_tables, *g.world.state, *player_company(*g.world.state),
                                     date.year, date.month))
        << map;
  }
}

TEST_F(FoundingTest, ANameOfSpacesFoundsANewCompany) {
  start();
  FoundingDialog::found_for_screenshot(*app, "   ");
  GameSession& g = *app->game();
  ASSERT_TRUE(g.dialogs.empty());
  EXPECT_EQ(g.message_log.front().text, "a new company was founded.");
}

TEST_F(FoundingTest, RefusalTexts) {
  make();
  const std::pair<std::uint8_t, std::string_view> cases[] = {
      {7, "There is no player who can start a company."},
      {10, "There is no player who can start a company."},
      {12, "You need at least 100,000 in personal cash to start a company."},
      {15, "The investment values are not valid for this person."},
      {16, "You would have to resign from your current company to start a new one."},
      {17, "The maximum number of companies (36) is already in the game."},
      {18,
       "No government will grant you a charter so soon after founding your last company. Wait two years."},
      {3, "The company could not be started."},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(founding_check(*app, code), text) << int(code);
  // Without a game there is no dialog, and no error lands anywhere.
  EXPECT_FALSE(default_company_name(*app));
  FoundingDialog::set_error(*app, "x");
  FoundingDialog::found(*app);
}

}  // namespace
}  // namespace kelvo::game
