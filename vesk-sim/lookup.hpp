#pragma once
// The two look-ups nearly every operation makes: a record of the world by
// its id (an id of 0 or below names none) and whether a tile lies on the
// map's grid.

#include "vesk-formats/map.hpp"
#include "vesk-sim/state.hpp"

#include <cstdint>

namespace kelvo::sim {

inline formats::PoolRecord* record(SimState& state, PoolKind kind, std::int64_t id) {
  return id > 0 ? state.map.pool(kind).get(static_cast<std::uint64_t>(id)) : nullptr;
}
inline const formats::PoolRecord* record(const SimState& state, PoolKind kind, std::int64_t id) {
  return id > 0 ? state.map.pool(kind).get(static_cast<std::uint64_t>(id)) : nullptr;
}

inline bool on_map(const formats::Map& map, std::int64_t x, std::int64_t y) {
  return x >= 0 && y >= 0 && static_cast<std::uint64_t>(x) < map.width &&
         static_cast<std::uint64_t>(y) < map.height;
}

}  // namespace kelvo::sim
