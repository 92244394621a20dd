#pragma once
// The map editor's operations on the world: terrain kinds and the coast
// pass, and the operations still to come (players, fill, painting, trees,
// rivers, height brush, heightmaps, places, territories, buildings), whose
// stand-ins keep their final signatures, record a gap under their own name
// and answer as a refused or empty call does.

#include "vesk-formats/text_table.hpp"
#include "vesk-sim/commands.hpp"
#include "vesk-sim/state.hpp"

#include <optional>
#include <vector>

namespace kelvo::sim {

class World;
struct OpContext;

// An area: origin and size, not clamped.
struct AreaRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const AreaRect&) const = default;
};

// Which tiles a fill spreads over.
enum class FillMatch : std::uint8_t { Above = 0, Below = 1, Match = 2 };

struct FillOutcome {
  bool changed = false;
  TileRect marks;  // inclusive, clamped to the map
  AreaRect area;
};

enum class HeightBrushMode : std::uint8_t { RaiseLower = 0, ToLevelZero = 1, Smooth = 2, Flatten = 3 };

// A decoded heightmap picture: one palette index per pixel, row by row.
struct PcxImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  ByteVec pixels;
};

// Nothing changed: x0 above x1.
inline constexpr TileRect EMPTY_RECT{0, 0, -1, -1};

// Gives tile (column, row) a ground variant of terrain class `cls` (0 to
// 18): a variant outside the class's range at the tile is redrawn with
// `rng_range`; bits 4 and 5 of the kind word are cleared in every case.
// True when the variant changed; a tile off the map is left alone.
bool tile_reroll_variant(formats::Map& map, std::uint32_t& random, std::int32_t column, std::int32_t row,
                         int cls);
// Turns land beside water into beach within the rectangle (inclusive,
// clamped to the map); only water inside the rectangle counts.
void editor_coast_pass(formats::Map& map, std::uint32_t& random, std::int32_t x0, std::int32_t y0,
                       std::int32_t x1, std::int32_t y1);

// Stand-ins.
std::uint32_t scenario_add_player(SimState& state, std::uint32_t& random, const formats::TextTable& texts);
std::uint8_t player_pick_random_persona(SimState& state, std::uint32_t& random,
                                        const formats::TextTable& texts, std::uint16_t id, std::int32_t step);
FillOutcome editor_fill(SimState& state, std::uint32_t& random, std::int32_t column, std::int32_t row,
                        std::uint8_t cls, FillMatch match, bool adjacent, bool use_level, std::int32_t level);
TileRect editor_paint_terrain(SimState& state, std::uint32_t& random, std::int32_t x, std::int32_t y,
                              std::int32_t w, std::int32_t h, std::uint8_t cls);
TileRect editor_paint_mixed(SimState& state, std::uint32_t& random, std::int32_t x, std::int32_t y,
                            std::int32_t w, std::int32_t h, std::uint8_t mix);
TileRect editor_toggle_river(SimState& state, std::int32_t column, std::int32_t row, bool on);
TileRect editor_trees(SimState& state, std::uint32_t& random, std::int32_t column, std::int32_t row,
                      std::int32_t radius, std::int32_t amount, std::uint8_t kind);
TileRect editor_terrain_brush(SimState& state, HeightBrushMode mode, std::int32_t column, std::int32_t row,
                              std::int32_t radius, std::int32_t strength);
TileRect editor_import_heightmap(SimState& state, std::uint32_t& random, const PcxImage& image,
                                 std::int32_t scale);
void editor_refresh_area(SimState& state, std::uint32_t& random, const AreaRect& area);
std::uint64_t editor_place_building(SimState& state, World& world, std::int32_t column, std::int32_t row,
                                    std::uint32_t type, std::uint8_t rotation);
std::uint16_t editor_bulldoze(SimState& state, World& world, std::int32_t column, std::int32_t row,
                              std::int32_t radius);
std::uint16_t editor_place_id_at(SimState& state, std::int32_t column, std::int32_t row);
ByteVec place_record_new(SimState& state, std::uint64_t record_size, std::uint32_t id, std::int32_t column,
                         std::int32_t row, std::uint32_t width, std::uint32_t height, std::uint32_t& random,
                         Bytes name);
std::uint8_t territory_check_id(SimState& state, std::uint32_t id);
void river_fix_piece(SimState& state, std::int32_t column, std::int32_t row, bool step);

std::optional<PlaceSummary> place_summary(SimState& state, std::uint16_t id, Bytes record);
std::optional<TerritorySummary> territory_summary(SimState& state, std::uint32_t id, Bytes record);

}  // namespace kelvo::sim
