/*
 * Drives the dialog stack of an open game through pushes, pops, keys and action ids, then reads
 * the result back from the session, the app's requests and overlay, and the built node tree. Each
 * test that opens a game first empties its dialog list, so that what the game opened by itself
 * cannot be counted. A push or pop rebuilds the interface, which makes node indices and pointers
 * taken earlier stale. The session reference is good only while the game is on screen. The tests
 * after the frame checks call the text, row and goal functions mostly without a window.
 */
#include "app_fixture.hpp"
#include "vesk-game/screen/dialog_frame.hpp"
#include "vesk-game/screen/goals.hpp"
#include "vesk-game/startup/keys.hpp"

#include <set>

namespace kelvo::game {
namespace {

using testing::AppTest;

using testing::mark_ui;
using testing::nodes_of;
using testing::rebuilt_since;

// The title is empty, so the message frame shows no title lines. Buttons are named B0, B1 and so
// on, and their remaining fields keep their defaults.
Dialog message_with(std::size_t buttons) {
  Dialog::Message m{"", "Three short words", {}};
  for (std::size_t i = 0; i < buttons; ++i) m.buttons.push_back({"B" + std::to_string(i)});
  return Dialog{m};
}

TEST_F(AppTest, TheStackKeepsOnlyGameDialogsAndGameOverLeavesTheGame) {
  make();
  app->push_dialog(Dialog{Dialog::Goals{}});  // on the menu: dropped
  EXPECT_TRUE(std::holds_alternative<MenuState>(app->screen));

  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  // The marker is set in the current tree and is lost when the tree is rebuilt, which is how the
  // test tells a pop that did nothing from one that redrew.
  std::size_t marker = mark_ui(*app);
  app->pop_dialog();  // empty: nothing, not even a rebuild
  EXPECT_FALSE(rebuilt_since(*app, marker));

  app->push_dialog(Dialog{Dialog::FileOptions{}});
  app->push_dialog(Dialog{Dialog::Message{"t", "x", {}}});
  EXPECT_EQ(g.dialogs.back().tag(), TAG_MESSAGE);
  marker = mark_ui(*app);
  app->pop_dialog();
  EXPECT_TRUE(rebuilt_since(*app, marker));
  ASSERT_EQ(g.dialogs.size(), 1u);
  EXPECT_EQ(g.dialogs[0].tag(), 8);

  Dialog over{Dialog::GameOver{GoalGrade::Gold, "won"}};
  // The copy is taken and compared before the move below, since over must not be read once it has
  // been pushed.
  Dialog copy = over.clone();
  EXPECT_EQ(copy, over);
  app->push_dialog(std::move(over));
  // Popping a GameOver dialog replaces the game screen with the menu, so g is not used after this
  // point.
  app->pop_dialog();
  EXPECT_TRUE(std::holds_alternative<MenuState>(app->screen));
}

TEST_F(AppTest, WhileADialogIsOpenTheDateAndCameraStay) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  g.world.command(sim::WorldCommand::set_speed(false, 5));
  // The clock is set running and a pan key is held, so both date and camera have a cause to move.
  // Without that, their standing still would prove nothing about the dialog. The key stays held,
  // and the one update after the pop moves both.
  app->held_keys.insert(app->key_bindings.chords[std::size_t(KeyAction::PanLeft)].at(0).key);
  app->push_dialog(Dialog{Dialog::Goals{}});
  const sim::GameClock clock = g.world.clock;
  const float x = g.camera.centre_x;
  for (int i = 0; i < 5; ++i) app->update(100);
  EXPECT_EQ(g.world.clock, clock);
  EXPECT_EQ(g.camera.centre_x, x);
  app->pop_dialog();
  app->update(100);
  EXPECT_NE(g.world.clock, clock);
  EXPECT_NE(g.camera.centre_x, x);
}

TEST_F(AppTest, CompanyNameKeys) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  // Looks the dialog up again on each use, so it follows the stack. std::get throws if the top is
  // another kind, which ends the test rather than reading the wrong dialog.
  auto top = [&]() -> Dialog::StartCompany& {
    return std::get<Dialog::StartCompany>(g.dialogs.back().value);
  };
  // Thirty characters is the longest name the dialog takes, so the next key finds it full. The
  // error text is there to show which keys clear it: a refused letter does not, Backspace does.
  app->push_dialog(Dialog{Dialog::StartCompany{{}, "taken", std::string(30, 'a')}});

  EXPECT_TRUE(GameDialogs::key(*app, 40, "x"));  // full: consumed, unchanged, error kept
  EXPECT_EQ(top().name.size(), 30u);
  EXPECT_EQ(top().error, "taken");
  EXPECT_TRUE(GameDialogs::key(*app, KEY_BACKSPACE, ""));
  EXPECT_EQ(top().name.size(), 29u);
  EXPECT_FALSE(top().error);

  // The name is five bytes but four characters. One Backspace must take both bytes of the last
  // letter, leaving the three bytes of Caf and no broken UTF-8.
  top().name = "Caf\xC3\xA9";
  EXPECT_TRUE(GameDialogs::key(*app, KEY_BACKSPACE, ""));
  EXPECT_EQ(top().name, "Caf");
  top().name.clear();
  EXPECT_TRUE(GameDialogs::key(*app, KEY_BACKSPACE, ""));  // stays empty
  EXPECT_EQ(top().name, "");
  EXPECT_FALSE(GameDialogs::key(*app, 40, "\xC3\xA9"));  // not printable ASCII: to the bindings
  EXPECT_FALSE(GameDialogs::key(*app, 40, ""));          // no text
  // A space is printable ASCII and is accepted even as the first character.
  EXPECT_TRUE(GameDialogs::key(*app, 62, " "));
  EXPECT_EQ(top().name, " ");
  EXPECT_TRUE(GameDialogs::key(*app, KEY_ENTER, ""));
  EXPECT_TRUE(GameDialogs::key(*app, KEY_NUMPAD_ENTER, ""));

  EXPECT_TRUE(GameDialogs::key(*app, KEY_ESCAPE, ""));
  EXPECT_TRUE(g.dialogs.empty());

  app->push_dialog(message_with(1));
  EXPECT_FALSE(GameDialogs::key(*app, KEY_ENTER, ""));
  EXPECT_FALSE(GameDialogs::key(*app, KEY_ESCAPE, ""));  // Escape for a message is the bindings' job
  EXPECT_EQ(g.dialogs.size(), 1u);
}

TEST_F(AppTest, MessageButtonsAnswerOnlyTheirPendingQuestion) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  // The last value of a button is the id of the question it answers. The pending id is 7, so Yes
  // with id 9 is out of date and No with id 7 is current. The message is pushed twice because each
  // of the two clicks closes one.
  g.world.pending_question = sim::Prompt{{"Build?", "Yes", "No"}};
  g.world.pending_question_id = 7;
  Dialog::Message m{"", "Build?", {{"Yes", true, 0, 9}, {"No", true, 1, 7}}};
  app->push_dialog(Dialog{m});
  app->push_dialog(Dialog{m});

  EXPECT_TRUE(
      GameDialogs::action(*app, action_id(DialogAction::FirstMessageButton, 2)));  // no third button: nothing
  EXPECT_EQ(g.dialogs.size(), 2u);
  EXPECT_TRUE(GameDialogs::action(
      *app,
      action_id(DialogAction::FirstMessageButton)));  // id 9 is no pending question: closed, nothing sent
  EXPECT_EQ(g.dialogs.size(), 1u);
  EXPECT_TRUE(g.world.pending_question);
  // Here the button's id matches the pending 7, so the click closes the dialog, clears the
  // question and records exactly one answer.
  EXPECT_TRUE(GameDialogs::action(*app, action_id(DialogAction::FirstMessageButton, 1)));
  EXPECT_TRUE(g.dialogs.empty());
  EXPECT_FALSE(g.world.pending_question);
  ASSERT_EQ(g.world.answers.size(), 1u);
  EXPECT_TRUE(g.world.answers[0]);

  // The one OK of the tool panel closes it; other dialogs ignore it.
  app->push_dialog(Dialog{Dialog::StartCompany{}});
  // The tool panel lies above StartCompany. The first click closes the panel, the second reaches
  // StartCompany and is consumed without effect, so one dialog is left.
  app->push_dialog(Dialog{Dialog::ToolPanel{3}});
  EXPECT_TRUE(GameDialogs::action(*app, action_id(DialogAction::FirstMessageButton)));
  EXPECT_TRUE(GameDialogs::action(*app, action_id(DialogAction::FirstMessageButton)));
  EXPECT_EQ(g.dialogs.size(), 1u);
  EXPECT_TRUE(GameDialogs::action(
      *app, action_id(DialogAction::MainMenu)));  // a file action on another dialog: stale
  EXPECT_EQ(g.dialogs.size(), 1u);
  // An id outside the dialog actions returns false, so other handlers can have it. A known action
  // that does not suit the top dialog returns true and is swallowed.
  EXPECT_FALSE(GameDialogs::action(*app, action_id(DialogAction::Options, 1)));  // past the last
}

TEST_F(AppTest, FileOptionsActions) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  app->push_dialog(Dialog{Dialog::FileOptions{}});
  // Quit only queues a request and leaves the dialog open. SaveGame, further down, closes the
  // dialog before its list appears.
  GameDialogs::action(*app, action_id(DialogAction::Quit));
  ASSERT_EQ(app->requests.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<AppRequest::Exit>(app->requests[0].value));
  EXPECT_EQ(g.dialogs.size(), 1u);
  GameDialogs::action(*app, action_id(DialogAction::SaveGame));
  EXPECT_TRUE(g.dialogs.empty());
  ASSERT_NE(app->save_list(), nullptr);
  EXPECT_EQ(app->save_list()->mode, SaveListMode::Save);
  // The overlay is cleared before the next action, so that the check for the options overlay
  // cannot be met by one left from the step before.
  app->overlay.reset();
  app->push_dialog(Dialog{Dialog::FileOptions{}});
  GameDialogs::action(*app, action_id(DialogAction::Options));
  EXPECT_TRUE(app->overlay && std::holds_alternative<OptionsOverlay>(*app->overlay));
  app->overlay.reset();
  app->push_dialog(Dialog{Dialog::FileOptions{}});
  // Starting a new game leaves the session for the menu, so the test reads app->screen from here
  // and no longer g.
  GameDialogs::action(*app, action_id(DialogAction::NewGame));
  ASSERT_TRUE(std::holds_alternative<MenuState>(app->screen));
  EXPECT_EQ(std::get<MenuState>(app->screen).page, MenuPage::NewScenario);
}

// ---- the frame at 1280 x 800, 100 % ----

TEST(DialogFrame, SizeClassesAndScale) {
  // In proportion to the value at 800, heights 500 and 2000 would give about 0.77 and 3.06. The
  // exact results 0.95 and 1.9 are the lower and upper limits.
  const float s = dialog_scale(800);
  EXPECT_NEAR(s, 1.2258F, 1e-4);
  EXPECT_EQ(dialog_scale(500), 0.95F);
  EXPECT_EQ(dialog_scale(2000), 1.9F);
  // Class n has a text area of (46n + 59) * 1.2258, and a line takes 24. Class 0 is 72.3 high and
  // holds three lines (72), so four lines need class 1 at 128.7, and six lines (144) need class 2.
  // Twenty lines need 480, more than the 410.6 of class 6, which is the largest given at this
  // height.
  for (auto [lines, n] :
       std::vector<std::pair<std::size_t, std::uint32_t>>{{0, 0}, {3, 0}, {4, 1}, {6, 2}, {20, 6}})
    EXPECT_EQ(size_class_for_lines(lines, s, 800), n) << lines;
  EXPECT_EQ(size_class_for_lines(20, 0.95F, 300), 0u);  // no class fits a low window
}

TEST_F(AppTest, MessageFrameGeometry) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  app->push_dialog(message_with(1));
  const ui::Ui& t = app->ui;
  const std::vector<std::size_t> texts = nodes_of<ui::NodeKind::TextView>(t);
  ASSERT_FALSE(texts.empty());
  // The dialog is built after the main window, so its text is the last TextView in the tree. The
  // panel is found as that node's parent.
  const std::size_t text = texts.back();
  const std::size_t panel = *t.parents[text];
  const ui::Rect p = t.rects[panel];
  // Divided by the scale of 1.2258 these are whole design units: the panel is 513 by 393, the text
  // starts at 79, 120 and is 379 by 59, and the button is 110 by 54 at 216, 188. The expected
  // numbers change together if the scale does.
  EXPECT_NEAR(p.w, 628.8F, 0.1F);
  EXPECT_NEAR(p.h, 481.7F, 0.1F);
  EXPECT_NEAR(p.x, (1280 - p.w) / 2, 0.01F);
  EXPECT_NEAR(p.y, (800 - p.h) / 2, 0.01F);
  const ui::Rect c = t.rects[text];
  EXPECT_NEAR(c.x - p.x, 96.8F, 0.1F);
  EXPECT_NEAR(c.y - p.y, 147.1F, 0.1F);
  EXPECT_NEAR(c.w, 464.6F, 0.1F);
  EXPECT_NEAR(c.h, 72.3F, 0.1F);
  const auto& block = *t.nodes[text].kind.get<ui::NodeKind::TextView>();
  EXPECT_EQ(block.style.size, 18.0F);
  EXPECT_EQ(block.line_height, 24.0F);
  EXPECT_EQ(block.lines, std::vector<std::string>{"Three short words"});  // no title line
  const std::vector<std::size_t> buttons = nodes_of<ui::NodeKind::PictureButton>(t);
  ASSERT_EQ(buttons.size(), 1u);
  const ui::Rect b = t.rects[buttons[0]];
  EXPECT_NEAR(b.x - p.x, 264.8F, 0.1F);
  EXPECT_NEAR(b.y - p.y, 230.5F, 0.1F);
  EXPECT_NEAR(b.w, 134.8F, 0.1F);
  EXPECT_NEAR(b.h, 66.2F, 0.1F);
  const auto& button = *t.nodes[buttons[0]].kind.get<ui::NodeKind::PictureButton>();
  EXPECT_EQ(button.style.size, 24.0F);
  EXPECT_EQ(button.action, action_id(DialogAction::FirstMessageButton));
  // The dimming layer lies under the panel and covers the window.
  const std::size_t dim = t.roots[t.roots.size() - 2];
  EXPECT_EQ(t.rects[dim], (ui::Rect{0, 0, 1280, 800}));
  EXPECT_EQ(t.nodes[dim].kind.get<ui::NodeKind::Panel>()->colour, (ui::Rgba8{0, 0, 0, 150}));
}

TEST_F(AppTest, MessageButtonsShowAtMostThreeAndToolPanelsClampTheirEntry) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  app->push_dialog(message_with(4));
  std::vector<std::size_t> buttons = nodes_of<ui::NodeKind::PictureButton>(app->ui);
  ASSERT_EQ(buttons.size(), 3u);
  // The raw number pins the id of the third button: FirstMessageButton plus 2. A shift in the
  // action numbering fails here.
  EXPECT_EQ(app->ui.nodes[buttons[2]].kind.get<ui::NodeKind::PictureButton>()->action, 712u);
  app->push_dialog(Dialog{Dialog::Message{"Title", "x", {}}});
  const auto* block =
      app->ui.nodes[nodes_of<ui::NodeKind::TextView>(app->ui).back()].kind.get<ui::NodeKind::TextView>();
  EXPECT_EQ(block->lines, (std::vector<std::string>{"Title", "", "x"}));

  app->push_dialog(Dialog{Dialog::ToolPanel{9}});
  // The block is fetched again after each push, because the rebuild replaces the nodes the old
  // pointer referred to. Entry 9 is beyond the tool list and is clamped to the file entry.
  block = app->ui.nodes[nodes_of<ui::NodeKind::TextView>(app->ui).back()].kind.get<ui::NodeKind::TextView>();
  EXPECT_EQ(block->lines.at(0), "File");
  EXPECT_EQ(block->lines.at(2), app->lang.text(1787, "File options (Load, Save, Quit, New Game)"));

  app->push_dialog(Dialog{Dialog::FileOptions{}});
  EXPECT_EQ(nodes_of<ui::NodeKind::Button>(app->ui).size(), 7u);

  app->push_dialog(Dialog{Dialog::Finance{}});  // its object is gone
  block = app->ui.nodes[nodes_of<ui::NodeKind::TextView>(app->ui).back()].kind.get<ui::NodeKind::TextView>();
  EXPECT_EQ(block->lines, std::vector<std::string>{"That object no longer exists."});
  // OK closes the Finance notice and uncovers the FileOptions dialog pushed before it, which has
  // tag 8.
  EXPECT_TRUE(GameDialogs::action(*app, action_id(DialogAction::FirstMessageButton)));
  EXPECT_EQ(g.dialogs.back().tag(), 8);
}

TEST_F(AppTest, FinanceButtonsGoInTwoOrThreeColumns) {
  GameSession& g = open("games/DEMO.GAM");
  g.dialogs.clear();
  for (auto [count, columns] : std::vector<std::pair<std::size_t, std::size_t>>{{4, 2}, {5, 3}}) {
    FinanceContent content{"Offer", {"Buy 1,000 shares?"}, {}};
    for (std::size_t i = 0; i < count; ++i)
      content.buttons.push_back(
          {i == 0 ? "A very long label for a small button" : "No", 6000 + std::uint32_t(i), i != 1});
    // The rebuild drops the frame of the previous round, and the frame is then added directly,
    // without a dialog on the stack. Rectangles are filled in by layout, so that call must come
    // before they are read.
    app->rebuild_ui();
    finance_content_frame(*app, content);
    app->ui.layout(1280, 800);
    const std::vector<std::size_t> b = nodes_of<ui::NodeKind::Button>(app->ui);
    ASSERT_EQ(b.size(), count);
    // Distinct left edges count the columns and distinct top edges the rows. Four buttons make 2
    // by 2. Five make three columns, with two buttons in the second row.
    std::set<float> xs, ys;
    for (std::size_t i : b) {
      xs.insert(app->ui.rects[i].x);
      ys.insert(app->ui.rects[i].y);
    }
    EXPECT_EQ(xs.size(), columns);
    EXPECT_EQ(ys.size(), 2u);
    const auto* first = app->ui.nodes[b[0]].kind.get<ui::NodeKind::Button>();
    const auto* second = app->ui.nodes[b[1]].kind.get<ui::NodeKind::Button>();
    EXPECT_LT(first->style.size, second->style.size);  // a long label shrinks
    EXPECT_FALSE(second->enabled);
  }
}

TEST(DialogText, SplitTextLines) {
  struct Case {
    std::string_view text;
    std::size_t width;
    std::vector<std::string> lines;
  };
  // Width counts characters, not bytes: the last case is 4 + 1 + 3 = 8 characters in 15 bytes and
  // stays on one line. A word longer than the width is cut, so twenty letters at width 8 give 8, 8
  // and 4, and the rest of that line still takes " x". A final line feed adds no empty line.
  const std::vector<Case> cases{
      {"", 20, {""}},
      {"one two three", 0, {"one two", "three"}},  // width 0 acts as 8
      {"a\n\nb", 20, {"a", "", "b"}},
      {"a b\n", 20, {"a b"}},
      {"  spaced\r\n  out  ", 20, {"spaced", "out"}},
      {"abcdefghijklmnopqrst x", 8, {"abcdefgh", "ijklmnop", "qrst x"}},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9",
       8,
       {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 \xC3\xA9\xC3\xA9\xC3\xA9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_text_lines(c.text, c.width), c.lines) << c.text;
}

TEST(DialogText, ParagraphsKeepAFinalLineFeed) {
  const std::vector<std::string> paragraphs{"first\n", "", "second"};
  // Unlike split_text_lines, "first\n" gives two lines here, "first" and an empty one. The empty
  // paragraph adds the second blank. A title brings its own blank line, and an empty title brings
  // neither.
  EXPECT_EQ(dialog_paragraphs("T", paragraphs, 379, 15),
            (std::vector<std::string>{"T", "", "first", "", "", "second"}));
  EXPECT_EQ(dialog_paragraphs("", paragraphs, 379, 15).front(), "first");
}

TEST(DialogText, TidyConditionText) {
  // A space goes in where a small letter meets a capital, accented letters included, and around
  // comparison signs, but not just after an opening bracket. Runs of blanks and line breaks shrink
  // to one space, and the ends are trimmed.
  const std::vector<std::pair<std::string_view, std::string_view>> cases{
      {"PlayerCash>=1000", "Player Cash >= 1000"},
      {"a \t  b", "a b"},
      {"(x>1)", "(x > 1)"},
      {"f(<x)", "f(< x)"},
      {"  YEAR >= 1852\r\n AND  x<2 ", "YEAR >= 1852 AND x < 2"},
      {"caf\xC3\xA9\xC3\x89t\xC3\xA9", "caf\xC3\xA9 \xC3\x89t\xC3\xA9"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tidy_condition_text(in), out) << in;
}

TEST(DialogRows, FileEntrySteps) {
  struct Entry {
    std::optional<std::string> name;
  };
  // Step 1 keeps names with an e after the hash in either case, and step 0 keeps the other hash
  // names. The last function keeps what has no hash, including an entry without a name.
  const std::vector<Entry> entries{{"#e1.MP2"}, {"#2.MP2"}, {"#E3.MP2"}, {"plain.MP2"}, {std::nullopt}};
  auto names = [](const std::vector<Entry>& list) {
    std::vector<std::optional<std::string>> out;
    for (const Entry& e : list) out.push_back(e.name);
    return out;
  };
  EXPECT_EQ(names(file_entry_rows_step(entries, 1)),
            (std::vector<std::optional<std::string>>{"#e1.MP2", "#E3.MP2"}));
  EXPECT_EQ(names(file_entry_rows_step(entries, 0)), (std::vector<std::optional<std::string>>{"#2.MP2"}));
  EXPECT_EQ(names(skip_hash_entries_step(entries)),
            (std::vector<std::optional<std::string>>{"plain.MP2", std::nullopt}));
}

// ---- goals ----

ScenarioInfo briefing_with_goals() {
  ScenarioInfo info;
  info.title = "Valley";
  info.briefing = "The description.";
  info.rules = 5;
  // The fourth value is the grade and the fifth the time of checking. As the expected text shows,
  // 0 is Bronze, 2 Gold and 3 Defeat, while 1 is end of year, 3 end of month, 0 start of year and
  // 7 during play. The list is out of grade order on purpose of the sorting test.
  info.goals = {{"", "PlayerCash>=1000", "", 0, 1},
                {"", "a", "", 2, 3},
                {"", "b", "", 3, 0},
                {"", "c\n\tand   d", "", 2, 7}};
  return info;
}

TEST_F(AppTest, GoalsReadGoldSilverBronzeDefeat) {
  GameSession& g = open("games/DEMO.GAM");
  g.info = std::make_unique<ScenarioInfo>(briefing_with_goals());
  const std::vector<std::string> lines = goals_dialog(*app, 379, 15);
  // Both Gold goals come first, in the order they had in the list. No goal is Silver, so that
  // heading is left out.
  const std::vector<std::string> expected{"Valley",
                                          "",
                                          "The description.",
                                          "",
                                          app->lang.text(1309, "Victory Conditions"),
                                          goal_grade_text(*app, GoalGrade::Gold) + " (end of month):",
                                          "   a",
                                          goal_grade_text(*app, GoalGrade::Gold) + " (checked during play):",
                                          "   c and d",
                                          goal_grade_text(*app, GoalGrade::Bronze) + " (end of year):",
                                          "   Player Cash >= 1000",
                                          "Defeat (start of year):",
                                          "   b"};
  EXPECT_EQ(lines, expected);

  // A single line still gets class 3; paragraphs replace the description.
  g.info->briefing_rules = {{"t", "One."}, {"u", ""}, {"v", "Two."}};
  EXPECT_EQ(join_paragraphs(*g.info), "One.\n\nTwo.");
  g.info->goals.clear();
  EXPECT_EQ(goals_dialog(*app, 379, 15).back(), "This scenario has no victory conditions.");
  // With no rules the dialog takes its title from the session instead of the scenario info, and
  // leaves out the description and goals.
  g.info->rules = 0;
  EXPECT_EQ(goals_dialog(*app, 379, 15),
            (std::vector<std::string>{g.title, "", "No scenario rules in this game."}));
  g.dialogs.clear();
  app->push_dialog(Dialog{Dialog::Goals{}});
  const std::size_t text = nodes_of<ui::NodeKind::TextView>(app->ui).back();
  // These three lines would fit class 0, which is 72.3 high, but the goals dialog starts at class
  // 3: (138 + 59) * 1.2258 = 241.5.
  EXPECT_NEAR(app->ui.rects[text].h, (46 * 3 + 59) * 1.2258F, 0.1F);
}

}  // namespace
}  // namespace kelvo::game
