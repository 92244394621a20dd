/*
 * Checks the path from map data to drawable sprites, in two steps. SceneSprites::build reads
 * tiles, industry records and a water mask into a list of distinct keys and a list of placed
 * instances. SpriteView::build then finds the art for those keys and yields frame tables, an atlas
 * and the sprite and shadow instances. An instance refers to its key by index, and the same index
 * selects the row of frame_table, so both steps depend on the key order staying put.
 */
#include "tools/make-game/imb_writer.hpp"
#include "tools/make-game/qba_writer.hpp"
#include "vesk-render/scene.hpp"

#include <gtest/gtest.h>

namespace kelvo::render {
namespace {

using core::ByteVec;
using formats::Map;

TEST(SceneSprites, NamesAndCounts) {
  // The second argument picks the letter and the first the digits. Style 9 and a missing style
  // both end at stV.
  EXPECT_EQ(station_sprite_name(9, 3), "stT21");
  EXPECT_EQ(station_sprite_name(9, 4), "stV21");
  EXPECT_EQ(station_sprite_name(0, 1), "stC10");
  EXPECT_EQ(station_sprite_name(0, 5), "stK10");
  EXPECT_EQ(station_sprite_name(0, 9), "stV10");
  EXPECT_EQ(station_sprite_name(0, std::nullopt), "stV10");
  EXPECT_EQ(building_sprite_name(25), "housa");
  EXPECT_EQ(building_sprite_name(121), "airps");

  struct Count {
    std::uint8_t b3;
    std::uint32_t trees;
  };
  // 0x20 still gives one tree although its low five bits are zero. A byte of 0 gives none, as the
  // tile test below shows.
  for (Count c : {Count{0x20, 1}, Count{1, 1}, Count{4, 2}, Count{22, 8}, Count{31, 8}, Count{0x80 | 7, 3}})
    EXPECT_EQ(tree_count(c.b3), c.trees) << int(c.b3);

  EXPECT_EQ(tree_sprite_name(1, 0), "treoak_");
  EXPECT_EQ(tree_sprite_name(3, 0), "treoak_");
  // For kind 3 the second argument decides between oak and pine.
  EXPECT_EQ(tree_sprite_name(3, 4), "trepine");
  EXPECT_EQ(tree_sprite_name(9, 0), "trerfor");
  for (std::uint8_t k : {0, 10, 15}) EXPECT_EQ(tree_sprite_name(k, 0), std::nullopt) << int(k);

  using V = std::vector<std::string>;
  // The last argument is a level from 0, while the number in the file name starts at 1, so level 2
  // reads treoak_3.imb. Buildings yield two names, and smoke has no level in its name.
  EXPECT_EQ(sprite_file_names({"housa", 0, SpriteKind::Building}, 0), (V{"bn1housa.imb", "bl1housa.imb"}));
  EXPECT_EQ(sprite_file_names({"stT21", 0, SpriteKind::Station}, 1), (V{"bl2stT21.imb"}));
  EXPECT_EQ(sprite_file_names({"treoak_", 22, SpriteKind::Tree}, 2), (V{"treoak_3.imb"}));
  EXPECT_EQ(sprite_file_names({"stm01", 0, SpriteKind::Vehicle}, 3), (V{"cr4stm01.imb"}));
  EXPECT_EQ(sprite_file_names({"SMOKE", 22, SpriteKind::Smoke}, 3), (V{"SMOKE.imb"}));
}

TEST(SceneSprites, KeysAreInternedOnce) {
  SceneSprites s;
  EXPECT_EQ(s.intern_key({"a", 0, SpriteKind::Tree}), 0u);
  EXPECT_EQ(s.intern_key({"a", 22, SpriteKind::Tree}), 1u);
  EXPECT_EQ(s.intern_key({"a", 0, SpriteKind::Building}), 2u);
  // All three fields make up the identity, so only this exact repeat gets an old index back and
  // keys stays at three.
  EXPECT_EQ(s.intern_key({"a", 0, SpriteKind::Tree}), 0u);
  EXPECT_EQ(s.keys.size(), 3u);
}

// A 4 x 2 map of land at height 100 with one Industry pool.
struct Small {
  Map map;
  formats::RecordPool industries = formats::RecordPool::empty(8, 159, 4, false);
  std::vector<std::uint8_t> water = std::vector<std::uint8_t>(8, 0);
  Small() {
    map.width = 4;
    map.height = 2;
    // Ten bytes for each of the 8 tiles.
    map.tiles.assign(8 * 10, 0);
    // Heights belong to tile corners, hence (4 + 1) * (2 + 1) = 15 values.
    map.elevations.assign(15, 100);
  }
  // Appends a record with only the fields that fit in it. The size must be at least 36, because x
  // is written without a check.
  void industry(std::size_t size, std::uint8_t type, std::uint16_t x, std::uint16_t y,
                std::uint8_t style = 0) {
    ByteVec rec(size, 0);
    rec[6] = type;
    core::put_le<std::uint16_t>(rec, 34, x);
    if (size >= 38) core::put_le<std::uint16_t>(rec, 36, y);
    if (size > 82) rec[82] = style;
    (void)formats::pool_alloc(industries, std::move(rec));
  }
  SceneSprites build() const { return SceneSprites::build(map, industries, water, {}); }
};

TEST(SceneSprites, BuildingsNeedAFullPlacedRecordOfAKnownType) {
  Small s;
  s.industry(37, 30, 1, 1);
  s.industry(159, 30, 4, 1);  // x equal to the width
  s.industry(159, 122, 1, 1);
  // 0x8001 must not be cut down to 1, which would put the building on the map.
  s.industry(159, 30, 0x8001, 1);
  s.industry(159, 30, 1, 0x8001);
  s.industry(159, 9, 2, 1, 3);
  // The helper drops style 5 here, so the expected name is the one for no style, stV21, and not an
  // stK name.
  s.industry(80, 9, 3, 0, 5);  // too short for a style byte
  s.industry(159, 33, 0, 0);
  SceneSprites sp = s.build();
  // Only the last three records pass, and they keep their pool order.
  ASSERT_EQ(sp.instances.size(), 3u);
  EXPECT_EQ(sp.keys[sp.instances[0].key], (SpriteKey{"stT21", 0, SpriteKind::Station}));
  EXPECT_EQ(sp.keys[sp.instances[1].key], (SpriteKey{"stV21", 0, SpriteKind::Station}));
  EXPECT_EQ(sp.keys[sp.instances[2].key], (SpriteKey{"grain", 0, SpriteKind::Building}));
  // A building stands in the middle of its tile: tile (2, 1) gives 2.5 and 1.5.
  EXPECT_EQ(sp.instances[0], (SpriteInstance{sp.instances[0].key, 0, 2.5f, 100.0f, 1.5f}));
}

TEST(SceneSprites, TreesSkipWaterAndEmptyTiles) {
  Small s;
  auto tile = [&](std::size_t i, std::uint8_t b2, std::uint8_t b3) {
    s.map.tiles[i * 10 + 2] = b2;
    s.map.tiles[i * 10 + 3] = b3;
  };
  tile(0, 1, 22);    // 8 oaks
  tile(1, 1, 0x20);  // one oak
  tile(2, 1, 0);     // no trees
  tile(3, 10, 5);    // no such kind
  tile(4, 2, 1);     // water
  s.water[4] = 1;
  tile(5, 3, 4);  // oaks or pines by the tile hash
  SceneSprites sp = s.build();
  std::size_t on0 = 0, on1 = 0, on5 = 0;
  for (const SpriteInstance& i : sp.instances) {
    // Cutting off the fraction gives the tile back, so this also checks that no tree strays over
    // its tile's edge.
    const auto col = std::size_t(i.x), row = std::size_t(i.y);
    on0 += col == 0 && row == 0;
    on1 += col == 1 && row == 0;
    on5 += col == 1 && row == 1;
    EXPECT_FLOAT_EQ(i.height, 100.0f);
  }
  EXPECT_EQ(on0, 8u);
  EXPECT_EQ(on1, 1u);
  // Both kinds of tree have the same count, so the total of 8 + 1 + 2 holds whichever the hash
  // picks.
  EXPECT_EQ(on5, 2u);
  EXPECT_EQ(sp.instances.size(), 11u);
  EXPECT_EQ(sp.instances[0].variant + 7, sp.instances[1].variant);
  EXPECT_EQ(s.build().instances, sp.instances);  // the same every time
}

TEST(SpriteView, TreeFramesShadowsAndMissingSheets) {
  // An oak sheet of four frames 1, 2, 3 and 4 pixels wide.
  std::vector<mkgame::ImageOut> images(4);
  for (int k = 0; k < 4; ++k) {
    // Each frame has its own width, so rect[2] reveals below which frame was chosen.
    mkgame::Picture p(k + 1, 2);
    for (int x = 0; x <= k; ++x) p.set(x, 0, 200);
    images[std::size_t(k)].chunks.push_back({{}, {mkgame::lad_sprite(p, formats::LAD_RAW, false)}});
  }
  std::array<ByteVec, ARCHIVE_COUNT> archives;
  archives.back() =
      mkgame::qba_write(std::vector<mkgame::ArchiveEntry>{{"treoak_1.imb", mkgame::write_imb(images)}});
  const Assets assets = Assets::from_archives(std::move(archives)).value();

  SceneSprites sp;
  const std::uint32_t oak = sp.intern_key({"treoak_", 22, SpriteKind::Tree});
  const std::uint32_t house = sp.intern_key({"housa", 0, SpriteKind::Building});
  // The variant is taken modulo the frame count: 1000003 % 4 = 3 and 1 % 4 = 1. The house has no
  // sheet in the archive, so it must vanish without disturbing its neighbours.
  sp.instances = {{oak, 1000003, 1.5f, 10.0f, 2.5f}, {house, 0, 0.5f, 0, 0.5f}, {oak, 1, 0.5f, 0, 0.5f}};
  SpriteView v = SpriteView::build(sp, assets, 0, 0.5f);
  ASSERT_EQ(v.frame_table[oak].size(), 4u);
  EXPECT_TRUE(v.frame_table[house].empty());
  ASSERT_EQ(v.sprite_instances.size(), 2u);
  EXPECT_EQ(v.sprite_instances[0].rect[2], 4.0f);  // frame 3
  // Height goes in the middle and is scaled by the last argument of build: 10 * 0.5 = 5.
  EXPECT_EQ(v.sprite_instances[0].pos, (std::array<float, 3>{1.5f, 5.0f, 2.5f}));
  EXPECT_EQ(v.sprite_instances[1].rect[2], 2.0f);  // frame 1
  ASSERT_EQ(v.shadow_instances.size(), 2u);
  // The rect holds x offset, y offset, width and height.
  EXPECT_EQ(v.shadow_instances[0].rect, (std::array<float, 4>{-54, -8, 72, 26}));
  EXPECT_EQ(v.atlas.entries.size(), 5u);  // four frames and the shadow
}

TEST(SpriteView, ShadowPicture) {
  Sprite s = shadow_picture();
  EXPECT_EQ(s.width, 72u);
  EXPECT_EQ(s.height, 26u);
  EXPECT_EQ(s.x_offset, -54);
  std::uint8_t most = 0;
  for (std::size_t p = 0; p < 72 * 26; ++p) {
    EXPECT_EQ(s.pixels[4 * p], 0);
    most = std::max(most, s.pixels[4 * p + 3]);
  }
  // The darkest alpha is 60 percent of 255.
  EXPECT_EQ(most, 153);
  EXPECT_EQ(s.pixels[3], 0);  // the corner lies outside the ellipse
}

}  // namespace
}  // namespace kelvo::render
