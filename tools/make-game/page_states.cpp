#include "tools/make-game/page_states.hpp"

#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace kelvo::mkgame {

namespace {

using formats::PoolKind;
namespace co = formats::company_record;
namespace ind = formats::industry_record;
namespace tr = formats::train_record;
namespace rs = formats::route_stop;

constexpr std::uint32_t ROUTE_ENGINE = 2;
constexpr std::uint8_t ROUTE_CARGO = 3;
constexpr std::uint8_t WAIT_HALF = 0x40;
constexpr std::uint8_t WAIT_FULL = 0x80;
constexpr std::uint8_t WAIT_NONE_BOTH_BITS = 0xC0;
constexpr std::int8_t HEADS_FOR_WAYPOINT = 1;

// The first tile in row order with track that is not the line's own.
std::optional<std::pair<std::int16_t, std::int16_t>> other_track(const formats::Map& map, const Line& line) {
  for (std::uint32_t y = 0; y < map.height; ++y)
    for (std::uint32_t x = 0; x < map.width; ++x) {
      const core::Bytes tile = map.tile(std::size_t{y} * map.width + x);
      const std::uint16_t track = formats::get(tile, formats::tile_field::TRACK);
      if ((formats::get(tile, formats::tile_field::FLAGS) & formats::tile_field::FLAG_HAS_TRACK) != 0 &&
          track != 0 && std::ranges::find(line.tracks, track) == line.tracks.end())
        return std::pair{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)};
    }
  return std::nullopt;
}

// The last two trains: the first ones run the lines the simulation's
// measurements follow.
void stop_and_break_trains(formats::Map& map) {
  auto& trains = map.pool(PoolKind::Train).records;
  if (trains.size() < 2) return;
  formats::put(trains[trains.size() - 1].bytes, tr::HALTED, std::uint8_t{1});
  formats::put(trains[trains.size() - 2].bytes, tr::BREAKDOWN_HOLD, BREAKDOWN_DAYS);
}

// A company long gone: a record of its own, out of play, without shares,
// chairman or assets, and in no list of the companies in play.
void defunct_company(formats::Map& map) {
  const std::uint32_t id = add_record(map, PoolKind::Company);
  auto& b = map.pool(PoolKind::Company).get(id)->bytes;
  formats::put(b, co::OWN_ID, id);
  formats::put(b, co::IN_PLAY, 0);
  std::ranges::copy(DEFUNCT_COMPANY_NAME, b.begin() + static_cast<std::ptrdiff_t>(co::NAME.offset));
}

// The first industry proper becomes the human company's, with its price.
void bought_industry(formats::Map& map) {
  const auto& companies = map.pool(PoolKind::Company).records;
  if (companies.empty()) return;
  for (formats::PoolRecord& r : map.pool(PoolKind::Industry).records) {
    if (formats::get(core::Bytes(r.bytes), ind::INDUSTRY_TYPE) == 0) continue;
    formats::put(r.bytes, ind::OWNER_ID, static_cast<std::uint16_t>(companies.front().id));
    formats::put(r.bytes, ind::PRICE_PAID, BOUGHT_INDUSTRY_PRICE);
    return;
  }
}

}  // namespace

std::uint32_t add_route_train(formats::Map& map, const Line& line, std::int32_t company) {
  const auto a = static_cast<std::uint16_t>(line.station_a);
  const auto b = static_cast<std::uint16_t>(line.station_b);
  const std::uint32_t id = add_train(map, {.owner = company,
                                           .engine = ROUTE_ENGINE,
                                           .stations = {a, a, b},
                                           .cargo_cars = {ROUTE_CARGO},
                                           .clock = map.clock_minutes,
                                           .year = map.year});
  auto& t = map.pool(PoolKind::Train).get(id)->bytes;
  formats::put(t, tr::PLACEMENT_ALLOWED, std::uint8_t{0});
  formats::put(t, tr::CURRENT_STOP, HEADS_FOR_WAYPOINT);
  formats::put(t, tr::TRAIN_WEIGHT, empty_train_weight(ROUTE_ENGINE, 1));
  core::MutBytes stops(map.train_extras.back().stops);
  const auto stop = [&](std::size_t i) { return core::sub(stops, i * rs::SIZE, rs::SIZE); };
  formats::put(stop(0), rs::FLAGS, WAIT_HALF);
  formats::put(stop(2), rs::FLAGS, WAIT_FULL);
  // A waypoint names a tile, not a station, and carries no cargo slots.
  const auto tile = other_track(map, line).value_or(std::pair{std::int16_t{0}, std::int16_t{0}});
  formats::RouteStop waypoint{.flags = static_cast<std::uint8_t>(rs::FLAG_WAYPOINT | WAIT_NONE_BOTH_BITS),
                              .column = tile.first,
                              .row = tile.second};
  waypoint.cargo.fill(rs::EMPTY_SLOT);
  waypoint.encode(stop(1));
  return id;
}

void add_page_states(formats::Map& map, const MapPlan& plan) {
  if (!plan.save || !plan.large || plan.version != formats::MAP_VERSION_9032) return;
  stop_and_break_trains(map);
  defunct_company(map);
  bought_industry(map);
}

}  // namespace kelvo::mkgame
