#pragma once
// Building and station creation, station improvements, the buildings a
// station serves, and the lookups station creation and the
// computer companies' site search need: the place a station is named after,
// the human player's company, a tile's corner heights and the anchor that
// puts a station type's entrance on a tile.

#include "vesk-sim/state.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo::sim {

struct OpContext;
class TrainStepView;

// A cell counts for the catchment with any of these bits in its low byte.
inline constexpr std::uint8_t CATCHMENT_CELL = 0x43;
// A building further than the radius plus this by its anchor is not examined.
inline constexpr std::int32_t CATCHMENT_COARSE_MARGIN = 11;

struct CatchmentEntry {
  std::uint32_t type = 0;
  std::int32_t anchor_x = 0;
  std::int32_t anchor_y = 0;
  std::int32_t gx = 0;
  std::int32_t gy = 0;
};

struct CatchmentHit {
  bool inside = false;
  std::int32_t distance = 0;
  bool operator==(const CatchmentHit&) const = default;
};

// Links the station to every building in its catchment. A size class or a
// building type read from a file beyond the tables gets no link.
void station_link_buildings(OpContext& ctx, std::int32_t station);
// A building's type, anchor and centre from its Industry record.
CatchmentEntry catchment_entry_of(Bytes building);
// The catchment test of a building against a station at (x, y) with the
// building type's footprint mask and the station's radius.
CatchmentHit catchment_test(const formats::Footprint& mask, std::int32_t radius, std::int32_t x,
                            std::int32_t y, const CatchmentEntry& entry);
// Adds a Link record between the live building and station at the head of
// both their chains; false, with nothing changed, when the Link pool is full.
bool link_add(formats::Map& map, std::int32_t station, std::int32_t building, std::int32_t distance);
// Size class 0..2 and a type below 122; anything else is a broken invariant.
CatchmentHit station_catchment_test(const OpContext& ctx, std::int32_t x, std::int32_t y,
                                    std::uint32_t size_class, const CatchmentEntry& entry);
// The nearest town (or label, with the second industry set) to name a station
// after; -1 when none.
std::int32_t nearest_place(const OpContext& ctx, std::int32_t x, std::int32_t y);
// The same without an operation's context (a train's incident check).
std::int32_t nearest_place(const TrainStepView& v, std::int32_t x, std::int32_t y);
// The first active company with a human chairman; 0 when none.
std::int32_t first_human_company(const OpContext& ctx);
// The elevation of the tile's corners k (mod 4); 0 beyond the grid.
std::array<std::int32_t, 4> tile_corner_heights(const formats::Map& map, std::array<std::uint32_t, 4> corners,
                                                std::int32_t x, std::int32_t y);
struct Anchor {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Anchor&) const = default;
};
// Where to place the type so that its entrance cell lands on (x, y).
Anchor entrance_anchor(const formats::DataImage& image, std::uint32_t type, std::int32_t x, std::int32_t y);

// A building to create. Company -1 and 0 both mean none; a place below 1 is
// looked up; style -1 takes the nearest place's.
struct NewBuilding {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t type = 0;
  std::int32_t company = 0;
  std::int32_t place = 0;
  std::int32_t style = -1;
  std::uint8_t flag = 0;
};

// Turns the zero-filled Industry record into a building of the type; a
// kind-0 type also gets its station, name, picture class, track, links and
// supply, and books its price. The placement was checked before.
void building_create(OpContext& ctx, std::int32_t building, const NewBuilding& request);
// Allocates the zero-filled record and creates the building in it.
std::int32_t building_create_at(OpContext& ctx, const NewBuilding& request);
// The text with every "%1" replaced by the name; without a text table, or
// without the id in it, the name alone.
std::string text_with_name(const formats::TextTable* texts, std::uint16_t id, std::string_view name);

// The picture class 0..12 of a station around tile (x, y), from the terrain,
// water, overlays and relief within five tiles.
std::int32_t station_picture_class(const OpContext& ctx, std::int32_t x, std::int32_t y);

// A station improvement's row of the data image (index 0..29).
inline constexpr std::uint32_t IMPROVEMENT_COUNT = 30;
struct ImprovementRow {
  std::int32_t price = 0;
  std::int32_t first_year = 0;
  std::int32_t last_year = 0;
  std::int32_t enabled = 0;          // 0: the improvement does not exist
  std::uint32_t replacing_mask = 0;  // improvements whose presence replaces this one
};
ImprovementRow improvement_row(const formats::DataImage& image, std::uint32_t i);

// Buys the improvements of the mask for the station and answers their price.
std::int32_t station_buy_improvements(OpContext& ctx, std::int32_t station, std::uint32_t mask);
// The improvements a computer company buys for a station it just built.
void ai_station_upgrades(OpContext& ctx, std::int32_t station);

}  // namespace kelvo::sim
