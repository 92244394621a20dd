#pragma once
// What the scene tests read: the synthetic game folder's data tables, maps
// and assets.

#include "tools/make-game/exe_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-render/scene.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kelvo::render::testing {

inline const formats::DataTables& tables() {
  static const formats::DataTables t = [] {
    auto exe = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
    return formats::load_data_tables(exe.value()).value();
  }();
  return t;
}

inline const std::filesystem::path GAME = KELVO_TEST_GAME;

inline formats::Map load_map(const char* rel) {
  auto bytes = core::read_file(GAME / rel);
  EXPECT_TRUE(bytes);
  return formats::Map::parse(*bytes).value();
}

inline std::shared_ptr<const Assets> game_assets() {
  static const auto assets = std::make_shared<const Assets>(Assets::open(GAME).value());
  return assets;
}

}  // namespace kelvo::render::testing
