#pragma once
// The scenario settings of a map that the editor's option pages edit: name
// and briefing, start year and economy models, the players with their roles
// and personas, the persona pool, engines and managers, ports, robbers and
// the starting cash.

#include "vesk-formats/exe.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-formats/text_table.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kelvo::sim {

// Result codes of the player operations; 255 = done.
inline constexpr std::uint8_t OPTION_FIRST_MANDATORY = 0;
inline constexpr std::uint8_t OPTION_FIRST_NOT_COMPUTER = 1;
inline constexpr std::uint8_t OPTION_FIRST_NOT_REMOVED = 2;
inline constexpr std::uint8_t OPTION_TOO_MANY = 3;
inline constexpr std::uint8_t OPTION_NO_PLAYER = 4;
inline constexpr std::uint8_t OPTION_DONE = 255;
// The text of a code (empty for codes without one); game texts come from `texts`.
std::string option_result_text(std::uint8_t code, const formats::TextTable& texts);

enum class PlayerRole : std::uint8_t { Human = 0, Computer = 1, Either = 2 };

struct PersonaView {
  std::string name;
  double cash = 0;
  std::uint32_t id = 0;
  bool mandatory = false;
  bool override_allowed = false;
  std::uint8_t role = 0;
  std::uint8_t persona = 0;
  bool operator==(const PersonaView&) const = default;
};

// The six player counts of the summary, in their stored order.
struct PlayerTotals {
  std::int32_t mandatory = 0;
  std::int32_t players = 0;
  std::int32_t mandatory_not_computer = 0;
  std::int32_t human_playable = 0;
  std::int32_t mandatory_not_human = 0;
  std::int32_t computer_playable = 0;
  bool operator==(const PlayerTotals&) const = default;
};

// Header texts and dates.
void map_set_name(formats::Map& map, Bytes text);
void map_set_description(formats::Map& map, Bytes text);
std::string map_name(const formats::Map& map);
std::string map_description(const formats::Map& map);
void scenario_set_start_year(formats::Map& map, std::uint16_t year);
void scenario_set_financial_model(formats::Map& map, std::uint8_t model);
void scenario_set_industrial_model(formats::Map& map, std::uint8_t model);

// Players.
std::vector<std::uint16_t> scenario_player_list(const formats::Map& map);
std::optional<PersonaView> persona_view(const formats::Map& map, std::uint32_t id);
std::vector<PersonaView> scenario_player_rows(const formats::Map& map);
// (new id << 16) | 0x300, or 0x301 when refused.
std::uint32_t scenario_add_player(SimState& state, std::uint32_t& random, const formats::TextTable& texts);
std::uint8_t scenario_remove_player(formats::Map& map, std::uint32_t id);
std::uint8_t scenario_set_player_mandatory(formats::Map& map, std::uint32_t id, bool mandatory);
std::uint8_t scenario_set_player_kind(formats::Map& map, std::uint32_t id, PlayerRole role);
std::uint8_t player_set_allow_override(formats::Map& map, std::uint32_t id, std::uint8_t value);
// Moves the player to the previous (-1) or next (+1) free persona; 0 draws one.
std::uint8_t player_step_persona(SimState& state, std::uint32_t& random, const formats::TextTable& texts,
                                 std::uint16_t id, std::int32_t step);
void player_apply_persona(formats::Map& map, const formats::DataImage& image, const formats::TextTable& texts,
                          std::uint32_t id, std::uint8_t persona);
// Name and biography of a persona (persona 0: the generic name text alone).
std::pair<std::string, std::string> persona_texts(const formats::DataImage& image,
                                                  const formats::TextTable& texts, std::uint8_t persona);
std::string persona_name(const formats::DataImage& image, const formats::TextTable& texts,
                         std::uint8_t persona);
void scenario_push_player(MutBytes global, std::uint16_t id);
PlayerTotals scenario_player_totals(const formats::Map& map);
void scenario_update_player_summary(formats::Map& map);
double scenario_starting_cash(const formats::Map& map);
void set_all_players_cash(formats::Map& map, double cash);
std::uint8_t player_set_cash(formats::Map& map, std::uint32_t id, std::int64_t cash);

// Persona pool, engines, managers.
void scenario_pool_select(formats::Map& map, const formats::DataImage& image, std::uint8_t region);
void scenario_set_pool_flag(formats::Map& map, std::uint32_t persona, std::uint8_t value);
std::uint32_t scenario_count_pool_personas(const formats::Map& map);
void scenario_enable_engine_set(formats::Map& map, const formats::DataImage& image, std::uint8_t set);
std::uint32_t scenario_count_engines(const formats::Map& map);
std::uint32_t scenario_count_managers(const formats::Map& map);
std::uint16_t engine_text_id(const formats::DataImage& image, std::uint32_t engine);
std::uint16_t port_text_id(const formats::DataImage& image, std::uint32_t cargo);

// Ports and robbers.
void port_set_annual_supply(formats::Map& map, std::uint32_t port, bool annual);
void port_set_supplied_cargo(formats::Map& map, std::uint32_t port, std::uint8_t cargo);
void port_set_demanded_cargo(formats::Map& map, std::uint32_t port, std::uint8_t cargo);
void port_set_quantity(formats::Map& map, std::uint32_t port, std::int32_t quantity);
std::uint32_t robbery_level(const formats::Map& map);
void set_robbery_level(formats::Map& map, std::uint32_t level);
struct RobberView {
  std::string name;
  std::uint16_t begin_year = 0;
};
std::optional<RobberView> robber_name(const formats::Map& map, std::uint32_t robber);
void robber_set_name(formats::Map& map, std::uint32_t robber, Bytes name);
void robber_set_begin_year(formats::Map& map, std::uint32_t robber, std::uint32_t year);

}  // namespace kelvo::sim
