#pragma once
// A scenario rule in its two forms: the working form that the rule runner
// and the rules editor use, and the stored form that maps and saves keep.

#include "vesk-formats/map.hpp"
#include "vesk-formats/records/rule.hpp"
#include "vesk-sim/scenario/lang.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::sim {

// The moment a rule is checked.
enum class ScenarioTrigger : std::uint8_t {
  StartOfYear,
  EndOfYear,
  StartOfMonth,
  EndOfMonth,
  TrackOrStationChanged,
  CompanyCreated,
  Briefing,
  StatusLine,
};

using EffectArray = std::array<std::int8_t, formats::rule_field::EFFECT_COUNT>;

// Flags are 0 or 1 unless a stored record held something else.
struct ScenarioEvent {
  std::string condition;
  std::vector<std::int32_t> tokens;
  std::vector<std::int32_t> operands;
  std::string text;
  std::string subtitle;
  std::string buttons;
  std::string comment;
  std::array<EffectArray, 2> effects{};
  std::array<std::uint32_t, 2> delay_months{};
  std::uint32_t due_year = 0;
  std::uint32_t due_month = 0;
  std::uint32_t due_player = 0;
  std::uint32_t due_company = 0;
  std::array<std::uint8_t, 2> permanent{};
  std::int16_t only_territory = 0;
  std::uint8_t scheduled = 0;
  std::uint8_t each_company = 0;
  std::uint8_t each_player = 0;
  std::uint8_t each_territory = 0;
  std::uint8_t ai_companies = 0;
  std::uint8_t human_companies = 0;
  std::uint8_t ai_players = 0;
  std::uint8_t human_players = 0;
  std::uint8_t only_once = 0;
  std::uint8_t fired = 0;
  std::uint8_t show_if_false = 0;
  std::uint8_t message_once_per_check = 0;
  std::uint8_t human_company_only = 0;
  std::uint8_t human_player_only = 0;
  std::uint8_t output_kind = 0;  // 0 dialog, 1 newspaper, 2 choice
  std::uint8_t trigger = 0;      // a ScenarioTrigger
  std::uint8_t player_mode = 0;  // 0 always, 1 single player only, 2 multiplayer only

  // A rule checked in the scopes its condition reads, every include flag
  // set, its effects permanent; fails when the condition does not compile.
  static std::expected<ScenarioEvent, ConditionError> create(std::string_view condition,
                                                             std::uint8_t trigger);
  // The editor's new rule: no condition, checked once at a month's end.
  static ScenarioEvent defaults();
  // Checks and stores a new condition with its scopes; on error nothing changes.
  std::expected<void, ConditionError> set_condition(std::string_view text);

  // Reads either record layout; fields beyond a short record read as 0.
  static ScenarioEvent from_file_record(const formats::EventFileRecord& record);
  bool operator==(const ScenarioEvent&) const = default;
};

// One effect byte of a stored rule in either layout, read without decoding
// the rest (lookups over long rule lists); 0 past the group or the record.
std::int8_t stored_effect(const formats::EventFileRecord& record, std::size_t group, std::size_t effect);

// The stored form of a rule (the stored record type belongs to the file
// layer, so its constructor from a rule lives here): a full-size record with
// the rule's fields, its texts encoded as the file keeps them.
formats::EventFileRecord event_file_record_from_event(const ScenarioEvent& rule);
// What the rules editor stores: the new form with the condition's scopes;
// an existing full-size record keeps every byte the rule does not own.
formats::EventFileRecord event_file_record_from_edited_event(
    const std::optional<formats::EventFileRecord>& existing, const ScenarioEvent& rule);

}  // namespace kelvo::sim
