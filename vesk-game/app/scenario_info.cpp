/*
 * Builds the summary of a scenario from its parsed map and the raw bytes of its file. from_file
 * copies the title, size, date and counts, then passes each rule to add_rule, which sorts it into
 * goals, briefing rules or messages, or leaves it out.
 */
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/rule.hpp"
#include "vesk-game/app/app.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/text/text.hpp"
#include "vesk-sim/scenario/event.hpp"

namespace kelvo::game {
namespace {

constexpr std::uint8_t TRIGGER_BRIEFING = 6;
constexpr std::uint8_t TRIGGER_STATUS_LINE = 7;
constexpr std::uint8_t OUTPUT_NEWSPAPER = 1;
// Positions 1 to 3 of the first effect array are the win grades, 4 the loss.
constexpr std::size_t FIRST_OUTCOME = 1;
constexpr std::size_t OUTCOME_COUNT = 4;

std::string trimmed(std::string_view text) {
  return std::string(trim_unicode_space(text));
}

std::optional<std::uint8_t> outcome_level(const sim::ScenarioEvent& e) {
  // The first non-zero position decides: {0, 0, 5, 0, 0} gives level 1, and position 4 alone gives
  // level 3, the loss.
  for (std::size_t k = 0; k < OUTCOME_COUNT; ++k)
    if (e.effects[0][FIRST_OUTCOME + k] != 0) return static_cast<std::uint8_t>(k);
  return std::nullopt;
}

void add_rule(ScenarioInfo& info, const sim::ScenarioEvent& e) {
  const std::string first = trimmed(e.text);
  // An outcome on a scheduled rule is no goal; such a rule falls through to the tests below.
  if (auto level = outcome_level(e); level && e.scheduled == 0) {
    info.goals.push_back({trimmed(e.comment), trimmed(e.condition), first, *level, e.trigger});
    return;
  }
  // A text of fewer than two bytes after trimming is treated as no text.
  if (e.trigger == TRIGGER_STATUS_LINE || first.size() < 2) return;
  if (e.trigger == TRIGGER_BRIEFING) {
    info.briefing_rules.push_back({trimmed(e.comment), first});
    return;
  }
  const bool newspaper = e.output_kind == OUTPUT_NEWSPAPER;
  info.messages.push_back({{newspaper ? first : trimmed(e.comment), newspaper ? trimmed(e.subtitle) : first},
                           e.output_kind,
                           e.trigger});
}

}  // namespace

ScenarioInfo ScenarioInfo::from_file(const formats::Map& map, core::Bytes file, std::string title) {
  ScenarioInfo info;
  info.title = std::move(title);
  info.briefing = map_briefing_text(file);
  info.map_size = {map.width, map.height};
  info.start_date = GameDate{map.year, map.month, map.day};
  info.persons = live_record_count(map.pool(formats::PoolKind::Person));
  info.companies = live_record_count(map.pool(formats::PoolKind::Company));
  // Counts every rule of the map, including those add_rule leaves out.
  info.rules = map.rules.size();
  for (const formats::EventFileRecord& rule : map.rules)
    add_rule(info, sim::ScenarioEvent::from_file_record(rule));
  return info;
}

}  // namespace kelvo::game
