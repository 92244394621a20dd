/*
 * Gives trains already on the map something to haul. Both map functions read station and cargo
 * from a train's stops, grow the producer's pile through fresh_pile, then switch on the cargoes
 * and level the fuel prices for the whole map. add_shuttle_data serves one train whose producer is
 * already linked to its station, while add_running_line_cargo goes through the trains and adds a
 * producer and a consumer itself. write_shuttle_image stands apart and changes the data image, not
 * a map.
 */
#include "tools/make-game/shuttle_data.hpp"

#include "tools/make-game/building_cells.hpp"
#include "tools/make-game/delivery_data.hpp"
#include "tools/make-game/train_line.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/exe.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/industry_type.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/train.hpp"

#include <optional>
#include <vector>

namespace kelvo::mkgame {

namespace {

using formats::PoolKind;
namespace ind = formats::industry_record;
namespace st = formats::station_record;
namespace lt = formats::lot_record;
namespace stop = formats::route_stop;

constexpr std::uint8_t FIRST_INDUSTRY_BUILDING = 33;  // below: stations and houses
constexpr std::uint32_t INPUT_WEIGHT_AT = 17;         // f32, input 1 of slot 0 of a data image row
constexpr std::int32_t QUARTER_DAY = 360;
constexpr std::uint8_t PLAIN_PRICE = 1;

// The id must belong to an existing record, as the result of get is dereferenced at once.
formats::RecordBytes& rec(formats::Map& map, PoolKind kind, std::uint64_t id) {
  return map.pool(kind).get(id)->bytes;
}
template <typename T>
T field(formats::Map& map, PoolKind kind, std::uint64_t id, formats::Field<T> f) {
  return formats::get(core::Bytes(rec(map, kind, id)), f);
}

// The industry of the station's first link.
std::uint32_t linked_industry(formats::Map& map, std::uint32_t station) {
  const auto link = static_cast<std::uint64_t>(field(map, PoolKind::Station, station, st::LINKS_A));
  return field(map, PoolKind::Link, link, formats::link_record::BUILDING);
}

// The unloaded lots of the industry's pile.
std::uint16_t pile_size(formats::Map& map, std::uint32_t industry) {
  std::uint16_t n = 0;
  // Lot id 0 ends the chain. The budget is the number of lots in the pool, so a chain that loops
  // back on itself still ends.
  std::uint64_t budget = map.pool(PoolKind::Lot).records.size();
  for (std::uint16_t l = field(map, PoolKind::Industry, industry, ind::FIRST_LOT); l != 0 && budget-- > 0;
       l = field(map, PoolKind::Lot, l, lt::NEXT))
    n += field(map, PoolKind::Lot, l, lt::LOADING_STATION) == 0 ? 1 : 0;
  return n;
}

void every_cargo_on(formats::Map& map) {
  for (std::size_t c = 0; c < st::CARGO_KINDS; ++c)
    formats::put(map.global, formats::global_field::CARGO_PRESENT.at(c), std::uint8_t{1});
}

void plain_fuel_prices(formats::Map& map) {
  const auto levels = formats::header_field::FUEL_PRICE_LEVELS;
  for (std::size_t k = 0; k < levels.count; ++k) formats::put(map.header, levels.at(k), PLAIN_PRICE);
}

// Every stop of the train loads what there is and leaves.
void load_modes_none(formats::Map& map, std::uint64_t train) {
  for (formats::TrainExtras& e : map.train_extras) {
    if (e.train_id != train) continue;
    // The mask clears the top two bits of the stop's flag byte and keeps the other six: 0xC5
    // becomes 0x05.
    for (std::size_t at = stop::FLAGS.offset; at < e.stops.size(); at += stop::SIZE) e.stops[at] &= 0x3F;
  }
}

// Adds fresh lots to the producer's pile; its counter and the station's
// supply count follow the unloaded lots of the pile.
void fresh_pile(formats::Map& map, std::uint32_t producer, std::uint16_t station, std::uint8_t cargo,
                std::uint16_t lots) {
  // Each lot's time lies a further 360 minutes before the clock, so 8 lots spread from 360 to 2880
  // minutes back.
  for (std::int32_t k = 0; k < lots; ++k)
    add_pile_lot(map, producer, map.clock_minutes - (k + 1) * QUARTER_DAY);
  // Counted after the additions, so unloaded lots that were already in the pile are included,
  // while those with a loading station set are not.
  const std::uint16_t pile = pile_size(map, producer);
  formats::put(rec(map, PoolKind::Industry, producer), ind::PILES.at(0), pile);
  formats::put(rec(map, PoolKind::Station, station), st::SUPPLY_COUNT.at(cargo),
               static_cast<std::int16_t>(pile));
}

// A line's first stop: its station, and the cargo of its first slot.
struct FirstStop {
  std::uint16_t a = 0, b = 0;
  std::uint8_t cargo = 0;
};
std::optional<FirstStop> shuttle_stops(const formats::Map& map, std::uint64_t train) {
  for (const auto& e : map.train_extras) {
    // Only a train with exactly two stops qualifies; a longer or shorter route gives nullopt.
    if (e.train_id != train || e.stops.size() != 2 * stop::SIZE) continue;
    const core::Bytes stops(e.stops);
    return FirstStop{formats::get(stops, stop::STATION),
                     formats::get(core::sub(stops, stop::SIZE, stop::SIZE), stop::STATION),
                     formats::get(stops, stop::CARGO.at(0))};
  }
  return std::nullopt;
}

}  // namespace

std::uint8_t industry_building(std::uint8_t industry_type) {
  // The lowest matching type wins. Type 33 is also the answer when nothing matches, so the result
  // alone does not prove a match.
  for (std::uint32_t t = FIRST_INDUSTRY_BUILDING; t < formats::BUILDING_TYPE_COUNT; ++t)
    if (building_kind(t) == industry_type) return static_cast<std::uint8_t>(t);
  return FIRST_INDUSTRY_BUILDING;
}

void write_shuttle_image(core::ByteVec& image) {
  // The two sets lie one after the other in the table, so the row in set 1 is INDUSTRY_TYPE_COUNT
  // rows after the one in set 0; both get the same weight.
  for (std::uint32_t set = 0; set < 2; ++set) {
    const std::uint32_t row =
        formats::INDUSTRY_TABLE_VA +
        formats::INDUSTRY_ROW_SIZE * (formats::INDUSTRY_TYPE_COUNT * set + DEMO_CONSUMER_TYPE);
    core::put_le(image, formats::image_offset(row + INPUT_WEIGHT_AT), CONSUMER_INPUT_WEIGHT);
  }
}

void add_running_line_cargo(formats::Map& map) {
  const std::vector<std::uint64_t> trains = map.pool(PoolKind::Train).order_ids;
  for (std::uint64_t t : trains) {
    const auto line = shuttle_stops(map, t);
    // The test for an empty result comes first, since the others dereference line. If the station
    // at either end has a non-zero LINKS_B, the train is passed over and gets no pile or consumer.
    if (!line || field(map, PoolKind::Station, line->a, st::LINKS_B) != 0 ||
        field(map, PoolKind::Station, line->b, st::LINKS_B) != 0)
      continue;
    const std::uint32_t producer = add_linked_industry(map, DEMO_PRODUCER_TYPE, line->a, -2);
    add_linked_industry(map, DEMO_CONSUMER_TYPE, line->b, -2);
    fresh_pile(map, producer, line->a, line->cargo, LINE_PILE_LOTS);
    formats::put(rec(map, PoolKind::Station, line->b), st::ACCEPTS.at(line->cargo), std::uint8_t{1});
  }
  every_cargo_on(map);
  plain_fuel_prices(map);
}

void add_shuttle_data(formats::Map& map) {
  const formats::RecordPool& trains = map.pool(PoolKind::Train);
  if (trains.order_ids.empty()) return;
  // The last train in the pool's order is taken as the demo train, so a train appended after it
  // would be chosen in its place.
  const std::uint64_t train = trains.order_ids.back();
  const formats::TrainExtras* extras = nullptr;
  for (const auto& e : map.train_extras)
    if (e.train_id == train) extras = &e;
  if (!extras || extras->stops.size() < stop::SIZE) return;
  const auto a = formats::get(core::Bytes(extras->stops), stop::STATION);
  const std::uint8_t cargo = formats::get(core::Bytes(extras->stops), stop::CARGO.at(0));
  const std::uint32_t producer = linked_industry(map, a);
  // Building id 0 means there is no industry to stock, and the function leaves before it touches
  // the map-wide settings.
  if (producer == 0) return;
  fresh_pile(map, producer, a, cargo, SHUTTLE_PILE_LOTS);
  every_cargo_on(map);
  plain_fuel_prices(map);
  load_modes_none(map, train);
}

}  // namespace kelvo::mkgame
