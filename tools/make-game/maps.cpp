#include "tools/make-game/maps.hpp"

#include "tools/make-game/landscape.hpp"
#include "vesk-formats/terrain.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string_view>

namespace kelvo::mkgame {

namespace {

using core::ByteVec;
using formats::Map;
using formats::PoolKind;
using formats::RecordPool;
namespace layout = formats::layout;

std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  std::uint32_t h = a * 0x9E3779B1u ^ b * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Smooth integer value noise: a coarse random lattice, bilinearly blended.
std::uint32_t noise(std::uint32_t x, std::uint32_t y, std::uint32_t cell, std::uint32_t amplitude,
                    std::uint32_t seed) {
  std::uint32_t i = x / cell, j = y / cell, fx = x % cell, fy = y % cell;
  auto at = [&](std::uint32_t a, std::uint32_t b) { return mix(a, b, seed) % (amplitude + 1); };
  std::uint64_t top = std::uint64_t{at(i, j)} * (cell - fx) + std::uint64_t{at(i + 1, j)} * fx;
  std::uint64_t bottom = std::uint64_t{at(i, j + 1)} * (cell - fx) + std::uint64_t{at(i + 1, j + 1)} * fx;
  return static_cast<std::uint32_t>((top * (cell - fy) + bottom * fy) / (cell * cell));
}

constexpr std::size_t kTileTerritory = 9;
constexpr std::size_t kTileFlags = 2;  // bit 0x20: the tile has a Track record
constexpr std::size_t kTileTrees = 3;
constexpr std::size_t kTileTrack = 7;  // u16 Track record id
constexpr std::uint8_t kTileHasTrack = 0x20;
constexpr std::size_t kTrackConnection = 0;  // direction mask of the piece
constexpr std::size_t kTrackSheet = 35;      // bit 0: a piece of the double-track sheet
constexpr std::uint8_t kStraightEastWest = 1 << 2 | 1 << 6;
constexpr std::size_t kIndustryType = 6;
constexpr std::size_t kIndustryX = 34;
constexpr std::size_t kIndustryY = 36;
constexpr std::size_t kIndustryStyle = 82;
constexpr std::uint8_t kFirstHouseType = 25;
constexpr std::uint8_t kHouseTypes = 8;
constexpr std::uint8_t kFirstIndustryType = 33;
constexpr std::uint8_t kLastBuildingType = 121;
constexpr std::uint8_t kStationTypes = 24;
constexpr std::uint32_t kClockPerYear = 483840;
constexpr std::uint32_t kClockPerMonth = 40320;

// How many records each pool gets, the small map's count first.
struct PoolPlan {
  PoolKind kind;
  std::uint32_t demo;
  std::uint32_t large;
  bool linked;
};
constexpr std::array<PoolPlan, formats::kPoolKindCount> kPlans{{
    {PoolKind::Struct, 300, 6000, false},
    {PoolKind::Station, 4, 24, true},
    {PoolKind::Person, 8, 40, false},
    {PoolKind::Company, 3, 6, false},
    {PoolKind::Car, 12, 160, false},
    {PoolKind::Industry, 10, 80, false},
    {PoolKind::Anim, 4, 16, true},
    {PoolKind::P80, 2, 4, false},
    {PoolKind::Track, 120, 2500, false},
    {PoolKind::Train, 2, 16, true},
    {PoolKind::Territory, 4, 8, false},
    {PoolKind::Lot, 24, 300, false},
    {PoolKind::Link, 20, 200, false},
    {PoolKind::Place, 6, 30, false},
}};
constexpr std::uint32_t kUnnamedPoolRecords = 3;
constexpr std::uint64_t kUnnamedPoolRecordSize = 7;

void put_text(ByteVec& bytes, std::size_t at, std::string_view text) {
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void build_blocks(Map& map, const MapSpec& spec) {
  map.version = spec.version;
  map.layout = *formats::layout_for(spec.version);
  map.width = spec.width;
  map.height = spec.height;
  map.name = spec.name;
  map.second_text = "Ordavin";
  map.header.assign(map.layout[layout::kHeaderLess198] + layout::kHeaderExtra, 0);
  core::put_le<std::uint32_t>(map.header, formats::map_header::kVersion, spec.version);
  put_text(map.header, formats::map_header::kName, map.name);
  put_text(map.header, formats::map_header::kSecondText, map.second_text);
  core::put_le<std::uint16_t>(map.header, formats::map_header::kWidth,
                              static_cast<std::uint16_t>(spec.width));
  core::put_le<std::uint16_t>(map.header, formats::map_header::kHeight,
                              static_cast<std::uint16_t>(spec.height));
  map.global.assign(map.layout[layout::kGlobalSize], 0);
  map.settings.assign(formats::kSettingsBlockSize, 0);

  // Scenarios start on 1 January 1850; saves are a year and a quarter on.
  map.year = spec.save ? 1851 : 1850;
  map.month = spec.save ? 4 : 1;
  map.day = spec.save ? 12 : 1;
  map.hour = spec.save ? 9 : 0;
  map.minute = spec.save ? 30 : 0;
  map.clock_minutes = static_cast<std::int32_t>(map.year * kClockPerYear + (map.month - 1u) * kClockPerMonth +
                                                (map.day - 1u) * 1440u + map.hour * 60u + map.minute);
  map.speed = spec.save ? 3 : 0;
  map.carried = 1;
  map.store_clock();
}

void build_grids(Map& map, const MapSpec& spec, std::uint32_t territories) {
  const std::uint32_t w = spec.width, h = spec.height;
  map.elevations.resize(std::size_t{w + 1} * (h + 1));
  for (std::uint32_t y = 0; y <= h; ++y) {
    for (std::uint32_t x = 0; x <= w; ++x) {
      // The land sinks below sea level towards the west edge.
      const double dip = std::max(0.0, 0.3 - double(x) / w) / 0.3 * 800;
      const auto height = static_cast<std::int32_t>(noise(x, y, 24, 900, spec.seed) +
                                                    noise(x, y, 6, 200, spec.seed + 1) - dip);
      map.elevations[std::size_t{y} * (w + 1) + x] =
          static_cast<std::uint16_t>(static_cast<std::int16_t>(height));
    }
  }
  // Territories: the nearest of a few scattered centres.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> centres;
  for (std::uint32_t t = 0; t < territories; ++t) {
    centres.emplace_back(mix(t, 1, spec.seed) % w, mix(t, 2, spec.seed) % h);
  }
  map.tiles = landscape_tiles(int(w), int(h), map.elevations, spec.seed);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      core::MutBytes tile = map.tile(std::size_t{y} * w + x);
      std::uint32_t best = 0;
      std::uint64_t best_d = UINT64_MAX;
      for (std::uint32_t t = 0; t < territories; ++t) {
        std::int64_t dx = std::int64_t{x} - centres[t].first, dy = std::int64_t{y} - centres[t].second;
        auto d = static_cast<std::uint64_t>(dx * dx + dy * dy);
        if (d < best_d) best_d = d, best = t;
      }
      tile[kTileTerritory] = static_cast<std::uint8_t>(best + 1);
    }
  }
}

std::uint64_t record_size(const Map& map, PoolKind kind) {
  std::uint64_t over = map.layout[layout::kFirstPoolRecordSize + formats::map_pool_index(kind)];
  return over != 0 ? over : formats::min_record_size(kind);
}

// Fills a pool through the allocator, leaving one freed slot as a hole
// where `hole` is set.
RecordPool fill_pool(std::uint64_t size, std::uint32_t count, bool linked, bool with_hole,
                     const std::function<void(ByteVec&, std::uint32_t, std::uint32_t)>& fill) {
  RecordPool pool = RecordPool::empty(count + 4, size, 16, linked);
  std::uint32_t hole = with_hole && count >= 3 ? count / 2 : 0;
  for (std::uint32_t n = 0; n < count + (hole ? 1 : 0); ++n) {
    ByteVec bytes(size, 0);
    std::uint32_t id = formats::pool_alloc(pool, std::move(bytes)).value();
    if (n == hole && hole) {
      pool.free(id);
      continue;
    }
    fill(pool.get(id)->bytes, id, n);
  }
  return pool;
}

void build_pools(Map& map, const MapSpec& spec) {
  const std::uint32_t stops = 3;
  for (const PoolPlan& plan : kPlans) {
    std::uint32_t count = spec.large ? plan.large : plan.demo;
    auto fill = [&](ByteVec& rec, std::uint32_t id, std::uint32_t n) {
      switch (plan.kind) {
        case PoolKind::Train:
          rec[formats::train_record::kStopCount] = static_cast<std::uint8_t>(stops);
          core::put_le<std::int32_t>(rec, formats::train_record::kCarCount,
                                     static_cast<std::int32_t>(2 + n % 3));
          core::put_le<std::uint32_t>(rec, formats::train_record::kCarTable, 1);
          break;
        case PoolKind::Territory:
          core::put_le<std::uint32_t>(rec, 0, id);
          put_text(rec, 4, n % 2 ? "Upper March" : "Low Fields");
          break;
        case PoolKind::Track:
          rec[kTrackConnection] = kStraightEastWest;
          break;
        case PoolKind::Person:
          // The first person is the human player.
          core::put_le<std::int32_t>(rec, 290, n == 0 ? 1 : 0);
          break;
        default:
          core::put_le<std::uint32_t>(rec, 0, id);
          break;
      }
    };
    // Territory ids double as the tiles' territory numbers: no gaps there.
    map.pool(plan.kind) =
        fill_pool(record_size(map, plan.kind), count, plan.linked, plan.kind != PoolKind::Territory, fill);
  }
  map.pools[formats::kMapPoolCount - 1] = fill_pool(
      kUnnamedPoolRecordSize, kUnnamedPoolRecords, false, false,
      [](ByteVec& rec, std::uint32_t id, std::uint32_t) { rec[0] = static_cast<std::uint8_t>(id); });

  // Stops name stations; cars are stored column by column, first their ids.
  const RecordPool& trains = map.pool(PoolKind::Train);
  const RecordPool& stations = map.pool(PoolKind::Station);
  for (std::uint64_t id : trains.order_ids) {
    core::Bytes rec = trains.get(id)->bytes;
    formats::TrainExtras extras;
    extras.train_id = id;
    extras.stops.assign(
        core::get_u8(rec, formats::train_record::kStopCount) * map.layout[layout::kStopEntrySize], 0);
    for (std::uint32_t s = 0; s < stops; ++s) {
      std::uint64_t station = stations.records[(id + s) % stations.records.size()].id;
      core::put_le<std::uint16_t>(extras.stops, s * map.layout[layout::kStopEntrySize],
                                  static_cast<std::uint16_t>(station));
    }
    auto cars = static_cast<std::uint32_t>(core::get_i32(rec, formats::train_record::kCarCount));
    extras.cars.assign(cars * map.layout[layout::kCarEntrySize], 0);
    for (std::uint32_t c = 0; c < cars; ++c)
      core::put_le<std::uint16_t>(extras.cars, 2 * c, static_cast<std::uint16_t>(c + 1));
    map.train_extras.push_back(std::move(extras));
  }

  // Companies in play and the human player.
  const bool old = spec.version == formats::kMapVersion9020;
  std::size_t companies_at =
      old ? formats::map_global::kCompanyCount9020 : formats::map_global::kCompanyCount;
  std::size_t players_at = old ? formats::map_global::kPlayerCount9020 : formats::map_global::kPlayerCount;
  const RecordPool& company_pool = map.pool(PoolKind::Company);
  core::put_le<std::int32_t>(map.global, companies_at,
                             static_cast<std::int32_t>(company_pool.records.size()));
  for (std::size_t i = 0; i < company_pool.records.size(); ++i) {
    core::put_le<std::uint16_t>(map.global, companies_at + 4 + 2 * i,
                                static_cast<std::uint16_t>(company_pool.records[i].id));
  }
  core::put_le<std::int32_t>(map.global, players_at, 1);
  core::put_le<std::uint16_t>(map.global, players_at + 4,
                              static_cast<std::uint16_t>(map.pool(PoolKind::Person).records.front().id));
}

formats::EventFileRecord make_rule(const Map& map, std::uint32_t trigger, std::string_view condition,
                                   std::vector<std::int32_t> tokens, std::array<std::string_view, 4> texts) {
  formats::EventFileRecord rule;
  rule.fixed.assign(map.layout[layout::kRuleFixedSize], 0);
  core::put_le<std::int32_t>(rule.fixed, formats::kRuleTokenCount, static_cast<std::int32_t>(tokens.size()));
  core::put_le<std::uint32_t>(rule.fixed, 52, trigger);
  rule.condition = condition;
  rule.condition_raw.assign(condition.begin(), condition.end());
  rule.operands.assign(tokens.size(), 0);
  rule.tokens = std::move(tokens);
  for (std::size_t t = 0; t < 4; ++t) {
    rule.texts[t] = texts[t];
    rule.texts_raw[t].assign(texts[t].begin(), texts[t].end());
  }
  return rule;
}

void build_rules(Map& map) {
  map.rules.push_back(make_rule(map, 6, "", {}, {"Link the valley towns by rail.", "", "", "Opening"}));
  map.rules.push_back(make_rule(map, 0, "YEAR >= 1852", {1, 2, 3},
                                {"The valley prospers.", "Cargo rates rise.", "", "Good times"}));
}

// Direction d (0 north, clockwise) as a step.
constexpr std::array<std::pair<int, int>, 8> kSteps{
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

int direction_of(int dx, int dy) {
  for (int d = 0; d < 8; ++d)
    if (kSteps[std::size_t(d)] == std::pair{dx, dy}) return d;
  return 0;
}

struct Cell {
  int x, y;
};
// A line of track: runs of (direction, length) from its first cell.
std::vector<Cell> line_cells(Cell start, std::initializer_list<std::pair<int, int>> runs) {
  std::vector<Cell> cells{start};
  for (auto [dir, len] : runs)
    for (int i = 0; i < len; ++i) {
      const Cell& last = cells.back();
      cells.push_back({last.x + kSteps[std::size_t(dir)].first, last.y + kSteps[std::size_t(dir)].second});
    }
  return cells;
}

bool land_at(const Map& map, int x, int y) {
  if (x < 0 || y < 0 || std::uint64_t(x) >= map.width || std::uint64_t(y) >= map.height) return false;
  const std::uint16_t ground = core::get_u16(map.tile(std::size_t(y) * map.width + std::size_t(x)), 0);
  return formats::terrain_tables().word_class(ground) != formats::WATER_CLASS;
}

// Straight, diagonal and curved pieces: east, north-east, east, south-east,
// south, south-east, east.
std::vector<Cell> line_at(Cell start, int scale) {
  return line_cells(start, {{2, 6 * scale},
                            {1, 3 * scale},
                            {2, 5 * scale},
                            {3, 2 * scale},
                            {4, 3 * scale},
                            {3, 2 * scale},
                            {2, 6 * scale}});
}

// Lines of track on land, each from a station to a station; the Track
// records are taken in id order, so the large map's run past id 255.
std::vector<std::vector<Cell>> lay_lines(Map& map, const MapSpec& spec) {
  const int lines = spec.large ? 6 : 1, scale = spec.large ? 4 : 1;
  const int w = int(map.width), h = int(map.height);
  RecordPool& tracks = map.pool(PoolKind::Track);
  std::size_t next_record = 0;
  std::vector<std::vector<Cell>> laid;
  for (int k = 0; k < lines; ++k) {
    for (int y0 = h / 4 + k * h / (lines + 1); y0 < h; y0 += 2) {
      std::vector<Cell> cells = line_at({w * 2 / 5 - 8 * scale, y0}, scale);
      if (!std::all_of(cells.begin(), cells.end(), [&](Cell c) { return land_at(map, c.x, c.y); })) continue;
      bool crosses = false;
      for (const auto& other : laid)
        for (Cell a : other)
          for (Cell b : cells) crosses |= a.x == b.x && a.y == b.y;
      if (crosses || next_record + cells.size() > tracks.records.size()) continue;
      for (std::size_t i = 0; i < cells.size(); ++i) {
        std::uint8_t code = 0;
        if (i > 0)
          code |= std::uint8_t(1u << direction_of(cells[i - 1].x - cells[i].x, cells[i - 1].y - cells[i].y));
        if (i + 1 < cells.size())
          code |= std::uint8_t(1u << direction_of(cells[i + 1].x - cells[i].x, cells[i + 1].y - cells[i].y));
        formats::PoolRecord& rec = tracks.records[next_record++];
        rec.bytes[kTrackConnection] = code;
        // The middle run is laid double.
        if (i > cells.size() / 3 && i < cells.size() / 2) rec.bytes[kTrackSheet] |= 1;
        core::MutBytes tile = map.tile(std::size_t(cells[i].y) * map.width + std::size_t(cells[i].x));
        tile[kTileFlags] = kTileHasTrack;
        tile[kTileTrees] &= formats::TILE_ROAD;
        core::put_le<std::uint16_t>(tile, kTileTrack, static_cast<std::uint16_t>(rec.id));
      }
      laid.push_back(std::move(cells));
      break;
    }
  }
  return laid;
}

void place_industry(ByteVec& rec, std::uint8_t type, Cell at, std::uint8_t style) {
  rec[kIndustryType] = type;
  core::put_le<std::uint16_t>(rec, kIndustryX, static_cast<std::uint16_t>(at.x));
  core::put_le<std::uint16_t>(rec, kIndustryY, static_cast<std::uint16_t>(at.y));
  rec[kIndustryStyle] = style;
}

// Stations at both ends of every line, houses in the towns, industries on
// land elsewhere.
void place_buildings(Map& map, const MapSpec& spec, const std::vector<std::vector<Cell>>& lines) {
  RecordPool& industries = map.pool(PoolKind::Industry);
  std::size_t n = 0;
  auto next = [&]() -> ByteVec* {
    return n < industries.records.size() ? &industries.records[n++].bytes : nullptr;
  };
  std::uint8_t station = 0;
  for (const auto& line : lines)
    for (Cell end : {line.front(), line.back()}) {
      if (ByteVec* rec = next()) {
        place_industry(*rec, static_cast<std::uint8_t>((station * 9) % kStationTypes), end,
                       static_cast<std::uint8_t>(station % 6));
        ++station;
      }
    }
  const int w = int(map.width), h = int(map.height);
  const std::size_t houses = spec.large ? 30 : 4;
  const auto towns = town_sites(w, h);
  for (std::size_t k = 0; k < houses; ++k) {
    const TownSite& town = towns[k % towns.size()];
    const int span = 2 * town.r + 1;
    const Cell at{town.x - town.r + int(mix(std::uint32_t(k), 3, spec.seed) % std::uint32_t(span)),
                  town.y - town.r + int(mix(std::uint32_t(k), 4, spec.seed) % std::uint32_t(span))};
    if (ByteVec* rec = next())
      place_industry(*rec, static_cast<std::uint8_t>(kFirstHouseType + k % kHouseTypes), at, 0);
  }
  for (std::uint32_t k = 0; n < industries.records.size(); ++k) {
    Cell at{int(mix(k, 5, spec.seed) % std::uint32_t(w)), int(mix(k, 6, spec.seed) % std::uint32_t(h))};
    if (!land_at(map, at.x, at.y) && k < 10000) continue;
    const auto type = static_cast<std::uint8_t>(kFirstIndustryType +
                                                (k * 7) % (kLastBuildingType - kFirstIndustryType + 1));
    place_industry(*next(), type, at, 0);
  }
}

std::expected<void, std::string> write_map(GameFolder& folder, std::string_view rel, const MapSpec& spec) {
  return folder.write(rel, build_map(spec).to_bytes());
}

}  // namespace

MapSpec demo_map_spec(std::uint32_t version, bool save) {
  return MapSpec{
      .name = "Demo Valley", .width = 96, .height = 64, .version = version, .save = save, .seed = 7};
}

MapSpec large_map_spec(bool save) {
  return MapSpec{
      .name = "Great Plains", .width = 512, .height = 512, .save = save, .large = true, .seed = 11};
}

Map build_map(const MapSpec& spec) {
  Map map;
  build_blocks(map, spec);
  build_grids(map, spec,
              spec.large ? kPlans[static_cast<std::size_t>(PoolKind::Territory)].large
                         : kPlans[static_cast<std::size_t>(PoolKind::Territory)].demo);
  build_pools(map, spec);
  place_buildings(map, spec, lay_lines(map, spec));
  build_rules(map);
  return map;
}

std::expected<void, std::string> write_maps(GameFolder& folder) {
  if (auto r = write_map(folder, "maps/DEMO.MP2", demo_map_spec()); !r) return r;
  if (auto r = write_map(folder, "maps/LARGE.MP2", large_map_spec()); !r) return r;
  return write_map(folder, "maps/DEMO.MAP", demo_map_spec(formats::kMapVersion9020));
}

std::expected<void, std::string> write_saves(GameFolder& folder) {
  if (auto r = write_map(folder, "games/DEMO.GAM", demo_map_spec(formats::kMapVersion9032, true)); !r)
    return r;
  return write_map(folder, "games/LARGE.GAM", large_map_spec(true));
}

}  // namespace kelvo::mkgame
