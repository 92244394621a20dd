// The tiles a step says it changed must hold every change the map view
// draws: a change left out is a stale picture until the next one near it.

#include "sim_fixture.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kelvo::sim {
namespace {

using formats::Map;
namespace tile = formats::tile_field;

// What the map view reads of a world: the tile and corner grids as they
// stand, and the read fields of the Track and Industry records by id.
struct Drawn {
  // Whole tile records, TILE_SIZE bytes apiece, row by row. drawn_differs picks out the fields
  // that count when two snapshots are compared.
  ByteVec tiles;
  // One value per corner of the grid, so a row has width + 1 of them, not width.
  std::vector<std::uint16_t> elevations;
  // Indexed by record id, not by position in the pool. An id without a usable record stays all
  // zero, and the leading 1 tells a record whose fields are zero from a missing one.
  std::vector<std::array<std::int32_t, 3>> tracks;      // present, connection, second sheet
  std::vector<std::array<std::int32_t, 5>> industries;  // present, x, y, type, style
};

// Copies the grids, so the snapshot keeps its values while the world steps on. A record too short
// to hold the fields read here is passed over and counts as absent.
Drawn drawn_of(const Map& m) {
  Drawn d{m.tiles, m.elevations, {}, {}};
  const formats::RecordPool& tracks = m.pool(PoolKind::Track);
  for (std::uint64_t id : tracks.order())
    if (const formats::PoolRecord* r = tracks.get(id);
        r && r->bytes.size() >= formats::track_record::MIN_SIZE) {
      // The vector grows to the highest id seen, so two snapshots may differ in length; at_or_none
      // evens that out.
      if (id >= d.tracks.size()) d.tracks.resize(id + 1);
      // SHEET_FLAGS is masked down to the second-sheet bit, so a change in its other bits does not
      // count as drawn.
      d.tracks[id] = {
          1, formats::get(r->bytes, formats::track_record::CONNECTION),
          formats::get(r->bytes, formats::track_record::SHEET_FLAGS) & formats::track_record::SECOND_SHEET};
    }
  const formats::RecordPool& industries = m.pool(PoolKind::Industry);
  namespace ind = formats::industry_record;
  for (std::uint64_t id : industries.order())
    if (const formats::PoolRecord* r = industries.get(id); r && r->bytes.size() >= ind::STATION_STYLE.end()) {
      if (id >= d.industries.size()) d.industries.resize(id + 1);
      d.industries[id] = {1, formats::get(r->bytes, ind::X), formats::get(r->bytes, ind::Y),
                          formats::get(r->bytes, ind::TYPE), formats::get(r->bytes, ind::STATION_STYLE)};
    }
  return d;
}

// Both ends of the rectangle are inclusive. An empty optional holds no tile, so a step that tells
// nothing passes only if nothing drawn has changed.
bool inside(const std::optional<TileRect>& r, std::int64_t x, std::int64_t y) {
  return r && x >= r->x0 && x <= r->x1 && y >= r->y0 && y <= r->y1;
}

// Compares four fields of a tile record. Its other bytes may change without being told.
bool drawn_differs(const std::uint8_t* a, const std::uint8_t* b) {
  const core::Bytes x(a, formats::TILE_SIZE), y(b, formats::TILE_SIZE);
  return formats::get(x, tile::KIND) != formats::get(y, tile::KIND) ||
         formats::get(x, tile::FLAGS) != formats::get(y, tile::FLAGS) ||
         formats::get(x, tile::TREES) != formats::get(y, tile::TREES) ||
         formats::get(x, tile::TRACK) != formats::get(y, tile::TRACK);
}

// An index past the end gives a value-initialized T, all zeros for the arrays used here. That
// equals the slot of an absent record, so snapshots of different lengths compare by id.
template <typename T>
T at_or_none(const std::vector<T>& v, std::size_t i) {
  return i < v.size() ? v[i] : T{};
}

// Every change from `was` to `now` lies in `told`; each one that does not
// is described.
std::vector<std::string> untold(const Drawn& was, const Drawn& now, const std::optional<TileRect>& told,
                                std::uint64_t width) {
  std::vector<std::string> out;
  const auto w = static_cast<std::int64_t>(width);
  const std::size_t row_bytes = width * formats::TILE_SIZE;
  // The row count comes from `now` and the same offsets are read in `was`, so both snapshots must
  // be of a map of one size.
  for (std::size_t row = 0; row * row_bytes < now.tiles.size(); ++row) {
    const std::uint8_t* a = now.tiles.data() + row * row_bytes;
    const std::uint8_t* b = was.tiles.data() + row * row_bytes;
    // Equal rows are skipped with one memcmp; the field by field check runs on rows where some
    // byte differs.
    if (std::memcmp(a, b, row_bytes) == 0) continue;
    for (std::int64_t col = 0; col < w; ++col)
      if (drawn_differs(a + col * formats::TILE_SIZE, b + col * formats::TILE_SIZE) &&
          !inside(told, col, std::int64_t(row)))
        out.push_back(fmt::format("tile {},{}", col, row));
  }
  for (std::size_t c = 0; c < now.elevations.size(); ++c) {
    if (now.elevations[c] == was.elevations[c]) continue;
    // Corner rows are w + 1 long. With w = 4, corner 7 is cx 2, cz 1 and touches tiles 2,1 and 1,1
    // and 2,0 and 1,0. One of those four inside the rectangle is enough.
    const std::int64_t cx = std::int64_t(c) % (w + 1), cz = std::int64_t(c) / (w + 1);
    // A corner belongs to the tiles on its four sides.
    if (!inside(told, cx, cz) && !inside(told, cx - 1, cz) && !inside(told, cx, cz - 1) &&
        !inside(told, cx - 1, cz - 1))
      out.push_back(fmt::format("corner {},{}", cx, cz));
  }
  for (std::size_t id = 0; id < std::max(now.tracks.size(), was.tracks.size()); ++id) {
    if (at_or_none(now.tracks, id) == at_or_none(was.tracks, id)) continue;
    // Both grids are searched, because a removed track may be named only in the old tiles and a
    // new one only in the new tiles.
    for (const ByteVec* grid : {&now.tiles, &was.tiles})
      for (std::size_t i = 0; i * formats::TILE_SIZE < grid->size(); ++i)
        if (formats::get(core::Bytes(grid->data() + i * formats::TILE_SIZE, formats::TILE_SIZE),
                         tile::TRACK) == id &&
            !inside(told, std::int64_t(i) % w, std::int64_t(i) / w))
          out.push_back(fmt::format("track {} at {},{}", id, std::int64_t(i) % w, std::int64_t(i) / w));
  }
  const auto h = static_cast<std::int64_t>(now.tiles.size() / row_bytes);
  for (std::size_t id = 0; id < std::max(now.industries.size(), was.industries.size()); ++id) {
    const auto a = at_or_none(now.industries, id), b = at_or_none(was.industries, id);
    if (a == b) continue;
    // The old and the new position are both checked, so a building that moved or went away needs
    // its former tile told too. Absent records and positions off the map are skipped.
    for (const auto& v : {a, b})
      if (v[0] != 0 && v[1] >= 0 && v[2] >= 0 && v[1] < w && v[2] < h && !inside(told, v[1], v[2]))
        out.push_back(fmt::format("building {} at {},{}", id, v[1], v[2]));
  }
  return out;
}

Map load_game(const char* rel) {
  auto bytes = core::read_file(std::filesystem::path(KELVO_TEST_GAME) / rel);
  EXPECT_TRUE(bytes);
  return Map::parse(*bytes).value();
}

// Months of play on the large save, its computer companies building and
// its towns growing: every step's changes are told.
TEST(DrawnChanges, MonthsOfPlayTellEveryTileTheirStepsChange) {
  World w = World::from_loaded(load_game("games/LARGE.GAM"), test::tables(), 7);
  ASSERT_TRUE(w.state);
  // Taken and dropped before the first snapshot, so that changes gathered up to here are not
  // counted towards the first step.
  w.take_drawn_changes();
  Drawn was = drawn_of(w.state->map);
  std::size_t steps_with_changes = 0, told_tiles = 0, changed_steps = 0;
  constexpr std::int32_t STEP = MINUTES_PER_DAY / 5;
  constexpr std::int32_t MINUTES = 3 * MINUTES_PER_MONTH;
  for (std::int32_t done = 0; done < MINUTES; done += STEP) {
    w.update(STEP);
    const std::optional<TileRect> told = w.take_drawn_changes();
    Drawn now = drawn_of(w.state->map);
    const std::vector<std::string> missed = untold(was, now, told, w.state->map.width);
    ASSERT_TRUE(missed.empty()) << "day " << done / MINUTES_PER_DAY << ": " << missed.size()
                                << " changes untold, first " << missed.front();
    if (told) {
      ++steps_with_changes;
      // The + 1 is there because both ends count: columns 2 to 4 in one row are 3 tiles.
      told_tiles += std::size_t(told->x1 - told->x0 + 1) * std::size_t(told->y1 - told->y0 + 1);
    }
    if (now.tracks != was.tracks || now.industries != was.industries) ++changed_steps;
    // Each step is compared with the one just before it, so a change has to be told in the step
    // that made it.
    was = std::move(now);
  }
  // Steps that change nothing drawn say so.
  EXPECT_GT(changed_steps, 0u);
  // At least one step must tell nothing. Without this, a world that told the whole map on every
  // step would pass the check above.
  EXPECT_LT(steps_with_changes, std::size_t(MINUTES / STEP));
  RecordProperty("steps_with_changes", std::to_string(steps_with_changes));
  RecordProperty("told_tiles", std::to_string(told_tiles));
}

}  // namespace
}  // namespace kelvo::sim
