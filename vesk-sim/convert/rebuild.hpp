#pragma once
// The rebuild of derived state after a world is built from a map or save,
// the fixed repairs of older files, and the engine availability test of a
// scenario.

#include "vesk-formats/exe.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::sim {

class World;
class TrainStepView;

// Files older than this lack the station-industry links, which are rebuilt.
inline constexpr std::uint32_t LINKED_STATIONS_VERSION = 9028;

// Recomputes what the simulation derives from the records and repairs what
// older files lack; `version` is the version read from the file.
void rebuild_after_load(SimState& state, World& world, std::uint32_t version);
// Rebuilds the terrain cells from the tiles (cells with a mark get the town
// layer) and lays the borders; answers the new town area buffer.
ByteVec rebuild_terrain(TrainStepView& view, Bytes marks);
void legacy_fixups(TrainStepView& view);
// Takes the station out of every industry's link chain (at most one link each).
void station_unlink_industries(TrainStepView& view, std::int32_t station);
// Replaces the condition of rule `number` (from 1); a text that does not
// compile or a number out of range changes nothing.
void rule_set_condition(std::vector<formats::EventFileRecord>& rules, std::uint32_t number,
                        std::string_view text);
// The zero-ended Latin-1 text at an address of the data image.
std::string read_image_text(const formats::DataImage& image, std::uint32_t address);
struct EngineYears {
  std::int32_t first = 0;
  std::int32_t last = 0;
};
// The first and last year of engine type `type` (0 to 65) from its model row.
EngineYears engine_model_years(const formats::DataImage& image, std::uint32_t type);
// Whether an engine choice takes engine type `type` (0 to 65) in pass 0..2,
// given its allowance figure: a positive figure forces it, a zero one leaves
// it to the offered flag, the scenario's engine list and the dates, and pass
// 2 falls back to any engine inside its years. Pass 0 leaves electric ones out.
bool engine_qualifies(const formats::DataImage& image, Bytes global, std::uint32_t type, std::int32_t figure,
                      std::int32_t pass, std::int32_t year, std::int32_t month);
// Whether the scenario lets engine type `type` (0 to 65) be bought at the date.
bool scenario_engine_available(const SimState& state, std::uint32_t type, std::int32_t year,
                               std::int32_t month);

}  // namespace kelvo::sim
