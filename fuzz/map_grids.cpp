// The header and grid reader used for lists and previews.
#include "fuzz.hpp"
#include "vesk-formats/map.hpp"

using namespace kelvo;

// Checks the grid sizes against the width and height read with them. Corners outnumber cells by
// one each way: 2 x 3 cells need 6 tiles but 12 elevations.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto grids = formats::read_map_grids(fuzz::input_bytes(data, size));
  if (!grids) {
    (void)grids.error().text();
    return 0;
  }
  fuzz::require(grids->tiles.size() == grids->width * grids->height * formats::TILE_SIZE,
                "one tile per cell");
  fuzz::require(grids->elevations.size() == (grids->width + 1) * (grids->height + 1),
                "one elevation per corner");
  return 0;
}
