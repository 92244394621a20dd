// Property: whatever the engine writes, it reads back. Over patched seed
// maps (as map_patch), one record is allocated in every pool of a map that
// parses; the written file must parse again.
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
  for (formats::RecordPool& pool : map->pools) {
    if (pool.record_size > 4096) continue;
    (void)formats::pool_alloc(pool, core::ByteVec(pool.record_size, 0));
  }
  auto back = formats::Map::parse(map->to_bytes());
  fuzz::require(back.has_value(), "a map with one more record per pool reads back");
  return 0;
}
