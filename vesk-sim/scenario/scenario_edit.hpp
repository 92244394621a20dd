#pragma once
// The map editor's writes to the scenario the world holds: its title and
// briefing, start date, economy and industry choices, players, persona pool,
// managers, engines, restrictions, ports, robbers and rules. Every change
// the editor makes to these goes through here, so that what goes with a
// change goes with it: the world's clock follows the start year, a player
// operation refreshes the player summary.

#include "vesk-formats/exe.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-sim/scenario/options.hpp"
#include "vesk-sim/world.hpp"

#include <optional>
#include <string>

namespace kelvo::sim {

class ScenarioEdit {
 public:
  // None when the world holds no game.
  static std::optional<ScenarioEdit> of(World& world);

  const formats::Map& map() const { return *map_; }

  // Title and briefing. A title is kept whole so that a failed write can put
  // it back as it was.
  struct Title {
    core::ByteVec header;
    std::string name;
  };
  void set_name(Bytes text);
  void set_description(Bytes text);
  Title title() const;
  void restore_title(Title title);

  // The start year sets the date to its first minute, the world's clock too.
  void set_start_year(std::uint16_t year);
  void set_financial_model(std::uint8_t model);
  void set_industrial_model(std::uint8_t model);
  void set_industry_set(std::uint8_t set);
  void flip_restriction(std::size_t restriction);
  void flip_manager(std::size_t manager);
  void flip_engine(std::size_t engine);
  // Takes persona 1.. into the pool, or out of it.
  void flip_pool_persona(std::uint32_t persona);
  void select_pool_region(const formats::DataImage& image, std::uint8_t region);
  void enable_engine_set(const formats::DataImage& image, std::uint8_t set);

  // Player operations give an option code (OPTION_DONE when done); those
  // that change who plays (all but the cash) refresh the player summary. A
  // new player gives its id << 16 | 0x300, or 0x301 when refused; a step of
  // -1/+1 moves a player to the previous or next free persona, 0 draws one.
  std::uint32_t add_player(const formats::TextTable& texts);
  std::uint8_t step_persona(const formats::TextTable& texts, std::uint16_t player, std::int32_t step);
  std::uint8_t remove_player(std::uint32_t player);
  std::uint8_t set_player_mandatory(std::uint32_t player, bool mandatory);
  std::uint8_t set_player_kind(std::uint32_t player, PlayerRole role);
  std::uint8_t flip_allow_override(std::uint32_t player);
  std::uint8_t set_player_cash(std::uint32_t player, std::int64_t cash);
  void set_all_players_cash(double cash);
  void update_player_summary();

  void set_port_annual_supply(std::uint32_t port, bool annual);
  void set_port_supplied_cargo(std::uint32_t port, std::uint8_t cargo);
  void set_port_demanded_cargo(std::uint32_t port, std::uint8_t cargo);
  void set_port_quantity(std::uint32_t port, std::int32_t quantity);
  void set_robbery_level(std::uint32_t level);
  void set_robber_name(std::uint32_t robber, Bytes name);
  void set_robber_begin_year(std::uint32_t robber, std::uint32_t year);

  // Rules; false where the index names no rule.
  void append_rule(formats::EventFileRecord rule);
  bool replace_rule(std::size_t index, formats::EventFileRecord rule);
  bool remove_rule(std::size_t index);
  bool swap_rule_with_next(std::size_t index);
  bool insert_rule_copy(std::size_t index);

 private:
  explicit ScenarioEdit(World& world) : world_(&world), map_(&world.state->map) {}
  World* world_;
  formats::Map* map_;
};

}  // namespace kelvo::sim
