/*
 * Edits records the demo save already holds so that the building dialogs have something to show;
 * it adds no records of its own. add_build_dialog_data takes the ids of the first two companies,
 * the human's and a computer's, and passes them to steps that set the global switches, dress the
 * stations, hand out a building and give part of the territory rights. The steps share only the
 * map, and each leaves quietly when the save has too few records for it. add_build_dialog_texts
 * separately writes the matching game texts.
 */
#include "tools/make-game/build_dialog_data.hpp"

#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"

#include <algorithm>
#include <vector>

namespace kelvo::mkgame {
namespace {

using formats::get;
using formats::Map;
using formats::PoolKind;
using formats::put;
namespace co = formats::company_record;
namespace gl = formats::global_field;
namespace ind = formats::industry_record;
namespace st = formats::station_record;
namespace ter = formats::territory_record;

constexpr std::uint8_t BUY_TYPE = 9;
// Rights are bits of one byte per territory, so they combine: trains and buildings together are 1
// | 4 = 5.
constexpr std::uint8_t RUN_TRAINS = 1;
constexpr std::uint8_t LAY_TRACK = 2;
constexpr std::uint8_t BUY_BUILDINGS = 4;
constexpr std::uint32_t MORE_BUILT = (1U << 6) | (1U << 7) | (1U << 15);
// Improvement 8 built replaces improvement 7 (see the data image).
constexpr std::uint32_t OTHER_BUILT = (1U << 4) | (1U << 8) | (1U << 10);
constexpr std::uint8_t TRACK_FLAGS = 0x11;

// Returns pointers into the pool itself, so writing through them changes the map; don't add or
// remove records while holding them. A record too short to hold the owner field is passed over.
// Company 0 finds the records nobody owns.
std::vector<formats::PoolRecord*> owned_by(Map& map, PoolKind kind, formats::Field<std::int32_t> owner,
                                           std::int32_t company) {
  std::vector<formats::PoolRecord*> out;
  for (formats::PoolRecord& r : map.pool(kind).records)
    if (r.bytes.size() >= owner.end() && get(core::Bytes(r.bytes), owner) == company) out.push_back(&r);
  return out;
}

// Rights are only ever added: a company holding 2 that is given 4 ends with 6. The company id must
// exist in the pool, while a territory beyond the access table is ignored.
void set_rights(Map& map, std::int32_t company, std::uint64_t territory, std::uint8_t rights) {
  if (territory >= co::TERRITORY_ACCESS.count) return;
  auto& c = map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(company))->bytes;
  const auto at = co::TERRITORY_ACCESS.at(territory);
  put(c, at, static_cast<std::uint8_t>(get(core::Bytes(c), at) | rights));
}

void switches(Map& map) {
  for (const formats::Field<std::uint8_t> f :
       {gl::RETIRE_ALLOWED, gl::TRAINS_ALLOWED, gl::IMPROVEMENTS_ALLOWED, gl::BUILDING_PURCHASE})
    put(map.global, f, std::uint8_t{1});
  put(map.global, gl::GAME_LEVEL, std::uint8_t{2});
}

void stations(Map& map, std::int32_t human, std::int32_t computer) {
  const std::vector<formats::PoolRecord*> own = owned_by(map, PoolKind::Station, st::COMPANY, human);
  // With fewer than two human stations the computer company gets none here either.
  if (own.size() < 2) return;
  // The station the dialog opens on stands in a building, as every station
  // the game builds does, so that its view shows the station itself.
  const auto housed = std::ranges::find_if(own, [&](const formats::PoolRecord* s) {
    const std::int32_t b = get(core::Bytes(s->bytes), st::BUILDING);
    return b > 0 && map.pool(PoolKind::Industry).get(static_cast<std::uint64_t>(b)) != nullptr;
  });
  formats::PoolRecord* shown = housed == own.end() ? own[0] : *housed;
  // The two are always different stations: if the housed one is own[2], the other is own[0]; if it
  // is own[0], the other is own[1].
  formats::PoolRecord* other = shown == own[0] ? own[1] : own[0];
  auto& a = shown->bytes;
  // The shown station keeps the services it had and gains these, while the other one's are
  // replaced outright.
  put(a, st::SERVICES, get(core::Bytes(a), st::SERVICES) | MORE_BUILT);
  put(other->bytes, st::SERVICES, OTHER_BUILT);
  // Its track piece draws the second sheet's picture.
  const auto x = get(core::Bytes(a), st::COLUMN);
  const auto y = get(core::Bytes(a), st::ROW);
  // Tiles are stored row by row, so on a map 100 wide column 5 of row 3 is tile 305. A position
  // off the map, or a tile whose track number has no record, leaves the track alone.
  if (x < map.width && y < map.height) {
    const std::uint16_t track = get(map.tile(std::size_t{y} * map.width + x), formats::tile_field::TRACK);
    if (formats::PoolRecord* t = map.pool(PoolKind::Track).get(track))
      put(t->bytes, formats::track_record::SHEET_FLAGS, TRACK_FLAGS);
  }
  const std::vector<formats::PoolRecord*> none = owned_by(map, PoolKind::Station, st::COMPANY, 0);
  if (!none.empty()) put(none.back()->bytes, st::COMPANY, computer);
}

// The buildings the building dialog opens on: of type 9, else of any type
// that is neither a station's nor a town's.
void buildings(Map& map, std::int32_t human, std::int32_t computer) {
  // Only buildings without an owner count, so whatever is picked can still be bought.
  const auto pick = [&](auto wanted) {
    std::vector<formats::PoolRecord*> out;
    for (formats::PoolRecord& r : map.pool(PoolKind::Industry).records)
      if (wanted(get(core::Bytes(r.bytes), ind::INDUSTRY_TYPE)) && get(core::Bytes(r.bytes), ind::OWNER) == 0)
        out.push_back(&r);
    return out;
  };
  std::vector<formats::PoolRecord*> kind = pick([](std::uint8_t t) { return t == BUY_TYPE; });
  if (kind.empty()) kind = pick([](std::uint8_t t) { return t != 0 && t != 18 && t != 39; });
  if (kind.empty()) return;
  set_rights(map, human, get(core::Bytes(kind.front()->bytes), ind::TERRITORY), BUY_BUILDINGS);
  // The first building stays for sale and the last goes to the computer company; a single find
  // stays for sale. This owner field is 16 bits wide, unlike a station's.
  if (kind.size() > 1) put(kind.back()->bytes, ind::OWNER, static_cast<std::int16_t>(computer));
}

// The first territory sells its four rights together, the last one at a
// time; the human company holds one right in each.
void rights(Map& map, std::int32_t human) {
  auto& records = map.pool(PoolKind::Territory).records;
  // With a single territory, first and last would be the same record and the second setting would
  // undo the first.
  if (records.size() < 2) return;
  put(records.front().bytes, ter::RIGHTS_ONE_AT_A_TIME, std::uint8_t{0});
  set_rights(map, human, records.front().id, RUN_TRAINS);
  put(records.back().bytes, ter::RIGHTS_ONE_AT_A_TIME, std::uint8_t{1});
  set_rights(map, human, records.back().id, LAY_TRACK);
}

}  // namespace

// Needs the companies, stations, track, industries and territories in place. The buildings are
// picked by industry type, which add_construction_data rewrites, so running before it could pick
// by types that then change.
void add_build_dialog_data(Map& map, const MapPlan& plan) {
  if (!plan.save || plan.large || plan.version != formats::MAP_VERSION_9032) return;
  const auto& companies = map.pool(PoolKind::Company).records;
  if (companies.size() < 2) return;
  const auto human = static_cast<std::int32_t>(companies[0].id);
  const auto computer = static_cast<std::int32_t>(companies[1].id);
  switches(map);
  stations(map, human, computer);
  buildings(map, human, computer);
  rights(map, human);
}

void add_build_dialog_texts(LngWriter& w) {
  w.blank()
      .comment("Building dialogs")
      .entry(429, "Replace")
      .entry(2334, "Purchase Price")
      .entry(155, "Maintenance")
      .entry(441, "Top speed (mph)")
      .entry(1912, "Purchase")
      .entry(1046, "Water Tower")
      .entry(1047, "Engine Shed")
      .entry(1079, "A post office sends mail from the station's town.")
      .entry(1080, "A restaurant serves the passengers who wait.")
      .entry(1114, "The train leaves as soon as it has loaded what is waiting.")
      .entry(1115, "The train waits until its cars are half full.")
      .entry(2287, "Those rights will cost you %1, but your company only has a cash balance of %2.")
      .entry(2288, "Your company doesn't have access rights to buy buildings in this territory.")
      .entry(2337, "Sell")
      .entry(2338, "Sell this building.  You will only receive half the purchase price if you sell.")
      .entry(2459, "Rights to run trains in this territory will cost %1")
      .entry(2461, "Rights to buy buildings in this territory will cost %1");
}

}  // namespace kelvo::mkgame
