#include "tools/make-game/maps.hpp"

#include <algorithm>
#include <array>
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

constexpr std::uint32_t kSeaLevel = 300;

struct TerrainBand {
  std::uint32_t below;  // mean corner height under which the band applies
  std::uint16_t first_kind;
  std::uint16_t variants;
};
// Water, then land classes rising with height.
constexpr std::array<TerrainBand, 5> kBands{{
    {kSeaLevel, 590, 4},
    {500, 32, 6},
    {750, 86, 6},
    {950, 167, 6},
    {0xFFFFFFFF, 291, 5},
}};

constexpr std::size_t kTileTerritory = 9;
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
  map.second_text = spec.short_name;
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
      std::uint32_t height = noise(x, y, 24, 900, spec.seed) + noise(x, y, 6, 200, spec.seed + 1);
      map.elevations[std::size_t{y} * (w + 1) + x] = static_cast<std::uint16_t>(height);
    }
  }
  // Territories: the nearest of a few scattered centres.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> centres;
  for (std::uint32_t t = 0; t < territories; ++t) {
    centres.emplace_back(mix(t, 1, spec.seed) % w, mix(t, 2, spec.seed) % h);
  }
  map.tiles.assign(formats::kTileSize * w * h, 0);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      auto corner = [&](std::uint32_t cx, std::uint32_t cy) {
        return map.elevations[std::size_t{cy} * (w + 1) + cx];
      };
      std::uint32_t mean = (corner(x, y) + corner(x + 1, y) + corner(x, y + 1) + corner(x + 1, y + 1)) / 4;
      const TerrainBand& band =
          *std::find_if(kBands.begin(), kBands.end(), [&](const TerrainBand& b) { return mean < b.below; });
      auto kind = static_cast<std::uint16_t>(band.first_kind + mix(x, y, spec.seed + 2) % band.variants);
      core::MutBytes tile = map.tile(std::size_t{y} * w + x);
      core::put_le<std::uint16_t>(tile, 0, static_cast<std::uint16_t>(kind << 6));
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

std::expected<void, std::string> write_map(GameFolder& folder, std::string_view rel, const MapSpec& spec) {
  return folder.write(rel, build_map(spec).to_bytes());
}

MapSpec with_short_name(MapSpec spec, std::string short_name) {
  spec.short_name = std::move(short_name);
  return spec;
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
  build_rules(map);
  return map;
}

std::expected<void, std::string> write_maps(GameFolder& folder) {
  if (auto r = write_map(folder, "maps/DEMO.MP2", with_short_name(demo_map_spec(), "Valley Demo")); !r)
    return r;
  if (auto r = write_map(folder, "maps/LARGE.MP2", with_short_name(large_map_spec(), "Plains")); !r) return r;
  // No short name: listed by its scenario name.
  return write_map(folder, "maps/DEMO.MAP", demo_map_spec(formats::kMapVersion9020));
}

std::expected<void, std::string> write_saves(GameFolder& folder) {
  if (auto r = write_map(folder, "games/DEMO.GAM",
                         with_short_name(demo_map_spec(formats::kMapVersion9032, true), "Valley Game"));
      !r)
    return r;
  return write_map(folder, "games/LARGE.GAM", with_short_name(large_map_spec(true), "Plains Game"));
}

}  // namespace kelvo::mkgame
