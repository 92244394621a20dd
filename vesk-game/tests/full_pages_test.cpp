// The year-end report, newspaper and game-over pages, and the main window
// and pages drawn into PNGs under pictures/ in the build folder.

#include "vesk-game/screen/full_pages.hpp"
#include "painter.hpp"

#include <fmt/format.h>

#include <set>

namespace kelvo::game {
namespace {

using testing::AppTest;

// Each page has its own scale for the same window, so a size worked out for one page cannot be
// reused on another.
TEST(FullPages, ScalesAndHeadlinesAt1280x800) {
  EXPECT_NEAR(page_scale(REPORT_PAGE, 1280, 800), 1.1755F, 1e-4F);
  EXPECT_NEAR(page_scale(NEWS_PAGE, 1280, 800), 1.2258F, 1e-4F);
  EXPECT_NEAR(page_scale(GAME_OVER_PAGE, 1280, 800), 1.1232F, 1e-4F);
  const float v = page_scale(NEWS_PAGE, 1280, 800);
  struct Case {
    std::size_t chars;
    float size;
  };
  // The size falls with the length but stays between 45 and 12: no text and 5 characters both give
  // 45, 40 give 32, 100 give 13, and 150 stop at 12.
  for (const Case& c : {Case{0, 45}, Case{5, 45}, Case{40, 32}, Case{100, 13}, Case{150, 12}})
    EXPECT_EQ(headline_size(v, std::string(c.chars, 'x')), c.size) << c.chars;
  // In UTF-8 these five characters take ten bytes.
  EXPECT_EQ(headline_size(v, "ééééé"), 45);  // characters, not bytes
}

// Collects the text of the plain paragraphs in their order and passes over the other kinds of
// block. An empty result therefore does not mean an empty page.
std::vector<std::string> paragraphs(const std::vector<ui::UiTextBlock>& rows) {
  std::vector<std::string> out;
  for (const ui::UiTextBlock& b : rows)
    if (const auto* p = std::get_if<ui::UiTextBlock::Paragraph>(&b.value)) out.push_back(p->text);
  return out;
}

TEST_F(AppTest, ReportRowsByTab) {
  make();
  // make() alone gives an App without a game, and the report then consists of one explaining line.
  EXPECT_EQ(paragraphs(report_rows(*app, Dialog::YearEnd{1851, 1, 0})),
            std::vector<std::string>{"No game state to show."});
  GameSession& g = open("games/DEMO.GAM");
  // The company's income statement, balance sheet and share data.
  for (std::uint64_t tab : {0u, 1u, 2u}) {
    const std::vector<ui::UiTextBlock> rows = report_rows(*app, Dialog::YearEnd{1851, 1, tab});
    // One block that is not a paragraph: the statement itself, without a line of explanation
    // beside it.
    EXPECT_EQ(rows.size(), 1u) << tab;
    EXPECT_TRUE(paragraphs(rows).empty()) << tab;
  }
  // The line shown is made of the medal and the condition. The goal's title is left out and the
  // two spaces in the condition become one.
  g.info->goals = {ScenarioGoal{"Reach the coast", "cash  >= 5", "", 1, 0}};
  EXPECT_EQ(paragraphs(report_rows(*app, Dialog::YearEnd{1851, 1, 3})),
            std::vector<std::string>{"Silver Medal: cash >= 5"});
  g.info->goals.clear();
  EXPECT_EQ(paragraphs(report_rows(*app, Dialog::YearEnd{1851, 1, 3})),
            std::vector<std::string>{"This scenario has no victory conditions."});
}

TEST_F(AppTest, GameOverTextAndGrade) {
  open("games/DEMO.GAM");
  // A text of blanks and line breaks counts as empty, so neither it nor a separating blank line
  // follows the grade's own lines.
  const std::vector<std::string> lines =
      game_over_lines(*app, Dialog::GameOver{GoalGrade::Defeat, "  \n"}, 52);
  EXPECT_EQ(lines, (std::vector<std::string>{"Loss!!!", "", "You've lost the game."}));
  const std::vector<std::string> won =
      game_over_lines(*app, Dialog::GameOver{GoalGrade::Bronze, "The valley is joined."}, 52);
  // Checked first because the lines below index from the end. Only the first and last lines and
  // the separator are fixed, so the grade's text between them may wrap freely.
  ASSERT_GE(won.size(), 5u);
  EXPECT_EQ(won.front(), "Narrow Victory!");  // from the game's texts, line breaks unescaped
  EXPECT_EQ(won.back(), "The valley is joined.");
  EXPECT_EQ(won[won.size() - 2], "");
  EXPECT_EQ(game_over_lines(*app, Dialog::GameOver{GoalGrade::Gold, ""}, 52).front(), "Decisive Victory!");
}

bool has_label(const App& app, std::string_view text) {
  // Looks through all nodes of the tree for a label with exactly this text; a label that merely
  // contains it does not count.
  return std::any_of(app.ui.nodes.begin(), app.ui.nodes.end(), [&](const ui::Node& n) {
    const auto* l = n.kind.get<ui::NodeKind::Label>();
    return l && l->text == text;
  });
}

TEST_F(AppTest, PagesAnswerTabsExitAndOk) {
  GameSession& g = open("games/DEMO.GAM");
  // Dialogs that opening the game may have raised would otherwise remain under the report, and the
  // list could not be empty after Close.
  g.dialogs.clear();
  app->push_dialog(Dialog{Dialog::YearEnd{1851, 1, 0}});
  EXPECT_TRUE(has_label(*app, "Yearly Report 1851"));
  // The statement is named once, by the page title, on every tab.
  const auto named = [&](std::string_view text) {
    return std::count_if(app->ui.nodes.begin(), app->ui.nodes.end(), [&](const ui::Node& n) {
      const auto* l = n.kind.get<ui::NodeKind::Label>();
      return l && l->text == text;
    });
  };
  EXPECT_EQ(named("Income Statement"), 1);
  // Tabs and Exit lie on the page, not below it among the main window's
  // list tabs (Players, Companies) that the page covers.
  const std::size_t page = app->ui.nodes[app->ui.roots.back()].children.front();
  // rects is indexed like nodes. The dialog's root is the last one added, and its first child is
  // the page.
  const ui::Rect paper = app->ui.rects[page];
  std::vector<std::size_t> controls = testing::nodes_of<ui::NodeKind::Toggle>(app->ui);
  for (std::size_t b : testing::nodes_of<ui::NodeKind::Button>(app->ui)) controls.push_back(b);
  // Four report tabs, numbered 0 to 3, and Exit. A control of the main window left in the tree
  // would raise the count.
  EXPECT_EQ(controls.size(), 5u);
  for (std::size_t c : controls) {
    const ui::Rect r = app->ui.rects[c];
    // Touching the page's border is allowed, lying across it is not.
    EXPECT_TRUE(r.x >= paper.x && r.y >= paper.y && r.x + r.w <= paper.x + paper.w &&
                r.y + r.h <= paper.y + paper.h)
        << c;
  }
  // The second argument is added to the first tab's action, so 1 selects the balance sheet. The
  // click goes through the same dispatch as real input and changes the dialog's stored tab.
  app->dispatch_ui_events({ui::UiEvent::click(action_id(ReportAction::FirstTab, 1))});
  EXPECT_EQ(named("Balance Sheet"), 1);
  app->dispatch_ui_events({ui::UiEvent::click(action_id(ReportAction::LastTab))});
  EXPECT_EQ(std::get<Dialog::YearEnd>(g.dialogs.back().value).tab, 3u);
  EXPECT_TRUE(has_label(*app, "Goals of the Charter"));  // .lng 1309
  // Found by its plain action number, which pins that number. The iterator points into the node
  // list, so it has to be used before the next dispatch changes the tree.
  const auto exit = std::find_if(app->ui.nodes.begin(), app->ui.nodes.end(), [](const ui::Node& n) {
    const auto* b = n.kind.get<ui::NodeKind::Button>();
    return b && b->action == 700;
  });
  ASSERT_NE(exit, app->ui.nodes.end());
  EXPECT_EQ(exit->kind.get<ui::NodeKind::Button>()->accel, static_cast<std::uint32_t>('e'));
  app->dispatch_ui_events({ui::UiEvent::click(action_id(DialogAction::Close))});
  EXPECT_TRUE(g.dialogs.empty());
  app->push_dialog(Dialog{Dialog::GameOver{GoalGrade::Defeat, ""}});
  EXPECT_TRUE(has_label(*app, "Game Over"));
  // Pushed on top of the defeat page, which is not closed first: the newest dialog is the one
  // shown.
  app->push_dialog(Dialog{Dialog::GameOver{GoalGrade::Bronze, ""}});
  EXPECT_TRUE(has_label(*app, "Bronze Medal"));  // bronze never shows a picture
}

// ---- pictures ----

constexpr std::uint32_t PAGE_W = 1280;
constexpr std::uint32_t PAGE_H = 800;

// Distinct colours in a picture: a blank or single-colour frame has very few.
std::size_t colours(const std::vector<std::uint8_t>& px) {
  std::set<std::uint32_t> seen;
  // Looks at every seventh pixel (4 * 7 = 28 bytes apart) and stops at 64 colours, since callers
  // need only a low bound. The alpha byte is left out of the key.
  for (std::size_t i = 0; i + 3 < px.size() && seen.size() < 64; i += 4 * 7)
    seen.insert(std::uint32_t{px[i]} | std::uint32_t{px[i + 1]} << 8 | std::uint32_t{px[i + 2]} << 16);
  return seen.size();
}

TEST(MainWindowPictures, SizesToolPagesAndFullPages) {
  testing::Painter painter;
  ASSERT_TRUE(painter.dq);
  testing::TempDir saves;
  // The second round runs without artwork, where the pages have to be drawn by other means and
  // must still not come out blank.
  for (bool artwork : {true, false}) {
    App app = testing::app_with_artwork(saves);
    // The pictures are removed before open_game(), so neither the main window nor a page is ever
    // built with them in this round.
    if (!artwork) {
      app.artwork.eagled_a.reset();
      app.artwork.eagled_b.reset();
      app.artwork.paper.reset();
      app.artwork.yearend = {};
      app.artwork.winlose = {};
      app.artwork.buttons.clear();
    }
    ASSERT_TRUE(app.open_game(testing::game_dir() / "games/DEMO.GAM"));
    GameSession& g = *app.game();
    g.dialogs.clear();
    app.log_message("The board welcomes a new chairman to the valley railroad.");
    ui::UiRenderer renderer = painter.renderer(app);
    // Draws one frame of the current state and writes it under a name that tells the two rounds
    // apart. Size and dialogs must be set before the call.
    auto shot = [&](const std::string& name) {
      const std::vector<std::uint8_t> px = painter.frame(renderer, app);
      testing::write_picture(fmt::format("{}-{}.png", name, artwork ? "art" : "plain").c_str(),
                             app.window_size.first, app.window_size.second, px);
      // Does not end the test, so the other pictures are still written when one of them is poor.
      EXPECT_GT(colours(px), 8u) << name;
    };
    if (artwork) {
      // PAGE_W x PAGE_H comes last, so the tool pictures that follow are taken at that size.
      for (auto [w, h] : {std::pair{1920u, 1080u}, std::pair{640u, 360u}, std::pair{PAGE_W, PAGE_H}}) {
        app.resize(w, h);
        shot(fmt::format("mainwin-{}x{}", w, h));
      }
      for (BuildTool tool : {BuildTool::Track, BuildTool::Station, BuildTool::Bulldoze}) {
        g.tools.current = tool;
        // The tool is set directly in the session, which does not touch the interface; without the
        // rebuild the picture would show the previous tool's page.
        app.rebuild_ui();
        shot(fmt::format("mainwin-tool-{}", static_cast<int>(tool)));
      }
      g.tools.current = BuildTool::None;
    }
    // Needed for the round without artwork, which skips the size loop above.
    app.resize(PAGE_W, PAGE_H);
    app.push_dialog(Dialog{Dialog::YearEnd{1850, 1, 3}});
    shot("page-report");
    // Removes the page before the next is pushed, so each picture holds a single dialog.
    g.dialogs.clear();
    app.push_dialog(
        Dialog{Dialog::News{"Railroad Reaches the Coast", "Coal moves by rail at last",
                            "The valley towns celebrated as the first coal train rolled into the harbour "
                            "yesterday, months ahead of the board's plans."}});
    shot("page-news");
    g.dialogs.clear();
    app.push_dialog(Dialog{Dialog::GameOver{GoalGrade::Gold, "The valley is joined by rail."}});
    shot("page-gameover");
    g.dialogs.clear();
  }
  // Messages from both rounds gather in the painter and are each reported as a failure, after all
  // pictures exist.
  for (const auto& m : painter.messages) ADD_FAILURE() << "validation: " << m;
}

}  // namespace
}  // namespace kelvo::game
