#include "tools/make-game/building_cells.hpp"

#include "tools/make-game/farm_data.hpp"

#include <algorithm>

namespace kelvo::mkgame {

namespace {

constexpr std::uint16_t SOLID_LAND = 0x0001, SOLID_ANY = 0x0003;
constexpr std::uint16_t MARK_A = 0x0004, MARK_B = 0x0008;
constexpr std::uint16_t ENTRANCE = 0x0010, PICTURE = 0x0020, FIELD = 0x0040;
constexpr std::uint32_t INDUSTRY_KINDS = 52;  // industry types 1..52

// Cell (r, c) covers tile (X - c, Y - r). A station's track runs through
// its entrance along a row (east-west), a column (north-south) or a
// diagonal; the building stands on one side of it, by the facing, and the
// track's own cells are not covered, so the station can sit on laid track.
struct Axis {
  std::uint32_t wide, deep;
  // 0 on the track, 1 on the building's side, -1 on the other side.
  int side(std::uint32_t r, std::uint32_t c) const {
    const int along_r = int(r) - int(row), along_c = int(c) - int(column);
    int d = 0;
    switch (facing % 4) {
      case 0:
        d = along_r;
        break;
      case 2:
        d = along_c;
        break;
      case 1:
        d = along_r - along_c;
        break;
      default:
        d = along_r + along_c;
        break;
    }
    if (facing >= 4) d = -d;
    return d == 0 ? 0 : d > 0 ? 1 : -1;
  }
  std::uint8_t facing;
  std::uint32_t row, column;  // the entrance cell
};

Axis station_axis(std::uint8_t facing, std::uint32_t size) {
  const std::uint32_t along = size + 2, across = size + 1, mid = along / 2;
  const bool back = facing >= 4;
  switch (facing % 4) {
    case 0:
      return {along, across + 1, facing, back ? across : 0, mid};
    case 2:
      return {across + 1, along, facing, mid, back ? across : 0};
    case 1:
      return {along, along, facing, mid, mid};
    default:
      return {along, along, facing, mid, along - 1 - mid};
  }
}

BuildingShape station_shape(std::uint32_t t) {
  BuildingShape s{.facing = static_cast<std::uint8_t>(t % 8), .size_class = static_cast<std::uint8_t>(t / 8)};
  const Axis a = station_axis(s.facing, s.size_class);
  s.wide = static_cast<std::uint8_t>(a.wide);
  s.deep = static_cast<std::uint8_t>(a.deep);
  std::uint32_t last_r = 0, last_c = 0;
  for (std::uint32_t r = 0; r < a.deep; ++r)
    for (std::uint32_t c = 0; c < a.wide; ++c) {
      const int side = a.side(r, c);
      if (side == 0) s.cells[r][c] = MARK_A;
      if (side <= 0) continue;
      const bool beside = a.side(r > 0 ? r - 1 : r, c) == 0 || a.side(r + 1, c) == 0 ||
                          a.side(r, c > 0 ? c - 1 : c) == 0 || a.side(r, c + 1) == 0;
      s.cells[r][c] = SOLID_LAND | (beside ? MARK_B : 0);
      last_r = r, last_c = c;
    }
  s.cells[a.row][a.column] = ENTRANCE;
  s.cells[last_r][last_c] |= PICTURE;
  return s;
}

}  // namespace

std::uint8_t building_kind(std::uint32_t t) {
  if (t >= FIRST_HOUSE_BUILDING_TYPE && t <= LAST_HOUSE_BUILDING_TYPE) return HOUSE_INDUSTRY_TYPE;
  if (t >= FIRST_MAP_OWN_BUILDING && t <= LAST_MAP_OWN_BUILDING) return MAP_OWN_TYPE;
  return static_cast<std::uint8_t>(t < STATION_TYPE_COUNT ? 0
                                                          : 1 + (t - STATION_TYPE_COUNT) % INDUSTRY_KINDS);
}

BuildingShape building_shape(std::uint32_t t) {
  if (t < STATION_TYPE_COUNT) return station_shape(t);
  const std::uint8_t kind = building_kind(t);
  const auto side = static_cast<std::uint8_t>(1 + t % 3);
  BuildingShape s{.facing = static_cast<std::uint8_t>(t % 4),
                  .size_class = static_cast<std::uint8_t>(t % 3),
                  .wide = side,
                  .deep = side};
  const bool farm = farm_kind(kind);
  for (std::uint32_t r = 0; r < side; ++r)
    for (std::uint32_t c = 0; c < side; ++c) s.cells[r][c] = SOLID_ANY | (farm ? FIELD : 0);
  s.cells[0][0] |= ENTRANCE;
  return s;
}

}  // namespace kelvo::mkgame
