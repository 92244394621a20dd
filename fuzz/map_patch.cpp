// Structure-aware map fuzzing: byte mutation of whole maps almost never
// gives a file that parses, so this harness only lays 32-bit patches over
// its inputs (seed maps and saves). The file keeps its size and layout, and
// the pool headers, records and rules are reached with every map property
// checked.
#include "map_props.hpp"

using namespace kelvo;

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  (void)max_size;
  return fuzz::patch_map(data, size, seed);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = formats::Map::parse(fuzz::input_bytes(data, size));
  if (!map) return 0;
  fuzz::check_round_trip(*map);
  fuzz::check_world(*map);
  return 0;
}
