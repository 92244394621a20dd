#include "tools/make-game/ai_data.hpp"

#include "tools/make-game/building_cells.hpp"
#include "tools/make-game/estate_data.hpp"
#include "tools/make-game/town_growth_data.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <vector>

namespace kelvo::mkgame {
namespace {

namespace co = formats::company_record;
namespace per = formats::person_record;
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

bool plain_square(const formats::Map& map, Point c) {
  for (int dy = -TOWN_PLAIN; dy <= TOWN_PLAIN; ++dy)
    for (int dx = -TOWN_PLAIN; dx <= TOWN_PLAIN; ++dx)
      if (!plain_land(map, c.x + dx, c.y + dy)) return false;
  return true;
}

// One of the towns' own producing buildings, so that every town makes
// something from the start and a station at its centre has cargo to load;
// at the corner of the station ground, within a station's reach.
constexpr std::uint8_t WORKS_TYPE = 30;  // one tile
constexpr Point WORKS_OFFSET{2, 2};

// A new game's towns start with houses beside the station ground, all within
// a small station's reach of the centre: enough of them that a station there
// takes every cargo a town asks for. Houses make a passenger or a letter a
// year or two apart, so each town also has an inn among them whose guests
// (passengers, industry type 1) fill a train's first cars every month.
constexpr std::uint8_t HOUSE_TYPE = LAST_HOUSE_BUILDING_TYPE;  // one tile, of the houses' kind
constexpr std::uint8_t INN_TYPE = STATION_TYPE_COUNT;          // one tile, industry type 1
constexpr Point INN_OFFSET{0, -2};
constexpr std::array<Point, 12> HOUSE_OFFSETS{{{-2, -2},
                                               {-1, -2},
                                               {1, -2},
                                               {2, -2},
                                               {-2, -1},
                                               {2, -1},
                                               {-2, 1},
                                               {2, 1},
                                               {-2, 2},
                                               {-1, 2},
                                               {0, 2},
                                               {1, 2}}};

// A one-tile town building of the type at the offset from the town's centre,
// on plain land only.
void add_town_building(formats::Map& map, std::uint64_t town_id, std::uint8_t type, Point offset,
                       bool chain) {
  namespace ind = formats::industry_record;
  namespace sr = formats::struct_record;
  auto& town = map.pool(PoolKind::Place).get(town_id)->bytes;
  const Point at{get(core::Bytes(town), pl::COLUMN) + offset.x, get(core::Bytes(town), pl::ROW) + offset.y};
  if (!plain_land(map, at.x, at.y)) return;
  const std::uint32_t id = add_record(map, PoolKind::Industry);
  auto& r = map.pool(PoolKind::Industry).get(id)->bytes;
  put(r, ind::OWN_ID, static_cast<std::uint16_t>(id));
  put(r, ind::TYPE, type);
  put(r, ind::INDUSTRY_TYPE, building_kind(type));
  // A one-tile building: anchor, centre and covered box all on its tile.
  for (auto f : {ind::X, ind::ANCHOR_X, ind::CENTRE_X}) put(r, f, static_cast<std::int16_t>(at.x));
  for (auto f : {ind::Y, ind::ANCHOR_Y, ind::CENTRE_Y}) put(r, f, static_cast<std::int16_t>(at.y));
  for (auto f : {ind::ENTRANCE_X, ind::ENTRANCE_Y}) put(r, f, std::int16_t{-1});
  for (std::size_t k = 0; k < ind::COVERED.count; ++k)
    put(r, ind::COVERED.at(k), static_cast<std::int16_t>(k % 2 ? at.y : at.x));
  // A save's town buildings join their towns' chains with its houses.
  if (chain) {
    put(r, ind::PLACE, static_cast<std::uint16_t>(town_id));
    put(r, ind::NEXT_IN_PLACE, get(core::Bytes(town), pl::INDUSTRIES));
    put(town, pl::INDUSTRIES, static_cast<std::uint16_t>(id));
  }
  const core::MutBytes t = map.tile(std::size_t(at.y) * map.width + std::size_t(at.x));
  core::ByteVec mark(sr::STORED_SIZE, 0);
  put(mark, sr::KIND, sr::KIND_MARKED);
  put(mark, sr::VALUE, static_cast<std::int32_t>(id));
  put(mark, sr::NEXT, get(core::Bytes(t), tile::CHAIN));
  put(t, tile::CHAIN, static_cast<std::uint16_t>(add_record(map, PoolKind::Struct, std::move(mark))));
  t[tile::FLAGS.offset] |= tile::FLAG_HAS_MARKED;
}

void add_town_works(formats::Map& map, bool chain) {
  for (const formats::PoolRecord& r : map.pool(PoolKind::Place).records)
    if (get(core::Bytes(r.bytes), pl::KIND) == TOWN)
      add_town_building(map, r.id, WORKS_TYPE, WORKS_OFFSET, chain);
}

void add_town_houses(formats::Map& map) {
  std::vector<std::uint64_t> towns;
  for (const formats::PoolRecord& r : map.pool(PoolKind::Place).records)
    if (get(core::Bytes(r.bytes), pl::KIND) == TOWN) towns.push_back(r.id);
  for (std::uint64_t id : towns) {
    add_town_building(map, id, INN_TYPE, INN_OFFSET, true);
    for (Point offset : HOUSE_OFFSETS) add_town_building(map, id, HOUSE_TYPE, offset, true);
  }
}

void add_town(formats::Map& map, Point at, std::string_view name, std::size_t n) {
  formats::RecordPool& places = map.pool(PoolKind::Place);
  const std::uint32_t id = formats::pool_alloc(places, core::ByteVec(places.record_size, 0)).value();
  auto& r = places.get(id)->bytes;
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

// Town figures before a town's first yearly step: what its buildings make.
void town_figures(formats::Map& map) {
  std::size_t n = 0;
  for (formats::PoolRecord& r : map.pool(PoolKind::Place).records) {
    if (get(core::Bytes(r.bytes), pl::KIND) != TOWN || get(core::Bytes(r.bytes), pl::PRODUCTION) != 0)
      continue;
    put(r.bytes, pl::PRODUCTION, 10.0f + 2.5f * static_cast<float>(n++ % 4));
  }
}

// The new game's computer players (the slots after the human's) chair a
// company each, in play with money to build but without a station yet.
constexpr double COMPUTER_CASH = 1'000'000;
// The large map's towns lie 60 tiles and more apart: a first line there
// costs about a million.
constexpr double LARGE_COMPUTER_CASH = 3'000'000;
// Their names, which their founding news shows.
constexpr std::array<std::string_view, 8> COMPUTER_COMPANY_NAMES{
    "Northern Star Railway", "Vale & Coast Lines", "Iron Meadow Railroad", "Summit Pacific",
    "Lakeshore Rail",        "Prairie Central",    "Red River Lines",      "Eastbound Express"};
constexpr std::uint32_t COMPUTER_SHARES = 100000;

void computer_companies(formats::Map& map, std::size_t count, double cash) {
  formats::RecordPool& companies = map.pool(PoolKind::Company);
  formats::RecordPool& persons = map.pool(PoolKind::Person);
  for (std::size_t i = 0; i < count && i < companies.records.size() && i + 1 < persons.records.size(); ++i) {
    auto& c = companies.records[i].bytes;
    auto& p = persons.records[i + 1].bytes;
    const auto id = static_cast<std::int32_t>(companies.records[i].id);
    put(c, co::OWN_ID, static_cast<std::uint32_t>(id));
    const std::string_view name = COMPUTER_COMPANY_NAMES[i % COMPUTER_COMPANY_NAMES.size()];
    std::ranges::copy(name.substr(0, co::NAME.count - 1), c.begin() + std::ptrdiff_t(co::NAME.offset));
    put(c, co::IN_PLAY, 1);
    put(c, co::CHAIRMAN, static_cast<std::int32_t>(persons.records[i + 1].id));
    put(c, co::CHAIRMAN_FACTOR, 1.0f);
    put(c, co::SHARES, COMPUTER_SHARES);
    put(c, co::ACCOUNTS.at(0), cash);
    put(c, co::ACCOUNTS.at(7), -cash);
    put(c, co::FOUNDING_YEAR, static_cast<std::int32_t>(map.year));
    put(p, per::CHAIRS, id);
  }
}

// Computer persons outside the player slots, with money of their own: past
// their delay they weigh founding a company.
constexpr double INVESTOR_CASH = 150'000, INVESTOR_CASH_STEP = 25'000;

void investors(formats::Map& map) {
  const std::int32_t players = get(core::Bytes(map.global), g::PLAYER_COUNT);
  std::size_t k = 0;
  for (formats::PoolRecord& p : map.pool(PoolKind::Person).records) {
    bool listed = false;
    for (std::int32_t i = 0; i < players && std::size_t(i) < g::PLAYER_IDS.count; ++i)
      listed = listed || get(core::Bytes(map.global), g::PLAYER_IDS.at(std::size_t(i))) == p.id;
    if (listed || get(core::Bytes(p.bytes), per::HUMAN) != 0) continue;
    put(p.bytes, per::CASH, INVESTOR_CASH + INVESTOR_CASH_STEP * double(k++));
  }
}

// Every person of a scenario has a name, whether or not a player slot gives
// him a persona at the start: the players list names them all.
constexpr std::array<std::string_view, 8> PERSON_NAMES{"Silas Grange",    "Maud Ferrier", "Otto Lindell",
                                                       "Wren Castellan",  "Ivo Barlow",   "Nell Ashcombe",
                                                       "Rufus Kettering", "Tilde Moravec"};

void name_persons(formats::Map& map) {
  std::size_t k = 0;
  for (formats::PoolRecord& p : map.pool(PoolKind::Person).records) {
    const std::string_view name = PERSON_NAMES[k++ % PERSON_NAMES.size()];
    if (p.bytes[per::NAME.offset] != 0) continue;
    std::ranges::copy(name.substr(0, per::NAME_CHARS), p.bytes.begin() + std::ptrdiff_t(per::NAME.offset));
  }
}

// A company record that no computer player took is no company: the
// scenario neither keeps nor lists it.
void drop_unused_companies(formats::Map& map) {
  formats::RecordPool& companies = map.pool(PoolKind::Company);
  for (std::uint64_t id : companies.order())
    if (get(core::Bytes(companies.get(id)->bytes), co::IN_PLAY) == 0) companies.free(id);
  const std::vector<std::uint64_t> kept = companies.order();
  put(map.global, g::COMPANY_COUNT, static_cast<std::int32_t>(kept.size()));
  for (std::size_t i = 0; i < g::COMPANY_IDS.count; ++i)
    put(map.global, g::COMPANY_IDS.at(i), static_cast<std::uint16_t>(i < kept.size() ? kept[i] : 0));
}

// The demo save's computer company with a station has money to extend its
// network, and the network fields that its extension reads: its stations'
// label, its main station and network, and the box of its track.
constexpr double EXTENDING_CASH = 2'000'000;
constexpr std::uint16_t EXTENDING_NETWORK = 7;

void network_box(formats::Map& map, formats::PoolRecord& company) {
  namespace trk = formats::track_record;
  std::array<std::int32_t, 4> box{std::numeric_limits<std::int32_t>::max(),
                                  std::numeric_limits<std::int32_t>::max(), -1, -1};
  for (std::uint64_t y = 0; y < map.height; ++y)
    for (std::uint64_t x = 0; x < map.width; ++x) {
      const std::uint16_t id = get(map.tile(y * map.width + x), tile::TRACK);
      const formats::PoolRecord* t = id != 0 ? map.pool(PoolKind::Track).get(id) : nullptr;
      if (!t || get(core::Bytes(t->bytes), trk::OWNER) != static_cast<std::uint8_t>(company.id)) continue;
      box = {std::min(box[0], int(x)), std::min(box[1], int(y)), std::max(box[2], int(x)),
             std::max(box[3], int(y))};
    }
  if (box[2] < 0) return;
  for (std::size_t k = 0; k < box.size(); ++k) put(company.bytes, co::NETWORK_BOX.at(k), box[k]);
}

void extending_company(formats::Map& map) {
  for (formats::PoolRecord& r : map.pool(PoolKind::Company).records) {
    const std::int32_t chairman = get(core::Bytes(r.bytes), co::CHAIRMAN);
    const formats::PoolRecord* p = map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(chairman));
    if (chairman <= 0 || !p || get(core::Bytes(p->bytes), per::HUMAN) != 0) continue;
    std::int32_t stations = 0;
    for (formats::PoolRecord& s : map.pool(PoolKind::Station).records) {
      if (get(core::Bytes(s.bytes), st::COMPANY) != static_cast<std::int32_t>(r.id)) continue;
      put(s.bytes, st::NETWORK, EXTENDING_NETWORK);
      if (stations++ == 0) put(r.bytes, co::MAIN_STATION, static_cast<std::int32_t>(s.id));
    }
    if (stations == 0) continue;
    put(r.bytes, co::MAIN_NETWORK, std::int32_t{EXTENDING_NETWORK});
    put(r.bytes, co::NETWORK_STATIONS, stations);
    network_box(map, r);
    // Trains and track allowed in every territory.
    for (std::size_t t = 0; t < co::TERRITORY_ACCESS.count; ++t)
      put(r.bytes, co::TERRITORY_ACCESS.at(t),
          static_cast<std::uint8_t>(get(core::Bytes(r.bytes), co::TERRITORY_ACCESS.at(t)) | 3));
    const double cash = get(core::Bytes(r.bytes), co::ACCOUNTS.at(0));
    put(r.bytes, co::ACCOUNTS.at(0), EXTENDING_CASH);
    put(r.bytes, co::ACCOUNTS.at(7), get(core::Bytes(r.bytes), co::ACCOUNTS.at(7)) - (EXTENDING_CASH - cash));
    return;
  }
}

// What the demo save's computer boards find in their turns: the company
// with a network has surplus cash and bonds on both sides of the rate that
// surplus cash repays; the one without a network is deep in debt after three
// losing years and has no manager. Both are old enough for a December
// dividend.
constexpr double DEBT_CASH = -300'000;
constexpr float DEAR_RATE = 0.07f, CHEAP_RATE = 0.05f;
constexpr std::int32_t BOARD_AGE = 3;
constexpr std::size_t LOSING_YEARS = 3, INCOME_ENTRIES = 13;
constexpr double LOSING_REVENUE = 1000, LOSING_COST = -4000;

// Unowned buildings that a company's investment step weighs: two at the
// profitability it needs, one served by the company's own station and one
// by another company's, and one just below it.
constexpr std::array<std::uint16_t, 3> INVESTMENT_LEVELS{108, 108, 107};
constexpr std::array<std::int16_t, 3> INVESTMENT_PROFITS{40, 60, 90};  // thousands

bool computer_chaired(const formats::Map& map, const formats::PoolRecord& company) {
  const std::int32_t chairman = get(core::Bytes(company.bytes), co::CHAIRMAN);
  const formats::PoolRecord* p = map.pool(PoolKind::Person).get(static_cast<std::uint64_t>(chairman));
  return chairman > 0 && p && get(core::Bytes(p->bytes), per::HUMAN) == 0;
}

void set_cash(core::MutBytes c, double cash) {
  const double old = get(core::Bytes(c), co::ACCOUNTS.at(0));
  put(c, co::ACCOUNTS.at(0), cash);
  put(c, co::ACCOUNTS.at(7), get(core::Bytes(c), co::ACCOUNTS.at(7)) - (cash - old));
}

void indebted_company(formats::Map& map, core::MutBytes c) {
  set_cash(c, DEBT_CASH);
  for (std::size_t y = 0; y < LOSING_YEARS; ++y)
    for (std::size_t k = 0; k < INCOME_ENTRIES; ++k)
      put(c, co::PAST_INCOME.at(y * INCOME_ENTRIES + k), k < 5 ? LOSING_REVENUE : LOSING_COST);
  const std::uint32_t manager = get(core::Bytes(c), co::MANAGER);
  if (manager < formats::MANAGER_COUNT) put(map.global, g::MANAGER_EMPLOYER.at(manager), std::uint8_t{0});
  put(c, co::MANAGER, formats::MANAGER_COUNT);
}

std::uint32_t station_of(const formats::Map& map, bool computer) {
  for (const formats::PoolRecord& s : map.pool(PoolKind::Station).records) {
    const std::int32_t owner = get(core::Bytes(s.bytes), st::COMPANY);
    const formats::PoolRecord* c = map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(owner));
    if (c && computer_chaired(map, *c) == computer) return static_cast<std::uint32_t>(s.id);
  }
  return 0;
}

void investment_candidates(formats::Map& map) {
  namespace ind = formats::industry_record;
  const std::array<std::uint32_t, 3> stations{station_of(map, true), station_of(map, false), 0};
  std::size_t n = 0;
  for (formats::PoolRecord& r : map.pool(PoolKind::Industry).records) {
    if (n == INVESTMENT_LEVELS.size()) return;
    const core::Bytes b = r.bytes;
    if (get(b, ind::OWNER_ID) != 0 || get(b, ind::LINKED_STATIONS) != 0 ||
        get(b, ind::TYPE) >= formats::BUILDING_TYPE_COUNT || !buyable_kind(get(b, ind::INDUSTRY_TYPE)))
      continue;
    const int x = get(b, ind::X), y = get(b, ind::Y);
    if (!on_map(map, x, y)) continue;
    // A recount of the piles sets the level to trunc(rating × 100 + 50): the
    // rating keeps it where it is (half a point up against rounding).
    put(r.bytes, ind::LEVEL_PERCENT, INVESTMENT_LEVELS[n]);
    put(r.bytes, ind::RATING, (static_cast<float>(INVESTMENT_LEVELS[n]) - 49.5f) / 100.0f);
    put(r.bytes, ind::YEAR_THOUSANDS, static_cast<std::uint16_t>(INVESTMENT_PROFITS[n]));
    put(r.bytes, ind::TERRITORY, get(map.tile(std::size_t(y) * map.width + std::size_t(x)), tile::TERRITORY));
    if (stations[n] != 0) supply_link(map, stations[n], static_cast<std::uint32_t>(r.id), 1);
    ++n;
  }
}

void computer_boards(formats::Map& map) {
  for (formats::PoolRecord& r : map.pool(PoolKind::Company).records) {
    if (!computer_chaired(map, r)) continue;
    const core::MutBytes c = r.bytes;
    put(c, co::FOUNDING_YEAR, static_cast<std::int32_t>(map.year) - BOARD_AGE);
    if (get(core::Bytes(c), co::NETWORK_STATIONS) == 0) {
      indebted_company(map, c);
      continue;
    }
    const auto bonds = static_cast<std::size_t>(std::max(get(core::Bytes(c), co::BOND_COUNT), 0));
    for (std::size_t i = 0; i < bonds && i < co::BONDS.count; ++i)
      put(c, formats::Field<float>{co::BONDS.at(i).offset + co::BOND_RATE}, i % 2 ? CHEAP_RATE : DEAR_RATE);
  }
  investment_candidates(map);
}

}  // namespace

void add_demo_towns(formats::Map& map, const MapPlan& plan,
                    const std::vector<std::pair<int, int>>& keep_clear) {
  if (plan.version != formats::MAP_VERSION_9032) return;
  // The large map's towns are many already; its new game gives each its
  // works, so that its computer players find towns worth joining.
  if (plan.large) {
    if (!plan.save) add_town_works(map, true);
    return;
  }
  if (plan.save) {
    add_town_works(map, false);
    return;
  }
  std::vector<Point> towns = town_centres(map);
  std::vector<Point> stations;
  for (const auto& [x, y] : keep_clear) stations.push_back({x, y});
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
  add_town_works(map, true);
  add_town_houses(map);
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
  town_figures(map);
  if (plan.save && !plan.large) {
    extending_company(map);
    computer_boards(map);
  }
  if (plan.save) {
    // Companies may buy buildings in the saves.
    put(map.global, g::BUILDING_PURCHASE, std::uint8_t{1});
    put(map.global, g::GAME_LEVEL, std::uint8_t{2});
    return;
  }
  computer_companies(map, plan.computer_players, plan.large ? LARGE_COMPUTER_CASH : COMPUTER_CASH);
  drop_unused_companies(map);
  investors(map);
  name_persons(map);
  // Every company may run trains and lay track in every territory from the
  // start: the computer companies value only towns where they may build.
  for (formats::PoolRecord& t : map.pool(PoolKind::Territory).records)
    for (std::size_t right = 0; right < formats::territory_record::ACCESS_A.count; ++right)
      put(t.bytes, formats::territory_record::ACCESS_A.at(right), std::uint8_t{1});
  // A new game's computer persons may found companies, one each; on the
  // large map the crowding test lets some of them decline.
  put(map.global, g::COMPUTER_FOUNDING, std::uint8_t{1});
  put(map.global, g::SECOND_FOUNDING, std::uint8_t{0});
  // Players trade shares in every scenario: buying and selling are allowed.
  put(map.global, g::BUYING_ALLOWED, std::uint8_t{1});
  put(map.global, g::SELLING_ALLOWED, std::uint8_t{1});
  put(map.global, g::TRADE_ANY_COMPANY, plan.large ? std::uint8_t{1} : std::uint8_t{0});
  for (auto f : {g::BANKRUPTCY_ALLOWED, g::STOCK_ISSUE_ALLOWED, g::BUY_BACK_ALLOWED, g::BOND_ISSUE_ALLOWED,
                 g::BOND_REPAY_ALLOWED, g::DIVIDEND_CHANGES_ALLOWED})
    put(map.global, f, std::uint8_t{1});
}

}  // namespace kelvo::mkgame
