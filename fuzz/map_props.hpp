#pragma once
// The properties of maps shared by the map harnesses: a map that parses
// writes back to bytes that parse to the same bytes, and opens as a world
// (or is refused) that runs, saves and reads back without an invariant stop.

#include "fuzz.hpp"
#include "tools/make-game/exe_writer.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-sim/world.hpp"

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
  auto world = sim::World::from_loaded(map, synthetic_tables(), 1);
  if (!world) {
    (void)world.error().text();
    return;
  }
  for (std::int32_t minutes : {1, 59, 1440}) world->update(minutes);
  const formats::Map save = world->to_save();
  auto back = formats::Map::parse(save.to_bytes());
  require(back.has_value(), "a world's save parses");
}

}  // namespace kelvo::fuzz
