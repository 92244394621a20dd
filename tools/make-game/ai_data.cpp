#include "tools/make-game/ai_data.hpp"

#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/terrain.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace kelvo::mkgame {
namespace {

namespace g = formats::global_field;
namespace h = formats::header_field;
namespace pl = formats::place_record;
namespace st = formats::station_record;
namespace tile = formats::tile_field;
using formats::get;
using formats::PoolKind;
using formats::put;

constexpr std::uint8_t LARGE_AI_LEVEL = 3;
constexpr std::uint8_t TOWN = 0;

// Further towns of the demo map: how far from the map's edge, from the other
// towns and from the stations, and the land kept plain around their centres.
constexpr int TOWN_MARGIN = 10;
constexpr double TOWN_SPACING = 14;
constexpr double STATION_SPACING = 12;
constexpr int TOWN_PLAIN = 5;
constexpr int TOWN_GRID = 3;
constexpr std::array<std::string_view, 4> DEMO_TOWNS{"Corwen", "Fenwick", "Greyhaven", "Kestrel"};

// Station ground: a cross of bands through a town's centre, this wide on
// each side of the centre line and this long, with no road and kept from the
// towns' own buildings.
constexpr int GROUND_HALF_WIDTH = 2;
constexpr int GROUND_REACH = 10;

struct Point {
  int x = 0;
  int y = 0;
};

double distance(Point a, Point b) {
  return std::hypot(double(a.x - b.x), double(a.y - b.y));
}

std::vector<Point> town_centres(const formats::Map& map) {
  std::vector<Point> out;
  for (const formats::PoolRecord& r : map.pool(PoolKind::Place).records)
    if (get(core::Bytes(r.bytes), pl::KIND) == TOWN)
      out.push_back({get(core::Bytes(r.bytes), pl::COLUMN), get(core::Bytes(r.bytes), pl::ROW)});
  return out;
}

std::vector<Point> station_tiles(const formats::Map& map) {
  std::vector<Point> out;
  for (const formats::PoolRecord& r : map.pool(PoolKind::Station).records)
    out.push_back({int(get(core::Bytes(r.bytes), st::COLUMN)), int(get(core::Bytes(r.bytes), st::ROW))});
  return out;
}

bool plain_square(const formats::Map& map, Point c) {
  for (int dy = -TOWN_PLAIN; dy <= TOWN_PLAIN; ++dy)
    for (int dx = -TOWN_PLAIN; dx <= TOWN_PLAIN; ++dx)
      if (!plain_land(map, c.x + dx, c.y + dy)) return false;
  return true;
}

void add_town(formats::Map& map, Point at, std::string_view name, std::size_t n) {
  formats::RecordPool& places = map.pool(PoolKind::Place);
  const std::uint32_t id = formats::pool_alloc(places, core::ByteVec(places.record_size, 0)).value();
  core::ByteVec& r = places.get(id)->bytes;
  put(r, pl::OWN_ID, static_cast<std::uint16_t>(id));
  put(r, pl::COLUMN, static_cast<std::int16_t>(at.x));
  put(r, pl::ROW, static_cast<std::int16_t>(at.y));
  put(r, pl::KIND, TOWN);
  put(r, pl::ARCHITECTURE, static_cast<std::uint8_t>(n % 2));
  put(r, pl::HOUSES, static_cast<std::uint8_t>(4 + n));
  for (std::size_t k = 0; k < name.size() && k + 1 < pl::NAME_BYTES; ++k)
    r[pl::TEXT.offset + k] = static_cast<std::uint8_t>(name[k]);
}

bool on_map(const formats::Map& map, int x, int y) {
  return x >= 0 && y >= 0 && std::uint64_t(x) < map.width && std::uint64_t(y) < map.height;
}

// Reserved cells are left alone by the towns' own building; no road there
// either, so that a station and its track find room.
void keep_station_ground(formats::Map& map) {
  for (const Point c : town_centres(map))
    for (int dy = -GROUND_REACH; dy <= GROUND_REACH; ++dy)
      for (int dx = -GROUND_REACH; dx <= GROUND_REACH; ++dx) {
        if (std::abs(dx) > GROUND_HALF_WIDTH && std::abs(dy) > GROUND_HALF_WIDTH) continue;
        const int x = c.x + dx, y = c.y + dy;
        if (!on_map(map, x, y) || !plain_land(map, x, y)) continue;
        const core::MutBytes t = map.tile(std::size_t(y) * map.width + std::size_t(x));
        put(t, tile::KIND, static_cast<std::uint16_t>(get(core::Bytes(t), tile::KIND) | tile::RESERVED));
        t[tile::TREES.offset] = static_cast<std::uint8_t>(t[tile::TREES.offset] & ~formats::TILE_ROAD);
      }
}

}  // namespace

void add_demo_towns(formats::Map& map, const MapPlan& plan) {
  if (plan.version != formats::MAP_VERSION_9032 || plan.save || plan.large) return;
  std::vector<Point> towns = town_centres(map);
  const std::vector<Point> stations = station_tiles(map);
  std::size_t added = 0;
  for (int y = TOWN_MARGIN; y < int(map.height) - TOWN_MARGIN && added < DEMO_TOWNS.size(); y += TOWN_GRID)
    for (int x = TOWN_MARGIN; x < int(map.width) - TOWN_MARGIN && added < DEMO_TOWNS.size(); x += TOWN_GRID) {
      const Point p{x, y};
      const auto far = [&](const std::vector<Point>& others, double spacing) {
        return std::ranges::all_of(others, [&](Point o) { return distance(o, p) >= spacing; });
      };
      if (!far(towns, TOWN_SPACING) || !far(stations, STATION_SPACING) || !plain_square(map, p)) continue;
      add_town(map, p, DEMO_TOWNS[added], added);
      towns.push_back(p);
      ++added;
    }
}

void add_ai_data(formats::Map& map, const MapPlan& plan) {
  if (plan.version != formats::MAP_VERSION_9032) return;
  // Trains, track and stations: the network step needs all three.
  for (auto f : {g::TRAINS_ALLOWED, g::TRACK_ALLOWED, g::STATIONS_ALLOWED})
    put(map.global, f, std::uint8_t{1});
  put(map.global, g::NO_CONSEQUENCES, std::uint8_t{0});
  put(map.header, h::AI_LEVEL, plan.large ? LARGE_AI_LEVEL : std::uint8_t{0});
  put(map.header, h::FINANCE_MODE, std::uint8_t{0});
  keep_station_ground(map);
  if (plan.save) return;
  // A new game's computer persons may found companies, one each; on the
  // large map the crowding test lets some of them decline.
  put(map.global, g::COMPUTER_FOUNDING, std::uint8_t{1});
  put(map.global, g::SECOND_FOUNDING, std::uint8_t{0});
  put(map.global, g::BUYING_ALLOWED, plan.large ? std::uint8_t{1} : std::uint8_t{0});
  put(map.global, g::TRADE_ANY_COMPANY, plan.large ? std::uint8_t{1} : std::uint8_t{0});
  for (auto f : {g::BANKRUPTCY_ALLOWED, g::STOCK_ISSUE_ALLOWED, g::BUY_BACK_ALLOWED, g::BOND_ISSUE_ALLOWED,
                 g::BOND_REPAY_ALLOWED, g::DIVIDEND_CHANGES_ALLOWED})
    put(map.global, f, std::uint8_t{1});
}

}  // namespace kelvo::mkgame
