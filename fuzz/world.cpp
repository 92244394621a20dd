// Property: a map that parses opens as a world (or is refused), runs a few
// game days, saves, and its save parses, without an invariant stop.
#include "map_props.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = formats::Map::parse(fuzz::input_bytes(data, size));
  if (map) fuzz::check_world(*map);
  return 0;
}
