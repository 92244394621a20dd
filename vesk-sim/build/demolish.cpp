/*
 * Takes one station out of play while its record stays in the pool. The owner's books and the
 * industry links are normally settled first, then the tile marks go, the record is flagged closed,
 * and the companies and trains still pointing at the station are moved on. Records are changed
 * through the step view in the shared context, tile marks on the map itself. The closed flag ends
 * a second call early, so the book value is written off once.
 */
#include "vesk-sim/build/demolish.hpp"

#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/ai/path.hpp"
#include "vesk-sim/ai/trains.hpp"
#include "vesk-sim/build/network.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/convert/rebuild.hpp"
#include "vesk-sim/trains/network.hpp"
#include "vesk-sim/trains/train.hpp"

#include <vector>

namespace kelvo::sim {

namespace {

namespace station = formats::station_record;
namespace company = formats::company_record;
namespace industry = formats::industry_record;
namespace train = formats::train_record;
namespace tile = formats::tile_field;
using formats::PoolKind;

constexpr std::uint8_t MARK_STATION = 4;
constexpr std::uint64_t ACCOUNT_BUILDINGS = 1;
constexpr std::uint64_t INCOME_TRACK_MAINTENANCE = 5;
constexpr std::uint8_t STOP_KEPT = 0x08;  // the stop stays when its station goes

// Copies the ids before a loop starts, so the loop body may change the pool without disturbing the
// walk. An id may be out of date when it is used.
std::vector<std::int32_t> ids_of(OpContext& ctx, PoolKind kind) {
  std::vector<std::int32_t> ids;
  for (std::uint64_t id : ctx.view.state().map.pool(kind).order())
    ids.push_back(static_cast<std::int32_t>(id));
  return ids;
}

// An unowned station (company 0) touches no books. A price paid of 5000 books -5000 to both
// account and ledger; without a building (b below 1) the amount is zero, yet the owner's station
// count still drops.
void write_off_book_value(OpContext& ctx, std::int32_t s, std::int32_t b) {
  TrainStepView& v = ctx.view;
  const std::int32_t o = v.record_get(PoolKind::Station, s, station::COMPANY);
  if (o == 0) return;
  v.record_put(PoolKind::Company, o, company::STATION_COUNT,
               v.record_get(PoolKind::Company, o, company::STATION_COUNT) - 1);
  const double x = b < 1 ? 0 : v.record_get(PoolKind::Industry, b, industry::PRICE_PAID);
  v.company_book_amount(o, ACCOUNT_BUILDINGS, -x);
  v.company_book_ledger(o, INCOME_TRACK_MAINTENANCE, -x);
}

// The successor is the first open station in pool order that carries the company's own id. The
// field is zeroed beforehand, so a company with no other open station ends with 0.
void main_stations_replace(OpContext& ctx, std::int32_t s) {
  TrainStepView& v = ctx.view;
  for (std::int32_t c : ids_of(ctx, PoolKind::Company)) {
    if (v.record_get(PoolKind::Company, c, company::MAIN_STATION) != s) continue;
    v.record_put(PoolKind::Company, c, company::MAIN_STATION, 0);
    const auto own = static_cast<std::int32_t>(v.record_get(PoolKind::Company, c, company::OWN_ID));
    for (std::int32_t t : ids_of(ctx, PoolKind::Station))
      if (t != s && v.record_get(PoolKind::Station, t, station::CLOSED) == 0 &&
          v.record_get(PoolKind::Station, t, station::COMPANY) == own) {
        v.record_put(PoolKind::Company, c, company::MAIN_STATION, t);
        break;
      }
  }
}

// A human player's train only loses its route; a computer company's train
// is first given new stops, as its company would.
void train_review(OpContext& ctx, std::int32_t t) {
  TrainStepView& v = ctx.view;
  const std::int32_t owner = v.record_get(PoolKind::Train, t, train::OWNER);
  if (v.record_exists(PoolKind::Company, owner) && company_has_human_chairman(ctx, owner)) {
    train_route_free(v, t);
    return;
  }
  // When no company is acting, the train's owner takes that place for the review, and the old
  // value is put back straight after because the context is shared.
  const std::int32_t acting = ctx.acting_company;
  if (acting <= 0) ctx.acting_company = owner;
  const bool rerouted = train_route_review(ctx, t);
  ctx.acting_company = acting;
  if (!rerouted) train_route_free(v, t);
}

void stops_remove(OpContext& ctx, std::int32_t s) {
  TrainStepView& v = ctx.view;
  for (std::int32_t t : ids_of(ctx, PoolKind::Train)) {
    const std::int32_t n = v.record_get(PoolKind::Train, t, train::STOP_COUNT);
    bool reviewed = false;
    // Runs from the last stop down, so a deletion shifts only stops already visited. After the
    // first deletion the train is reviewed at each lower index too: with three stops and the
    // station at the second, i = 3 is skipped, i = 2 deletes and reviews, i = 1 reviews again.
    for (std::int32_t i = n; i >= 1; --i) {
      const std::int32_t l = i - 1;
      const bool exists = v.record_exists(PoolKind::Train, t);
      // A review may leave a different stop list, so existence and count are read afresh.
      if (exists && i <= v.record_get(PoolKind::Train, t, train::STOP_COUNT) &&
          v.stop_field_u16(t, static_cast<std::uint32_t>(l), formats::route_stop::STATION.offset) ==
              static_cast<std::uint16_t>(s) &&
          (v.stop_field_u8(t, static_cast<std::uint32_t>(l), formats::route_stop::FLAGS.offset) &
           STOP_KEPT) == 0) {
        stop_delete(ctx, t, l);
      } else if (!reviewed) {
        continue;
      }
      train_review(ctx, t);
      reviewed = true;
    }
  }
}

}  // namespace

void tile_marks_remove_all(OpContext& ctx, std::uint8_t kind, std::int32_t value) {
  formats::Map& map = ctx.view.state().map;
  for (std::uint64_t y = 0; y < map.height; ++y)
    for (std::uint64_t x = 0; x < map.width; ++x)
      tile_mark_remove(map, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), kind, value);
}

void station_remove(OpContext& ctx, std::int32_t s) {
  TrainStepView& v = ctx.view;
  if (v.record_get(PoolKind::Station, s, station::CLOSED) != 0) return;
  count_op(v.counters(), "station_remove");
  const std::int32_t b = v.record_get(PoolKind::Station, s, station::BUILDING);
  // A building flagged NO_STATION skips the write-off, the unlinking and the first network
  // rebuild.
  if (b >= 1 && v.record_get(PoolKind::Industry, b, industry::NO_STATION) != 0) {
    tile_marks_remove_all(ctx, MARK_STATION, s);
  } else {
    write_off_book_value(ctx, s, b);
    station_unlink_industries(v, s);
    station_networks_rebuild(ctx);
    tile_marks_remove_all(ctx, MARK_STATION, s);
  }
  const auto x = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, station::COLUMN));
  const auto y = static_cast<std::int32_t>(v.record_get(PoolKind::Station, s, station::ROW));
  formats::Map& map = v.state().map;
  // Station tiles come from files: one off the map has no marks byte.
  if (on_map(map, x, y))
    map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x))[tile::MARKS.offset] &=
        static_cast<std::uint8_t>(~tile::MARK_STATION_TRACK);
  // Set before the main stations, stops and last network rebuild are dealt with, so they run with
  // the station already closed.
  v.record_put(PoolKind::Station, s, station::CLOSED, 1);
  main_stations_replace(ctx, s);
  stops_remove(ctx, s);
  station_networks_rebuild(ctx);
}

}  // namespace kelvo::sim
