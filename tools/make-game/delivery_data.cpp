/*
 * Gives the last train of a map a delivery in progress, by adding industries, links and lots and
 * then tying them to records already there. add_delivery_data reads the train's first two stops,
 * puts a producer at one and a consumer at the other through add_linked_industry, and makes the
 * waiting and the riding lots through add_pile_lot. Records refer to each other by id, and new
 * links and lots go in at the head of their lists. The counters on the industry and the station
 * are kept apart from those lists and must be set to agree with them.
 */
#include "tools/make-game/delivery_data.hpp"

#include "tools/make-game/shuttle_data.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"

namespace kelvo::mkgame {

namespace {

using formats::PoolKind;
namespace ind = formats::industry_record;
namespace st = formats::station_record;
namespace lt = formats::lot_record;
namespace lk = formats::link_record;

constexpr std::uint8_t CARGO = 2;  // what the demo train's cars carry
// A day in minutes, the unit of the map's clock.
constexpr std::int32_t DAY = 1440;

// The id must name a record in the pool, since the result of the lookup is used without a test.
formats::RecordBytes& rec(formats::Map& map, PoolKind kind, std::uint64_t id) {
  return map.pool(kind).get(id)->bytes;
}

}  // namespace

// The industry comes first because the link stores its id, and the link comes before the list
// heads because they store the link's id. Nothing checks that the row stays on the map, so dy has
// to suit the station.
std::uint32_t add_linked_industry(formats::Map& map, std::uint8_t type, std::uint32_t station, int dy) {
  auto& s = rec(map, PoolKind::Station, station);
  const std::uint32_t id = add_record(map, PoolKind::Industry);
  core::ByteVec link(lk::STORED_SIZE, 0);
  formats::put(link, lk::BUILDING, static_cast<std::uint16_t>(id));
  formats::put(link, lk::VALUE, static_cast<std::uint16_t>(station));
  // The new link points to the station's old first link before the station's head is moved to it
  // below. In the other order the older links would be lost.
  formats::put(link, lk::NEXT_OF_STATION,
               static_cast<std::int32_t>(formats::get(core::Bytes(s), st::LINKS_A)));
  const std::uint32_t l = add_record(map, PoolKind::Link, link);
  auto& sr = rec(map, PoolKind::Station, station);
  formats::put(sr, st::LINKS_A, l);
  // LINKS_B counts the station's links, so it grows with each one added.
  formats::put(sr, st::LINKS_B, formats::get(core::Bytes(sr), st::LINKS_B) + 1);
  auto& i = rec(map, PoolKind::Industry, id);
  formats::put(i, ind::TYPE, industry_building(type));
  formats::put(i, ind::INDUSTRY_TYPE, type);
  formats::put(i, ind::X, static_cast<std::int16_t>(formats::get(core::Bytes(sr), st::COLUMN)));
  formats::put(i, ind::Y, static_cast<std::int16_t>(formats::get(core::Bytes(sr), st::ROW) + dy));
  formats::put(i, ind::TERRITORY, static_cast<std::uint8_t>(formats::get(core::Bytes(sr), st::TERRITORY)));
  formats::put(i, ind::LINKS, static_cast<std::int32_t>(l));
  formats::put(i, ind::LINKED_STATIONS, 1);
  return id;
}

// Only links the lot into the producer's list. The pile counter is left alone, so a caller that
// adds waiting lots must set it.
std::uint32_t add_pile_lot(formats::Map& map, std::uint32_t producer, std::int32_t created) {
  core::ByteVec lot(lt::STORED_SIZE, 0);
  formats::put(lot, lt::CARGO, CARGO);
  formats::put(lot, lt::INDUSTRY, static_cast<std::uint16_t>(producer));
  formats::put(lot, lt::CREATED, static_cast<std::uint32_t>(created));
  formats::put(lot, lt::NEXT,
               formats::get(core::Bytes(rec(map, PoolKind::Industry, producer)), ind::FIRST_LOT));
  const std::uint32_t id = add_record(map, PoolKind::Lot, lot);
  formats::put(rec(map, PoolKind::Industry, producer), ind::FIRST_LOT, static_cast<std::uint16_t>(id));
  return id;
}

void add_delivery_data(formats::Map& map) {
  // The checks that follow come before any record is added, so a map with no train, or whose last
  // train has fewer than two stops, is left unchanged.
  const formats::RecordPool& trains = map.pool(PoolKind::Train);
  if (trains.order_ids.empty()) return;
  const std::uint64_t train = trains.order_ids.back();
  const formats::TrainExtras* extras = nullptr;
  for (const auto& e : map.train_extras)
    if (e.train_id == train) extras = &e;
  if (!extras || extras->stops.size() < 2 * formats::route_stop::SIZE) return;
  // Each stop record starts with its station's id as a little-endian 16-bit number.
  const std::uint16_t a = core::get_le<std::uint16_t>(extras->stops, 0);
  const std::uint16_t b = core::get_le<std::uint16_t>(extras->stops, formats::route_stop::SIZE);
  const std::uint32_t producer = add_linked_industry(map, DEMO_PRODUCER_TYPE, a, -2);
  add_linked_industry(map, DEMO_CONSUMER_TYPE, b, -2);
  const std::int32_t now = map.clock_minutes;
  // The lots are 1, 2 and 3 days old. As each goes in at the head, the oldest is first in the list
  // when the loop ends.
  for (std::uint16_t k = 0; k < DEMO_PILE_LOTS; ++k) add_pile_lot(map, producer, now - (k + 1) * DAY);
  // The lots on the cars, loaded at A; loading took them off the pile
  // counter and A's supply count.
  std::int32_t car =
      formats::get(core::Bytes(rec(map, PoolKind::Train, train)), formats::train_record::FIRST_CAR);
  // The count n ends the walk after as many steps as there are cars, even if the chain runs in a
  // circle.
  for (std::size_t n = 0; car > 0 && n < map.pool(PoolKind::Car).records.size(); ++n) {
    auto& c = rec(map, PoolKind::Car, static_cast<std::uint64_t>(car));
    const std::int32_t next = formats::get(core::Bytes(c), formats::car_record::BEHIND);
    if (formats::get(core::Bytes(c), formats::car_record::CAR_TYPE) == cargo_car_type(CARGO)) {
      // A riding lot stays in the producer's list as well. It was made 5 days ago and loaded 3
      // days ago, so its times are in order, and lot and car each hold the other's id.
      const std::uint32_t lot = add_pile_lot(map, producer, now - 5 * DAY);
      auto& l = rec(map, PoolKind::Lot, lot);
      formats::put(l, lt::LOADING_STATION, a);
      formats::put(l, lt::CAR, static_cast<std::uint16_t>(car));
      formats::put(l, lt::LOADED_AT, now - 3 * DAY);
      formats::put(rec(map, PoolKind::Car, static_cast<std::uint64_t>(car)), formats::car_record::LOT,
                   static_cast<std::int32_t>(lot));
    }
    car = next;
  }
  // The train left A with them: A is its previous station.
  formats::put(rec(map, PoolKind::Train, train), formats::train_record::LAST_STATION, a);
  // The counters take the waiting lots only: with two cargo cars the list holds 5 lots, but both
  // counters say 3.
  formats::put(rec(map, PoolKind::Industry, producer), ind::PILES.at(0), DEMO_PILE_LOTS);
  formats::put(rec(map, PoolKind::Station, a), st::SUPPLY_COUNT.at(CARGO),
               static_cast<std::int16_t>(DEMO_PILE_LOTS));
  formats::put(rec(map, PoolKind::Station, b), st::ACCEPTS.at(CARGO), 1);
}

}  // namespace kelvo::mkgame
