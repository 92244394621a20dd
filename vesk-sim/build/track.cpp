/*
 * Prices new track on one tile and works out what it adds to the worth of the company's track.
 * track_cell_price gathers the tile, its Track record and the context's build options into a
 * TrackCostInput, and track_cost_estimate computes from that input and the rule tables alone.
 * Water spans and river pieces 2, 4 and 7 leave early with prices of their own. Other tiles add up
 * to two directions, then clearing, and scale the sum by terrain and economy.
 */
#include "vesk-sim/build/track.hpp"

#include "vesk-core/exact.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"

#include <algorithm>

namespace kelvo::sim {

namespace {

namespace tile = formats::tile_field;
namespace track = formats::track_record;
using core::trunc_i32;

constexpr std::uint32_t COST_KIND_TRACK = 14;
constexpr double WATER_SPAN_PRICE = 120000;
// Bridge types a stored piece may name; a larger stored value counts as 0.
constexpr std::uint8_t MAX_STORED_BRIDGE = 5;

// The index is 64 bits wide so that doubling a bridge type cannot overflow before the range check.
std::int32_t piece_price(const RuleConstants& rules, std::int64_t index) {
  core::check_invariant(index >= 0 && static_cast<std::size_t>(index) < rules.track_costs.size(),
                        "track piece price index beyond the table");
  return rules.track_costs[static_cast<std::size_t>(index)];
}

bool is_river_piece(std::uint8_t e) {
  return e == 2 || e == 4 || e == 7;
}

// The table keeps two entries per bridge type, at 2 * type and 2 * type + 1: type 3 with s1 = 1
// reads entry 7. The value is the factored price of the bridge already standing and stays 0 where
// there is none. Terrain and economy play no part.
TrackCost river_piece_cost(const RuleConstants& rules, const TrackCostInput& in, std::int32_t s1) {
  const double a = in.factor;
  std::int32_t value = 0;
  if ((in.byte2 & tile::FLAG_RIVER_BRIDGE) != 0 && in.track) {
    const TrackFacts& t = *in.track;
    if (t.owner != in.company) return {true, 0, 0};
    // Naming the standing bridge type again is charged only when the tile's double_track is not 1
    // and s1 is 0.
    if ((t.double_track == 1 || s1 != 0) && in.bridge_type == t.bridge) return {true, 0, 0};
    const std::uint8_t k = t.bridge > MAX_STORED_BRIDGE ? 0 : t.bridge;
    value = trunc_i32(a * piece_price(rules, t.double_track + 2 * k));
  } else if ((in.byte2 & tile::FLAG_RIVER_BRIDGE) != 0) {
    // A river bridge without a Track record is priced as entry 0, and only company 0 gets past
    // this test.
    if (in.company != 0) return {true, 0, 0};
    if (s1 != 0 && in.bridge_type == 0) return {true, 0, 0};
    value = trunc_i32(a * piece_price(rules, 0));
  }
  return {true, value, trunc_i32(a * piece_price(rules, 2 * std::int64_t{in.bridge_type} + s1))};
}

bool has(std::uint8_t pieces, std::uint32_t d) {
  return (pieces & (1u << d)) != 0;
}

// What clearing the tile's overlay adds to the price base.
std::int32_t clearing(const TrackCostInput& in) {
  if (in.byte2 & tile::FLAG_HAS_TRACK) return 0;
  return overlay_clearing_price(in.byte2, in.byte3);
}

}  // namespace

// Kind 4 with variant 0x43 costs 3000: the low five bits give 3 and bit 0x40 is masked off. A
// listed kind with a variant of 0 is free, while an unlisted one costs a flat 1000.
std::int32_t overlay_clearing_price(std::uint8_t kind, std::uint8_t variant) {
  constexpr std::int32_t PRICE = 1000;
  switch (kind & tile::TREE_KIND_MASK) {
    case 0:
      return 0;
    case 1:
    case 2:
    case 4:
    case 5:
    case 7:
    case 8:
    case 9:
      return (variant & 0x1F) * PRICE;
    default:
      return PRICE;
  }
}

TrackCost track_cost_estimate(const RuleConstants& rules, const TrackCostInput& in) {
  // Here ok is false although a price is set; track_cell_price still hands that price on.
  if (in.water_span != 0)
    return {false, 0, (in.byte3 & 0x40) ? 0 : trunc_i32(double{in.factor} * WATER_SPAN_PRICE)};
  // Bridge type 1 turns a single of 0 into 1, so it takes the odd table entry on river pieces.
  const std::int32_t s1 = in.single != 0 ? in.single : (in.bridge_type == 1 ? 1 : 0);
  if (is_river_piece(in.river_kind)) return river_piece_cost(rules, in, s1);
  const std::uint8_t o = in.track ? in.track->double_track : 0;
  const bool bridge = (in.byte2 & tile::FLAG_RIVER_BRIDGE) != 0;
  // A nonzero river code that gets this far makes the piece itself free; electrification and
  // clearing can still cost.
  const std::int32_t d = in.river_kind == 0 ? in.piece_price : 0;
  const std::int32_t b = in.river_kind != 0 ? s1 : bridge ? (in.track ? o : 0) : in.single;
  const std::uint8_t e = in.track ? in.track->pieces : 0;
  const std::int32_t new_piece = b != 0 ? d : trunc_i32(1.5 * d);
  std::int32_t g = 0, v = 0;
  if (in.toward) {
    const std::uint32_t c = *in.toward;
    double m = 0;
    if (has(e, c)) {
      // A standing piece costs again only when both o and b are 0, and half of d then counts as
      // value. With d = 1000 and direction 3, the 1.4 for odd directions gives g = 1400 and v =
      // 700.
      if (o == 0 && b == 0) g = d, m = 0.5 * d;
    } else {
      g = new_piece;
    }
    if (c % 2 == 1) g = trunc_i32(1.4 * g), m = 1.4 * m;
    v = trunc_i32(m);
    // Added after the 1.4, so odd directions pay no more for it. With p1 = 200 and b = 0, h is
    // 300: a piece already there adds 390 to the price and 90 to the value, a new one adds 300 to
    // the price alone.
    if (in.electric == 1 && !(in.track && in.track->electrified)) {
      const std::int32_t p1 = in.electrification_price;
      const std::int32_t h = b != 0 && !(in.track && o == 1) ? p1 : trunc_i32(1.5 * p1);
      if (has(e, c)) {
        g = trunc_i32(g + 1.3 * h);
        v = trunc_i32(v + 0.3 * h);
      } else {
        g = static_cast<std::int32_t>(core::wrap_add(g, h));
      }
    }
  }
  // The other end is charged by the same piece rules but never for electrification, so a tile with
  // only this end pays none.
  if (in.toward_back) {
    const std::uint32_t c2 = *in.toward_back;
    std::int32_t dd = 0;
    double l = 0;
    if (has(e, c2)) {
      if (o == 0 && b == 0) dd = d, l = 0.5;
    } else {
      dd = new_piece;
    }
    if (c2 % 2 == 1) {
      g = trunc_i32(g + 1.4 * dd);
      v = trunc_i32(v + 1.4 * l * dd);
    } else {
      g = static_cast<std::int32_t>(core::wrap_add(g, dd));
      v = trunc_i32(v + l * dd);
    }
  }
  // Clearing joins before the factors, so terrain and economy scale it too; the value v stays
  // unscaled.
  g = static_cast<std::int32_t>(core::wrap_add(g, clearing(in)));
  const double terrain = rules.class_factors[std::min<std::size_t>(in.terrain_class, 18)];
  const double economy = rules.five_factors[std::min<std::size_t>(in.economy, 4)];
  // Truncating twice is part of the result: g = 1001 with both factors at 1.5 gives 1501, then
  // 2251, where a single truncation would give 2252.
  return {true, v, trunc_i32(economy * trunc_i32(terrain * g))};
}

CellPrice track_cell_price(const OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t toward_goal,
                           std::int32_t toward_start, std::uint8_t river_code, std::uint8_t water_class,
                           std::int32_t company) {
  const formats::Map& map = ctx.view.state().map;
  core::check_invariant(on_map(map, x, y), "track price of a tile off the map");
  const Bytes t = map.tile(static_cast<std::size_t>(y) * map.width + static_cast<std::size_t>(x));
  auto direction = [](std::int32_t d) -> std::optional<std::uint32_t> {
    if (d < 0 || d > 7) return std::nullopt;
    return static_cast<std::uint32_t>(d);
  };
  // The economy state is clamped while still signed; a negative one cast first would become huge
  // and pick the last factor instead of the first.
  TrackCostInput in{
      .terrain_class =
          static_cast<std::uint32_t>(formats::terrain_tables().word_class(formats::get(t, tile::KIND))),
      .byte2 = t[tile::FLAGS.offset],
      .byte3 = t[tile::TREES.offset],
      .track = std::nullopt,
      .economy = static_cast<std::uint32_t>(
          std::clamp(formats::get(Bytes(map.global), formats::global_field::ECONOMY_STATE), 0, 4)),
      .bridge_type = ctx.bridge_type,
      .company = company,
      .piece_price = ctx.piece_price,
      .electrification_price = ctx.electrification_price,
      .factor = ctx.view.view_cost_factor(COST_KIND_TRACK, company, 0, t[tile::TERRITORY.offset]),
      .single = ctx.single_track,
      .electric = ctx.electric,
      .toward = direction(toward_goal),
      .toward_back = direction(toward_start),
      .river_kind = river_code,
      .water_span = water_class,
  };
  if (const std::uint16_t id = formats::get(t, tile::TRACK); id != 0) {
    const TrainStepView& v = ctx.view;
    const std::uint8_t flags = v.record_get(PoolKind::Track, id, track::SHEET_FLAGS);
    in.track = TrackFacts{
        .double_track = static_cast<std::uint8_t>(flags & track::SECOND_SHEET),
        .electrified = (flags & track::ELECTRIFIED) != 0,
        .pieces = v.record_get(PoolKind::Track, id, track::CONNECTION),
        .owner = v.record_get(PoolKind::Track, id, track::OWNER),
        .bridge = v.record_get(PoolKind::Track, id, track::LEVEL),
    };
  }
  const TrackCost c = track_cost_estimate(ctx.rules, in);
  return {static_cast<std::uint32_t>(c.price), c.ok ? c.value : 0};
}

}  // namespace kelvo::sim
