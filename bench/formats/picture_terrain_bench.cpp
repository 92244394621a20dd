// Decoding every picture of the synthetic art, and the terrain grid of a
// 512 x 512 map.

#include "tools/make-game/art.hpp"
#include "tools/make-game/landscape.hpp"
#include "tools/make-game/maps.hpp"
#include "tools/make-game/qba_writer.hpp"
#include "vesk-formats/font.hpp"
#include "vesk-formats/lad.hpp"
#include "vesk-formats/qba.hpp"
#include "vesk-formats/terrain.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace kelvo;

struct ArtFixture {
  std::vector<std::string> sheets;
  core::ByteVec archive;
  formats::QbaArchive parsed;
  ArtFixture() {
    mkgame::GameFolder folder(std::filesystem::path{});
    (void)mkgame::add_art(folder);
    const auto& entries = folder.archives().at("VESK.QBA");
    for (const auto& e : entries)
      if (e.name.ends_with(".imb")) sheets.push_back(e.name);
    archive = mkgame::qba_write(entries);
    parsed = formats::QbaArchive::parse(archive).value();
  }
};

const ArtFixture& art() {
  static const ArtFixture fixture;
  return fixture;
}

// Every sheet found in the archive, parsed, and every picture decoded.
void BM_DecodeAllPictures(benchmark::State& state) {
  const ArtFixture& f = art();
  std::size_t pixels = 0;
  for (auto _ : state) {
    pixels = 0;
    for (const std::string& name : f.sheets) {
      auto bytes = formats::qba_find({&f.parsed, 1}, name);
      auto sheet = formats::ImbSheet::parse(*bytes);
      const bool glyphs = mkgame::is_glyph_sheet(name);
      for (const auto& img : sheet->images)
        for (const auto& chunk : img.chunks)
          for (const auto& sprite : chunk.sprites) {
            if (glyphs) {
              auto g = formats::BitmapFont::parse(sprite);
              pixels += g->pixels.size() / 2;
            } else {
              auto l = formats::lad_decode(sprite);
              pixels += l->index.size();
            }
          }
    }
    benchmark::DoNotOptimize(pixels);
  }
  state.counters["pixels"] = static_cast<double>(pixels);
  state.counters["sheets"] = static_cast<double>(f.sheets.size());
}
BENCHMARK(BM_DecodeAllPictures)->Unit(benchmark::kMillisecond);

const core::ByteVec& landscape512() {
  static const core::ByteVec tiles = mkgame::landscape_tiles(512, 512, 3);
  return tiles;
}

// Each iteration builds the ground grid from `ground` and rebuilds it whole.
template <typename Ground>
void grid_rebuilds(benchmark::State& state, std::uint32_t width, std::uint32_t height, const Ground& ground) {
  (void)formats::terrain_tables();
  for (auto _ : state) {
    std::uint32_t rng = 0x5645534B;
    formats::TerrainGrid g = formats::ground_grid_new(width, height, ground);
    g.rebuild_all(rng);
    benchmark::DoNotOptimize(g.cells().data());
  }
}

// Ground grid of a 512 x 512 map and its full rebuild (rivers, roads,
// transitions).
void BM_TerrainGrid512(benchmark::State& state) {
  grid_rebuilds(state, 512, 512, landscape512());
}
BENCHMARK(BM_TerrainGrid512)->Unit(benchmark::kMillisecond);

// The same on the synthetic 512 x 512 map.
void BM_TerrainGridLargeMap(benchmark::State& state) {
  const formats::Map map = mkgame::build_map(mkgame::large_map_plan());
  grid_rebuilds(state, map.width, map.height, map);
}
BENCHMARK(BM_TerrainGridLargeMap)->Unit(benchmark::kMillisecond);

// The transition pass over a 32 x 32 rectangle, as after an edit.
void BM_TerrainRebuildRect(benchmark::State& state) {
  std::uint32_t rng = 0x5645534B;
  formats::TerrainGrid g = formats::ground_grid_new(512, 512, landscape512());
  g.rebuild_all(rng);
  for (auto _ : state) g.rebuild_rect(200, 200, 32, 32, rng);
}
BENCHMARK(BM_TerrainRebuildRect)->Unit(benchmark::kMicrosecond);

}  // namespace
