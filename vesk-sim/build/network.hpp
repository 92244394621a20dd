#pragma once
// Station networks over the track, the trains' routes after station and
// track changes, and the place a tile belongs to.

#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>

namespace kelvo::sim {

struct OpContext;

// Counters of stations per network, indexed by label mod 100.
inline constexpr std::size_t NETWORK_COUNTERS = 100;
// Track laying and bulldozing rebuild the networks at once only below this
// many Station records (removed ones included); else they defer it.
inline constexpr std::size_t NETWORK_REBUILD_LIMIT = 20;
inline constexpr std::uint8_t TRIGGER_TRACK_CHANGED = 4;

// Labels the stations joined by track, counts the companies serving each
// network, pays a town's connection bonus and records each company's main
// network; queues trigger kind 4.
void station_networks_rebuild(OpContext& ctx);
// Frees every train's route and clears the view's pending consist refresh.
void station_routes_refresh(OpContext& ctx);
// Asks every train to plan its route again.
void trains_replan_all(OpContext& ctx);
// The town a tile belongs to, chosen over a walk of the places: the nearest
// town (kind 0) whose catchment radius for its size holds the tile, else the
// nearest region (kind 1); at equal distance the place offered first stays.
class TilePlaceChoice {
 public:
  explicit TilePlaceChoice(const SimState& state);
  // Places of other kinds are passed over. `place` is the caller's handle, not 0.
  void offer(std::int32_t place, std::uint8_t kind, std::uint8_t size, std::int64_t squared_distance);
  // The handle of the chosen place, 0 for none.
  std::int32_t chosen() const { return town_ != 0 ? town_ : region_; }

 private:
  static constexpr std::int64_t NO_DISTANCE = 99999;
  const std::array<std::uint32_t, 5>& radii_;
  std::int32_t town_ = 0;
  std::int64_t town_d_ = NO_DISTANCE;
  std::int32_t region_ = 0;
  std::int64_t region_d_ = NO_DISTANCE;
};
// The town whose box and radius hold the tile, else the nearest region whose
// box holds it, else 0; with `any` every box holds every tile.
std::int32_t place_at_tile(const OpContext& ctx, std::int32_t x, std::int32_t y, bool any);
// Networks right away below the record limit, else the deferred flag.
void station_networks_after_track(OpContext& ctx);

}  // namespace kelvo::sim
