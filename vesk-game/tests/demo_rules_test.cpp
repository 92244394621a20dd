// The drain and the goals dialog on the rules the demo save really holds,
// and the game texts with Latin-1 letters it looks up.

#include "app_fixture.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/events.hpp"
#include "vesk-game/screen/goals.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/event_fields.hpp"
#include "vesk-sim/scenario/event.hpp"

#include <algorithm>
#include <set>

namespace kelvo::game {
namespace {

using testing::AppTest;
using testing::nodes_of;
namespace f = sim::event_field;

// One of the trigger values the save's rules carry; the others in the demo save run from 0 to 3.
constexpr std::uint8_t BRIEFING = 6;

// A rule's message as the rule runner posts it: the three texts it shows,
// its output kind and its trigger.
sim::SimEvent posted(const sim::ScenarioEvent& rule) {
  // The texts keep the order text, subtitle, buttons, because the list has no labels and the
  // expected dialogs depend on it. Kind 0 marks a message rule, while the headline test builds
  // kinds 2 and 3 by hand.
  sim::SimEvent e;
  e.bytes[f::KIND] = 0;
  sim::put(e, f::MESSAGE_OUTPUT, rule.output_kind);
  sim::put(e, f::MESSAGE_TRIGGER, rule.trigger);
  e.texts = {rule.text, rule.subtitle, rule.buttons};
  return e;
}

struct DemoRules : AppTest {
  GameSession* g = nullptr;
  std::vector<sim::ScenarioEvent> rules;

  void SetUp() override {
    g = &open("games/DEMO.GAM");
    // The tests compare exact dialog and log counts, so anything opening the save left behind must
    // go first.
    g->dialogs.clear();
    g->message_log.clear();
    for (const formats::EventFileRecord& r : g->world.state->map.rules)
      rules.push_back(sim::ScenarioEvent::from_file_record(r));
  }
  // Finds the first rule with this comment. A miss is recorded as a failure and the first rule is
  // returned, so the reference still names a real element of rules.
  const sim::ScenarioEvent& rule(std::string_view comment) const {
    auto it = std::find_if(rules.begin(), rules.end(),
                           [&](const sim::ScenarioEvent& e) { return e.comment == comment; });
    // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_NE(it, rules.end()) << comment;
    return it != rules.end() ? *it : rules.front();
  }
  std::string ok() const { return app->lang.text(451, "OK"); }
};

TEST_F(DemoRules, TheSaveHoldsGoalsBriefingsAndMessagesOfEveryKind) {
  const ScenarioInfo& info = *g->info;
  std::vector<std::uint8_t> stored;
  for (const ScenarioGoal& goal : info.goals) stored.push_back(goal.level);
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{1, 3, 0, 2}));
  std::vector<std::uint8_t> shown;
  for (const ScenarioGoal* goal : goal_rules_sorted(info)) shown.push_back(goal->level);
  // The display order is not numeric: 2, 1, 0 are gold, silver and bronze, and 3, defeat, comes
  // last although it is the highest value.
  EXPECT_EQ(shown, (std::vector<std::uint8_t>{2, 1, 0, 3}));
  EXPECT_EQ(info.briefing_rules.size(), 2u);

  // Sets drop duplicates, so this checks which values occur and not how many rules use them.
  std::set<std::uint8_t> triggers;
  std::set<std::uint8_t> outputs;
  for (const sim::ScenarioEvent& e : rules) {
    triggers.insert(e.trigger);
    outputs.insert(e.output_kind);
    // Operands run parallel to tokens, one slot each. Bronze medal's seven operands thus mean
    // seven tokens, with 120 and 2 at positions 3 and 5 and zeros elsewhere.
    EXPECT_EQ(e.tokens.size(), e.operands.size()) << e.comment;
    EXPECT_EQ(e.condition.empty(), e.tokens.empty()) << e.comment;
  }
  EXPECT_EQ(triggers, (std::set<std::uint8_t>{0, 1, 2, 3, BRIEFING}));
  EXPECT_EQ(outputs, (std::set<std::uint8_t>{0, 1, 2}));
  // A number keeps its value beside the constant's token.
  EXPECT_EQ(rule("Bronze medal").operands, (std::vector<std::int32_t>{0, 0, 0, 120, 0, 2, 0}));
}

TEST_F(DemoRules, GoalsDialogReadsGoldSilverBronzeDefeat) {
  const std::vector<std::string> lines = goals_dialog(*app, 379, 15);
  // Guards the iterators below, which reach begin() + 7.
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 7),
            (std::vector<std::string>{"Link the valley towns by rail.", "",
                                      "Then lay track west to the coal fields.", "",
                                      app->lang.text(1309, "Victory Conditions")}));
  std::vector<std::string> headings;
  // A condition such as "(120*2)" ends in a bracket without the colon, so it is not taken for a
  // heading.
  for (const std::string& l : lines)
    if (l.ends_with("):")) headings.push_back(l);
  EXPECT_EQ(headings, (std::vector<std::string>{
                          goal_grade_text(*app, GoalGrade::Gold) + " (start of month):",
                          goal_grade_text(*app, GoalGrade::Silver) + " (end of month):",
                          goal_grade_text(*app, GoalGrade::Bronze) + " (start of year):",
                          "Defeat (end of year):",
                      }));
  // Tabs become single spaces and joined names come apart; a condition
  // wider than the block wraps under its prefix.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   Game Track Cells >= (120*2)"), lines.end());
  // Checked on the whole string, because its 79 characters exceed the block and the dialog splits
  // them over several lines.
  EXPECT_EQ(tidy_condition_text(rule("Silver medal").condition),
            "Company Net Income This Year > 250000 AND Company Loads Hauled This Year >= 400");
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find('\t'), std::string::npos) << l;
    // The three-space prefix comes on top of 43 characters, so a condition line may reach 46 while
    // a plain line stops at 45.
    EXPECT_LE(char_count(l), l.starts_with("   ") ? 3 + 43u : 45u) << l;
  }

  // So many lines take the largest panel: size class 6 at 1280 x 800.
  app->push_dialog(Dialog{Dialog::Goals{}});
  // Height decides here: 784 / 669 is about 1.172, below both 1.2258 and 1264 / 513, about 2.46.
  // The text view should then be 335 * 1.172, about 392.6 high.
  const float scale = std::min({1.2258F, (1280 - 16) / 513.0F, (800 - 16) / (393 + 46 * 6.0F)});
  const std::size_t text = nodes_of<ui::NodeKind::TextView>(app->ui).back();
  EXPECT_NEAR(app->ui.rects[text].h, (46 * 6 + 59) * scale, 0.1F);
}

TEST_F(DemoRules, DrainShowsEachMessageRuleAsItsOutputKindAsks) {
  const std::vector<std::string> comments{"Coal", "Good times", "Gazette", "Siding", "Governor"};
  for (const std::string& c : comments) g->world.state->events.push_back(posted(rule(c)));
  EXPECT_TRUE(app->drain_sim_events());  // a briefing was among them
  ASSERT_EQ(g->dialogs.size(), comments.size());
  // The first event lies on top.
  auto from_top = [&](std::size_t i) { return g->dialogs.at(g->dialogs.size() - 1 - i).value; };
  EXPECT_EQ(std::get<Dialog::Message>(from_top(0)),
            (Dialog::Message{"", "Then lay track west to the coal fields.", {{ok()}}}));
  EXPECT_EQ(std::get<Dialog::Message>(from_top(1)), (Dialog::Message{"", "The valley prospers.", {{ok()}}}));
  // std::get throws if the variant holds another dialog type, so this also proves that the rule
  // became News and not a Message.
  EXPECT_EQ(std::get<Dialog::News>(from_top(2)),
            (Dialog::News{"Rail Fever in the Valley", "Investors queue at every depot.", ""}));
  // The third value counts the buttons from 0; the fourth is shared by both.
  EXPECT_EQ(std::get<Dialog::Message>(from_top(3)),
            (Dialog::Message{"",
                             "The mill asks for a siding. Build it?",
                             {{"Build the siding", true, 0, 3}, {"Decline", true, 1, 3}}}));
  EXPECT_EQ(std::get<Dialog::Message>(from_top(4)).buttons,
            (std::vector<DialogButton>{{"Accept", true, 0, 1}}));

  ASSERT_EQ(g->message_log.size(), comments.size());
  // The log runs opposite to posting: Governor, posted last, is at the front and Coal at the back.
  EXPECT_EQ(g->message_log.front().text, "The governor thanks the railroad for its year.");
  EXPECT_EQ(g->message_log.back().text, "Then lay track west to the coal fields.");
}

TEST_F(DemoRules, NewsHeadlinesDecodeLatin1Names) {
  sim::SimEvent building;
  building.bytes[f::KIND] = 3;
  sim::put(building, f::BUILDING_TYPE, std::uint8_t{2});
  sim::SimEvent economy;
  economy.bytes[f::KIND] = 2;
  // Assigning replaces the whole queue, so exactly these two events are drained.
  g->world.state->events = {building, economy};
  app->drain_sim_events();
  ASSERT_EQ(g->dialogs.size(), 2u);
  // The building event was queued first, so it is on top at index 1. Its è is one byte in Latin-1
  // but two in UTF-8, so an undecoded name would not match.
  EXPECT_EQ(std::get<Dialog::News>(g->dialogs[1].value).headline, "Cr\u00e8me Dairy");
  EXPECT_EQ(std::get<Dialog::News>(g->dialogs[0].value).headline, "D\u00e9pression");
  EXPECT_EQ(g->message_log.front().text, app->lang.app_fmt("The economy is now: %1.", {"D\u00e9pression"}));
}

}  // namespace
}  // namespace kelvo::game
