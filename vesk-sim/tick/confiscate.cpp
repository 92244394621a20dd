/*
 * Strips companies of their property, either deleting records or setting their owner to 0. Each
 * public function turns its company argument into a list of ids and runs one take_ helper per id;
 * the helpers read and write through the context's TrainStepView. Track is found by walking the
 * tiles, while trains, stations and industries are found by walking a pool from its last id back.
 * confiscate_dispatch chains the four kinds, so what an earlier one removed or disowned no longer
 * counts for the later ones.
 */
#include "vesk-sim/tick/confiscate.hpp"

#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/build/bulldoze.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/tick/track_trains.hpp"
#include "vesk-sim/trains/train.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
namespace tr = formats::train_record;
namespace car = formats::car_record;
namespace st = formats::station_record;
namespace ind = formats::industry_record;

constexpr std::string_view CLOCK = "minute clock and calendar steps";

// The companies an effect acts on.
std::vector<std::uint32_t> selection(const OpContext& ctx, std::uint32_t company) {
  if (company == 0) return company_ids(ctx);
  // An id without a Company record yields an empty list, so the callers' loops do nothing.
  if (!ctx.view.state().map.pool(PoolKind::Company).get(company)) return {};
  return {company};
}

// A pool's ids in iteration order, last first.
std::vector<std::uint64_t> last_first(const OpContext& ctx, PoolKind kind) {
  // The vector is a copy, so callers can delete records while they walk it; that is also why they
  // check each id again with record_exists.
  std::vector<std::uint64_t> ids = ctx.view.state().map.pool(kind).order();
  std::reverse(ids.begin(), ids.end());
  return ids;
}

// A tile of territory 3 passes for the filters 0 and 3 and fails for 2.
bool in_territory(std::int32_t filter, std::int64_t territory) {
  return filter == 0 || territory == filter;
}

// Works tile by tile rather than from the track pool, because the territory is read from the tile
// and the bulldozing needs coordinates. The piece is looked up afresh on each tile, so one that an
// earlier step removed or disowned fails the checks and is passed over.
void take_track(OpContext& ctx, std::uint32_t c, std::int32_t territory, bool destroy) {
  TrainStepView& v = ctx.view;
  const auto w = static_cast<std::int32_t>(v.state().map.width);
  const auto h = static_cast<std::int32_t>(v.state().map.height);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      const std::int32_t piece = v.tile_track_id(x, y);
      if (!v.record_exists(PoolKind::Track, piece)) continue;
      if (v.record_get(PoolKind::Track, piece, track::OWNER) != static_cast<std::uint8_t>(c)) continue;
      if (!in_territory(territory, v.tile_byte(x, y, tile::TERRITORY.offset))) continue;
      if (!destroy) {
        v.record_put(PoolKind::Track, piece, track::OWNER, 0);
        continue;
      }
      // The trains go first, while the track under them still exists. The cost starts at 0 for
      // each tile and is dropped afterwards; nothing here charges it to the company.
      track_tile_trains_delete(ctx, x, y);
      std::int32_t cost = 0;
      bulldoze_track_at(ctx, x, y, static_cast<std::int32_t>(c), nullptr, cost);
    }
}

// The territory of the tile under the train's lead car; tile (0, 0) without
// a lead car, none for a car off the map.
std::optional<std::uint8_t> lead_territory(const TrainStepView& v, std::int32_t t) {
  const std::int32_t lead = v.record_get(PoolKind::Train, t, tr::FIRST_CAR);
  const std::int32_t x = v.record_get(PoolKind::Car, lead, car::COLUMN);
  const std::int32_t y = v.record_get(PoolKind::Car, lead, car::ROW);
  const formats::Map& m = v.state().map;
  // Checked before tile_byte is asked, so a car at column -1, or at a column equal to the width,
  // gives no territory instead of a read outside the map.
  if (x < 0 || y < 0 || static_cast<std::uint64_t>(x) >= m.width || static_cast<std::uint64_t>(y) >= m.height)
    return std::nullopt;
  return v.tile_byte(x, y, tile::TERRITORY.offset);
}

void take_trains(OpContext& ctx, std::uint32_t c, std::int32_t territory) {
  TrainStepView& v = ctx.view;
  for (std::uint64_t id : last_first(ctx, PoolKind::Train)) {
    const auto t = static_cast<std::int32_t>(id);
    if (!v.record_exists(PoolKind::Train, t)) continue;
    if (static_cast<std::int64_t>(v.record_get(PoolKind::Train, t, tr::OWNER)) != c) continue;
    // For territory 0 neither the placed flag nor the lead car is looked at, so unplaced trains
    // are deleted too. With a territory, a train whose lead car is off the map is kept.
    if (territory != 0) {
      if (v.record_get(PoolKind::Train, t, tr::PLACED) == 0) continue;
      const auto at = lead_territory(v, t);
      if (!at || *at != territory) continue;
    }
    train_delete(ctx, t);
  }
}

void take_stations(OpContext& ctx, std::uint32_t c, std::int32_t territory, bool destroy) {
  TrainStepView& v = ctx.view;
  for (std::uint64_t id : last_first(ctx, PoolKind::Station)) {
    const auto s = static_cast<std::int32_t>(id);
    if (!v.record_exists(PoolKind::Station, s)) continue;
    if (static_cast<std::int64_t>(v.record_get(PoolKind::Station, s, st::COMPANY)) != c) continue;
    if (!in_territory(territory, v.record_get(PoolKind::Station, s, st::TERRITORY))) continue;
    if (destroy) {
      record_gap(v.counters(), "confiscate_destroy_station",
                 "not performed: the destruction of a confiscated station's building", CLOCK);
      continue;
    }
    // Ownership sits on two records, the station and the Industry record it names as its building,
    // and both must be cleared. A building id of 0 or below, or one without a record, leaves just
    // the station to change.
    const std::int32_t building = v.record_get(PoolKind::Station, s, st::BUILDING);
    if (building > 0 && v.record_exists(PoolKind::Industry, building))
      v.record_put(PoolKind::Industry, building, ind::OWNER, 0);
    v.record_put(PoolKind::Station, s, st::COMPANY, 0);
  }
}

void take_industries(OpContext& ctx, std::uint32_t c, std::int32_t territory) {
  TrainStepView& v = ctx.view;
  for (std::uint64_t id : last_first(ctx, PoolKind::Industry)) {
    const auto i = static_cast<std::int32_t>(id);
    if (!v.record_exists(PoolKind::Industry, i)) continue;
    if (static_cast<std::int64_t>(v.record_get(PoolKind::Industry, i, ind::OWNER)) != c) continue;
    // Records with type 0 keep their owner even when it is this company.
    if (v.record_get(PoolKind::Industry, i, ind::INDUSTRY_TYPE) == 0) continue;
    if (!in_territory(territory, v.record_get(PoolKind::Industry, i, ind::TERRITORY))) continue;
    v.record_put(PoolKind::Industry, i, ind::OWNER, 0);
  }
}

}  // namespace

void confiscate_track(OpContext& ctx, std::uint32_t company, std::int32_t territory, bool destroy) {
  const formats::Map& m = ctx.view.state().map;
  if (m.width == 0 || m.height == 0) return;
  for (std::uint32_t c : selection(ctx, company)) take_track(ctx, c, territory, destroy);
}

void confiscate_trains(OpContext& ctx, std::uint32_t company, std::int32_t territory) {
  for (std::uint32_t c : selection(ctx, company)) take_trains(ctx, c, territory);
}

void confiscate_destroy_station(OpContext& ctx, std::uint32_t company, std::int32_t territory, bool destroy) {
  for (std::uint32_t c : selection(ctx, company)) take_stations(ctx, c, territory, destroy);
}

void confiscate_industries(OpContext& ctx, std::uint32_t company, std::int32_t territory) {
  for (std::uint32_t c : selection(ctx, company)) take_industries(ctx, c, territory);
}

void confiscate_dispatch(OpContext& ctx, std::uint32_t company, std::int32_t territory, std::uint8_t kind,
                         bool flag) {
  // Kind 0 and kinds 5 to 255 run all four steps; kind 3 runs just the station step, with the flag
  // as its destroy argument. In a full run without the flag, the station step has already set the
  // station buildings' owner to 0, so the industry step passes them over.
  const bool all = kind < 1 || kind > 4;
  if (all || kind == 1) confiscate_track(ctx, company, territory, flag);
  if (all || kind == 2) confiscate_trains(ctx, company, territory);
  if (all || kind == 3) confiscate_destroy_station(ctx, company, territory, flag);
  if (all || kind == 4) confiscate_industries(ctx, company, territory);
}

std::vector<std::uint32_t> company_ids(const OpContext& ctx) {
  const Bytes global = ctx.view.state().map.global;
  return collect_rights(global, 0, company_list_count(global));
}

}  // namespace kelvo::sim
