// Structure-aware map fuzzing: byte mutation of whole maps almost never
// gives a file that parses, so this harness only lays 32-bit patches over
// its inputs (seed maps and saves). The file keeps its size and layout, and
// the pool headers, records and rules are reached with every map property
// checked.
#include "map_props.hpp"

#include <cstring>
#include <random>

using namespace kelvo;

namespace {

std::uint32_t patch_value(std::mt19937& rng, std::uint32_t old) {
  switch (rng() % 8) {
    case 0:
      return 0;
    case 1:
      return 0xFFFFFFFFu;
    case 2:
      return 0x7FFFFFFFu;
    case 3:
      return 0x80000000u;
    case 4:
      return rng() % 256;
    case 5:
      return old + (rng() % 17) - 8;
    case 6:
      return old * 2 + 1;
    default:
      return rng();
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  (void)max_size;
  if (size < 4) return size;
  std::mt19937 rng(seed);
  const unsigned patches = 1 + rng() % 4;
  for (unsigned i = 0; i < patches; ++i) {
    std::size_t at = rng() % (size - 3);
    if (rng() % 2 == 0) at &= ~std::size_t{3};
    std::uint32_t old = 0;
    std::memcpy(&old, data + at, 4);
    const std::uint32_t value = patch_value(rng, old);
    std::memcpy(data + at, &value, 4);
  }
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto map = formats::Map::parse(fuzz::input_bytes(data, size));
  if (!map) return 0;
  fuzz::check_round_trip(*map);
  fuzz::check_world(*map);
  return 0;
}
