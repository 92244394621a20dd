/*
 * Applies the map editor's changes to a world that has a state. Many methods hand their arguments
 * to a function on the map and return its code unexamined, while the switches read a byte and
 * write its opposite. Adding a player and stepping a persona go through the world instead. Edits
 * to the player list or to a player's role, persona or override end by updating the player
 * summary, whatever code the edit returned. The start year is also copied to the world's clock.
 */
#include "vesk-sim/scenario/scenario_edit.hpp"

#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"

namespace kelvo::sim {

namespace {

namespace global = formats::global_field;
namespace header = formats::header_field;

// Any non-zero byte becomes 0, so two flips turn a 7 into 1 and not back into 7. An offset past
// the end of the block changes nothing.
void flip_byte(core::MutBytes block, std::size_t at) {
  if (at < block.size()) block[at] = block[at] == 0 ? 1 : 0;
}

}  // namespace

// The only check for a state is made here; the methods use the map without testing again. The edit
// reaches the world through a pointer, so the world must outlive it.
std::optional<ScenarioEdit> ScenarioEdit::of(World& world) {
  if (!world.state) return std::nullopt;
  return ScenarioEdit(world);
}

void ScenarioEdit::set_name(Bytes text) {
  map_set_name(*map_, text);
}
void ScenarioEdit::set_description(Bytes text) {
  map_set_description(*map_, text);
}
ScenarioEdit::Title ScenarioEdit::title() const {
  return {map_->header, map_->name};
}
// Puts back the whole header and not just the name, so an industry set chosen after title() was
// called is undone as well.
void ScenarioEdit::restore_title(Title title) {
  map_->header = std::move(title.header);
  map_->name = std::move(title.name);
}

// The year must be set first, because the clock is then read back from the map.
void ScenarioEdit::set_start_year(std::uint16_t year) {
  scenario_set_start_year(*map_, year);
  // The world's clock is what a save writes.
  world_->clock = map_->clock_minutes;
}
void ScenarioEdit::set_financial_model(std::uint8_t model) {
  scenario_set_financial_model(*map_, model);
}
void ScenarioEdit::set_industrial_model(std::uint8_t model) {
  scenario_set_industrial_model(*map_, model);
}
void ScenarioEdit::set_industry_set(std::uint8_t set) {
  // A header that ends before the field is left as it is, since the write would run past its end.
  if (map_->header.size() >= header::INDUSTRY_SET.end())
    formats::put(map_->header, header::INDUSTRY_SET, set);
}
void ScenarioEdit::flip_restriction(std::size_t restriction) {
  flip_byte(map_->global, global::RESTRICTIONS.at(restriction).offset);
}
void ScenarioEdit::flip_manager(std::size_t manager) {
  flip_byte(map_->global, global::MANAGER_ENABLED.at(manager).offset);
}
void ScenarioEdit::flip_engine(std::size_t engine) {
  flip_byte(map_->global, global::ENGINE_ALLOWED.at(engine).offset);
}
// Personas count from 1, so persona 1 uses the first flag and 0 must not be passed. A flag beyond
// the end of the header counts as off, and the flip then asks for 1.
void ScenarioEdit::flip_pool_persona(std::uint32_t persona) {
  const std::size_t at = header::POOL_PERSONAS.at(persona - 1).offset;
  scenario_set_pool_flag(*map_, persona, at >= map_->header.size() || map_->header[at] == 0 ? 1 : 0);
}
void ScenarioEdit::select_pool_region(const formats::DataImage& image, std::uint8_t region) {
  scenario_pool_select(*map_, image, region);
}
void ScenarioEdit::enable_engine_set(const formats::DataImage& image, std::uint8_t set) {
  scenario_enable_engine_set(*map_, image, set);
}

// The result is held while the summary is updated, so the caller gets it with the summary already
// current.
std::uint32_t ScenarioEdit::add_player(const formats::TextTable& texts) {
  const std::uint32_t result = world_->editor_add_player(texts);
  update_player_summary();
  return result;
}
std::uint8_t ScenarioEdit::step_persona(const formats::TextTable& texts, std::uint16_t player,
                                        std::int32_t step) {
  const std::uint8_t code = world_->editor_pick_persona(texts, player, step);
  update_player_summary();
  return code;
}
std::uint8_t ScenarioEdit::remove_player(std::uint32_t player) {
  const std::uint8_t code = scenario_remove_player(*map_, player);
  update_player_summary();
  return code;
}
std::uint8_t ScenarioEdit::set_player_mandatory(std::uint32_t player, bool mandatory) {
  const std::uint8_t code = scenario_set_player_mandatory(*map_, player, mandatory);
  update_player_summary();
  return code;
}
std::uint8_t ScenarioEdit::set_player_kind(std::uint32_t player, PlayerRole role) {
  const std::uint8_t code = scenario_set_player_kind(*map_, player, role);
  update_player_summary();
  return code;
}
std::uint8_t ScenarioEdit::flip_allow_override(std::uint32_t player) {
  const std::optional<PersonaView> view = persona_view(*map_, player);
  // The condition groups as (view && override_allowed) ? 0 : 1, so a player without a view is
  // asked to become 1, just like one whose override is off.
  const std::uint8_t code = player_set_allow_override(*map_, player, view && view->override_allowed ? 0 : 1);
  update_player_summary();
  return code;
}
std::uint8_t ScenarioEdit::set_player_cash(std::uint32_t player, std::int64_t cash) {
  return player_set_cash(*map_, player, cash);
}
void ScenarioEdit::set_all_players_cash(double cash) {
  // The qualifier is needed: inside the class the plain name finds this one-argument member and
  // the call would not compile. The same holds for set_robbery_level.
  sim::set_all_players_cash(*map_, cash);
}
void ScenarioEdit::update_player_summary() {
  scenario_update_player_summary(*map_);
}

// Port and robber edits go straight to the map and, unlike the edits of a player's role, do not
// touch the player summary.
void ScenarioEdit::set_port_annual_supply(std::uint32_t port, bool annual) {
  port_set_annual_supply(*map_, port, annual);
}
void ScenarioEdit::set_port_supplied_cargo(std::uint32_t port, std::uint8_t cargo) {
  port_set_supplied_cargo(*map_, port, cargo);
}
void ScenarioEdit::set_port_demanded_cargo(std::uint32_t port, std::uint8_t cargo) {
  port_set_demanded_cargo(*map_, port, cargo);
}
void ScenarioEdit::set_port_quantity(std::uint32_t port, std::int32_t quantity) {
  port_set_quantity(*map_, port, quantity);
}
void ScenarioEdit::set_robbery_level(std::uint32_t level) {
  sim::set_robbery_level(*map_, level);
}
void ScenarioEdit::set_robber_name(std::uint32_t robber, Bytes name) {
  robber_set_name(*map_, robber, name);
}
void ScenarioEdit::set_robber_begin_year(std::uint32_t robber, std::uint32_t year) {
  robber_set_begin_year(*map_, robber, year);
}

// The record is taken by value and moved into the map, so a caller that still needs it passes a
// copy.
void ScenarioEdit::append_rule(formats::EventFileRecord rule) {
  map_->append_rule(std::move(rule));
}
// As with the other rule edits that return a bool, the map's answer is handed on as it is, and the
// caller has to act on a false.
bool ScenarioEdit::replace_rule(std::size_t index, formats::EventFileRecord rule) {
  return map_->replace_rule(index, std::move(rule));
}
bool ScenarioEdit::remove_rule(std::size_t index) {
  return map_->remove_rule(index);
}
bool ScenarioEdit::swap_rule_with_next(std::size_t index) {
  return map_->swap_rule_with_next(index);
}
bool ScenarioEdit::insert_rule_copy(std::size_t index) {
  return map_->insert_rule_copy(index);
}

}  // namespace kelvo::sim
