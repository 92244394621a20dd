#pragma once
// A computer company's line between two towns: a station site at each town
// facing the other, new track between them and the two stations; or, in a
// dry run, only its price, with the map left exactly as found. While a route
// is searched or laid, the cells of the planned stations carry the tile
// structure bit so that the route keeps off them.

#include <cstdint>
#include <optional>
#include <vector>

namespace kelvo::sim {

struct OpContext;
struct AiSite;

// One tile whose structure bit a plan set, with the bit it had before.
struct Reservation {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t old_bit = 0;
};
using ReservationList = std::vector<Reservation>;

// Sets the structure bit of every reserved cell of the type's footprint,
// its entrance cell on (x, y), recording each tile's previous bit.
void ai_reserve_footprint(OpContext& ctx, ReservationList& list, std::int32_t type, std::int32_t x,
                          std::int32_t y);
// Sets the structure bit of one tile, recording its previous bit.
void ai_reserve_cell(OpContext& ctx, ReservationList& list, std::int32_t x, std::int32_t y);
// Puts the previous bits back, last reservation first.
void ai_reservations_restore(OpContext& ctx, ReservationList& list);

// The price of a building type.
std::int32_t ai_building_price(const OpContext& ctx, std::uint32_t type);
// The bridge kind of a new line's track: by year, or 3 under the scenario switch.
std::int32_t ai_line_bridge_kind(const OpContext& ctx);

// True when the line's track was laid (or, in a dry run, could be); a dry
// run writes the line's cost into `cost` when a route exists.
bool ai_build_line(OpContext& ctx, std::int32_t town_a, std::int32_t town_b, std::uint8_t dry_run,
                   std::int32_t* cost = nullptr);
// Creates the station of the site for the context's company, with its
// improvements; a full Industry pool leaves it unbuilt.
void ai_build_station(OpContext& ctx, const AiSite& site);

}  // namespace kelvo::sim
