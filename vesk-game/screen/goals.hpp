#pragma once
// The goals dialog: the scenario's title, its briefing and its victory
// conditions, Gold first and Defeat last.

#include "vesk-game/screen/dialogs.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo::game {

class App;
struct ScenarioInfo;
struct ScenarioGoal;

// The dialog's lines for a text block of that width and text size; none
// without a game.
std::vector<std::string> goals_dialog(const App& app, float width, float text_size);
// The non-empty briefing paragraphs joined by a blank line, else the description.
std::string join_paragraphs(const ScenarioInfo& briefing);
// The goals in display order: Gold, Silver, Bronze, Defeat, stable within a grade.
std::vector<const ScenarioGoal*> goal_rules_sorted(const ScenarioInfo& briefing);
std::string rule_trigger_name(const App& app, std::uint8_t trigger);
std::string goal_grade_text(const App& app, GoalGrade grade);

}  // namespace kelvo::game
