/*
 * Turns a scenario's briefing and goal rules into plain text lines. goals_dialog drives the rest:
 * it estimates how many characters fit on a line, joins the briefing, sorts the goals and writes a
 * heading and a wrapped, indented condition per goal. Nothing is kept between calls; the text
 * comes from the running session and the App's language lookups.
 */
#include "vesk-game/screen/goals.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/screen/dialog_frame.hpp"

#include <algorithm>
#include <cmath>

namespace kelvo::game {
namespace {

constexpr float GLYPH_WIDTH = 0.56F;
constexpr float CONDITION_INDENT = 14;
constexpr std::string_view CONDITION_PREFIX = "   ";

std::size_t wrap_width(float width, float text_size) {
  return static_cast<std::size_t>(std::max(std::floor(width / (GLYPH_WIDTH * text_size)), 0.0F));
}

void append(std::vector<std::string>& out, std::vector<std::string> lines, std::string_view prefix = {}) {
  for (std::string& l : lines) out.push_back(std::string(prefix) + std::move(l));
}

}  // namespace

// Defeat leaves the switch and shares the last return with any value outside the enum.
std::string goal_grade_text(const App& app, GoalGrade grade) {
  switch (grade) {
    case GoalGrade::Bronze:
      return app.lang.text(2761, "Bronze");
    case GoalGrade::Silver:
      return app.lang.text(2760, "Silver");
    case GoalGrade::Gold:
      return app.lang.text(2759, "Gold");
    case GoalGrade::Defeat:
      break;
  }
  return app.lang.app_text("Defeat");
}

std::string rule_trigger_name(const App& app, std::uint8_t trigger) {
  static constexpr std::array<std::string_view, 6> NAMES{"start of year",           "end of year",
                                                         "start of month",          "end of month",
                                                         "track or station change", "company founded"};
  return app.lang.app_text(trigger < NAMES.size() ? NAMES[trigger] : "checked during play");
}

std::string join_paragraphs(const ScenarioInfo& briefing) {
  std::string out;
  for (const ScenarioBriefing& p : briefing.briefing_rules) {
    if (p.first_text.empty()) continue;
    if (!out.empty()) out += "\n\n";
    out += p.first_text;
  }
  return out.empty() ? briefing.briefing : out;
}

// The pointers refer into briefing.goals, so they last only while that container is left
// unchanged. Sorting by descending level need not put Defeat last, hence the second, equally
// stable, pass that moves it behind the others.
std::vector<const ScenarioGoal*> goal_rules_sorted(const ScenarioInfo& briefing) {
  std::vector<const ScenarioGoal*> out;
  for (const ScenarioGoal& g : briefing.goals) out.push_back(&g);
  std::stable_sort(out.begin(), out.end(),
                   [](const ScenarioGoal* a, const ScenarioGoal* b) { return a->level > b->level; });
  auto defeat = [](const ScenarioGoal* g) {
    return g->level == static_cast<std::uint8_t>(GoalGrade::Defeat);
  };
  std::stable_partition(out.begin(), out.end(), [&](const ScenarioGoal* g) { return !defeat(g); });
  return out;
}

std::vector<std::string> goals_dialog(const App& app, float width, float text_size) {
  const GameSession* g = app.game();
  if (g == nullptr) return {};
  const std::size_t c = wrap_width(width, text_size);
  const std::size_t c2 = wrap_width(width - CONDITION_INDENT, text_size);
  // A scenario whose rules value is 0 counts as having none: the session's title and one notice
  // are shown instead.
  const ScenarioInfo* info = g->info && g->info->rules != 0 ? g->info.get() : nullptr;
  std::vector<std::string> out{info != nullptr ? info->title : g->title, std::string()};
  if (info == nullptr) {
    append(out, split_text_lines(app.lang.app_text("No scenario rules in this game."), c));
    return out;
  }
  append(out, split_text_lines(join_paragraphs(*info), c));
  out.emplace_back();
  out.push_back(app.lang.text(1309, "Victory Conditions"));
  const std::vector<const ScenarioGoal*> goals = goal_rules_sorted(*info);
  if (goals.empty())
    append(out, split_text_lines(app.lang.app_text("This scenario has no victory conditions."), c));
  for (const ScenarioGoal* goal : goals) {
    // Levels above 3 are clamped to 3 before the cast, so a level of 7 reads as grade 3.
    out.push_back(goal_grade_text(app, static_cast<GoalGrade>(std::min<std::uint8_t>(goal->level, 3))) +
                  " (" + rule_trigger_name(app, goal->trigger) + "):");
    append(out, split_text_lines(tidy_condition_text(goal->condition), c2), CONDITION_PREFIX);
  }
  return out;
}

}  // namespace kelvo::game
