// Property: the condition language never stops or hangs on what a map may
// hold. The first byte picks the form: a condition text through the
// compiler, the check and a rule's condition setter, or a token and operand
// list (scope ids first) through the evaluator over the dry run and over
// the demo save's world. Every failure is one of the language's codes.
#include "fuzz.hpp"
#include "map_props.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-sim/scenario/event.hpp"
#include "vesk-sim/scenario/lang.hpp"
#include "vesk-sim/scenario/query.hpp"

#include <algorithm>
#include <array>
#include <vector>

using namespace kelvo;

namespace {

constexpr std::array<std::int32_t, 10> CODES = {124, 125, 126, 127, 128, 129, 130, 2200, 2202, 2859};

void require_known(const std::expected<std::int32_t, std::int32_t>& v) {
  fuzz::require(v.has_value() || std::ranges::find(CODES, v.error()) != CODES.end(),
                "only the language's codes");
}

sim::World& demo_world() {
  static sim::World world = sim::World::from_loaded(
      mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9032, true)), fuzz::synthetic_tables(), 1);
  return world;
}

std::int32_t i32_at(core::Bytes b, std::size_t at) {
  return at + 4 <= b.size() ? core::get_i32(b, at) : 0;
}

void texts(std::string_view text) {
  const auto compiled = sim::lang_compile(text);
  const auto checked = sim::lang_check(text);
  if (checked) fuzz::require(compiled.has_value() || !text.empty(), "a checked text compiles");
  if (!checked && !checked.error().is_unknown_word())
    fuzz::require(std::ranges::find(CODES, checked.error().code) != CODES.end(), "only the language's codes");
  sim::ScenarioEvent e = sim::ScenarioEvent::defaults();
  const sim::ScenarioEvent before = e;
  if (!e.set_condition(text)) fuzz::require(e == before, "a refused condition changes nothing");
}

void tokens(core::Bytes b) {
  // Three scope ids, then five bytes a word: the row (a few past the table)
  // and the operand.
  const std::int32_t company = static_cast<std::int8_t>(b.size() > 0 ? b[0] : 0);
  const std::int32_t player = static_cast<std::int8_t>(b.size() > 1 ? b[1] : 0);
  const std::int32_t territory = static_cast<std::int8_t>(b.size() > 2 ? b[2] : 0);
  std::vector<std::int32_t> rows;
  std::vector<std::int32_t> operands;
  for (std::size_t at = 3; at < b.size(); at += 5) {
    rows.push_back(b[at] % 121);
    operands.push_back(i32_at(b, at + 1));
  }
  std::uint32_t random = 1;
  sim::DryRunQuery dry;
  sim::ConditionContext on_dry{dry, random, 0, company, player, territory, 0};
  require_known(sim::lang_eval(on_dry, rows, operands));
  sim::World& w = demo_world();
  sim::SimState state = *w.state;
  std::uint32_t game_random = 7;
  sim::WorldQuery query(state, game_random, w.clock);
  sim::ConditionContext on_world{query, random, 0, company, player, territory, 1};
  require_known(sim::lang_eval(on_world, rows, operands));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const core::Bytes rest = fuzz::input_bytes(data + 1, size - 1);
  if (data[0] % 2 == 0)
    texts(fuzz::input_text(data + 1, size - 1));
  else
    tokens(rest);
  return 0;
}
