/*
 * Furnishes a demo save with two stations and their neighbouring buildings, a short line with span
 * and bridge tiles, and varied territory and goodwill values. add_estate_data checks the plan,
 * takes sites from the town list and calls the helpers, which write straight into the map's tiles
 * and record pools. Records name each other by id, so a building is created before its station,
 * and both before the link between them. The trains and their stops must already be in the map,
 * because the territory step reads them.
 */
#include "tools/make-game/estate_data.hpp"

#include "tools/make-game/building_cells.hpp"
#include "tools/make-game/landscape.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

namespace kelvo::mkgame {

namespace {

using core::ByteVec;
using formats::Map;
using formats::PoolKind;
using formats::put;
namespace ind = formats::industry_record;
namespace st = formats::station_record;
namespace tile = formats::tile_field;
namespace tr = formats::track_record;

// Two bits, 0x0004 and 0x0008. Either one makes a cell count as marked, since the test only asks
// for a nonzero result.
constexpr std::uint16_t CELL_MARKED = 0x000C;  // track and building cells of a footprint
constexpr std::uint16_t CELL_ENTRANCE = 0x0010;
constexpr std::uint8_t TILE_STATION_GROUND = 0x08;  // tile byte 0 under a station's marked cells
// Two neighbouring pieces connect when the western one has EAST and the eastern one has WEST.
constexpr std::uint8_t EAST = 1 << 2, WEST = 1 << 6;
constexpr std::uint8_t BRIDGE_KIND = 1;
constexpr float NEW_RATING = 0.5f;

struct Cell {
  std::int32_t x = 0, y = 0;
};

// Tiles lie row by row: on a map 100 wide, cell (3, 2) is tile 203. The cell must be on the map,
// as a negative coordinate would become a huge index.
MutBytes tile_at(Map& map, Cell c) {
  return map.tile(static_cast<std::size_t>(c.y) * map.width + static_cast<std::size_t>(c.x));
}

// The id must exist, since the lookup is dereferenced at once. Callers take the reference after
// adding to that pool, so they do not rely on records staying in place while it grows.
formats::RecordBytes& rec(Map& map, PoolKind kind, std::uint32_t id) {
  return map.pool(kind).get(id)->bytes;
}

// Plain land without trees, fields or other overlays.
bool open_ground(const Map& map, std::int32_t x, std::int32_t y) {
  return plain_land(map, x, y) &&
         (formats::get(map.tile(std::size_t(y) * map.width + std::size_t(x)), tile::FLAGS) &
          tile::TREE_KIND_MASK) == 0;
}

// The first w x h block of open ground, searched row by row from `from`.
std::optional<Cell> open_block(const Map& map, Cell from, std::int32_t w, std::int32_t h) {
  const auto mw = static_cast<std::int32_t>(map.width), mh = static_cast<std::int32_t>(map.height);
  for (std::int32_t k = 0; k < mw * mh; ++k) {
    // Visits each cell once, wrapping from the last row to the first. On a map 100 wide, starting
    // at (95, 10), step 7 gives column 102 % 100 = 2 and row 10 + 1 = 11.
    const Cell at{(from.x + k) % mw, (from.y + (from.x + k) / mw) % mh};
    // Keeps two tiles free at each map edge: a block 6 wide on a map 100 wide may start at columns
    // 2 to 92. This also drops negative positions before their tiles are read.
    if (at.x + w > mw - 2 || at.y + h > mh - 2 || at.x < 2 || at.y < 2) continue;
    bool free = true;
    for (std::int32_t y = at.y; y < at.y + h && free; ++y)
      for (std::int32_t x = at.x; x < at.x + w && free; ++x) free = open_ground(map, x, y);
    if (free) return at;
  }
  return std::nullopt;
}

// Fills in a one-tile building at `at`. For a larger station building, built_station afterwards
// widens the covered area and replaces the entrance and territory.
std::uint32_t add_building(Map& map, std::uint8_t type, Cell at, std::int32_t owner, std::int32_t price) {
  const std::uint32_t b = add_record(map, PoolKind::Industry);
  auto& r = rec(map, PoolKind::Industry, b);
  put(r, ind::OWN_ID, static_cast<std::uint16_t>(b));
  put(r, ind::TYPE, type);
  put(r, ind::INDUSTRY_TYPE, building_kind(type));
  put(r, ind::X, static_cast<std::int16_t>(at.x));
  put(r, ind::Y, static_cast<std::int16_t>(at.y));
  // The first pair is spelt out so that the list's element type can be deduced. An entrance of -1
  // stays on buildings that get no station.
  for (auto [f, v] : {std::pair{ind::ANCHOR_X, at.x},
                      {ind::ANCHOR_Y, at.y},
                      {ind::CENTRE_X, at.x},
                      {ind::CENTRE_Y, at.y},
                      {ind::ENTRANCE_X, -1},
                      {ind::ENTRANCE_Y, -1}})
    put(r, f, static_cast<std::int16_t>(v));
  // Two corners as x, y, x, y: a building at (40, 25) stores 40, 25, 40, 25, an area of one tile.
  for (std::size_t k = 0; k < 4; ++k)
    put(r, ind::COVERED.at(k), static_cast<std::int16_t>(k % 2 ? at.y : at.x));
  put(r, ind::OWNER, static_cast<std::int16_t>(owner));
  put(r, ind::PRICE_PAID, price);
  put(r, ind::RATING, NEW_RATING);
  put(r, ind::FACTOR_71, 1.0f);
  put(r, ind::TERRITORY, formats::get(core::Bytes(tile_at(map, at)), tile::TERRITORY));
  if (building_kind(type) != 0)
    push_mark(map, at.x, at.y, formats::struct_record::KIND_MARKED, std::int32_t(b));
  return b;
}

std::uint32_t add_piece(Map& map, Cell c, std::uint8_t sides, std::int32_t owner) {
  const std::uint32_t id = add_track(map, c.x, c.y, sides, static_cast<std::uint8_t>(owner));
  put(rec(map, PoolKind::Track, id), tr::COST_SHARE, ESTATE_PIECE_SHARE);
  return id;
}

void put_name(MutBytes station, std::string_view name) {
  // The whole window: a shorter name must not keep the tail of the one before.
  std::fill_n(station.begin() + st::NAME_AT, st::NAME_LENGTH, 0);
  // Copies at most NAME_LENGTH - 1 characters, so a long name is cut and a zero still follows it.
  std::copy_n(name.begin(), std::min(name.size(), st::NAME_LENGTH - 1), station.begin() + st::NAME_AT);
}

// A small east-west station type whose centre cell is g: the building north
// of the track, the entrance west of g. Answers the station's id.
std::uint32_t built_station(Map& map, Cell g, std::int32_t company, std::string_view name) {
  const BuildingShape shape = building_shape(ESTATE_STATION_TYPE);
  const std::uint32_t b = add_building(map, ESTATE_STATION_TYPE, g, company, ESTATE_STATION_PRICE);
  Cell e = g;
  auto& building = rec(map, PoolKind::Industry, b);
  // Only the first corner moves; the second stays at g. The corners are inclusive, hence the + 1:
  // with g.x = 40 and a width of 3, the area runs from column 38 to 40.
  put(building, ind::COVERED.at(0), static_cast<std::int16_t>(g.x - shape.wide + 1));
  put(building, ind::COVERED.at(1), static_cast<std::int16_t>(g.y - shape.deep + 1));
  for (std::int32_t r = 0; r < shape.deep; ++r)
    for (std::int32_t c = 0; c < shape.wide; ++c) {
      const std::uint16_t cell = shape.cells[std::size_t(r)][std::size_t(c)];
      // Shape row 0, column 0 is g itself; columns run west from it and rows run north.
      const Cell at{g.x - c, g.y - r};
      // Tested before the marked bits, so an entrance cell counts even when it is unmarked.
      // Without any entrance cell, e stays at g.
      if ((cell & CELL_ENTRANCE) != 0) e = at;
      if ((cell & CELL_MARKED) == 0) continue;
      push_mark(map, at.x, at.y, formats::struct_record::KIND_MARKED, std::int32_t(b));
      tile_at(map, at)[tile::KIND.offset] |= TILE_STATION_GROUND;
    }
  // The station record stands on the entrance cell, not on g. Building and station then store each
  // other's id, so either can be found from the other.
  const std::uint32_t s = add_station(map, e.x, e.y, company, 1);
  auto& station = rec(map, PoolKind::Station, s);
  put(station, st::BUILDING, static_cast<std::int32_t>(b));
  put(station, st::SERVING, 1);
  put(station, st::PICTURE_COLUMN, g.x);
  put(station, st::PICTURE_ROW, g.y - 1);
  put_name(station, name);
  put(building, ind::STATION, static_cast<std::uint16_t>(s));
  put(building, ind::ENTRANCE_X, static_cast<std::int16_t>(e.x));
  put(building, ind::ENTRANCE_Y, static_cast<std::int16_t>(e.y));
  // add_building took the territory from g's tile; the entrance may lie across a border, and its
  // territory is the one kept.
  put(building, ind::TERRITORY, formats::get(core::Bytes(tile_at(map, e)), tile::TERRITORY));
  // Three pieces form a closed run: the outer two point only inwards, so no side leads to a tile
  // without track.
  add_piece(map, {e.x - 1, e.y}, EAST, company);
  add_piece(map, e, EAST | WEST, company);
  add_piece(map, {e.x + 1, e.y}, WEST, company);
  // Linked first, and later links go in at the head of the chain, so the station's own building
  // ends up last in it.
  supply_link(map, s, b, 0);
  namespace co = formats::company_record;
  auto& c = rec(map, PoolKind::Company, static_cast<std::uint32_t>(company));
  // Zero means no main station yet; a company that already has one keeps it.
  if (formats::get(core::Bytes(c), co::MAIN_STATION) == 0)
    put(c, co::MAIN_STATION, static_cast<std::int32_t>(s));
  return s;
}

struct Estate {
  std::uint32_t station = 0;
  std::uint32_t house = 0;
  std::uint32_t industry = 0;
};

// A station with a linked house to its south-west and an industry of the
// company's own to its south-east; `linked_industry` links the industry too.
std::optional<Estate> estate(Map& map, Cell near, std::int32_t company, std::string_view name,
                             bool linked_industry) {
  // Columns g-3 .. g+2, rows g-2 .. g+2 with the station in the middle.
  const auto at = open_block(map, near, 6, 5);
  // Nothing has been written yet, so a map without room stays unchanged.
  if (!at) return std::nullopt;
  // With the block at (20, 30), g is (23, 32), the house stands at (21, 33) and the industry at
  // (24, 33).
  const Cell g{at->x + 3, at->y + 2};
  Estate out;
  out.station = built_station(map, g, company, name);
  out.house = add_building(map, ESTATE_HOUSE_TYPE, {g.x - 2, g.y + 1}, 0, 0);
  supply_link(map, out.station, out.house, 1);
  out.industry = add_building(map, ESTATE_INDUSTRY_TYPE, {g.x + 1, g.y + 1}, company, ESTATE_INDUSTRY_PRICE);
  if (linked_industry) supply_link(map, out.station, out.industry, 1);
  return out;
}

// The human company's line: a span run and a bridge pair between plain pieces.
void span_and_bridge(Map& map, Cell near, std::int32_t company) {
  // The two extra columns and the rows above and below leave a free tile all round the line.
  const auto at = open_block(map, near, ESTATE_LINE_TILES + 2, 3);
  if (!at) return;
  const Cell first{at->x + 1, at->y + 1};
  for (std::int32_t k = 0; k < ESTATE_LINE_TILES; ++k) {
    const Cell c{first.x + k, first.y};
    // The first piece has only EAST, the last only WEST, and those between have both.
    const auto sides = static_cast<std::uint8_t>((k > 0 ? WEST : 0) | (k + 1 < ESTATE_LINE_TILES ? EAST : 0));
    auto& piece = rec(map, PoolKind::Track, add_piece(map, c, sides, company));
    MutBytes t = tile_at(map, c);
    // Tile and track piece are flagged together, so that both describe the same stretch. Indexes 1
    // to 3 are span, 5 and 6 bridge, and 0, 4, 7 and 8 stay plain.
    if (k >= ESTATE_SPAN_FIRST && k <= ESTATE_SPAN_LAST) {
      t[tile::TREES.offset] |= tile::TREES_SPECIAL_TRACK;
      put(piece, tr::PIECE_FLAGS, tr::SPECIAL_PIECE);
    }
    if (k >= ESTATE_BRIDGE_FIRST && k <= ESTATE_BRIDGE_LAST) {
      t[tile::FLAGS.offset] |= tile::FLAG_RIVER_BRIDGE;
      put(piece, tr::LEVEL, BRIDGE_KIND);
    }
  }
}

// The territories where trains of a company stop: lots crossing between
// differently remapped territories wait at the border, so these keep theirs.
std::set<std::uint32_t> served_territories(const Map& map) {
  std::set<std::uint32_t> out;
  for (const formats::TrainExtras& e : map.train_extras) {
    const formats::PoolRecord* t = map.pool(PoolKind::Train).get(e.train_id);
    // Trains of owner 0 belong to no company and are passed over, as are extras whose train is not
    // in the pool.
    if (!t || formats::get(core::Bytes(t->bytes), formats::train_record::OWNER) == 0) continue;
    // Stops are packed in fixed-size entries; the bound leaves an incomplete entry at the end
    // unread. A stop naming a station that does not exist adds nothing.
    for (std::size_t i = 0; i + formats::route_stop::SIZE <= e.stops.size(); i += formats::route_stop::SIZE)
      if (const formats::PoolRecord* s =
              map.pool(PoolKind::Station)
                  .get(formats::get(core::sub(core::Bytes(e.stops), i, 2), formats::route_stop::STATION)))
        out.insert(formats::get(core::Bytes(s->bytes), st::TERRITORY));
  }
  return out;
}

// Default statuses that differ by territory; two territories no train
// serves remap to a third, one of them buying its rights separately.
void territory_ties(Map& map) {
  namespace te = formats::territory_record;
  auto& records = map.pool(PoolKind::Territory).records;
  // Goes by position in the pool, not by id: the first territory opens right 0 only, the fourth
  // rights 0 to 3, and the fifth starts over.
  for (std::size_t k = 0; k < records.size(); ++k)
    for (std::size_t right = 0; right < te::ACCESS_A.count; ++right)
      put(records[k].bytes, te::ACCESS_A.at(right), static_cast<std::uint8_t>(right <= k % 4 ? 1 : 0));
  const std::set<std::uint32_t> served = served_territories(map);
  // The first two unserved territories are tied and the rest go to `others`. With ids 1 to 4 and
  // only 2 served, 1 and 3 are tied and both remap to 2.
  std::vector<formats::PoolRecord*> tied, others;
  for (formats::PoolRecord& r : records)
    (tied.size() < 2 && !served.contains(static_cast<std::uint32_t>(r.id)) ? tied : others).push_back(&r);
  // Leaves the default statuses in place but skips the remaps and the last territory's setting.
  if (tied.size() < 2 || others.empty()) return;
  const auto target = static_cast<std::uint8_t>(others.front()->id);
  put(tied[0]->bytes, te::REMAP, target);
  put(tied[0]->bytes, te::SEPARATE_RIGHTS, std::uint8_t{1});
  put(tied[1]->bytes, te::REMAP, target);
  // The last territory sells its rights one at a time.
  put(records.back().bytes, te::RIGHTS_ONE_AT_A_TIME, std::uint8_t{1});
}

// The human company's goodwill differs by territory: none, some, neutral,
// high and beyond the cap.
void human_goodwill(Map& map) {
  namespace co = formats::company_record;
  auto& c = map.pool(PoolKind::Company).records.front().bytes;
  // Repeats 0, 2500, 5000, 7500, 12000 over the territories; the fifth value is 10000 plus the
  // extra 2000.
  for (std::size_t t = 0; t < co::SERVICE_RATINGS.count; ++t)
    put(c, co::SERVICE_RATINGS.at(t), static_cast<std::int16_t>(2500 * (t % 5) + (t % 5 == 4 ? 2000 : 0)));
}

}  // namespace

// A link of building b in station s's chain and in b's own chain.
void supply_link(Map& map, std::uint32_t s, std::uint32_t b, std::uint16_t distance) {
  namespace lk = formats::link_record;
  ByteVec l(lk::STORED_SIZE, 0);
  put(l, lk::BUILDING, static_cast<std::uint16_t>(b));
  put(l, lk::VALUE, static_cast<std::uint16_t>(s));
  put(l, lk::DISTANCE, distance);
  // The new link goes in at the head of both chains, so the old heads must be read before they are
  // overwritten below. If both heads are link 7 and the new one is 8, then 8 points to 7 twice and
  // becomes both heads.
  put(l, lk::NEXT, formats::get(core::Bytes(rec(map, PoolKind::Industry, b)), ind::LINKS));
  put(l, lk::NEXT_OF_STATION,
      static_cast<std::int32_t>(formats::get(core::Bytes(rec(map, PoolKind::Station, s)), st::LINKS_A)));
  const std::uint32_t id = add_record(map, PoolKind::Link, std::move(l));
  auto& building = rec(map, PoolKind::Industry, b);
  put(building, ind::LINKS, static_cast<std::int32_t>(id));
  put(building, ind::LINKED_STATIONS,
      static_cast<std::uint8_t>(formats::get(core::Bytes(building), ind::LINKED_STATIONS) + 1));
  auto& station = rec(map, PoolKind::Station, s);
  // LINKS_A holds the id of the newest link, while LINKS_B is the number of links. Existing pairs
  // are not looked for, so a second call for the same pair would count twice.
  put(station, st::LINKS_A, id);
  put(station, st::LINKS_B, formats::get(core::Bytes(station), st::LINKS_B) + 1);
}

void add_estate_data(Map& map, const MapPlan& plan) {
  // Other plans return with the map untouched, as do maps with fewer than two companies or two
  // towns.
  if (!plan.save || plan.large || plan.version != formats::MAP_VERSION_9032) return;
  const auto& companies = map.pool(PoolKind::Company).records;
  if (companies.size() < 2) return;
  const auto human = static_cast<std::int32_t>(companies[0].id);
  const auto computer = static_cast<std::int32_t>(companies[1].id);
  const auto towns = town_sites(int(map.width), int(map.height));
  if (towns.size() < 2) return;
  // The search starts at the town's eastern edge, two rows up: a town at (60, 40) with r = 6 gives
  // (66, 38). If no room is found, the remaining steps still run.
  estate(map, {towns[0].x + towns[0].r, towns[0].y - 2}, human, "Ashford Halt", true);
  estate(map, {towns[1].x + towns[1].r, towns[1].y - 2}, computer, "Brennick Yard", false);
  span_and_bridge(map, {towns[0].x, towns[0].y + towns[0].r + 8}, human);
  territory_ties(map);
  // Writes to the pool's first company, the same record that supplied the human id above.
  human_goodwill(map);
  for (formats::PoolRecord& c : map.pool(PoolKind::Company).records)
    put(c.bytes, formats::company_record::GOODWILL, ESTATE_GOODWILL);
}

}  // namespace kelvo::mkgame
