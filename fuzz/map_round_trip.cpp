// Property: a map that parses writes back to bytes that read back to the
// same bytes.
#include "map_props.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = formats::Map::parse(fuzz::input_bytes(data, size));
  if (map) fuzz::check_round_trip(*map);
  return 0;
}
