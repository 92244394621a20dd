/*
 * Builds the tables and the demo map once, on first use, and makes each test's world from them and
 * a seed.
 */
#pragma once
// Shared fixtures of the simulation tests: the synthetic data tables and
// the demo map built in memory.

#include "tools/make-game/exe_writer.hpp"
#include "tools/make-game/maps.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/world.hpp"

namespace kelvo::sim::test {

// Minutes on a calendar of 12 months with 28 days each; month and day count from 1. at(0, 2, 1, 0,
// 0) is 28 * 24 * 60 = 40320.
constexpr GameClock at(std::int32_t year, std::int32_t month, std::int32_t day, std::int32_t hour,
                       std::int32_t minute) {
  return (((year * 12 + month - 1) * 28 + day - 1) * 24 + hour) * 60 + minute;
}

inline const formats::DataTables& tables() {
  static const formats::DataTables t = [] {
    auto exe = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
    return formats::load_data_tables(exe.value()).value();
  }();
  return t;
}

inline const formats::Map& demo_save() {
  static const formats::Map m = mkgame::build_map(mkgame::demo_map_plan(formats::MAP_VERSION_9032, true));
  return m;
}

inline World demo_world(std::uint32_t seed = 5) {
  return World::from_loaded(demo_save(), tables(), seed);
}

}  // namespace kelvo::sim::test
