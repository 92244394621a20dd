#pragma once
// The price of one piece of new track on one tile: what laying it costs the
// company and what it adds to the worth of the company's track.

#include "vesk-sim/rules_const.hpp"

#include <cstdint>
#include <optional>

namespace kelvo::sim {

struct OpContext;

// The track already on the tile.
struct TrackFacts {
  std::uint8_t double_track = 0;  // O: 0 or 1
  bool electrified = false;       // EL
  std::uint8_t pieces = 0;        // T: bit d = track toward direction d
  std::uint8_t owner = 0;         // W
  std::uint8_t bridge = 0;        // K, as stored
};

struct TrackCostInput {
  std::uint32_t terrain_class = 0;  // C, 0..18
  std::uint8_t byte2 = 0;           // B2: overlay kind, track bit 0x20, river bridge bit 0x80
  std::uint8_t byte3 = 0;           // B3: overlay variant, bit 0x40 no double track
  std::optional<TrackFacts> track;
  std::uint32_t economy = 0;     // L, 0..4
  std::int32_t bridge_type = 0;  // M
  std::int32_t company = 0;
  std::int32_t piece_price = 0;              // P2
  std::int32_t electrification_price = 0;    // P1
  float factor = 1;                          // A
  std::uint8_t single = 0;                   // S
  std::uint8_t electric = 0;                 // EF
  std::optional<std::uint32_t> toward;       // c
  std::optional<std::uint32_t> toward_back;  // c2
  std::uint8_t river_kind = 0;               // e
  std::uint8_t water_span = 0;               // f
};

struct TrackCost {
  bool ok = false;
  std::int32_t value = 0;
  std::int32_t price = 0;
  bool operator==(const TrackCost&) const = default;
};

TrackCost track_cost_estimate(const RuleConstants& rules, const TrackCostInput& in);

// What clearing an overlay (tile kind in the low four bits of the flags
// byte, variant in the low five bits of the trees byte) costs.
std::int32_t overlay_clearing_price(std::uint8_t kind, std::uint8_t variant);

struct CellPrice {
  std::uint32_t cost = 0;
  std::int32_t second = 0;  // the value; 0 when the estimate is not valid
  bool operator==(const CellPrice&) const = default;
};

// The price of new track on tile (x, y) on the map. Directions outside 0..7
// (-1 for an open end) count as absent.
CellPrice track_cell_price(const OpContext& ctx, std::int32_t x, std::int32_t y, std::int32_t toward_goal,
                           std::int32_t toward_start, std::uint8_t river_code, std::uint8_t water_class,
                           std::int32_t company);

}  // namespace kelvo::sim
