#pragma once
// The flood of a territory, a scenario rule's effect: the basin around the
// territory's lowest tile fills up to a level above it, everything on the
// flooded tiles is cleared, the tiles become water, and what depends on the
// terrain around them is repaired.

#include "vesk-sim/build/farm_fields.hpp"
#include "vesk-sim/economy/towns.hpp"
#include "vesk-sim/state.hpp"

#include <functional>

namespace kelvo::sim {

struct OpContext;

// The steps the flood calls, held so that a test can put fakes in that
// record their order and arguments.
struct FloodServices {
  std::function<ByteVec(SimState&)> field_flags_grid;
  std::function<TownAreaScan(SimState&, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>
      town_area_scan;
  std::function<void(SimState&, std::uint32_t&, GameClock, std::uint32_t&, TrainStep, std::uint32_t)>
      building_destroy;
  std::function<ByteVec(const formats::Map&)> flood_terrain_pass;
  std::function<void(SimState&, FieldState&, std::uint32_t&, std::int32_t, std::int32_t, std::int32_t,
                     std::int32_t, std::optional<Bytes>)>
      fields_terrain_refresh;
  std::function<void(OpContext&, std::int32_t, std::int32_t)> track_tile_remove_trains;
  std::function<void(OpContext&, std::int32_t, std::int32_t, std::int32_t, std::int32_t*, std::int32_t&)>
      bulldoze_track_at;
  std::function<void(OpContext&)> station_networks_rebuild;
  std::function<void(OpContext&)> station_routes_refresh;
  std::function<void(SimState&, std::int32_t, std::int32_t, bool)> river_fix_piece;
  std::function<void(formats::Map&, const TileRect&)> tiles_mark_structures;
  std::function<void(formats::Map&, const TileRect&)> tiles_mark_flat;
  std::function<bool(formats::Map&, std::uint32_t&, std::int32_t, std::int32_t, int)> tile_reroll_variant;
  std::function<void(formats::Map&, std::uint32_t&, std::int32_t, std::int32_t, std::int32_t, std::int32_t)>
      editor_coast_pass;

  FloodServices();
};

// Corner heights a flood writes stay within these.
inline constexpr std::int32_t FLOOD_LEVEL_MIN = -255;
inline constexpr std::int32_t FLOOD_LEVEL_MAX = 510;

// Floods territory `territory` to `rise` height units above its lowest tile.
// `random` and `game_random` are the World's two generators. A map without
// rows or a territory without tiles changes nothing.
void scenario_flood(SimState& state, GameClock clock, std::uint32_t& random, std::uint32_t& game_random,
                    std::uint8_t territory, std::int32_t rise,
                    const FloodServices& services = FloodServices());

}  // namespace kelvo::sim
