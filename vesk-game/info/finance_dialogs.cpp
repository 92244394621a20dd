#include "vesk-game/info/finance_dialogs.hpp"

#include "vesk-game/app/app.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-sim/counters.hpp"

#include <array>
#include <string_view>

namespace kelvo::game {
namespace {

struct ActionLabel {
  std::uint32_t text_id = 0;  // 0: a program text
  std::string_view english;
};
constexpr std::array<ActionLabel, 12> ACTION_LABELS{{
    {313, "Issue Bonds"},
    {0, "Repay Bond"},
    {315, "Issue Stock"},
    {317, "Buy Back Stock"},
    {319, "Change Dividend"},
    {321, "Attempt Merger"},
    {323, "Declare Bankruptcy"},
    {325, "View/Hire Other Manager"},
    {327, "Resign as chairman"},
    {329, "Assume chairmanship"},
    {331, "Call for special chairman election"},
    {0, "Trade Shares"},
}};

}  // namespace

std::vector<FinanceActionRow> collect_finance_actions(const App& app,
                                                      std::span<const FinanceAction> actions) {
  std::vector<FinanceActionRow> rows;
  rows.reserve(actions.size());
  for (FinanceAction a : actions) {
    const auto k = static_cast<std::uint8_t>(a);
    if (k >= ACTION_LABELS.size()) continue;
    const ActionLabel& l = ACTION_LABELS[k];
    const std::string label =
        l.text_id != 0 ? app.lang.text(l.text_id, l.english) : app.lang.app_text(l.english);
    rows.push_back(FinanceActionRow{.label = unescape_newlines(label), .action = FINANCE_ACTION_BASE + k});
  }
  return rows;
}

std::optional<FinanceContent> finance_dialog_ui(const App&, const Dialog::Finance&) {
  return std::nullopt;
}

void App::finance_dialog_action(std::uint32_t) {}

void App::show_pending_votes() {}

// Stand-in until the finance dialogs open: the request is only counted.
void App::open_finance_dialog(FinanceAction, std::int32_t) {
  GameSession* g = game();
  if (g != nullptr && g->world.state)
    sim::record_missing_step(g->world.state->counters, "open_finance_dialog", "finance dialogs");
}

}  // namespace kelvo::game
