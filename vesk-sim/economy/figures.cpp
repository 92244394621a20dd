/*
 * Answers questions about companies and persons from the saved state: their position in the id
 * lists, their combined percentage figures, their status and their names. company_figure_i and
 * company_figure_f share the percentages helper, which gathers the game's value and, where the
 * records exist, those of the company and its chairman. The functions change nothing, and a
 * missing record gives a neutral answer such as false, an empty text or fewer percentages.
 */
#include "vesk-sim/economy/figures.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-sim/lookup.hpp"
#include "vesk-sim/queries.hpp"

#include <algorithm>
#include <array>

namespace kelvo::sim {

namespace {

namespace g = formats::global_field;
namespace company = formats::company_record;
namespace person = formats::person_record;
using formats::PoolKind;

std::vector<std::uint16_t> ids_of(Bytes global, formats::FieldArray<std::uint16_t> ids, std::size_t count) {
  std::vector<std::uint16_t> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(formats::get(global, ids.at(i)));
  return out;
}

// Up to three percentages, in order.
struct Percentages {
  std::array<std::int16_t, 3> values{};
  std::size_t count = 0;
  // Does not check for room; percentages stays within the array by adding at most three values.
  void push_back(std::int16_t v) { values[count++] = v; }
  const std::int16_t* begin() const { return values.data(); }
  const std::int16_t* end() const { return values.data() + count; }
};

// The up to three percentages of slot n: the game's, the company's when it
// exists, its chairman's when he does too.
Percentages percentages(const SimState& s, std::uint32_t n, std::int32_t id) {
  // The slot indexes fixed tables in three kinds of record, so a number beyond the table is
  // stopped before the first read.
  core::check_invariant(n < g::FIGURE_SLOTS.count, "company figure slot beyond the table");
  Percentages out;
  out.push_back(formats::get(Bytes(s.map.global), g::FIGURE_SLOTS.at(n)));
  const formats::PoolRecord* c = id == 0 ? nullptr : record(s, PoolKind::Company, id);
  // Without a company the game's percentage stands alone, and an id of 0 asks for exactly that.
  if (c == nullptr) return out;
  out.push_back(formats::get(Bytes(c->bytes), company::FIGURE_SLOTS.at(n)));
  const formats::PoolRecord* p =
      record(s, PoolKind::Person, formats::get(Bytes(c->bytes), company::CHAIRMAN));
  if (p != nullptr) out.push_back(formats::get(Bytes(p->bytes), person::FIGURE_SLOTS.at(n)));
  return out;
}

std::string name_text(const formats::RecordPool& pool, std::int32_t id,
                      formats::FieldArray<std::uint8_t> name) {
  // Tested before the cast below, which would turn a negative id into a huge unsigned one.
  if (id <= 0) return {};
  const formats::PoolRecord* r = pool.get(static_cast<std::uint64_t>(id));
  if (r == nullptr || r->bytes.size() < name.end()) return {};
  return core::latin1_field(core::sub(Bytes(r->bytes), name.offset, name.count));
}

}  // namespace

std::vector<std::uint16_t> global_id_list_577(const SimState& state) {
  const Bytes global(state.map.global);
  return ids_of(global, g::COMPANY_IDS, company_list_count(global));
}
std::vector<std::uint16_t> global_id_list_653(const SimState& state) {
  const Bytes global(state.map.global);
  return ids_of(global, g::PLAYER_IDS, player_list_count(global));
}

// The slot is the id's position in the company list, counted from 0, so it holds only while that
// list keeps its order.
std::optional<std::uint32_t> company_slot(const SimState& state, std::int32_t id) {
  const auto list = global_id_list_577(state);
  const auto at = std::find(list.begin(), list.end(), id);
  if (at == list.end()) return std::nullopt;
  return static_cast<std::uint32_t>(at - list.begin());
}

// Adds the percentages without limits: 10, 20 and -5 give 25.
std::int32_t company_figure_i(const SimState& state, std::uint32_t n, std::int32_t id) {
  std::int32_t sum = 0;
  for (const std::int16_t p : percentages(state, n, id)) sum += p;
  return sum;
}

// Compounds the percentages instead of adding them: 10, 20 and -5 give 1.1 * 1.2 * 0.95, about
// 1.254.
float company_figure_f(const SimState& state, std::uint32_t n, std::int32_t id) {
  float f = 1;
  for (const std::int16_t raw : percentages(state, n, id)) {
    // Stopping at -99 keeps every factor positive; otherwise two values below -100 would multiply
    // into a positive result.
    const std::int16_t p = std::max<std::int16_t>(raw, -99);
    f = static_cast<float>(double{f} * (p * 0.01 + 1));
  }
  // Several cuts together can still fall lower: -99 and -50 give 0.005, which is raised to 0.01.
  return f < 0.01f ? 0.01f : f;
}

bool person_is_human(const SimState& state, std::int32_t id) {
  const formats::PoolRecord* p = record(state, PoolKind::Person, id);
  return p != nullptr && formats::get(Bytes(p->bytes), person::HUMAN) != 0;
}

bool company_is_active(const SimState& state, std::int32_t id) {
  const formats::PoolRecord* c = record(state, PoolKind::Company, id);
  return c != nullptr && formats::get(Bytes(c->bytes), company::IN_PLAY) != 0;
}

std::string person_name_text(const formats::RecordPool& persons, std::int32_t id) {
  return name_text(persons, id, person::NAME);
}
std::string company_name_text(const formats::RecordPool& companies, std::int32_t id) {
  return name_text(companies, id, company::NAME);
}

}  // namespace kelvo::sim
