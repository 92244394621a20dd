/*
 * Scans the map for strips of plain land on a fixed grid, then picks some of them evenly and lays
 * a track with one train on each. Control runs from free_sites through lay_running_lines to
 * lay_running_line, which can also be called alone for a single line. The sites are all judged
 * before the first line is laid, so the grid spacing, not a fresh test of the land, keeps one line
 * off another.
 */
#include "tools/make-game/running_lines.hpp"

#include "tools/make-game/live_objects.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/records/company.hpp"

#include <algorithm>
#include <vector>

namespace kelvo::mkgame {

namespace {

using formats::Map;
using formats::PoolKind;

// Candidate sites on a grid: a line and the tiles around it (whose corners
// the levelling moves) must be plain land, and the grid keeps lines apart.
constexpr std::int32_t MARGIN = 6;
// A site tests three rows, so a step of 5 leaves two untested rows between neighbours: row 6
// covers 5 to 7, row 11 covers 10 to 12.
constexpr std::int32_t ROW_STEP = 5;
constexpr std::int32_t COLUMN_STEP = RUNNING_LINE_TILES + 6;

struct Site {
  std::int32_t column;
  std::int32_t row;
};

bool free_site(const Map& map, Site s) {
  for (std::int32_t y = s.row - 1; y <= s.row + 1; ++y)
    for (std::int32_t x = s.column - 1; x <= s.column + RUNNING_LINE_TILES; ++x)
      if (!plain_land(map, x, y)) return false;
  return true;
}

std::vector<Site> free_sites(const Map& map) {
  std::vector<Site> sites;
  const auto w = static_cast<std::int32_t>(map.width), h = static_cast<std::int32_t>(map.height);
  for (std::int32_t y = MARGIN; y < h - MARGIN; y += ROW_STEP)
    for (std::int32_t x = MARGIN; x + RUNNING_LINE_TILES + MARGIN <= w; x += COLUMN_STEP)
      if (free_site(map, {x, y})) sites.push_back({x, y});
  return sites;
}

}  // namespace

std::optional<RunningLine> lay_running_line(Map& map, std::int32_t column, std::int32_t row,
                                            std::int32_t company) {
  formats::PoolRecord* owner = map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(company));
  // The owner is looked up before anything is laid, so an unknown company leaves the map as it
  // was.
  if (!owner) return std::nullopt;
  formats::put(owner->bytes, formats::company_record::RUN_TRAINS_EVERYWHERE, 1);
  RunningLine out;
  out.line = lay_straight_line(map, {.row = row,
                                     .first_column = column,
                                     .last_column = column + RUNNING_LINE_TILES - 1,
                                     .company = static_cast<std::uint8_t>(company)});
  out.train = add_shuttle_train(map, out.line, company);
  if (!stand_train(map, out.train, column + RUNNING_LINE_TILES / 2, row, false)) return std::nullopt;
  return out;
}

void lay_running_lines(Map& map, std::int32_t count) {
  const std::vector<Site> sites = free_sites(map);
  const formats::RecordPool& companies = map.pool(PoolKind::Company);
  if (sites.empty() || companies.records.empty()) return;
  // A negative count becomes 0; the loop then does not run, so its division by lines is not
  // reached. With 10 sites and 4 lines the picks are sites 0, 2, 5 and 7.
  const std::size_t lines = std::min(static_cast<std::size_t>(std::max(count, 0)), sites.size());
  for (std::size_t k = 0; k < lines; ++k) {
    // Evenly over the sites found, so the lines spread over the whole map.
    const Site s = sites[k * sites.size() / lines];
    const auto company = static_cast<std::int32_t>(companies.records[k % companies.records.size()].id);
    lay_running_line(map, s.column, s.row, company);
  }
}

}  // namespace kelvo::mkgame
