/*
 * Checks placing, looking up, editing and removing the editor's places, territories and farms on
 * small synthetic worlds. The tests call World's editor methods, split the answer into a code and
 * a new id, and then compare the record's bytes and the marks on the tiles. A place is found from
 * its tile by following the chain of structure records that begins in the tile's CHAIN field. The
 * width of the answers differs: editor_add_place puts the id above 16 bits, editor_op above 32.
 */
#include "build_fixture.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/build/tilemark.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
using test::small_world;
using test::tile_of;
namespace tile = formats::tile_field;

constexpr std::uint32_t FARM_TYPE = 34;

Bytes place_text(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(EditorPlaces, ANewPlaceHoldsItsFieldsAndRefusesASecondOnItsTile) {
  World w = small_world(6, 5, 100);
  const std::uint32_t answer = w.editor_add_place(2, 3, 0, place_text("A name longer than twenty-one"));
  ASSERT_EQ(answer & 0xFFFF, 0u);
  const auto id = static_cast<std::uint16_t>(answer >> 16);
  EXPECT_EQ(editor_place_id_at(*w.state, 2, 3), id);
  // 0 stands for no place, both on an empty tile and on a tile off the map.
  EXPECT_EQ(editor_place_id_at(*w.state, 3, 3), 0);
  EXPECT_EQ(editor_place_id_at(*w.state, -1, 3), 0);
  // The refusal carries code 0x15 in its second byte, 1 in the low byte and no id in the upper
  // half.
  EXPECT_EQ(w.editor_add_place(2, 3, 1, place_text("B")), 0x1501u);

  const PlaceSummary p = *w.place_info(id);
  // The name is cut to 21 characters.
  EXPECT_EQ(p.name, "A name longer than tw");
  EXPECT_EQ(p.weights, std::vector<std::int16_t>(53, 100));
  EXPECT_EQ(p.column, 2);
  EXPECT_EQ(p.row, 3);
  EXPECT_EQ(p.kind, 0);
  EXPECT_EQ(p.size, 2);
  EXPECT_EQ(p.architecture, 1);
  const Bytes rec = w.state->map.pool(PoolKind::Place).get(id)->bytes;
  // The far corner of the area is the last column and row of the map: 6 by 5 tiles give 5 and 4.
  EXPECT_EQ(get(rec, formats::place_record::AREA.at(2)), 5);
  EXPECT_EQ(get(rec, formats::place_record::AREA.at(3)), 4);
  EXPECT_EQ(get(rec, formats::place_record::VALUE_46), 100);
  const std::uint16_t intensity = get(rec, formats::place_record::INTENSITY);
  // The test allows a span of 20 either side of 100 rather than one fixed value.
  EXPECT_GE(intensity, 80);
  EXPECT_LE(intensity, 120);
}

TEST(EditorPlaces, AStructureChainIsFollowedAtMost63Links) {
  for (auto [links, found] : {std::pair{63, true}, {64, false}}) {
    World w = small_world(4, 4, 100);
    formats::RecordPool& structs = w.state->map.pool(PoolKind::Struct);
    std::uint16_t next = 0;
    // Builds the chain from its far end. The first record made carries the place mark and has no
    // successor, and each later one points to the one before. With links = 63 there are 64
    // records, and the mark is reached after following 63 links.
    for (int i = 0; i <= links; ++i) {
      ByteVec r(formats::struct_record::STORED_SIZE, 0);
      put(r, formats::struct_record::KIND, std::uint8_t(i == 0 ? formats::struct_record::KIND_PLACE : 3));
      // No place with id 9 is created; the lookup answers what the mark says.
      put(r, formats::struct_record::VALUE, std::int32_t{i == 0 ? 9 : 0});
      put(r, formats::struct_record::NEXT, next);
      next = static_cast<std::uint16_t>(formats::pool_alloc(structs, std::move(r)).value());
    }
    put(tile_of(w, 1, 1), tile::CHAIN, next);
    EXPECT_EQ(editor_place_id_at(*w.state, 1, 1), found ? 9 : 0) << links;
  }
}

TEST(EditorTerritories, RemovalRefusesTheFirstAndRemappedOnesAndMovesTilesTo1) {
  World w = small_world(4, 4, 100);
  formats::RecordPool& pool = w.state->map.pool(PoolKind::Territory);
  const std::uint32_t a = w.editor_add_territory(place_text("A")).id,
                      b = w.editor_add_territory(place_text("B")).id;
  // Gives the corner of the map to a, so that the removal below has tiles to hand back.
  w.editor_paint_territory(0, 0, 1, static_cast<std::uint8_t>(a));
  // While b is remapped to a, a is still needed and its removal answers 7. Ids without a territory
  // answer 5, and territory 1, the first in the pool, answers 6.
  put(MutBytes(pool.get(b)->bytes), formats::territory_record::REMAP, static_cast<std::uint8_t>(a));
  EXPECT_EQ(w.editor_remove_territory(0), 5);
  EXPECT_EQ(w.editor_remove_territory(999), 5);
  EXPECT_EQ(w.editor_remove_territory(1), 6);
  EXPECT_EQ(w.editor_remove_territory(static_cast<std::uint32_t>(pool.order().front())), 6);
  EXPECT_EQ(w.editor_remove_territory(a), 7);
  // Remapped to itself, b no longer holds on to a, and the same removal now goes through.
  put(MutBytes(pool.get(b)->bytes), formats::territory_record::REMAP, static_cast<std::uint8_t>(b));
  EXPECT_EQ(w.editor_remove_territory(a), 255);
  EXPECT_EQ(pool.get(a), nullptr);
  EXPECT_EQ(get(Bytes(tile_of(w, 0, 0)), tile::TERRITORY), 1);

  TerritoryEdit e;
  e.id = static_cast<std::uint8_t>(b);
  e.name = "Bee";
  e.rights = {1, 0, 2, 0};
  e.buyable = {0, 3, 0, 0};
  e.goodwill = 77;
  e.border_visible = 1;
  e.separate_purchases = 5;
  e.remap_to = static_cast<std::uint8_t>(b);
  EXPECT_EQ(w.editor_edit_territory(e), 255);
  const TerritorySummary t = territory_summary(pool.get(b)->bytes);
  // The four rights and four buyable bytes come back as one word apiece, with a nonzero byte read
  // as 1. Rights 1, 0, 2, 0 give 0x00010001 and buyable 0, 3, 0, 0 gives 0x00000100; a purchase
  // flag of 5 reads as true.
  EXPECT_EQ(t, (TerritorySummary{b, "Bee", 0x00010001, 0x00000100, 77, true, false, true,
                                 static_cast<std::uint8_t>(b)}));
}

TEST(EditorBuildings, AFarmIsPlacedWithItsFieldsAndBulldozedOnce) {
  World w = test::BuildFixture::cleared(small_world(40, 30, 0));
  const std::uint64_t before = w.state->map.pool(PoolKind::Industry).live_count;
  // A farm off the map is refused, and the live count below shows that no industry record was left
  // behind.
  EXPECT_EQ(w.editor_op(FARM_TYPE, 255, -5, 3), 0x1401u);
  EXPECT_EQ(w.state->map.pool(PoolKind::Industry).live_count, before);
  const std::uint64_t r = w.editor_op(FARM_TYPE, 255, 20, 15);
  ASSERT_EQ(r & 0xFFFFFFFF, 0u);
  const auto id = static_cast<std::uint32_t>(r >> 32);
  const Bytes b = w.state->map.pool(PoolKind::Industry).get(id)->bytes;
  EXPECT_NE(get(b, formats::industry_record::SAVED_TILES), 0);  // its fields were laid
  const std::int32_t cx = get(b, formats::industry_record::CENTRE_X),
                     cy = get(b, formats::industry_record::CENTRE_Y);
  ASSERT_TRUE(tile_mark_value(w.state->map, cx, cy, formats::struct_record::KIND_MARKED));

  // Radius 0 off the building leaves it; a disc over several of its tiles destroys it once.
  EXPECT_EQ(w.editor_bulldoze(2, 2, 0), 0);
  EXPECT_NE(w.state->map.pool(PoolKind::Industry).get(id), nullptr);
  EXPECT_EQ(w.editor_bulldoze(cx, cy, 3), 0);
  const formats::PoolRecord* gone = w.state->map.pool(PoolKind::Industry).get(id);
  // The record may have been freed or may remain with DESTROYED set; either one counts as gone.
  // The mark on the centre tile has to be cleared in both cases.
  EXPECT_TRUE(!gone || get(Bytes(gone->bytes), formats::industry_record::DESTROYED) != 0);
  EXPECT_FALSE(tile_mark_value(w.state->map, cx, cy, formats::struct_record::KIND_MARKED));
}

}  // namespace
}  // namespace kelvo::sim
