// Property: whatever the engine writes, it reads back. Over patched seed
// maps (as map_patch), records are allocated in every pool of a map that
// parses until the pool has grown once; the written file must parse again.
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
  for (std::size_t i = 0; i < map->pools.size(); ++i) {
    formats::RecordPool& pool = map->pools[i];
    // A new record has the size the pool's records are read with: the
    // layout's for older versions, else the stored one.
    const std::uint64_t fixed = map->layout[formats::layout::FIRST_POOL_RECORD_SIZE + i];
    const std::uint64_t record_size = fixed != 0 ? fixed : pool.record_size;
    if (record_size > 4096) continue;
    const std::uint64_t capacity = pool.capacity;
    for (int i = 0; i < 8 && pool.capacity == capacity; ++i)
      if (!formats::pool_alloc(pool, core::ByteVec(record_size, 0))) break;
  }
  auto back = formats::Map::parse(map->to_bytes());
  fuzz::require(back.has_value(), "a map with grown pools reads back");
  return 0;
}
