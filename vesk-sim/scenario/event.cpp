/*
 * Converts scenario rules between the stored record and ScenarioEvent, and fills rules from
 * condition text. Reading goes through RuleLayout, which finds each field in a short or full-size
 * record, while writing produces only the full-size layout, so a short record that is read and
 * written back grows. create and set_condition compile the text into tokens and derive from them
 * the scopes the rule is checked in. The editor's store path first builds a complete new record
 * and then lays the edited ranges over the bytes of the existing one.
 */
#include "vesk-sim/scenario/event.hpp"

#include "vesk-core/try.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace r = formats::rule_field;
using core::Bytes;
using core::ByteVec;
using formats::Field;
using formats::FieldArray;

// Where a stored record of either size keeps its fields.
struct RuleLayout {
  Bytes bytes;
  bool old = false;

  // Fields from TERRITORY_SCOPE on sit earlier in the old record.
  template <core::LeValue T>
  T tail(Field<T> f) const {
    // One set of field constants serves both layouts. A field from this part read with at()
    // instead would give the wrong bytes of an old record.
    return at(old ? Field<T>{f.offset - r::OLD_TAIL_SHIFT} : f);
  }
  template <core::LeValue T>
  T at(Field<T> f) const {
    // A record that ends before the field gives 0 instead of a read past its end.
    return f.end() <= bytes.size() ? formats::get(bytes, f) : T{};
  }
  template <core::LeValue T>
  std::uint8_t flag(Field<T> f) const {
    // Any non-zero stored value becomes 1, so flags decoded this way compare equal whatever the
    // record held.
    return at(f) != 0 ? 1 : 0;
  }
  template <core::LeValue T>
  std::uint8_t tail_flag(Field<T> f) const {
    return tail(f) != 0 ? 1 : 0;
  }
  FieldArray<std::int8_t> group(std::size_t which) const {
    // Any index but 0 picks the second group, so a caller with an unchecked index must test it
    // itself, as stored_effect does.
    return old ? (which == 0 ? r::OLD_EFFECTS_0 : r::OLD_EFFECTS_1)
               : (which == 0 ? r::EFFECTS_0 : r::EFFECTS_1);
  }
  EffectArray effects(std::size_t which) const {
    const FieldArray<std::int8_t> a = group(which);
    EffectArray out{};
    // The count is that of the layout's own array, and slots past it keep their 0.
    for (std::size_t i = 0; i < a.count; ++i) out[i] = at(a.at(i));
    return out;
  }
};

RuleLayout layout_of(const formats::EventFileRecord& record) {
  // Size alone decides: whatever is shorter than the full record is read with the old offsets.
  return {record.fixed, record.fixed.size() < r::SIZE};
}

std::uint8_t output_kind_of(std::uint32_t stored) {
  // Compared before narrowing: a stored 257 gives 0, where a cast to one byte first would have
  // made it 1.
  return stored == 1 || stored == 2 ? static_cast<std::uint8_t>(stored) : 0;
}

// ISO 8859-1 with its closing NUL; characters it lacks become '?'.
ByteVec stored_text(const std::string& text) {
  // An empty result for non-empty text means the conversion failed, so it is tried again on
  // repaired UTF-8. Empty text ends up as the single NUL.
  ByteVec out = core::utf8_to_latin1(text).value_or(ByteVec{});
  if (out.empty() && !text.empty()) out = core::utf8_to_latin1(core::lossy_utf8(text)).value_or(ByteVec{});
  out.push_back(0);
  return out;
}

std::uint32_t as_flag(std::uint8_t v) {
  return v != 0 ? 1 : 0;
}
// Differs from as_flag for even values: 2 gives 0 here and 1 there.
std::uint32_t bit0(std::uint8_t v) {
  return v & 1u;
}

void put_effects(core::MutBytes f, FieldArray<std::int8_t> a, const EffectArray& effects) {
  for (std::size_t i = 0; i < a.count; ++i) formats::put(f, a.at(i), effects[i]);
}

}  // namespace

ScenarioEvent ScenarioEvent::from_file_record(const formats::EventFileRecord& record) {
  const RuleLayout in = layout_of(record);
  ScenarioEvent e;
  e.condition = record.condition;
  e.tokens = record.tokens;
  e.operands = record.operands;
  // The four texts have a fixed order, which event_file_record_from_event repeats when it fills
  // the array.
  e.text = record.texts[0];
  e.subtitle = record.texts[1];
  e.buttons = record.texts[2];
  e.comment = record.texts[3];
  e.effects = {in.effects(0), in.effects(1)};
  e.delay_months = {in.tail(r::DELAY_MONTHS_0), in.tail(r::DELAY_MONTHS_1)};
  e.due_year = in.at(r::DUE_YEAR);
  e.due_month = in.at(r::DUE_MONTH);
  e.due_player = in.at(r::DUE_PLAYER);
  e.due_company = in.at(r::DUE_COMPANY);
  e.permanent = {in.tail_flag(r::PERMANENT_0), in.tail_flag(r::PERMANENT_1)};
  e.only_territory = in.tail(r::ONLY_TERRITORY);
  e.scheduled = in.flag(r::SCHEDULED);
  e.each_company = in.flag(r::USES_COMPANY);
  e.each_player = in.flag(r::USES_PLAYER);
  e.each_territory = in.tail_flag(r::USES_TERRITORY);
  e.ai_companies = in.flag(r::AI_COMPANIES);
  e.human_companies = in.flag(r::HUMAN_COMPANIES);
  e.ai_players = in.flag(r::AI_PLAYERS);
  e.human_players = in.flag(r::HUMAN_PLAYERS);
  e.only_once = in.flag(r::ONLY_ONCE);
  e.fired = in.flag(r::FIRED);
  e.show_if_false = in.tail_flag(r::SHOW_IF_FALSE);
  e.message_once_per_check = in.tail_flag(r::MESSAGE_ONCE_PER_CHECK);
  e.human_company_only = in.tail_flag(r::HUMAN_COMPANY_ONLY);
  e.human_player_only = in.tail_flag(r::HUMAN_PLAYER_ONLY);
  e.output_kind = output_kind_of(in.at(r::OUTPUT_KIND));
  // Keeps the low byte and does not check it against ScenarioTrigger, so a switch over triggers
  // must expect other values.
  e.trigger = static_cast<std::uint8_t>(in.at(r::TRIGGER));
  e.player_mode = in.tail(r::PLAYER_MODE);
  return e;
}

std::int8_t stored_effect(const formats::EventFileRecord& record, std::size_t group, std::size_t effect) {
  const RuleLayout in = layout_of(record);
  const FieldArray<std::int8_t> a = in.group(group);
  // The group test may come after group() because that call only picks a descriptor; no byte is
  // read until both indexes have passed.
  return group < 2 && effect < a.count ? in.at(a.at(effect)) : std::int8_t{0};
}

formats::EventFileRecord event_file_record_from_event(const ScenarioEvent& e) {
  formats::EventFileRecord out;
  // Starts from zeros, so bytes that no put below reaches are 0, among them the scope fields that
  // only the editor's variant fills.
  out.fixed.assign(r::SIZE, 0);
  const core::MutBytes f(out.fixed);
  using formats::put;
  put(f, r::TOKEN_COUNT, static_cast<std::int32_t>(e.tokens.size()));
  put(f, r::SCHEDULED, as_flag(e.scheduled));
  put(f, r::DUE_YEAR, e.due_year);
  put(f, r::DUE_MONTH, e.due_month);
  put(f, r::DUE_PLAYER, e.due_player);
  put(f, r::DUE_COMPANY, e.due_company);
  put(f, r::USES_COMPANY, as_flag(e.each_company));
  put(f, r::USES_PLAYER, as_flag(e.each_player));
  put(f, r::TRIGGER, e.trigger);
  // The four include flags keep only their lowest bit, unlike the flags around them.
  put(f, r::AI_COMPANIES, bit0(e.ai_companies));
  put(f, r::HUMAN_COMPANIES, bit0(e.human_companies));
  put(f, r::AI_PLAYERS, bit0(e.ai_players));
  put(f, r::HUMAN_PLAYERS, bit0(e.human_players));
  put(f, r::ONLY_ONCE, as_flag(e.only_once));
  put(f, r::FIRED, as_flag(e.fired));
  put(f, r::OUTPUT_KIND, e.output_kind);
  put_effects(f, r::EFFECTS_0, e.effects[0]);
  put_effects(f, r::EFFECTS_1, e.effects[1]);
  put(f, r::USES_TERRITORY, as_flag(e.each_territory));
  put(f, r::ONLY_TERRITORY, e.only_territory);
  put(f, r::SHOW_IF_FALSE, as_flag(e.show_if_false));
  put(f, r::MESSAGE_ONCE_PER_CHECK, as_flag(e.message_once_per_check));
  put(f, r::HUMAN_COMPANY_ONLY, static_cast<std::uint8_t>(as_flag(e.human_company_only)));
  put(f, r::HUMAN_PLAYER_ONLY, static_cast<std::uint8_t>(as_flag(e.human_player_only)));
  put(f, r::PLAYER_MODE, e.player_mode);
  put(f, r::PERMANENT_0, as_flag(e.permanent[0]));
  put(f, r::PERMANENT_1, as_flag(e.permanent[1]));
  put(f, r::DELAY_MONTHS_0, e.delay_months[0]);
  put(f, r::DELAY_MONTHS_1, e.delay_months[1]);
  out.condition = e.condition;
  out.tokens = e.tokens;
  out.operands = e.operands;
  // The file stores one operand per token; a mismatch would misread the rest.
  out.operands.resize(out.tokens.size(), 0);
  out.texts = {e.text, e.subtitle, e.buttons, e.comment};
  out.condition_raw = stored_text(e.condition);
  // The raw bytes are rebuilt from the same strings, so the decoded and encoded forms of each text
  // agree.
  for (std::size_t t = 0; t < out.texts.size(); ++t) out.texts_raw[t] = stored_text(out.texts[t]);
  return out;
}

std::expected<ScenarioEvent, ConditionError> ScenarioEvent::create(std::string_view condition,
                                                                   std::uint8_t trigger) {
  // Compiling finds unknown words only. A condition such as "1 2" passes here, though
  // set_condition would refuse it because its evaluation leaves two values.
  KELVO_TRY(compiled, lang_compile(condition));
  // The scope must be taken before the token list is moved out of compiled.
  const ConditionScope scope = condition_scope(compiled);
  ScenarioEvent e;
  e.condition = std::string(condition);
  e.tokens = std::move(compiled.tokens);
  e.operands = std::move(compiled.operands);
  e.permanent = {1, 1};
  e.each_company = scope.company ? 1 : 0;
  e.each_player = scope.player ? 1 : 0;
  e.each_territory = scope.territory ? 1 : 0;
  e.ai_companies = e.human_companies = e.ai_players = e.human_players = 1;
  e.trigger = trigger;
  return e;
}

ScenarioEvent ScenarioEvent::defaults() {
  // Empty text yields no words and therefore no error, which is what allows the result to be
  // dereferenced unchecked. Without tokens all three each_ flags are 0.
  ScenarioEvent e = *create("", static_cast<std::uint8_t>(ScenarioTrigger::EndOfMonth));
  e.only_once = 1;
  return e;
}

std::expected<void, ConditionError> ScenarioEvent::set_condition(std::string_view text) {
  // All that can fail runs before the first assignment. Trigger, include flags and effects are not
  // touched by a new condition.
  if (auto checked = lang_check(text); !checked) return checked;
  // Only blank-looking text that the word splitter reads as word bytes
  // passes the check without compiling; it is kept with no tokens.
  CompiledCondition compiled = lang_compile(text).value_or(CompiledCondition{});
  const ConditionScope scope = condition_scope(compiled);
  condition = std::string(text);
  tokens = std::move(compiled.tokens);
  operands = std::move(compiled.operands);
  each_company = scope.company ? 1 : 0;
  each_player = scope.player ? 1 : 0;
  each_territory = scope.territory ? 1 : 0;
  return {};
}

formats::EventFileRecord event_file_record_from_edited_event(
    const std::optional<formats::EventFileRecord>& existing, const ScenarioEvent& rule) {
  formats::EventFileRecord out = event_file_record_from_event(rule);
  // Derived from the tokens and not from the each_ flags, which a caller may have set differently.
  const ConditionScope scope = condition_scope(rule.tokens);
  const core::MutBytes f(out.fixed);
  formats::put(f, r::COMPANY_SCOPE, as_flag(scope.company));
  formats::put(f, r::PLAYER_SCOPE, as_flag(scope.player));
  formats::put(f, r::TERRITORY_SCOPE, as_flag(scope.territory));
  // Offsets agree only between records of equal size, so an existing record in the old layout is
  // replaced as a whole.
  if (!existing || existing->fixed.size() != out.fixed.size()) return out;
  ByteVec merged = existing->fixed;
  // Only these ranges reach an existing record. A newly edited field that is missing from them
  // would keep its old bytes, though a brand-new record would store it.
  for (const auto& [offset, length] : r::EDITED_RANGES)
    std::copy_n(out.fixed.begin() + static_cast<std::ptrdiff_t>(offset), length,
                merged.begin() + static_cast<std::ptrdiff_t>(offset));
  out.fixed = std::move(merged);
  return out;
}

}  // namespace kelvo::sim
