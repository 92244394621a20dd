#include "tools/make-game/app_data.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/rule.hpp"

#include <algorithm>
#include <string_view>

namespace kelvo::mkgame {
namespace {

using formats::PoolKind;

// The briefing lies in the header, zero-padded.
void write_briefing(formats::Map& map) {
  namespace h = formats::header_field;
  const std::string_view text = DEMO_BRIEFING;
  std::fill_n(map.header.begin() + static_cast<std::ptrdiff_t>(h::BRIEFING.offset), h::BRIEFING.count, 0);
  std::copy(text.begin(), text.end(), map.header.begin() + static_cast<std::ptrdiff_t>(h::BRIEFING.offset));
}

// A rule that wins the game at the first grade: a copy of the last rule
// with its texts and its first effect array's position 1 set.
void add_goal_rule(formats::Map& map) {
  if (map.rules.empty()) return;
  formats::EventFileRecord goal = map.rules.back();
  const std::array<std::string_view, 4> texts{"Connect three towns.", "", "", "Gold medal"};
  for (std::size_t t = 0; t < texts.size(); ++t) {
    goal.texts[t] = texts[t];
    goal.texts_raw[t].assign(texts[t].begin(), texts[t].end());
  }
  formats::put(goal.fixed, formats::rule_field::TRIGGER, std::uint32_t{1});
  formats::put(goal.fixed, formats::rule_field::EFFECTS_0.at(1), std::int8_t{1});
  map.rules.push_back(std::move(goal));
}

void give_half_a_dollar(formats::Map& map) {
  formats::RecordPool& companies = map.pool(PoolKind::Company);
  if (companies.records.empty()) return;
  formats::put(companies.records.front().bytes, formats::company_record::CASH, PLAYER_CASH);
}

}  // namespace

void add_app_details(formats::Map& map, const MapPlan& plan) {
  const bool current = plan.version == formats::MAP_VERSION_9032;
  if (plan.save) {
    if (current) give_half_a_dollar(map);
  } else if (!plan.large) {
    // The older map has its briefing too, so that no map of the list shows an empty one.
    write_briefing(map);
    if (current) add_goal_rule(map);
  }
}

}  // namespace kelvo::mkgame
