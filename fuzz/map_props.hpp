#pragma once
// The properties of maps shared by the map harnesses: a map that parses
// writes back to bytes that parse to the same bytes, and opens as a world
// (or is refused) that runs a few game days, saves, reads back and plays on
// without an invariant stop.

#include "fuzz.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-sim/world.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace kelvo::fuzz {

inline const formats::DataTables& synthetic_tables() {
  static const formats::DataTables tables = [] {
    auto exe = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
    return formats::load_data_tables(exe.value()).value();
  }();
  return tables;
}

inline void check_round_trip(const formats::Map& map) {
  const core::ByteVec first = map.to_bytes();
  auto again = formats::Map::parse(first);
  require(again.has_value(), "a written map parses");
  require(again->to_bytes() == first, "writing a read-back map gives the same bytes");
}

inline void check_world(const formats::Map& map) {
  // Every map the reader accepts opens as a world, older versions converted.
  sim::World world = sim::World::from_loaded(map, synthetic_tables(), 1);
  for (std::int32_t minutes : {1, 59, 1440}) world.update(minutes);
  // A few game days more in the window's steps, so trains reach their
  // stations and unload: the bookings of a delivery read the save's links.
  for (std::int32_t step = 0; step < 4 * 1440 / 320; ++step) world.update(320);
  const formats::Map save = world.to_save();
  auto back = formats::Map::parse(save.to_bytes());
  require(back.has_value(), "a world's save parses");
  // And plays on: each train must find its own route and ring in the save.
  sim::World reopened = sim::World::from_loaded(*back, synthetic_tables(), 1);
  reopened.resume(world.resume_state());
  for (std::int32_t step = 0; step < 5; ++step) reopened.update(1440 / 5);
}

inline std::uint32_t patch_value(std::mt19937& rng, std::uint32_t old) {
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

// Where the pool headers of a map file start, found by searching the file
// for each parsed pool's header bytes. Patches keep a file's size and
// layout, so the answer is kept per file size (from the first file of that
// size that parses).
inline const std::vector<std::size_t>& pool_header_offsets(const std::uint8_t* data, std::size_t size) {
  static std::map<std::size_t, std::vector<std::size_t>> known;
  static const std::vector<std::size_t> none;
  if (auto it = known.find(size); it != known.end()) return it->second;
  auto map = formats::Map::parse(core::Bytes(data, size));
  if (!map) return none;
  std::vector<std::size_t> offsets;
  for (const formats::RecordPool& pool : map->pools) {
    core::ByteWriter w;
    formats::write_pool_header(w, pool);
    const core::ByteVec header = w.take();
    const std::uint8_t* at = std::search(data, data + size, header.begin(), header.end());
    if (at != data + size) offsets.push_back(static_cast<std::size_t>(at - data));
  }
  return known.emplace(size, std::move(offsets)).first->second;
}

// The map harnesses' mutation: 1 to 4 patches, each either a 32-bit value
// at a random offset (half of them aligned) or a field of a pool header or
// a byte of the free bitmap behind it. The size never changes.
inline std::size_t patch_map(std::uint8_t* data, std::size_t size, unsigned int seed) {
  if (size < 4) return size;
  const std::vector<std::size_t>& headers = pool_header_offsets(data, size);
  std::mt19937 rng(seed);
  const unsigned patches = 1 + rng() % 4;
  for (unsigned i = 0; i < patches; ++i) {
    std::size_t at = rng() % (size - 3);
    if (rng() % 2 == 0) at &= ~std::size_t{3};
    if (!headers.empty() && rng() % 2 == 0) {
      const std::size_t header = headers[rng() % headers.size()];
      const std::size_t field = rng() % 10;
      at = header + (field < 9 ? 4 * field : formats::pool_header_field::SIZE + rng() % 16);
      if (at + 4 > size) continue;
    }
    std::uint32_t old = 0;
    std::memcpy(&old, data + at, 4);
    const std::uint32_t value = patch_value(rng, old);
    std::memcpy(data + at, &value, 4);
  }
  return size;
}

}  // namespace kelvo::fuzz
