// The header reader of the file lists, from a file's first bytes and its
// size, against the header and grid reader given the whole file: both accept
// or both refuse with the same error, and an accepted header is the same.
#include "fuzz.hpp"
#include "vesk-formats/map.hpp"

#include <algorithm>

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const core::Bytes file = fuzz::input_bytes(data, size);
  auto header = formats::read_map_header(file.first(std::min(size, formats::MAP_HEADER_BYTES)), size);
  auto grids = formats::read_map_grids(file);
  fuzz::require(header.has_value() == grids.has_value(),
                "the header reader refuses what the grid reader does");
  if (!grids) {
    fuzz::require(header.error().text() == grids.error().text(), "both readers give the same error");
    return 0;
  }
  fuzz::require(header->name == grids->name && header->second_text == grids->second_text,
                "both readers give the same texts");
  fuzz::require(
      header->width == grids->width && header->height == grids->height && header->version == grids->version,
      "both readers give the same size and version");
  return 0;
}
