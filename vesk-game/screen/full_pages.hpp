#pragma once
// The three dialogs drawn as full pages over the game: the year-end report
// with its four tabs, the newspaper and the game-over page, each fitted into
// the window from its design size.

#include "vesk-game/screen/action_id.hpp"
#include "vesk-game/screen/dialogs.hpp"
#include "vesk-ui/builders.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

class App;
struct GameSession;

// The year-end report's tabs (Income, Balance, Stock, Goals); the pages
// close with the dialogs' own close action.
enum class ReportAction : std::uint32_t {
  FirstTab = 730,
  LastTab = 733,
};
// A tab of the report on top; false for another id.
bool report_tab_click(App& app, GameSession& g, std::uint32_t id);

struct PageDesign {
  float w = 0;
  float h = 0;
  float margin_w = 0;
  float margin_h = 0;
};
inline constexpr PageDesign REPORT_PAGE{521, 604, 16, 90};
inline constexpr PageDesign NEWS_PAGE{771, 505, 16, 16};
inline constexpr PageDesign GAME_OVER_PAGE{598, 698, 16, 16};

// The page's scale in a logical window: the dialogs' scale, or less where
// the page would not fit.
float page_scale(const PageDesign& page, float w, float h);
// The headline's text size at page scale v: shorter headlines are larger.
float headline_size(float v, std::string_view headline);
// A goal's grade name.
std::string scenario_grade_label(const App& app, GoalGrade grade);
// The rows the report shows on a tab.
std::vector<ui::UiTextBlock> report_rows(const App& app, const Dialog::YearEnd& report);
// The game-over text: the grade's text, then the outcome unless it is blank.
std::vector<std::string> game_over_lines(const App& app, const Dialog::GameOver& over, std::size_t width);

void year_end_page(App& app, const Dialog::YearEnd& report);
void news_page(App& app, const Dialog::News& news);
void game_over_page(App& app, const Dialog::GameOver& over);

}  // namespace kelvo::game
