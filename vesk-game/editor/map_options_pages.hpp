#pragma once
// The Map Options pages past General and Victory Conditions: players, the
// persona pool, managers, economy, engines, industry, restrictions, ports
// and robbers. Each reads the world as it is at the rebuild.

#include "vesk-game/editor/map_options.hpp"
#include "vesk-game/editor/modal.hpp"
#include "vesk-sim/scenario/options.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::game {

class App;

// The Player Pool, Managers and Engines pages' top rows; the three region
// buttons from `first_region` when there is one.
void checked_list(App& app, const FormContext& f, std::optional<MapOptionsAction> first_region,
                  std::string count_text, std::string help);
std::vector<std::string> player_list_rows(const App& app, const std::vector<sim::PersonaView>& players);

void map_options_players_page(App& app, const FormContext& f, const MapOptionsForm& form);
void map_options_pool_page(App& app, const FormContext& f);
void map_options_managers_page(App& app, const FormContext& f);
void map_options_engines_page(App& app, const FormContext& f);
void map_options_ports_page(App& app, const FormContext& f, const MapOptionsForm& form);
void map_options_robbers_page(App& app, const FormContext& f, const MapOptionsForm& form);
void map_options_economy_page(App& app, const FormContext& f);
void map_options_industry_page(App& app, const FormContext& f);
void map_options_restrictions_page(App& app, const FormContext& f);

// What the number fields 34..43 show when no digits are being typed.
std::string number_field_value(App& app, const MapOptionsForm& form, std::uint32_t field);
// The supplied and demanded cargo lists a port steps through.
std::uint8_t step_cargo(std::uint8_t value, std::int32_t step, bool supplied);

}  // namespace kelvo::game
