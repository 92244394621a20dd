#pragma once
// Where the construction tools are tried on the synthetic saves: the
// scenario switches of the old layout, and on the large save a run of the
// human company's own track with open land east of it, in a territory
// where the company holds the track right, one of its tiles carrying a
// Track id that is a multiple of 256 and two of them junctions where no
// station fits.

#include "tools/make-game/maps.hpp"
#include "vesk-formats/map.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace kelvo::mkgame {

// The large save's human run: track on `row` from `first_column` to
// `last_column` (two junctions among them, below), then `OPEN_TILES` tiles
// of open, level land east of it (and four rows of it on either side), all
// in one territory.
struct LargeHumanRun {
  std::int32_t row;
  std::int32_t first_column;
  std::int32_t last_column;
};
inline constexpr LargeHumanRun LARGE_HUMAN_RUN{40, 245, 250};
inline constexpr std::int32_t LARGE_OPEN_TILES = 12;
// The run's tile whose Track id is a multiple of 256.
inline constexpr std::int32_t LARGE_RELABELLED_COLUMN = LARGE_HUMAN_RUN.first_column + 2;
// Two of the run's tiles are junctions, each with a one-tile spur south: a
// station's entrance there would sit on track of two axes, so a station is
// refused whichever way it faces.
inline constexpr std::array<std::pair<std::int32_t, std::int32_t>, 2> LARGE_STATION_REFUSED{
    {{LARGE_HUMAN_RUN.first_column + 1, LARGE_HUMAN_RUN.row},
     {LARGE_HUMAN_RUN.first_column + 3, LARGE_HUMAN_RUN.row}}};

void add_tool_sites(formats::Map& map, const MapPlan& plan);

}  // namespace kelvo::mkgame
