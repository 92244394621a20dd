#pragma once
// What the scene tests read: the synthetic game folder's data tables, maps
// and assets.

#include "tools/make-game/exe_writer.hpp"
#include "vesk-core/atomic_file.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-formats/map.hpp"
#include "vesk-render/scene.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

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

// What the renderer draws from a scene: mesh, sprites, trees, ground and
// heights. Callers compare the tiles as strictly as their rebuild promises.
inline void expect_same_drawing(const Scene& got, const Scene& want) {
  const std::vector<VsIn> got_vertices = got.mesh.vertices.flat(), want_vertices = want.mesh.vertices.flat();
  ASSERT_EQ(got_vertices.size(), want_vertices.size());
  EXPECT_EQ(std::memcmp(got_vertices.data(), want_vertices.data(), want_vertices.size() * sizeof(VsIn)), 0);
  EXPECT_EQ(*got.mesh.indices, *want.mesh.indices);
  EXPECT_EQ(got.mesh.max_height, want.mesh.max_height);
  EXPECT_EQ(got.sprites.keys, want.sprites.keys);
  EXPECT_EQ(got.sprites.instances, want.sprites.instances);
  EXPECT_EQ(got.tree_rows, want.tree_rows);
  EXPECT_EQ(got.ground->looks, want.ground->looks);
  EXPECT_EQ(got.ground->water, want.ground->water);
  EXPECT_EQ(got.elevations, want.elevations);
}

}  // namespace kelvo::render::testing
