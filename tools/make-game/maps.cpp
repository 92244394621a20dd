#include "tools/make-game/maps.hpp"

#include "tools/make-game/ai_data.hpp"
#include "tools/make-game/app_data.hpp"
#include "tools/make-game/ballot_data.hpp"
#include "tools/make-game/build_dialog_data.hpp"
#include "tools/make-game/construction_data.hpp"
#include "tools/make-game/delivery_data.hpp"
#include "tools/make-game/editor_map.hpp"
#include "tools/make-game/estate_data.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/farm_data.hpp"
#include "tools/make-game/finance_data.hpp"
#include "tools/make-game/finance_dialog_data.hpp"
#include "tools/make-game/incident_data.hpp"
#include "tools/make-game/info_data.hpp"
#include "tools/make-game/landscape.hpp"
#include "tools/make-game/life_cycle.hpp"
#include "tools/make-game/live_objects.hpp"
#include "tools/make-game/main_window_data.hpp"
#include "tools/make-game/page_states.hpp"
#include "tools/make-game/place_data.hpp"
#include "tools/make-game/production_data.hpp"
#include "tools/make-game/rule_builder.hpp"
#include "tools/make-game/rule_data.hpp"
#include "tools/make-game/running_lines.hpp"
#include "tools/make-game/shuttle_data.hpp"
#include "tools/make-game/tool_sites.hpp"
#include "tools/make-game/town_building_data.hpp"
#include "tools/make-game/town_growth_data.hpp"
#include "tools/make-game/train_command_data.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/anim.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-formats/terrain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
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

constexpr std::uint8_t STRAIGHT_EAST_WEST = 1 << 2 | 1 << 6;
constexpr std::uint8_t FIRST_HOUSE_TYPE = 25;
constexpr std::uint8_t HOUSE_TYPES = 8;
constexpr std::uint8_t FIRST_INDUSTRY_TYPE = 33;
constexpr std::uint8_t LAST_BUILDING_TYPE = 121;
constexpr std::uint8_t STATION_TYPES = 24;
constexpr std::uint32_t CLOCK_PER_YEAR = 483840;
constexpr std::uint32_t CLOCK_PER_MONTH = 40320;

// How many records each pool gets, the small map's count first.
struct PoolPlan {
  PoolKind kind;
  std::uint32_t demo;
  std::uint32_t large;
  bool linked;
};
constexpr std::array<PoolPlan, formats::POOL_KIND_COUNT> PLANS{{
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
constexpr std::size_t FILLER_ID_AT = 0;
constexpr std::uint32_t UNNAMED_POOL_RECORDS = 3;
constexpr std::uint64_t UNNAMED_POOL_RECORD_SIZE = 7;

void build_blocks(Map& map, const MapPlan& plan) {
  map.version = plan.version;
  map.layout = *formats::layout_for(plan.version);
  map.width = plan.width;
  map.height = plan.height;
  map.name = plan.name;
  map.second_text = plan.short_name;
  map.header.assign(map.layout[layout::HEADER_LESS_198] + layout::HEADER_EXTRA, 0);
  formats::put(map.header, formats::header_field::VERSION, plan.version);
  put_text(map.header, formats::header_field::NAME, map.name);
  put_text(map.header, formats::header_field::SECOND_TEXT, map.second_text);
  formats::put(map.header, formats::header_field::WIDTH, static_cast<std::uint16_t>(plan.width));
  formats::put(map.header, formats::header_field::HEIGHT, static_cast<std::uint16_t>(plan.height));
  map.global.assign(map.layout[layout::GLOBAL_SIZE], 0);
  map.settings.assign(formats::SETTINGS_BLOCK_SIZE, 0);

  // Scenarios start on 1 January 1850; saves are a year and a quarter on.
  map.year = plan.year != 0 ? plan.year : plan.save ? 1851 : 1850;
  map.month = plan.save ? 4 : 1;
  map.day = plan.save ? 12 : 1;
  map.hour = plan.save ? 9 : 0;
  map.minute = plan.save ? 30 : 0;
  map.clock_minutes =
      static_cast<std::int32_t>(map.year * CLOCK_PER_YEAR + (map.month - 1u) * CLOCK_PER_MONTH +
                                (map.day - 1u) * 1440u + map.hour * 60u + map.minute);
  map.speed = plan.save ? 3 : 0;
  map.carried = 1;
  map.store_clock();
}

void build_grids(Map& map, const MapPlan& plan, std::uint32_t territories) {
  const std::uint32_t w = plan.width, h = plan.height;
  map.elevations.resize(std::size_t{w + 1} * (h + 1));
  for (std::uint32_t y = 0; y <= h; ++y) {
    for (std::uint32_t x = 0; x <= w; ++x) {
      // The land sinks below sea level towards the west edge.
      const double dip = std::max(0.0, 0.3 - double(x) / w) / 0.3 * 800;
      // Scaled into the heights the game keeps (-255..510).
      const auto height = std::max(
          static_cast<std::int32_t>(
              (noise(x, y, 24, 900, plan.seed) + noise(x, y, 6, 200, plan.seed + 1) - dip) * HEIGHT_SCALE),
          LOWEST_HEIGHT);
      map.elevations[std::size_t{y} * (w + 1) + x] =
          static_cast<std::uint16_t>(static_cast<std::int16_t>(height));
    }
  }
  // Territories: the nearest of a few scattered centres.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> centres;
  for (std::uint32_t t = 0; t < territories; ++t) {
    centres.emplace_back(mix(t, 1, plan.seed) % w, mix(t, 2, plan.seed) % h);
  }
  map.tiles = landscape_tiles(int(w), int(h), map.elevations, plan.seed);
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
      formats::put(tile, formats::tile_field::TERRITORY, static_cast<std::uint8_t>(best + 1));
    }
  }
}

std::uint64_t record_size(const Map& map, PoolKind kind) {
  std::uint64_t over = map.layout[layout::FIRST_POOL_RECORD_SIZE + formats::map_pool_index(kind)];
  return over != 0 ? over : formats::min_record_size(kind);
}

// Fills a pool through the allocator, leaving one freed slot as a hole
// where `hole` is set.
RecordPool fill_pool(std::uint64_t size, std::uint32_t count, bool linked, bool with_hole,
                     const std::function<void(MutBytes, std::uint32_t, std::uint32_t)>& fill) {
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

constexpr std::uint32_t BORDERED_TERRITORY = 3;
constexpr std::array<std::string_view, 8> TERRITORY_NAMES = {"Low Fields", "Upper March", "Copper Hills",
                                                             "Eastmere",   "Rook Valley", "Saltmarsh",
                                                             "Greywold",   "Ashby Downs"};

void build_pools(Map& map, const MapPlan& plan) {
  const std::uint32_t stops = 3;
  for (const PoolPlan& pool : PLANS) {
    std::uint32_t count = plan.large ? pool.large : pool.demo;
    if (pool.kind == PoolKind::Person && plan.persons != 0) count = plan.persons;
    // A scenario's computer players chair a company each, besides one spare.
    if (pool.kind == PoolKind::Company && !plan.save) count = std::max(count, plan.computer_players + 1);
    // A scenario at its start holds no company's stations or trains yet:
    // they come with the companies founded in play.
    if ((pool.kind == PoolKind::Station || pool.kind == PoolKind::Train) && !plan.save) count = 0;
    // A save's trains are the ones its companies run; the old-format save
    // keeps two plain ones, the only trains its conversion has to carry.
    if (pool.kind == PoolKind::Train && plan.version == formats::MAP_VERSION_9032) count = 0;
    auto fill = [&](MutBytes rec, std::uint32_t id, std::uint32_t n) {
      switch (pool.kind) {
        case PoolKind::Train:
          formats::put(rec, formats::train_record::STOP_COUNT, static_cast<std::uint8_t>(stops));
          formats::put(rec, formats::train_record::RING_SIZE, formats::path_ring::STEPS);
          formats::put(rec, formats::train_record::PATH_VALID, n % 2 == 0 ? 1 : 0);
          formats::put(rec, formats::train_record::HELD_NEWEST, -1);
          formats::put(rec, formats::train_record::HELD_OLDEST, -1);
          break;
        case PoolKind::Territory:
          formats::put(rec, formats::territory_record::ID, id);
          put_text(rec, formats::territory_record::NAME, TERRITORY_NAMES[n % TERRITORY_NAMES.size()]);
          // Base prices of the four rights, in thousands before goodwill.
          for (std::size_t r = 0; r < formats::territory_record::RIGHT_PRICES.count; ++r)
            formats::put(rec, formats::territory_record::RIGHT_PRICES.at(r),
                         static_cast<std::int16_t>(20 + 10 * r + 5 * n));
          // One territory draws its border on the map.
          if (id == BORDERED_TERRITORY) formats::put(rec, formats::territory_record::SHOWS_BORDER, 1);
          break;
        case PoolKind::Track:
          formats::put(rec, formats::track_record::CONNECTION, STRAIGHT_EAST_WEST);
          break;
        case PoolKind::Person:
          // The first person is the human player.
          formats::put(rec, formats::person_record::HUMAN, n == 0 ? 1 : 0);
          break;
        case PoolKind::Station:
          formats::put(rec, formats::station_record::OWN_ID, id);
          break;
        case PoolKind::Lot:
          // A lot's first byte is its cargo, which must name one of the 44.
          formats::put(rec, formats::lot_record::CARGO, static_cast<std::uint8_t>(id % 8));
          break;
        default:
          // Filler, not a field: the record's id in its first bytes, so that
          // records of one pool differ.
          core::put_le<std::uint32_t>(rec, FILLER_ID_AT, id);
          break;
      }
    };
    // Territory ids double as the tiles' territory numbers: no gaps there.
    map.pool(pool.kind) =
        fill_pool(record_size(map, pool.kind), count, pool.linked, pool.kind != PoolKind::Territory, fill);
    map.pool(pool.kind).kind = pool.kind;  // as the map reader names it
  }
  map.pools[formats::MAP_POOL_COUNT - 1] =
      fill_pool(UNNAMED_POOL_RECORD_SIZE, UNNAMED_POOL_RECORDS, false, false,
                [](MutBytes rec, std::uint32_t id, std::uint32_t) {
                  rec[FILLER_ID_AT] = static_cast<std::uint8_t>(id);
                });

  // Stops name stations; a valid path ring is stored table by table, its
  // columns numbered.
  const RecordPool& trains = map.pool(PoolKind::Train);
  const RecordPool& stations = map.pool(PoolKind::Station);
  for (std::uint64_t id : trains.order_ids) {
    core::Bytes rec = trains.get(id)->bytes;
    formats::TrainExtras extras;
    extras.train_id = id;
    extras.stops.assign(
        formats::get(rec, formats::train_record::STOP_COUNT) * map.layout[layout::STOP_ENTRY_SIZE], 0);
    for (std::uint32_t s = 0; s < stops; ++s) {
      std::uint64_t station = stations.records[(id + s) % stations.records.size()].id;
      core::put_le<std::uint16_t>(extras.stops, s * map.layout[layout::STOP_ENTRY_SIZE],
                                  static_cast<std::uint16_t>(station));
    }
    const auto steps = formats::get(rec, formats::train_record::PATH_VALID) != 0
                           ? static_cast<std::uint32_t>(formats::get(rec, formats::train_record::RING_SIZE))
                           : 0u;
    extras.ring.assign(steps * map.layout[layout::RING_STEP_SIZE], 0);
    for (std::uint32_t c = 0; c < steps; ++c)
      core::put_le<std::uint16_t>(extras.ring, 2 * c, static_cast<std::uint16_t>(c + 1));
    map.train_extras.push_back(std::move(extras));
  }

  // Companies in play and the human player.
  namespace g = formats::global_field;
  const bool old = plan.version == formats::MAP_VERSION_9020;
  const RecordPool& company_pool = map.pool(PoolKind::Company);
  const std::size_t companies = std::min(company_pool.records.size(), g::MAX_COMPANIES);
  formats::put(map.global, old ? g::COMPANY_COUNT_9020 : g::COMPANY_COUNT,
               static_cast<std::int32_t>(companies));
  const formats::FieldArray<std::uint16_t> company_ids = old ? g::COMPANY_IDS_9020 : g::COMPANY_IDS;
  for (std::size_t i = 0; i < companies; ++i)
    formats::put(map.global, company_ids.at(i), static_cast<std::uint16_t>(company_pool.records[i].id));
  formats::put(map.global, old ? g::PLAYER_COUNT_9020 : g::PLAYER_COUNT, 1);
  formats::put(map.global, (old ? g::PLAYER_IDS_9020 : g::PLAYER_IDS).at(0),
               static_cast<std::uint16_t>(map.pool(PoolKind::Person).records.front().id));
}

}  // namespace

void put_text(MutBytes bytes, formats::FieldArray<std::uint8_t> field, std::string_view text) {
  text = text.substr(0, field.count);
  std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(field.offset));
}

formats::EventFileRecord make_rule(const Map& map, std::uint32_t trigger, std::string_view condition,
                                   std::vector<std::int32_t> tokens, std::array<std::string_view, 4> texts) {
  formats::EventFileRecord rule;
  rule.fixed.assign(map.layout[layout::RULE_FIXED_SIZE], 0);
  formats::put(rule.fixed, formats::rule_field::TOKEN_COUNT, static_cast<std::int32_t>(tokens.size()));
  formats::put(rule.fixed, formats::rule_field::TRIGGER, trigger);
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

namespace {

void build_rules(Map& map, bool save) {
  map.rules.push_back(make_rule(map, 6, "", {}, {"Link the valley towns by rail.", "", "", "Opening"}));
  map.rules.push_back(make_rule(map, 0, "YEAR >= 1852", {1, 2, 3},
                                {"The valley prospers.", "Cargo rates rise.", "", "Good times"}));
  if (!save) return;
  // A game under way also watches its months.
  map.rules.push_back(make_rule(map, 2, "", {}, {"A new month opens.", "", "", "Month"}));
  map.rules.push_back(make_rule(map, 3, "", {}, {"The month's books close.", "", "", "Books"}));
}

// Direction d (0 north, clockwise) as a step.
constexpr std::array<std::pair<int, int>, 8> STEPS{
    {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}}};

int direction_of(int dx, int dy) {
  for (int d = 0; d < 8; ++d)
    if (STEPS[std::size_t(d)] == std::pair{dx, dy}) return d;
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
      cells.push_back({last.x + STEPS[std::size_t(dir)].first, last.y + STEPS[std::size_t(dir)].second});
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
std::vector<std::vector<Cell>> lay_lines(Map& map, const MapPlan& plan) {
  const int lines = plan.large ? 6 : 1, scale = plan.large ? 4 : 1;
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
        formats::put(rec.bytes, formats::track_record::CONNECTION, code);
        // The middle run is laid double.
        if (i > cells.size() / 3 && i < cells.size() / 2)
          rec.bytes[formats::track_record::SHEET_FLAGS.offset] |= formats::track_record::SECOND_SHEET;
        core::MutBytes tile = map.tile(std::size_t(cells[i].y) * map.width + std::size_t(cells[i].x));
        formats::put(tile, formats::tile_field::FLAGS, formats::tile_field::FLAG_HAS_TRACK);
        tile[formats::tile_field::TREES.offset] &= formats::TILE_ROAD;
        formats::put(tile, formats::tile_field::TRACK, static_cast<std::uint16_t>(rec.id));
      }
      laid.push_back(std::move(cells));
      break;
    }
  }
  return laid;
}

// The first row, at least 3 tiles inside the map, with a run of plain land
// (no track, no structures) long enough for the train line; -1 when none.
constexpr std::int32_t TRAIN_LINE_TILES = 14;
constexpr std::int32_t TRAIN_LINE_MARGIN = 4;

}  // namespace

bool plain_land(const Map& map, int x, int y) {
  if (!land_at(map, x, y)) return false;
  core::Bytes tile = map.tile(std::size_t(y) * map.width + std::size_t(x));
  return formats::get(tile, formats::tile_field::TRACK) == 0 &&
         formats::get(tile, formats::tile_field::CHAIN) == 0;
}

namespace {

std::optional<Cell> train_line_site(const Map& map) {
  const int w = int(map.width), h = int(map.height);
  for (int y = TRAIN_LINE_MARGIN; y < h - TRAIN_LINE_MARGIN; ++y) {
    for (int x = TRAIN_LINE_MARGIN; x + TRAIN_LINE_TILES <= w - TRAIN_LINE_MARGIN; ++x) {
      bool free = true;
      for (int dx = 0; dx < TRAIN_LINE_TILES && free; ++dx) free = plain_land(map, x + dx, y);
      if (free) return Cell{x, y};
    }
  }
  return std::nullopt;
}

// The demo save's train line: company 1 human with the right to run trains
// everywhere, a straight line between two stations and an unplaced train of
// an engine offered this year with a tender and two cars of a long-lived
// cargo, whose stops ask for exactly those cars.
void lay_train_line(Map& map) {
  const auto site = train_line_site(map);
  if (!site) return;
  const RecordPool& companies = map.pool(PoolKind::Company);
  const RecordPool& persons = map.pool(PoolKind::Person);
  const auto company = static_cast<std::int32_t>(companies.records.front().id);
  const auto chairman = static_cast<std::int32_t>(persons.records.front().id);
  auto& c = map.pool(PoolKind::Company).get(std::uint64_t(company))->bytes;
  formats::put(c, formats::company_record::CHAIRMAN, chairman);
  formats::put(c, formats::company_record::RUN_TRAINS_EVERYWHERE, 1);
  formats::put(map.pool(PoolKind::Person).get(std::uint64_t(chairman))->bytes, formats::person_record::CHAIRS,
               company);
  const Line line = lay_straight_line(map, {.row = site->y,
                                            .first_column = site->x,
                                            .last_column = site->x + TRAIN_LINE_TILES - 1,
                                            .company = static_cast<std::uint8_t>(company)});
  add_route_train(map, line, company);
  add_shuttle_train(map, line, company);
}

void place_industry(MutBytes rec, std::uint8_t type, Cell at, std::uint8_t style) {
  formats::put(rec, formats::industry_record::TYPE, type);
  formats::put(rec, formats::industry_record::X, static_cast<std::int16_t>(at.x));
  formats::put(rec, formats::industry_record::Y, static_cast<std::int16_t>(at.y));
  // It covers the one tile its mark stands on.
  for (std::size_t k = 0; k < formats::industry_record::COVERED.count; ++k)
    formats::put(rec, formats::industry_record::COVERED.at(k),
                 static_cast<std::int16_t>(k % 2 ? at.y : at.x));
  formats::put(rec, formats::industry_record::STATION_STYLE, style);
}

// Stations at both ends of every line, houses in the towns, industries on
// land elsewhere.
void place_buildings(Map& map, const MapPlan& plan, const std::vector<std::vector<Cell>>& lines) {
  RecordPool& industries = map.pool(PoolKind::Industry);
  std::size_t n = 0;
  auto next = [&]() -> formats::RecordBytes* {
    return n < industries.records.size() ? &industries.records[n++].bytes : nullptr;
  };
  std::uint8_t station = 0;
  for (const auto& line : lines)
    for (Cell end : {line.front(), line.back()}) {
      if (formats::RecordBytes* rec = next()) {
        place_industry(*rec, static_cast<std::uint8_t>((station * 9) % STATION_TYPES), end,
                       static_cast<std::uint8_t>(station % 6));
        ++station;
      }
    }
  const int w = int(map.width), h = int(map.height);
  const std::size_t houses = plan.large ? 30 : 4;
  const auto towns = town_sites(w, h);
  for (std::size_t k = 0; k < houses; ++k) {
    const TownSite& town = towns[k % towns.size()];
    const int span = 2 * town.r + 1;
    const Cell at{town.x - town.r + int(mix(std::uint32_t(k), 3, plan.seed) % std::uint32_t(span)),
                  town.y - town.r + int(mix(std::uint32_t(k), 4, plan.seed) % std::uint32_t(span))};
    if (formats::RecordBytes* rec = next())
      place_industry(*rec, static_cast<std::uint8_t>(FIRST_HOUSE_TYPE + k % HOUSE_TYPES), at, 0);
  }
  for (std::uint32_t k = 0; n < industries.records.size(); ++k) {
    Cell at{int(mix(k, 5, plan.seed) % std::uint32_t(w)), int(mix(k, 6, plan.seed) % std::uint32_t(h))};
    if (!land_at(map, at.x, at.y) && k < 10000) continue;
    const auto type = static_cast<std::uint8_t>(FIRST_INDUSTRY_TYPE +
                                                (k * 7) % (LAST_BUILDING_TYPE - FIRST_INDUSTRY_TYPE + 1));
    place_industry(*next(), type, at, 0);
  }
}

namespace tile = formats::tile_field;
namespace track = formats::track_record;

core::MutBytes tile_at(Map& map, Cell c) {
  return map.tile(std::size_t(c.y) * map.width + std::size_t(c.x));
}
bool on_map(const Map& map, Cell c) {
  return c.x >= 0 && c.y >= 0 && std::uint64_t(c.x) < map.width && std::uint64_t(c.y) < map.height;
}

// Mark chains naming real records: kind 3 on each building's tile, 4 on each
// line end (a station entrance), 5 at the town centres for the places. Each
// chain holds its highest kind first; the Struct records are taken in id order.
void chain_marks(Map& map, const std::vector<std::vector<Cell>>& lines) {
  struct Mark {
    Cell at;
    std::uint8_t kind;
    std::int32_t value;
  };
  std::vector<Mark> marks;
  for (const formats::PoolRecord& r : map.pool(PoolKind::Industry).records) {
    const Cell at{formats::get(r.bytes, formats::industry_record::X),
                  formats::get(r.bytes, formats::industry_record::Y)};
    if (on_map(map, at)) marks.push_back({at, 3, static_cast<std::int32_t>(r.id)});
  }
  const RecordPool& stations = map.pool(PoolKind::Station);
  std::size_t s = 0;
  for (const auto& line : lines)
    for (Cell end : {line.front(), line.back()})
      if (s < stations.records.size())
        marks.push_back({end, 4, static_cast<std::int32_t>(stations.records[s++].id)});
  const auto towns = town_sites(int(map.width), int(map.height));
  const RecordPool& places = map.pool(PoolKind::Place);
  for (std::size_t k = 0; k < std::min(towns.size(), places.records.size()); ++k)
    marks.push_back({{towns[k].x, towns[k].y}, 5, static_cast<std::int32_t>(places.records[k].id)});
  // Chains are written back to front, so each tile's lowest kind comes first.
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) { return a.kind < b.kind; });
  RecordPool& pool = map.pool(PoolKind::Struct);
  for (std::size_t i = 0; i < std::min(marks.size(), pool.records.size()); ++i) {
    const Mark& m = marks[i];
    formats::PoolRecord& r = pool.records[i];
    core::MutBytes t = tile_at(map, m.at);
    std::fill(r.bytes.begin(), r.bytes.end(), 0);
    formats::put(r.bytes, formats::struct_record::KIND, m.kind);
    formats::put(r.bytes, formats::struct_record::VALUE, m.value);
    formats::put(r.bytes, formats::struct_record::NEXT, formats::get(t, tile::CHAIN));
    formats::put(t, tile::CHAIN, static_cast<std::uint16_t>(r.id));
    if (m.kind == formats::struct_record::KIND_MARKED) t[tile::FLAGS.offset] |= tile::FLAG_HAS_MARKED;
  }
}

// A river column across the lines, all of which share its column at their
// third cell: the track there is a bridge piece with a span piece on each bank.
void river_column(Map& map, const std::vector<std::vector<Cell>>& lines) {
  if (lines.empty() || lines.front().size() < 4) return;
  const int column = lines.front()[2].x;
  for (int y = 0; y < int(map.height); ++y) tile_at(map, {column, y})[0] |= tile::KIND_RIVER;
  RecordPool& tracks = map.pool(PoolKind::Track);
  auto record = [&](Cell c) { return tracks.get(formats::get(tile_at(map, c), tile::TRACK)); };
  for (const auto& line : lines) {
    if (line.size() < 4 || line[2].x != column) continue;
    tile_at(map, line[2])[tile::FLAGS.offset] |= tile::FLAG_RIVER_BRIDGE;
    if (formats::PoolRecord* r = record(line[2])) formats::put(r->bytes, track::LEVEL, 1);
    for (Cell bank : {line[1], line[3]})
      if (formats::PoolRecord* r = record(bank))
        formats::put(r->bytes, track::PIECE_FLAGS, track::SPECIAL_PIECE);
  }
}

// Overlays of kinds 1, 3 and 6 beside the towns, and a flat square.
void ground_details(Map& map) {
  const auto towns = town_sites(int(map.width), int(map.height));
  if (towns.empty()) return;
  const TownSite& town = towns.front();
  const std::array<std::pair<std::uint8_t, std::uint8_t>, 3> overlays{{{1, 3}, {3, 1}, {6, 2}}};
  for (std::size_t k = 0; k < overlays.size(); ++k) {
    const Cell c{town.x + town.r + 1 + int(k), town.y};
    if (!on_map(map, c) || formats::get(tile_at(map, c), tile::TRACK) != 0) continue;
    core::MutBytes t = tile_at(map, c);
    t[tile::FLAGS.offset] =
        static_cast<std::uint8_t>((t[tile::FLAGS.offset] & ~tile::TREE_KIND_MASK) | overlays[k].first);
    t[tile::TREES.offset] = static_cast<std::uint8_t>((t[tile::TREES.offset] & 0xE0) | overlays[k].second);
  }
  const int x0 = town.x - 2, y0 = town.y + town.r + 2;
  const std::uint16_t level =
      map.elevations[std::size_t(std::clamp(y0, 0, int(map.height))) * (map.width + 1) +
                     std::size_t(std::clamp(x0, 0, int(map.width)))];
  for (int y = y0; y <= y0 + 4; ++y)
    for (int x = x0; x <= x0 + 4; ++x)
      if (x >= 0 && y >= 0 && x <= int(map.width) && y <= int(map.height))
        map.elevations[std::size_t(y) * (map.width + 1) + std::size_t(x)] = level;
}

// Track clears its tile of trees: no tree kind and no density code stay
// under the rails, whatever step laid them; the road, special-piece and
// high bits of the density byte stay.
void clear_trees_on_track(Map& map) {
  constexpr std::uint8_t DENSITY_BITS = 0x1F;
  for (std::size_t i = 0; i < std::size_t(map.width) * map.height; ++i) {
    core::MutBytes t = map.tile(i);
    if (formats::get(core::Bytes(t), tile::TRACK) == 0 && (t[tile::FLAGS.offset] & tile::FLAG_HAS_TRACK) == 0)
      continue;
    t[tile::FLAGS.offset] &= static_cast<std::uint8_t>(~tile::TREE_KIND_MASK);
    t[tile::TREES.offset] &= static_cast<std::uint8_t>(~DENSITY_BITS);
  }
}

// Version 9020 numbers its terrain kinds differently: each class owns a span
// of kinds (`terrain_class`), and the classes 13 to 17 of the later tables
// do not exist there; their tiles become grass.
constexpr int OLD_LAST_KIND = 406;
constexpr int OLD_STAND_IN_CLASS = 3;

void renumber_terrain_9020(Map& map) {
  std::array<std::pair<int, int>, formats::TERRAIN_CLASSES> spans{};  // first kind, count
  for (int k = OLD_LAST_KIND; k >= 0; --k) {
    auto& [first, count] = spans[std::size_t(formats::terrain_class(k))];
    first = k;
    ++count;
  }
  const formats::TerrainTables& t = formats::terrain_tables();
  for (std::size_t y = 0; y < map.height; ++y)
    for (std::size_t x = 0; x < map.width; ++x) {
      core::MutBytes tile = map.tile(y * map.width + x);
      const std::uint16_t word = formats::get(tile, formats::tile_field::KIND);
      int cls = t.word_class(word);
      if (spans[std::size_t(cls)].second == 0) cls = OLD_STAND_IN_CLASS;
      const auto [first, count] = spans[std::size_t(cls)];
      const int kind = first + int((x * 7 + y * 13) % std::size_t(count));
      formats::put(tile, formats::tile_field::KIND, static_cast<std::uint16_t>(kind << 6 | (word & 0x3F)));
    }
}

// Companies in play with chairmen, managers and cash; persons with cash and
// holdings; station values and positions; industry types with chains of lots
// of many ages; towns with areas and bonus indices; the economy's fields.
void fill_economy(Map& map) {
  using formats::put;
  namespace g = formats::global_field;
  const RecordPool& persons = map.pool(PoolKind::Person);
  RecordPool& companies = map.pool(PoolKind::Company);
  for (std::size_t i = 0; i < companies.records.size(); ++i) {
    auto& rec = companies.records[i].bytes;
    const auto chairman = static_cast<std::int32_t>(persons.records[i % persons.records.size()].id);
    put(rec, formats::company_record::IN_PLAY, 1);
    put(rec, formats::company_record::CHAIRMAN, chairman);
    put(rec, formats::company_record::MANAGER, static_cast<std::uint32_t>(i));
    put(map.global, g::MANAGER_EMPLOYER.at(i), static_cast<std::uint8_t>(companies.records[i].id));
    put(rec, formats::company_record::FOUNDING_YEAR, 1850);
    put(rec, formats::company_record::SHARES, 100000u);
    put(rec, formats::company_record::ACCOUNTS.at(0), 500000.0 + 100000.0 * double(i));
  }
  for (std::size_t n = 0; n < persons.records.size(); ++n) {
    auto& rec = map.pool(PoolKind::Person).records[n].bytes;
    put(rec, formats::person_record::CASH, 250000.0 + 10000.0 * double(n));
    for (std::size_t k = 0; k < companies.records.size(); ++k)
      put(rec, formats::person_record::HOLDINGS.at(k), static_cast<std::int32_t>((n + k) % 3 * 1000));
    if (n < companies.records.size())
      put(rec, formats::person_record::CHAIRS, static_cast<std::int32_t>(companies.records[n].id));
  }
  const auto towns = town_sites(int(map.width), int(map.height));
  RecordPool& places = map.pool(PoolKind::Place);
  for (std::size_t k = 0; k < places.records.size(); ++k) {
    auto& rec = places.records[k].bytes;
    const TownSite& t = towns[k % towns.size()];
    const int area[] = {t.x - t.r, t.y - t.r, t.x + t.r, t.y + t.r};
    for (std::size_t i = 0; i < 4; ++i)
      put(rec, formats::place_record::AREA.at(i), static_cast<std::int16_t>(area[i]));
  }
  RecordPool& stations = map.pool(PoolKind::Station);
  for (std::size_t s = 0; s < stations.records.size(); ++s) {
    auto& rec = stations.records[s].bytes;
    for (std::size_t i = 0; i < formats::station_record::DECAYING.count; ++i)
      put(rec, formats::station_record::DECAYING.at(i), float(10 + i + s));
  }
  RecordPool& industries = map.pool(PoolKind::Industry);
  for (auto& r : industries.records) {
    const std::uint8_t type = formats::get(core::Bytes(r.bytes), formats::industry_record::TYPE);
    if (type >= FIRST_INDUSTRY_TYPE)
      put(r.bytes, formats::industry_record::INDUSTRY_TYPE,
          static_cast<std::uint8_t>(1 + (type - FIRST_INDUSTRY_TYPE) % 52));
  }
  // Lot n is 12 n days old and heads its industry's chain.
  RecordPool& lots = map.pool(PoolKind::Lot);
  for (std::size_t n = 0; n < lots.records.size(); ++n) {
    auto& rec = lots.records[n].bytes;
    auto& industry = industries.records[n % industries.records.size()];
    put(rec, formats::lot_record::CARGO, static_cast<std::uint8_t>(n % 8));
    put(rec, formats::lot_record::INDUSTRY, static_cast<std::uint16_t>(industry.id));
    put(rec, formats::lot_record::CREATED,
        static_cast<std::uint32_t>(map.clock_minutes - std::int32_t(n) * 12 * 1440));
    put(rec, formats::lot_record::NEXT,
        formats::get(core::Bytes(industry.bytes), formats::industry_record::FIRST_LOT));
    put(industry.bytes, formats::industry_record::FIRST_LOT, static_cast<std::uint16_t>(lots.records[n].id));
  }
  put(map.global, g::PRIME_RATE, 0.07f);
  // As a started scenario sets it: share prices weigh demand at its plain weight.
  put(map.global, g::MARKET_FACTOR, 100.0f);
  put(map.global, g::ECONOMY_STATE, 2);
  put(map.global, g::ECONOMY_DRIFT, 1);
  put(map.global, g::CYCLE_YEAR, static_cast<std::uint16_t>(map.year));
  put(map.global, g::CYCLE_DATE.at(0), std::uint8_t{2});
  put(map.global, g::ECONOMY_MOMENTUM, 3);
  put(map.global, g::INTEREST_ADJUST, std::int16_t{1});
}

// Smoke over the towns: each object heads its tile's structure chain (its
// kind sorts before every other mark).
// A tile beside the town without marks or track, so that each object heads
// a chain of its own and the mark chains keep their order.
Cell free_cell_near(Map& map, const TownSite& t) {
  for (int d = 1; d <= t.r + 3; ++d)
    for (int dy = -d; dy <= d; ++dy)
      for (int dx = -d; dx <= d; ++dx) {
        const Cell c{t.x + dx, t.y + dy};
        if (!on_map(map, c)) continue;
        const core::MutBytes tile = tile_at(map, c);
        if (formats::get(tile, formats::tile_field::CHAIN) == 0 &&
            formats::get(tile, formats::tile_field::TRACK) == 0)
          return c;
      }
  return {t.x, t.y};
}

void place_objects(Map& map) {
  namespace an = formats::anim_record;
  namespace st = formats::struct_record;
  constexpr std::uint8_t STRUCT_KIND_ANIM = 1;
  const auto towns = town_sites(int(map.width), int(map.height));
  RecordPool& objects = map.pool(PoolKind::Anim);
  for (std::size_t n = 0; n < objects.records.size(); ++n) {
    auto& rec = objects.records[n].bytes;
    const Cell at = free_cell_near(map, towns[n % towns.size()]);
    std::fill(rec.begin(), rec.end(), std::uint8_t{0});
    formats::put(rec, an::KIND, n % 2 ? an::KIND_STILL : an::KIND_DRIFTING);
    formats::put(rec, an::COLUMN, static_cast<std::int16_t>(at.x));
    formats::put(rec, an::ROW, static_cast<std::int16_t>(at.y));
    formats::put(rec, an::BIRTH, map.clock_minutes - std::int32_t(n) * 60);
    const std::size_t tile = std::size_t(at.y) * map.width + std::size_t(at.x);
    ByteVec mark(st::STORED_SIZE, 0);
    formats::put(mark, st::KIND, STRUCT_KIND_ANIM);
    formats::put(mark, st::VALUE, static_cast<std::int32_t>(objects.records[n].id));
    formats::put(mark, st::NEXT, formats::get(map.tile(tile), formats::tile_field::CHAIN));
    const auto id = formats::pool_alloc(map.pool(PoolKind::Struct), std::move(mark));
    formats::put(map.tile(tile), formats::tile_field::CHAIN, static_cast<std::uint16_t>(id.value()));
  }
}

// Places by the towns: cities with a size class and houses, one plain place
// and one of a kind that gets no label; one name with a Latin-1 letter.
struct PlacePlan {
  const char* name;
  std::uint8_t kind;
  std::uint8_t size_class;
  std::uint8_t houses;
  int dx, dy;  // from its town's centre
};
constexpr std::array<PlacePlan, 7> PLACES{{
    {"Ashford", 0, 3, 40, 0, 0},
    {"Brennick", 0, 2, 25, 0, 0},
    {"\xC9lanville", 0, 1, 12, 0, 0},
    {"Millbrook", 2, 0, 0, 4, 3},
    {"Old Quarry", 1, 0, 0, -4, 2},
    {"Dunmore", 0, 0, 5, -6, 5},
    {"Harlow", 0, 1, 9, 6, -5},
}};

// A new game gives a region every tile that no town claims, so the small
// map's one region would have the whole map for its area: in a small
// scenario it is a village apart from the other towns, with an area of its
// own. (The large map's regions share the land between its towns.)
constexpr std::uint8_t REGION_KIND = 1, TOWN_KIND = 0;

void name_places(Map& map, bool small_scenario) {
  const auto towns = town_sites(int(map.width), int(map.height));
  std::size_t n = 0;
  for (formats::PoolRecord& rec : map.pool(PoolKind::Place).records) {
    const PlacePlan& plan = PLACES[n % PLACES.size()];
    const TownSite& town = towns[n % towns.size()];
    const bool village = small_scenario && plan.kind == REGION_KIND;
    const std::uint8_t kind = village ? TOWN_KIND : plan.kind;
    const int x = village ? int(map.width) * 5 / 12 : std::clamp(town.x + plan.dx, 0, int(map.width) - 1);
    const int y = village ? int(map.height) * 25 / 32 : std::clamp(town.y + plan.dy, 0, int(map.height) - 1);
    namespace pr = formats::place_record;
    formats::put(rec.bytes, pr::COLUMN, static_cast<std::int16_t>(x));
    formats::put(rec.bytes, pr::ROW, static_cast<std::int16_t>(y));
    formats::put(rec.bytes, pr::SIZE_CLASS, kind);
    formats::put(rec.bytes, pr::ARCHITECTURE, plan.size_class);
    formats::put(rec.bytes, pr::HOUSES, plan.houses);
    std::string name = n < PLACES.size() ? plan.name : fmt::format("{} {}", plan.name, n / PLACES.size() + 1);
    put_text(rec.bytes, formats::FieldArray<std::uint8_t>{pr::TEXT.offset, pr::NAME_BYTES - 1}, name);
    ++n;
  }
}

// The sites for stations along the laid lines: their ends first, then
// points between.
std::vector<Cell> station_sites(const std::vector<std::vector<Cell>>& lines) {
  std::vector<Cell> sites;
  for (const auto& line : lines) sites.insert(sites.end(), {line.front(), line.back()});
  for (std::size_t k = 1; k < 4; ++k)
    for (const auto& line : lines) sites.push_back(line[line.size() * k / 4]);
  return sites;
}

// The ground a small map's towns keep clear of: the first sites of the
// lines, where a save's stations stand.
std::vector<std::pair<int, int>> station_ground(const std::vector<std::vector<Cell>>& lines) {
  const std::vector<Cell> sites = station_sites(lines);
  std::vector<std::pair<int, int>> out;
  const std::size_t count = sites.empty() ? 0 : PLANS[static_cast<std::size_t>(PoolKind::Station)].demo;
  for (std::size_t n = 0; n < count; ++n)
    out.emplace_back(sites[n % sites.size()].x, sites[n % sites.size()].y);
  return out;
}

// Stations along the laid lines; answers their ids.
std::vector<std::uint32_t> name_stations(Map& map, const std::vector<std::vector<Cell>>& lines) {
  static constexpr const char* NAMES[] = {"Ashford Junction", "Brennick Road", "Valley Halt", "Mill Siding"};
  const std::vector<Cell> sites = station_sites(lines);
  std::vector<std::uint32_t> ids;
  std::size_t n = 0;
  for (formats::PoolRecord& rec : map.pool(PoolKind::Station).records) {
    if (sites.empty()) break;
    ids.push_back(static_cast<std::uint32_t>(rec.id));
    const Cell at = sites[n % sites.size()];
    formats::put(rec.bytes, formats::station_record::COLUMN, static_cast<std::uint32_t>(at.x));
    formats::put(rec.bytes, formats::station_record::ROW, static_cast<std::uint32_t>(at.y));
    const std::string name = n < std::size(NAMES) ? NAMES[n] : fmt::format("Stop {}", n + 1);
    put_text(rec.bytes,
             formats::FieldArray<std::uint8_t>{formats::station_record::NAME_AT,
                                               formats::station_record::NAME_LENGTH - 1},
             name);
    ++n;
  }
  return ids;
}

Cell station_cell(Bytes s) {
  return {static_cast<int>(formats::get(core::Bytes(s), formats::station_record::COLUMN)),
          static_cast<int>(formats::get(core::Bytes(s), formats::station_record::ROW))};
}

// A station belongs to the company whose track it stands on, as every
// station a company builds does.
void own_line_stations(Map& map, const std::vector<std::uint32_t>& stations) {
  namespace st = formats::station_record;
  for (std::uint32_t id : stations) {
    auto& s = map.pool(PoolKind::Station).get(id)->bytes;
    const Cell at = station_cell(s);
    if (!on_map(map, at) || formats::get(core::Bytes(s), st::COMPANY) != 0) continue;
    const core::Bytes t = tile_at(map, at);
    const formats::PoolRecord* piece = map.pool(PoolKind::Track).get(formats::get(t, tile::TRACK));
    const std::uint8_t owner = piece ? formats::get(core::Bytes(piece->bytes), track::OWNER) : 0;
    if (owner == 0) continue;
    formats::put(s, st::COMPANY, std::int32_t{owner});
    formats::put(s, st::TERRITORY, std::uint32_t{formats::get(t, tile::TERRITORY)});
  }
}

bool chain_holds(const Map& map, Cell c, std::uint8_t kind, std::int32_t value) {
  namespace sr = formats::struct_record;
  const RecordPool& marks = map.pool(PoolKind::Struct);
  std::uint16_t next = formats::get(map.tile(std::size_t(c.y) * map.width + std::size_t(c.x)), tile::CHAIN);
  for (std::size_t budget = marks.records.size(); next != 0 && budget > 0; --budget) {
    const formats::PoolRecord* m = marks.get(next);
    if (!m) return false;
    const core::Bytes b(m->bytes);
    if (formats::get(b, sr::KIND) == kind && formats::get(b, sr::VALUE) == value) return true;
    next = formats::get(b, sr::NEXT);
  }
  return false;
}

// The station building standing on the tile, without a station yet; 0 when none.
std::uint32_t free_station_building(const Map& map, Cell c) {
  namespace ind = formats::industry_record;
  for (const formats::PoolRecord& r : map.pool(PoolKind::Industry).records) {
    const core::Bytes b(r.bytes);
    if (formats::get(b, ind::TYPE) < STATION_TYPES && formats::get(b, ind::STATION) == 0 &&
        formats::get(b, ind::X) == c.x && formats::get(b, ind::Y) == c.y)
      return static_cast<std::uint32_t>(r.id);
  }
  return 0;
}

// Every owned station along the lines stands in a station building of its
// company, linked both ways, with the station's mark and its track flag on
// its tile: the building a line end holds already, else a new halt (a type
// of the smallest size class). Its size class and size bit follow the type.
void house_line_stations(Map& map, const std::vector<std::uint32_t>& stations) {
  namespace st = formats::station_record;
  namespace ind = formats::industry_record;
  constexpr std::uint8_t FACINGS = 8;
  for (std::size_t n = 0; n < stations.size(); ++n) {
    const std::uint32_t id = stations[n];
    const auto& s = map.pool(PoolKind::Station).get(id)->bytes;
    const auto company = formats::get(core::Bytes(s), st::COMPANY);
    const Cell at = station_cell(s);
    if (company == 0 || formats::get(core::Bytes(s), st::BUILDING) != 0 || !on_map(map, at)) continue;
    std::uint32_t b = free_station_building(map, at);
    if (b == 0) {
      b = add_record(map, PoolKind::Industry);
      place_industry(map.pool(PoolKind::Industry).get(b)->bytes, static_cast<std::uint8_t>(n % FACINGS), at,
                     static_cast<std::uint8_t>(n % 6));
      push_mark(map, at.x, at.y, formats::struct_record::KIND_MARKED, static_cast<std::int32_t>(b));
    }
    auto& building = map.pool(PoolKind::Industry).get(b)->bytes;
    const std::uint8_t size_class = formats::get(core::Bytes(building), ind::TYPE) / FACINGS;
    formats::put(building, ind::OWN_ID, static_cast<std::uint16_t>(b));
    formats::put(building, ind::STATION, static_cast<std::uint16_t>(id));
    formats::put(building, ind::OWNER, static_cast<std::int16_t>(company));
    formats::put(building, ind::ENTRANCE_X, static_cast<std::int16_t>(at.x));
    formats::put(building, ind::ENTRANCE_Y, static_cast<std::int16_t>(at.y));
    auto& station = map.pool(PoolKind::Station).get(id)->bytes;
    formats::put(station, st::BUILDING, static_cast<std::int32_t>(b));
    formats::put(station, st::SIZE_CLASS, size_class);
    formats::put(station, st::SERVICES, formats::get(core::Bytes(station), st::SERVICES) | 1u << size_class);
    if (!chain_holds(map, at, formats::struct_record::KIND_OWNER, static_cast<std::int32_t>(id)))
      push_mark(map, at.x, at.y, formats::struct_record::KIND_OWNER, static_cast<std::int32_t>(id));
    tile_at(map, at)[tile::MARKS.offset] |= tile::MARK_STATION_TRACK;
  }
}

// A scenario has every cargo in the game: the stations' supply and demand
// count only the cargo that is.
void every_cargo_present(Map& map) {
  const auto present = formats::global_field::CARGO_PRESENT;
  constexpr std::size_t CARGOS = formats::station_record::CARGO_KINDS;
  if (map.global.size() < present.at(CARGOS - 1).end()) return;
  for (std::size_t c = 0; c < CARGOS; ++c) formats::put(map.global, present.at(c), std::uint8_t{1});
}

std::expected<void, std::string> write_map(GameFolder& folder, std::string_view rel, const MapPlan& plan) {
  return folder.write(rel, build_map(plan).to_bytes());
}

MapPlan with_short_name(MapPlan plan, std::string short_name) {
  plan.short_name = std::move(short_name);
  return plan;
}

}  // namespace

MapPlan demo_map_plan(std::uint32_t version, bool save) {
  return MapPlan{
      .name = "Demo Valley", .width = 96, .height = 64, .version = version, .save = save, .seed = 7};
}

MapPlan large_map_plan(bool save) {
  return MapPlan{.name = "Great Plains",
                 .width = 512,
                 .height = 512,
                 .save = save,
                 .large = true,
                 .seed = 11,
                 .computer_players = 8};
}

Map build_map(const MapPlan& plan) {
  Map map;
  build_blocks(map, plan);
  build_grids(map, plan,
              plan.large ? PLANS[static_cast<std::size_t>(PoolKind::Territory)].large
                         : PLANS[static_cast<std::size_t>(PoolKind::Territory)].demo);
  build_pools(map, plan);
  const auto lines = lay_lines(map, plan);
  place_buildings(map, plan, lines);
  name_places(map, !plan.save && !plan.large && !plan.keeps_region);
  add_place_data(map, plan);
  const std::vector<std::uint32_t> line_stations = name_stations(map, lines);
  add_demo_towns(map, plan, station_ground(lines));
  if (plan.save) {
    chain_marks(map, lines);
    river_column(map, lines);
    ground_details(map);
  }
  if (plan.save && !plan.large && plan.version == formats::MAP_VERSION_9032) lay_train_line(map);
  if (plan.save && plan.version == formats::MAP_VERSION_9032) {
    fill_economy(map);
    fill_finance(map);
    place_objects(map);
  }
  if (plan.save && !plan.large && plan.version == formats::MAP_VERSION_9032) stand_demo_train(map);
  if (plan.save && plan.large && plan.running_lines && plan.version == formats::MAP_VERSION_9032)
    lay_running_lines(map, plan.running_line_count);
  if (plan.save && plan.large && plan.running_lines && plan.version == formats::MAP_VERSION_9032)
    add_running_line_cargo(map);
  if (plan.save && !plan.large && plan.version == formats::MAP_VERSION_9032) add_delivery_data(map);
  if (plan.save && !plan.large && plan.version == formats::MAP_VERSION_9032) add_shuttle_data(map);
  add_farm_data(map, plan);
  add_town_building_kinds(map);
  add_production_data(map, plan);
  build_rules(map, plan.save);
  if (!plan.save) every_cargo_present(map);
  add_construction_data(map, plan);
  // The lines' track has its owner now.
  own_line_stations(map, line_stations);
  fill_life_cycle(map, plan);
  add_finance_data(map, plan);
  add_app_details(map, plan);
  add_rule_data(map, plan);
  add_main_window_data(map, plan);
  add_estate_data(map, plan);
  add_train_command_data(map, plan);
  add_incident_data(map, plan);
  add_town_growth_data(map, plan);
  add_town_building_data(map, plan);
  add_ai_data(map, plan);
  add_info_data(map, plan);
  add_tool_sites(map, plan);
  add_page_states(map, plan);
  add_finance_dialog_data(map, plan);
  add_build_dialog_data(map, plan);
  if (plan.save && plan.version == formats::MAP_VERSION_9032) balance_books(map);
  // Last, so that the buildings the other steps add keep their ids.
  house_line_stations(map, line_stations);
  clear_trees_on_track(map);
  if (plan.version == formats::MAP_VERSION_9020) renumber_terrain_9020(map);
  return map;
}

namespace {

struct CampaignMap {
  const char* file;
  const char* name;  // the classic maps' first titles match their campaign texts
  std::uint16_t year;
  std::uint32_t seed;
  const char* lead;  // the briefing: the setting, then the task
  const char* task;
  std::int32_t month;  // the month whose end decides the map
  std::int32_t cash;   // the company's cash that wins it
  std::size_t grade;   // 1 bronze, 2 silver, 3 gold
  const char* won;
};

constexpr std::array<CampaignMap, 5> CAMPAIGN_MAPS{{
    {"maps/#01.MP2", "The Valley Charter", 1840, 7, "Lay the first rails of the valley.",
     "Found a railroad before the end of February and hold $500,000 when the month closes.", 2, 500'000, 3,
     "The valley has its charter line."},
    {"maps/#02.MP2", "Coal for the Coast", 1855, 13, "The hill mines need an outlet to the harbour towns.",
     "Found a railroad before the end of March and hold $750,000 when the month closes.", 3, 750'000, 2,
     "The coal reaches the coast."},
    {"maps/#A.MP2", "Across the River", 1862, 17, "A bridge is planned at the ford.",
     "Found a railroad before the end of February and hold $400,000 when the month closes.", 2, 400'000, 1,
     "Your line is first across the river."},
    {"maps/#b.MP2", "Bridges North", 1871, 19, "The northern towns want a railway of their own.",
     "Found it before the end of April and hold $600,000 when the month closes.", 4, 600'000, 3,
     "The north has its railway."},
    {"maps/#E1.MP2", "Quellmark Springs", 1880, 23,
     "Spring water from the Quellmark hills sells in every city.",
     "Found a railroad before the end of February and hold $800,000 when the month closes.", 2, 800'000, 3,
     "Quellmark water goes to market by rail."},
}};

formats::Map campaign_map(const CampaignMap& c) {
  MapPlan plan = demo_map_plan();
  plan.name = c.name;
  plan.year = c.year;
  plan.seed = c.seed;
  formats::Map map = build_map(plan);
  namespace h = formats::header_field;
  std::fill_n(map.header.begin() + static_cast<std::ptrdiff_t>(h::BRIEFING.offset), h::BRIEFING.count, 0);
  put_text(map.header, h::BRIEFING, fmt::format("{}\r\n{}", c.lead, c.task));
  const std::string briefing = fmt::format("{} {}", c.lead, c.task);
  map.rules = campaign_rules(
      map,
      CampaignGoal{.briefing = briefing, .month = c.month, .cash = c.cash, .grade = c.grade, .won = c.won});
  return map;
}

}  // namespace

std::expected<void, std::string> write_maps(GameFolder& folder) {
  for (const CampaignMap& c : CAMPAIGN_MAPS)
    if (auto r = folder.write(c.file, campaign_map(c).to_bytes()); !r) return r;
  MapPlan four = with_short_name(demo_map_plan(), "Four Corners");
  four.persons = 4;
  four.seed = 29;
  if (auto r = write_map(folder, "maps/FOUR.MP2", four); !r) return r;
  if (auto r = write_map(folder, "maps/DEMO.MP2", with_short_name(demo_map_plan(), "Valley Demo")); !r)
    return r;
  if (auto r = write_map(folder, "maps/LARGE.MP2", with_short_name(large_map_plan(), "Plains")); !r) return r;
  if (auto r = folder.write("maps/RULES.MP2", rules_map().to_bytes()); !r) return r;
  if (auto r = folder.write("maps/EDITOR.MP2", editor_map().to_bytes()); !r) return r;
  // No short name: listed by its scenario name.
  return write_map(folder, "maps/DEMO.MAP", demo_map_plan(formats::MAP_VERSION_9020));
}

std::expected<void, std::string> write_saves(GameFolder& folder) {
  if (auto r = write_map(folder, "games/DEMO.GAM",
                         with_short_name(demo_map_plan(formats::MAP_VERSION_9032, true), "Valley Game"));
      !r)
    return r;
  if (auto r = write_map(folder, "games/LARGE.GAM", with_short_name(large_map_plan(true), "Plains Game")); !r)
    return r;
  return write_map(folder, "games/OLD.GAM", demo_map_plan(formats::MAP_VERSION_9020, true));
}

}  // namespace kelvo::mkgame
