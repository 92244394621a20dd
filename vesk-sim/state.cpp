#include "vesk-sim/state.hpp"

#include <algorithm>

namespace kelvo::sim {

void tile_rect_take_in(std::optional<TileRect>& pending, const TileRect& r) {
  if (!pending) {
    pending = r;
    return;
  }
  TileRect& p = *pending;
  p = {std::min(p.x0, r.x0), std::min(p.y0, r.y0), std::max(p.x1, r.x1), std::max(p.y1, r.y1)};
}

std::uint8_t TownScan::at(std::int64_t col, std::int64_t row) const {
  if (col < x || row < y || col >= std::int64_t{x} + width || row >= std::int64_t{y} + height) return 0;
  const auto i = static_cast<std::size_t>((row - y) * width + (col - x));
  return i < bytes.size() ? bytes[i] : 0;
}

GameDate GameDate::of(GameClock t) {
  const std::int32_t u = t < 0 ? 0 : t;
  GameDate d;
  d.minutes = t;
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
  if (map.global.size() >= formats::global_field::MINUTE.end()) map.write_date_fields(map.global);
}

}  // namespace kelvo::sim
