// The map and save reader.
#include "vesk-formats/map.hpp"
#include "fuzz.hpp"

using namespace kelvo;

// Parses the input as a whole map and builds the error text when refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = formats::Map::parse(fuzz::input_bytes(data, size));
  if (!map) (void)map.error().text();
  return 0;
}
