#pragma once
// The shared read-only questions about the human player's company: which
// company it is, and a company's cash. Short records read their missing
// bytes as 0; unknown ids give none or 0.

#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <optional>

namespace kelvo::game {

class App;

// The first active company, in the company pool's order, whose chairman is
// a human person.
std::optional<std::int32_t> player_company(const sim::SimState& state);
// The company's cash; 0 for an unknown company or a value that is not finite.
double read_company_cash(const sim::SimState& state, std::int32_t company);

struct EngineYears {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
};
// The first and last year an engine type is built, from its model row.
EngineYears engine_years(const formats::DataTables& tables, std::uint32_t type);
// Whether the company may buy the engine type at the date: the modifiers of
// the game, the company and its chairman decide first, then the type's
// flag, the map's permission and its years.
bool engine_available(const formats::DataTables& tables, const sim::SimState& state, std::uint32_t type,
                      std::int32_t company, std::uint16_t year, std::uint8_t month);
// Whether any electric engine type is available to the company at the date.
bool electric_engine_available(const formats::DataTables& tables, const sim::SimState& state,
                               std::int32_t company, std::uint16_t year, std::uint8_t month);
// Whether any engine type is available to the company at the date.
bool any_engine_available(const formats::DataTables& tables, const sim::SimState& state, std::int32_t company,
                          std::uint16_t year, std::uint8_t month);

// Whether electrified track may be laid: a game of the current version with
// the data tables, whose player company may buy an electric engine today.
bool electric_track_allowed(const App& app);

}  // namespace kelvo::game
