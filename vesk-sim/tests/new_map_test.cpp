/*
 * Checks the editor's new map made from a template save, and the small preview picture drawn from
 * a map. The first test follows a new map through its tiles, pools and header and then through
 * writing and parsing. The second reads single preview pixels, stored row by row, 170 to a row.
 */
#include "sim_small_map.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/territory.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace tile = formats::tile_field;

// Views the characters without copying them, so the string must outlive the use of the result.
Bytes text(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(NewMap, AGrassMapIsFlatEmptyAndKeepsThePlayers) {
  const formats::Map& t = test::demo_save();
  // Twenty characters over the 300 that the name check below expects to be kept.
  const std::string long_name(320, 'N');
  const formats::Map m = editor_new_map_from_template(t, 120, 120, test::GRASS, text(long_name));
  ASSERT_EQ(m.tile_count(), 14400u);
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 120; ++x) {
      const Bytes b = m.tile(std::size_t{y} * 120 + x);
      // The terrain class sits above the low six bits of KIND; those six bits are not compared
      // here.
      EXPECT_EQ(get(b, tile::KIND) >> 6,
                formats::terrain_variant(test::GRASS, std::int32_t(x), std::int32_t(y)).first);
      EXPECT_EQ(b[tile::MARKS.offset] & 1, 1);
      EXPECT_EQ(get(b, tile::TERRITORY), 1);
    }
  // Heights belong to tile corners, so there is one more each way than there are tiles: 121 by 121
  // for 120 by 120.
  EXPECT_EQ(m.elevations, std::vector<std::uint16_t>(121 * 121, 60));
  for (PoolKind k : {PoolKind::Struct, PoolKind::Station, PoolKind::Industry, PoolKind::Place,
                     PoolKind::Train, PoolKind::Track})
    EXPECT_EQ(m.pool(k).live_count, 0u) << formats::pool_kind_name(k);
  EXPECT_EQ(m.pool(PoolKind::Person).records.size(), t.pool(PoolKind::Person).records.size());
  EXPECT_EQ(m.pool(PoolKind::Company).records.size(), t.pool(PoolKind::Company).records.size());
  EXPECT_TRUE(m.rules.empty());
  EXPECT_TRUE(m.train_extras.empty());
  const formats::RecordPool& territories = m.pool(PoolKind::Territory);
  // The new map has one territory if the template has any, and its id 1 is the one every tile
  // carries.
  ASSERT_EQ(territories.records.size(), t.pool(PoolKind::Territory).records.empty() ? 0u : 1u);
  if (!territories.records.empty()) {
    EXPECT_EQ(get(Bytes(territories.records[0].bytes), formats::territory_record::ID), 1u);
    EXPECT_EQ(get(Bytes(territories.records[0].bytes), formats::territory_record::REMAP), 1);
  }
  EXPECT_EQ(get(Bytes(m.header), formats::header_field::WIDTH), 120);
  EXPECT_EQ(map_name(m), std::string(300, 'N'));
  EXPECT_EQ(map_description(m), "");
  // The header holds the preview from byte 903 on, 170 × 170 = 28900 bytes.
  EXPECT_EQ(ByteVec(m.header.begin() + 903, m.header.begin() + 903 + 28900), map_build_preview(m));
  // The new map writes and reads back as it is.
  const ByteVec bytes = m.to_bytes();
  const auto back = formats::Map::parse(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to_bytes(), bytes);

  const formats::Map water = editor_new_map_from_template(t, 20, 30, formats::WATER_CLASS, text("Sea"));
  EXPECT_EQ(water.elevations, std::vector<std::uint16_t>(21 * 31, 0));
}

TEST(MapPreview, SamplesACheckerboardAndOutlinesEdgesAndCoasts) {
  World w = test::small_world(170, 170, 0);
  put(test::tile_of(w, 100, 100), tile::KIND, test::class_word(formats::WATER_CLASS, 100, 100));
  const ByteVec p = map_build_preview(w.state->map);
  EXPECT_EQ(p[0], PREVIEW_OUTLINE);
  EXPECT_EQ(p[169 * 170 + 5], PREVIEW_OUTLINE);
  // Land shows where column plus row is even: 50 + 50 is drawn, 51 + 50 is left blank.
  EXPECT_EQ(p[50 * 170 + 50], PREVIEW_LAND);
  EXPECT_EQ(p[50 * 170 + 51], PREVIEW_NOTHING);
  // 100 + 100 is even, so this pixel would show land if the tile were not water.
  EXPECT_NE(p[100 * 170 + 100], PREVIEW_LAND);

  // 340 × 170: every second tile across, a band of 85 rows from row 42.
  World wide = test::small_world(340, 170, 0);
  const ByteVec q = map_build_preview(wide.state->map);
  // 41 + 41 is even too, but row 41 lies above the band and stays blank.
  EXPECT_EQ(q[41 * 170 + 41], PREVIEW_NOTHING);
  EXPECT_EQ(q[42 * 170 + 0], PREVIEW_OUTLINE);
  EXPECT_EQ(q[60 * 170 + 60], PREVIEW_LAND);
  // Row 126 is the band's last, 42 + 85 - 1. Its outline is drawn even where column plus row is
  // odd.
  EXPECT_EQ(q[126 * 170 + 1], PREVIEW_OUTLINE);
  EXPECT_EQ(q[127 * 170 + 0], PREVIEW_NOTHING);
}

}  // namespace
}  // namespace kelvo::sim
