/*
 * Collects changed tiles into one growing rectangle and converts the game clock into calendar
 * fields. Marks add up in the state's drawn_changes until something else takes them. Dates follow
 * from the minute count by division alone, as all months have the same length.
 */
#include "vesk-sim/state.hpp"

#include <algorithm>
#include <cstdint>

namespace kelvo::sim {

void tile_rect_take_in(std::optional<TileRect>& pending, const TileRect& r) {
  if (!pending) {
    pending = r;
    return;
  }
  TileRect& p = *pending;
  // The result is a bounding box: marks at (2,3) and (10,4) also cover the tiles between them.
  p = {std::min(p.x0, r.x0), std::min(p.y0, r.y0), std::max(p.x1, r.x1), std::max(p.y1, r.y1)};
}

void mark_drawn(SimState& state, const TileRect& r) {
  tile_rect_take_in(state.drawn_changes, r);
}

void mark_drawn(SimState& state, std::int32_t x, std::int32_t y) {
  tile_rect_take_in(state.drawn_changes, {x, y, x, y});
}

void mark_drawn_all(SimState& state) {
  const auto w = static_cast<std::int32_t>(std::min<std::uint64_t>(state.map.width, INT32_MAX));
  const auto h = static_cast<std::int32_t>(std::min<std::uint64_t>(state.map.height, INT32_MAX));
  tile_rect_take_in(state.drawn_changes, {0, 0, w - 1, h - 1});
}

std::uint8_t TownScan::at(std::int64_t col, std::int64_t row) const {
  if (col < x || row < y || col >= std::int64_t{x} + width || row >= std::int64_t{y} + height) return 0;
  // Row by row from the rectangle's own corner: with x = 10, y = 5 and width 4, tile (12,6) is
  // byte 6.
  const auto i = static_cast<std::size_t>((row - y) * width + (col - x));
  return i < bytes.size() ? bytes[i] : 0;
}

GameDate GameDate::of(GameClock t) {
  const std::int32_t u = t < 0 ? 0 : t;
  GameDate d;
  d.minutes = t;
  // Minute 1009501 gives year 2, month 2, day 2, 01:01.
  d.year = static_cast<std::uint16_t>(u / MINUTES_PER_YEAR);
  d.month = static_cast<std::uint8_t>(u % MINUTES_PER_YEAR / MINUTES_PER_MONTH + 1);
  d.day = static_cast<std::uint8_t>(u % MINUTES_PER_YEAR % MINUTES_PER_MONTH / MINUTES_PER_DAY + 1);
  d.hour = static_cast<std::uint8_t>(u % MINUTES_PER_DAY / 60);
  d.minute = static_cast<std::uint8_t>(u % 60);
  return d;
}

void write_date(formats::Map& map, GameClock t) {
  const GameDate d = GameDate::of(t);
  map.clock_minutes = d.minutes;
  map.year = d.year;
  map.month = d.month;
  map.day = d.day;
  map.hour = d.hour;
  map.minute = d.minute;
  // A block too short for the date bytes is left untouched.
  if (map.global.size() >= formats::global_field::MINUTE.end()) map.write_date_fields(map.global);
}

}  // namespace kelvo::sim
