/*
 * Checks the editor's work on terrain, roads, territories and places down to single bytes. The
 * tests start from a small synthetic world, prepare tiles through tile_of or records through their
 * pools, run an editor call and read the bytes back. tile_reroll_variant and editor_coast_pass
 * take the random state by reference, so a test can see whether a number was drawn. Painting
 * terrain brings these steps together: it lays the class, runs the coast pass around the square
 * and refreshes the tile marks there. Further tests cover the codes given without a state and the
 * limits on names, counts and weights.
 */
#include "sim_small_map.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-sim/build/tilemark.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
using test::class_at;
using test::class_word;
using test::small_world;
using test::tile_of;
namespace tile = formats::tile_field;

Bytes text(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(TileRerollVariant, KeepsAnOwnVariantRedrawsAnotherAndClearsBits4And5) {
  World w = small_world(4, 3, 100);
  formats::Map& m = w.state->map;
  // The word already has the right class for this tile, and 0x31 adds bits 0, 4 and 5. Rerolling
  // to the same class keeps the variant and bit 0 and clears the other two.
  const std::uint16_t own = class_word(test::GRASS, 1, 1) | 0x31;
  put(tile_of(w, 1, 1), tile::KIND, own);
  std::uint32_t rng = 77;
  EXPECT_FALSE(tile_reroll_variant(m, rng, 1, 1, test::GRASS));
  // The random state must stay as it was. A needless draw would shift each number drawn after it.
  EXPECT_EQ(rng, 77u);  // no draw
  EXPECT_EQ(get(Bytes(tile_of(w, 1, 1)), tile::KIND), own & ~0x30);

  EXPECT_TRUE(tile_reroll_variant(m, rng, 1, 1, formats::WATER_CLASS));
  EXPECT_NE(rng, 77u);
  EXPECT_EQ(class_at(w, 1, 1), formats::WATER_CLASS);
  EXPECT_EQ(get(Bytes(tile_of(w, 1, 1)), tile::KIND) & 0x3F, 0x01);  // river bit kept

  // The map is 4 tiles wide, so column 4 is the first one off it; such tiles answer false.
  EXPECT_FALSE(tile_reroll_variant(m, rng, 4, 0, formats::WATER_CLASS));
  EXPECT_FALSE(tile_reroll_variant(m, rng, -1, 0, formats::WATER_CLASS));
}

TEST(EditorCoastPass, LandTouchingWaterInsideTheRectangleBecomesBeach) {
  World w = small_world(6, 4, 100);
  formats::Map& m = w.state->map;
  put(tile_of(w, 2, 1), tile::KIND, class_word(formats::WATER_CLASS, 2, 1));
  // Turning to beach takes the trees away and leaves the other bits: the flags lose their low 5
  // (0x35 to 0x30) and the tree byte goes from 0x3F to 0x20.
  tile_of(w, 1, 1)[tile::FLAGS.offset] = 0x35;  // trees of kind 5 and other flags
  tile_of(w, 1, 1)[tile::TREES.offset] = 0x3F;
  std::uint32_t rng = 9;
  editor_coast_pass(m, rng, 1, 0, 3, 3);
  // Touching at a corner is enough: 1,0 and 3,2 and 3,0 meet the water at 2,1 diagonally. Class 0
  // is the beach.
  for (auto [x, y] : {std::pair{1, 0}, {3, 2}, {1, 1}, {3, 0}})
    EXPECT_EQ(class_at(w, x, y), 0) << x << "," << y;
  EXPECT_EQ(class_at(w, 2, 1), formats::WATER_CLASS);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::FLAGS.offset], 0x30);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::TREES.offset], 0x20);
  // Outside the rectangle, and two tiles away, the grass stays.
  EXPECT_EQ(class_at(w, 0, 1), test::GRASS);
  EXPECT_EQ(class_at(w, 4, 1), test::GRASS);
  // Water outside the rectangle does not count.
  editor_coast_pass(m, rng, 4, 0, 5, 3);
  EXPECT_EQ(class_at(w, 4, 1), test::GRASS);
}

TEST(WorldEditing, WithoutAStateEachMethodAnswersItsCode) {
  World w;
  const formats::TextTable texts;
  // 1025 is 0x401: code 4 in the second byte and 1 in the low byte, and editor_pick_persona
  // answers the same 4 bare. In the same way 4865 is 0x1301 and holds code 19.
  EXPECT_EQ(w.editor_add_player(texts), 1025u);
  EXPECT_EQ(w.editor_pick_persona(texts, 1, 1), 4);
  EXPECT_FALSE(w.editor_fill(0, 0, 3, FillMatch::Match, true));
  EXPECT_EQ(w.editor_remove_territory(1), 5);
  EXPECT_EQ(w.editor_add_place(0, 0, 1, text("A")), 4865u);
  EXPECT_EQ(w.editor_edit_place({}), 19);
  EXPECT_EQ(w.editor_remove_place(1), 19);
  EXPECT_EQ(w.editor_add_territory(text("A")), (TerritoryAdded{true, 19, 0}));
  EXPECT_EQ(w.editor_edit_territory({}), 19);
  EXPECT_EQ(w.editor_op(1, 0, 0, 0), 4865u);
  EXPECT_EQ(w.editor_bulldoze(0, 0, 1), 4865);
  // These three return nothing, so the check is that they come back and leave the world without a
  // state. Even a map handed to editor_restore does not create one.
  w.editor_road(0, 0, true);
  w.editor_reserve_cells(0, 0, 1);
  w.editor_restore(formats::Map{});
  EXPECT_FALSE(w.has_state());
}

TEST(WorldEditing, RoadChangesOnlyADifferentBitAndRemarksThatTile) {
  World w = small_world(4, 4, 100);
  // 0xFF is a stand-out value: if the marks are worked out again, it disappears. That shows
  // whether the tile was refreshed, which a road bit that is already right must not cause.
  tile_of(w, 1, 1)[tile::MARKS.offset] = 0xFF;
  w.editor_road(1, 1, false);  // already off: nothing refreshed
  EXPECT_EQ(tile_of(w, 1, 1)[tile::MARKS.offset], 0xFF);
  w.editor_road(1, 1, true);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::TREES.offset] & formats::TILE_ROAD, formats::TILE_ROAD);
  EXPECT_NE(tile_of(w, 1, 1)[tile::MARKS.offset], 0xFF);
  w.editor_road(1, 1, false);
  EXPECT_EQ(tile_of(w, 1, 1)[tile::TREES.offset] & formats::TILE_ROAD, 0);
  w.editor_road(4, 0, true);  // off the map
}

TEST(WorldEditing, ReservedCellsFlipInsideTheMapAndTerritoriesPaint) {
  World w = small_world(4, 3, 100);
  const ByteVec before = w.state->map.tiles;
  // Radius 1 around the corner tile would reach column and row -1. That part is cut off, and the
  // four tiles with x and y up to 1 remain.
  w.editor_reserve_cells(0, 0, 1);
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 4; ++x)
      EXPECT_EQ((get(Bytes(tile_of(w, x, y)), tile::KIND) & tile::RESERVED) != 0, x <= 1 && y <= 1) << x << y;
  // The same call again flips the bits back. Comparing the whole grid also shows that no other
  // tile byte was touched along the way.
  w.editor_reserve_cells(0, 0, 1);
  EXPECT_EQ(w.state->map.tiles, before);

  // Radius 0 paints the one tile. The rest keep territory 1, which they have from the start.
  w.editor_paint_territory(2, 1, 0, 7);
  for (std::int32_t y = 0; y < 3; ++y)
    for (std::int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(get(Bytes(tile_of(w, x, y)), tile::TERRITORY), x == 2 && y == 1 ? 7 : 1);
  // From 3,2 a radius of 5 reaches past every edge of this 4 by 3 map, so even the far corner is
  // painted.
  w.editor_paint_territory(3, 2, 5, 4);
  EXPECT_EQ(get(Bytes(tile_of(w, 0, 0)), tile::TERRITORY), 4);
}

TEST(WorldEditing, PaintingTerrainRunsTheCoastPassAroundTheSquare) {
  World w = small_world(8, 8, 100);
  // Stale flat marks everywhere: the refresh covers the square and its ring.
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 8; ++x) tile_of(w, x, y)[tile::MARKS.offset] &= ~MARK_FLAT;
  // Radius 1 paints the 3 by 3 square around 4,4, and the coast pass turns the ring around it into
  // beach.
  w.editor_paint_terrain(4, 4, 1, formats::WATER_CLASS);
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 8; ++x)
      EXPECT_EQ((tile_of(w, x, y)[tile::MARKS.offset] & MARK_FLAT) != 0,
                std::max(std::abs(x - 4), std::abs(y - 4)) <= 2)
          << x << "," << y;
  for (std::int32_t y = 0; y < 8; ++y)
    for (std::int32_t x = 0; x < 8; ++x) {
      // The larger of the two distances gives square rings. Tile 6,5 is 2 across and 1 down, so it
      // lies in ring 2 and must be beach; from ring 3 on the grass stays.
      const std::int32_t ring = std::max(std::abs(x - 4), std::abs(y - 4));
      EXPECT_EQ(class_at(w, x, y), ring <= 1   ? formats::WATER_CLASS
                                   : ring == 2 ? 0
                                               : test::GRASS)
          << x << "," << y;
    }
}

TEST(WorldEditing, TerritoriesAreAddedUpTo31WithTheirNewBytes) {
  World w = small_world(4, 4, 100);
  const std::uint64_t live = w.state->map.pool(PoolKind::Territory).live_count;
  TerritoryAdded last;
  // Starts from the territories the world already has, so that the total, not the number added
  // here, comes to 31.
  for (std::uint64_t n = live; n < 31; ++n)
    last = w.editor_add_territory(text("A territory with a forty-byte name..."));
  ASSERT_FALSE(last.refused);
  EXPECT_EQ(w.state->map.pool(PoolKind::Territory).live_count, 31u);
  EXPECT_EQ(w.editor_add_territory(text("One more")), (TerritoryAdded{true, 23, 0}));

  namespace t = formats::territory_record;
  const Bytes rec = w.state->map.pool(PoolKind::Territory).get(last.id)->bytes;
  EXPECT_EQ(get(rec, t::ID), last.id);
  // The name takes 31 characters from byte 4 on. The seven bytes after it start as 1, and byte 42
  // holds the territory's own id, so a new territory is remapped to itself.
  EXPECT_EQ(std::string(rec.begin() + 4, rec.begin() + 35), "A territory with a forty-byte n");
  for (std::size_t i = 35; i <= 41; ++i) EXPECT_EQ(rec[i], 1) << i;
  EXPECT_EQ(rec[42], static_cast<std::uint8_t>(last.id));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(get(rec, t::PERCENTS.at(i)), 50);
  for (std::size_t i = 68; i <= 71; ++i) EXPECT_EQ(rec[i], 1) << i;
  EXPECT_EQ(rec[67], 0);

  TerritoryEdit e;
  e.id = static_cast<std::uint8_t>(last.id);
  e.name = "Short";
  e.rights = {2, 3, 4, 5};
  e.buyable = {6, 7, 8, 9};
  e.goodwill = 0x1234;
  e.border_visible = 10;
  e.remap_right_click = 11;
  e.separate_purchases = 12;
  e.remap_to = 13;
  EXPECT_EQ(w.editor_edit_territory(e), 255);
  const Bytes ed = w.state->map.pool(PoolKind::Territory).get(last.id)->bytes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ed.data() + 4)), "Short");
  EXPECT_EQ(ed[35], 0);  // the edit zeroes the name through byte 35
  // The edit stores these values as they are given, without turning them into 0 or 1. In order
  // they are border, right-click remap, the four rights and the remap target.
  EXPECT_EQ(ByteVec(ed.begin() + 36, ed.begin() + 43), (ByteVec{10, 11, 2, 3, 4, 5, 13}));
  EXPECT_EQ(ed[67], 12);
  EXPECT_EQ(ByteVec(ed.begin() + 68, ed.begin() + 72), (ByteVec{6, 7, 8, 9}));
  EXPECT_EQ(get(ed, t::EDITOR_78), 0x1234);
  e.id = 0;
  EXPECT_EQ(w.editor_edit_territory(e), 24);
}

TEST(WorldEditing, PlacesAreAddedEditedAndRemoved) {
  World w = small_world(6, 5, 100);
  namespace p = formats::place_record;
  // Column 6 is just off a map 6 wide. 5121 is 0x1401, so a position off the map is refused with
  // code 20.
  EXPECT_EQ(w.editor_add_place(6, 0, 1, text("Off")), 5121u);
  EXPECT_EQ(w.editor_add_place(0, -1, 1, text("Off")), 5121u);
  const std::uint32_t answer = w.editor_add_place(2, 3, 2, text("Harbour"));
  ASSERT_EQ(answer & 0xFFFF, 0u);
  const std::uint16_t id = static_cast<std::uint16_t>(answer >> 16);
  formats::RecordPool& places = w.state->map.pool(PoolKind::Place);
  ASSERT_NE(places.get(id), nullptr);
  EXPECT_EQ(get(Bytes(places.get(id)->bytes), p::SIZE_CLASS), 2);
  EXPECT_EQ(tile_mark_value(w.state->map, 2, 3, formats::struct_record::KIND_PLACE),
            std::optional<std::int32_t>(id));

  PlaceEdit e;
  e.id = id;
  e.name = "A place name of thirty bytes.";
  // More weights than the 53 a place keeps, and above the limit: 250 is stored as 200, while the
  // 17 in front is left alone.
  e.weights.assign(60, 250);
  e.weights[0] = 17;
  e.type = 9;
  e.size = 9;
  e.architecture = 5;
  e.trend = 6;
  // Copied before the edit, so that the bytes past the weights can be compared with their old
  // values.
  const ByteVec before = places.get(id)->bytes.vec();
  EXPECT_EQ(w.editor_edit_place(e), 255);
  Bytes rec = places.get(id)->bytes;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.data() + 22)), "A place name of thirt");
  // A type of 9 is brought down to 2 and a size of 9 to 4, while architecture 5 and trend 6 are
  // stored as given.
  EXPECT_EQ(rec[16], 2);
  EXPECT_EQ(rec[44], 4);
  EXPECT_EQ(rec[17], 5);
  EXPECT_EQ(rec[73], 6);
  EXPECT_EQ(get(rec, p::WEIGHTS.at(0)), 17);
  EXPECT_EQ(get(rec, p::WEIGHTS.at(52)), 200);
  // 53 weights of 2 bytes from byte 74 end before byte 180. The seven surplus weights must not
  // spill into what follows.
  EXPECT_TRUE(std::equal(rec.begin() + 74 + 106, rec.end(), before.begin() + 74 + 106));  // past 53 values
  // An empty list means no change to the weights, so the 17 is still there after the second edit.
  e.weights.clear();
  e.name = "B";
  EXPECT_EQ(w.editor_edit_place(e), 255);
  EXPECT_EQ(get(Bytes(places.get(id)->bytes), p::WEIGHTS.at(0)), 17);
  e.id = 0;
  EXPECT_EQ(w.editor_edit_place(e), 22);

  // Two industries in the place's chain; the walk frees both.
  namespace ind = formats::industry_record;
  formats::RecordPool& industries = w.state->map.pool(PoolKind::Industry);
  // Two industries the world already has are borrowed and linked by hand: the place points to a, a
  // to b, and b back to a.
  const std::uint16_t a = static_cast<std::uint16_t>(industries.records[0].id);
  const std::uint16_t b = static_cast<std::uint16_t>(industries.records[1].id);
  put(MutBytes(places.get(id)->bytes), p::INDUSTRIES, a);
  put(MutBytes(places.get(id)->bytes), p::COLUMN, 2);
  put(MutBytes(places.get(id)->bytes), p::ROW, 3);
  put(MutBytes(industries.get(a)->bytes), ind::PLACE, id);
  put(MutBytes(industries.get(a)->bytes), ind::NEXT_IN_PLACE, b);
  put(MutBytes(industries.get(b)->bytes), ind::PLACE, id);
  put(MutBytes(industries.get(b)->bytes), ind::NEXT_IN_PLACE, a);  // a loop ends too
  // The walk must stop although the chain has no end. Afterwards both industries remain in their
  // pool with their place and their link set to 0.
  EXPECT_EQ(w.editor_remove_place(id), 255);
  EXPECT_EQ(places.get(id), nullptr);
  for (std::uint16_t i : {a, b}) {
    EXPECT_EQ(get(Bytes(industries.get(i)->bytes), ind::PLACE), 0);
    EXPECT_EQ(get(Bytes(industries.get(i)->bytes), ind::NEXT_IN_PLACE), 0);
  }
  EXPECT_FALSE(tile_mark_value(w.state->map, 2, 3, formats::struct_record::KIND_PLACE));
  // The place is gone, so removing it again answers 22, the same code as editing place 0.
  EXPECT_EQ(w.editor_remove_place(id), 22);
}

TEST(WorldEditing, OperationsRecordNoGapsAndWidenThePendingMarks) {
  World w = small_world(6, 6, 100);
  const formats::TextTable texts;
  EXPECT_TRUE(w.editor_fill(1, 1, 4, FillMatch::Match, true));
  EXPECT_EQ(w.editor_remove_territory(1), 6);
  // Cleared after the fill, so that the rectangle below comes from the height brush alone.
  w.state->pending_marks.reset();
  w.editor_height_brush(HeightBrushMode::RaiseLower, 1, 1, 2, 3);
  // The marks to refresh reach 4,4 on one side of 1,1 but stop at 0,0 on the other, the edge of
  // the map.
  EXPECT_EQ(w.state->pending_marks, (TileRect{0, 0, 4, 4}));
  w.editor_river(2, 2, true);
  w.editor_trees(3, 3, 1, 1, 1);
  w.editor_paint_mixed(3, 3, 1, 5);
  // Looked at once at the end, so it covers the fill, the refused removal, the height brush, the
  // river, the trees and the mixed paint together.
  EXPECT_TRUE(w.state->counters.gaps.empty());
}

}  // namespace
}  // namespace kelvo::sim
