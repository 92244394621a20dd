/*
 * Walks a table of six rules and, for each, finds a free block of land, adds an industry record
 * there and turns the block's field cells into fields. Before a tile is overwritten, its old bits
 * go into a record of another pool; these records form a linked list whose head the industry
 * record holds. The set of taken tiles is carried from one rule to the next so that the blocks
 * never overlap.
 */
#include "tools/make-game/farm_data.hpp"

#include "tools/make-game/building_cells.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/saved_tile.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace kelvo::mkgame {

namespace {

namespace ind = formats::industry_record;
namespace saved = formats::saved_tile_record;
namespace tile = formats::tile_field;

constexpr std::uint16_t FIELD_CELL = 0x0040;
constexpr std::size_t SAVED_TILE_POOL = 14;
constexpr std::uint8_t FIRST_INDUSTRY_TYPE = 33;  // industry types count from this building type
constexpr int SITE_MARGIN = 3;

// In each rule exactly one of the last two members is nonzero, and lay_field picks its branch by
// overlay alone.
struct FarmRule {
  std::uint8_t kind;
  std::uint8_t overlay;  // 0: a field terrain class instead
  std::uint8_t terrain_class;
};
constexpr std::array<FarmRule, 6> RULES{{
    {10, 12, 0},
    {11, 0, 10},
    {16, 0, 9},
    {29, 10, 0},
    {30, 11, 0},
    {33, 0, 11},
}};

// The building type of a kind: the first type past the stations with it.
std::uint32_t type_of_kind(std::uint8_t kind) {
  return STATION_TYPE_COUNT + kind - 1u;
}

using Site = std::pair<int, int>;

// Free land for a farm of up to 3 x 3 tiles whose centre tile is the site,
// clear of the farms already placed.
std::optional<Site> farm_site(const formats::Map& map, const std::set<Site>& used) {
  const int w = int(map.width), h = int(map.height);
  // Starting at 5 and leaving out the last three rows keeps the whole 6 x 6 block, from -4 to +1
  // around the site, inside the map. On a map too small for that the loops never run and the
  // answer is nullopt.
  for (int y = SITE_MARGIN + 2; y < h - SITE_MARGIN; ++y)
    for (int x = SITE_MARGIN + 2; x < w - SITE_MARGIN; ++x) {
      bool free = true;
      for (int dy = -SITE_MARGIN - 1; dy <= 1 && free; ++dy)
        for (int dx = -SITE_MARGIN - 1; dx <= 1 && free; ++dx)
          free = plain_land(map, x + dx, y + dy) && !used.contains({x + dx, y + dy});
      if (free) return Site{x, y};
    }
  return std::nullopt;
}

// Saves the tile in front of the chain and answers the new head.
std::uint16_t save_tile(formats::Map& map, std::uint16_t head, Site centre, int dx, int dy) {
  core::Bytes t = map.tile(std::size_t(centre.second + dy) * map.width + std::size_t(centre.first + dx));
  ByteVec rec(saved::STORED_SIZE, 0);
  formats::put(rec, saved::DX, static_cast<std::int8_t>(dx));
  formats::put(rec, saved::DY, static_cast<std::int8_t>(dy));
  // Packs two low nibbles into one byte: flags 0x25 and trees 0x43 become 0x35.
  formats::put(
      rec, saved::BITS,
      static_cast<std::uint8_t>((t[tile::FLAGS.offset] & 0x0F) | (t[tile::TREES.offset] & 0x0F) << 4));
  // The low four bits are left out because lay_field keeps them in the tile.
  formats::put(rec, saved::TERRAIN, static_cast<std::uint16_t>(formats::get(t, tile::KIND) >> 4));
  formats::put(rec, saved::NEXT, head);
  return static_cast<std::uint16_t>(formats::pool_alloc(map.pools[SAVED_TILE_POOL], std::move(rec)).value());
}

void lay_field(formats::Map& map, const FarmRule& rule, int x, int y) {
  core::MutBytes t = map.tile(std::size_t(y) * map.width + std::size_t(x));
  if (rule.overlay != 0) {
    static constexpr std::array<std::uint8_t, 5> LOOKS{0, 1, 2, 7, 8};
    t[tile::FLAGS.offset] = static_cast<std::uint8_t>((t[tile::FLAGS.offset] & 0xF0) | rule.overlay);
    // The look follows from the position alone, so each run gives the same field: x + y = 13 picks
    // index 3, look 7.
    t[tile::TREES.offset] =
        static_cast<std::uint8_t>((t[tile::TREES.offset] & 0xE0) | LOOKS[std::size_t(x + y) % LOOKS.size()]);
    return;
  }
  const int kind = formats::terrain_variant(rule.terrain_class, x, y).first;
  const std::uint16_t word = formats::get(t, tile::KIND);
  // The variant goes in from bit 6 up, the low four bits stay and bits 4 and 5 become 0: kind 5
  // over a word ending in 3 gives 0x143.
  formats::put(t, tile::KIND, static_cast<std::uint16_t>(kind << 6 | (word & 0x0F)));
}

void add_farm(formats::Map& map, const FarmRule& rule, Site at) {
  formats::RecordPool& pool = map.pool(formats::PoolKind::Industry);
  const std::uint32_t type = type_of_kind(rule.kind);
  // A new record takes the size of those already in the pool; the stored size serves only for an
  // empty pool.
  const std::size_t size = pool.records.empty() ? ind::STORED_SIZE : pool.records.front().bytes.size();
  const auto id = formats::pool_alloc(pool, ByteVec(size, 0)).value();
  auto& rec = pool.get(id)->bytes;
  formats::put(rec, ind::OWN_ID, static_cast<std::uint16_t>(id));
  formats::put(rec, ind::TYPE, static_cast<std::uint8_t>(type));
  // Wraps into 1 to 52: type 33 gives 1, type 84 gives 52 and type 85 gives 1 again.
  formats::put(rec, ind::INDUSTRY_TYPE, static_cast<std::uint8_t>(1 + (type - FIRST_INDUSTRY_TYPE) % 52));
  formats::put(rec, ind::X, static_cast<std::int16_t>(at.first));
  formats::put(rec, ind::Y, static_cast<std::int16_t>(at.second));
  formats::put(rec, ind::CENTRE_X, static_cast<std::int16_t>(at.first));
  formats::put(rec, ind::CENTRE_Y, static_cast<std::int16_t>(at.second));
  formats::put(rec, ind::ENTRANCE_X, std::int16_t{-1});
  formats::put(rec, ind::ENTRANCE_Y, std::int16_t{-1});
  const BuildingShape shape = building_shape(type);
  // The first tile saved gets 0 as its next id, which ends the chain; without field cells the
  // building keeps 0.
  std::uint16_t head = 0;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 10; ++c) {
      if (!(shape.cells[std::size_t(r)][std::size_t(c)] & FIELD_CELL)) continue;
      // Saving has to come first, since lay_field overwrites the very bits that are saved. The
      // shape extends left and up from the site, hence the negative offsets.
      head = save_tile(map, head, at, -c, -r);
      lay_field(map, rule, at.first - c, at.second - r);
    }
  formats::put(rec, ind::SAVED_TILES, head);
}

}  // namespace

bool farm_kind(std::uint8_t kind) {
  return std::ranges::any_of(RULES, [kind](const FarmRule& r) { return r.kind == kind; });
}

void add_farm_data(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || plan.version != formats::MAP_VERSION_9032) return;
  std::set<Site> used;
  for (const FarmRule& rule : RULES) {
    const std::optional<Site> at = farm_site(map, used);
    // The first rule that finds no room ends the run, and the farms placed before it stay.
    if (!at) return;
    for (int dy = -SITE_MARGIN - 1; dy <= 1; ++dy)
      for (int dx = -SITE_MARGIN - 1; dx <= 1; ++dx) used.insert({at->first + dx, at->second + dy});
    add_farm(map, rule, *at);
  }
}

}  // namespace kelvo::mkgame
