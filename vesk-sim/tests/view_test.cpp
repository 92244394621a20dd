/*
 * Runs the view's queries and writes against a demo world and compares the results with the bytes
 * in the world's records. Each test gets a fresh world, changes records either through the view or
 * directly in the pools, and then looks from the other side, so both must work on the same state.
 * Absent records, broken chains and out-of-range indexes are covered beside the normal cases:
 * reads answer zero or empty, while writes to missing records stop the program. The last two tests
 * need no world and check the random generators alone.
 */
#include "sim_fixture.hpp"
#include "vesk-formats/records/car.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-formats/terrain.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/queries.hpp"
#include "vesk-sim/rng.hpp"

#include <gtest/gtest.h>
#include <array>

namespace kelvo::sim {
namespace {

using core::ByteVec;
using formats::PoolKind;

// A demo world and a view over it for one test.
struct ViewFixture : ::testing::Test {
  // Must stay declared before the view, because members are initialised in order of declaration
  // and the view is built from the world's parts.
  World world = test::demo_world();
  TrainStepView view{*world.state, world.random, world.game_random, world.clock};

  // The pool must hold at least one record, since front() on an empty vector is undefined.
  std::int32_t first_id(PoolKind kind) {
    return static_cast<std::int32_t>(world.state->map.pool(kind).records.front().id);
  }
  // The id must name a present record, because the result of get is dereferenced at once.
  formats::RecordBytes& bytes(PoolKind kind, std::int32_t id) {
    return world.state->map.pool(kind).get(id)->bytes;
  }
};

TEST_F(ViewFixture, AbsentRecordsReadZero) {
  const std::int32_t station = first_id(PoolKind::Station);
  // Stored in little-endian order as D4 C3 B2 A1, so the u16 at offset 8 is 0xC3D4 and the byte at
  // offset 11 is 0xA1.
  view.record_put<std::uint32_t>(PoolKind::Station, station, 8, 0xA1B2C3D4u);
  EXPECT_EQ(view.record_u32(PoolKind::Station, station, 8), 0xA1B2C3D4u);
  EXPECT_EQ(view.record_u16(PoolKind::Station, station, 8), 0xC3D4u);
  EXPECT_EQ(view.record_u8(PoolKind::Station, station, 11), 0xA1u);
  // The negated id of a live station is included so that a lookup which drops the sign would be
  // noticed.
  for (std::int32_t id : {0, -1, -station, 9999}) {
    EXPECT_EQ(view.record_u32(PoolKind::Station, id, 8), 0u) << id;
    EXPECT_TRUE(view.record_bytes(PoolKind::Station, id).empty()) << id;
  }
}

// Reads of absent records give zero, but a lost write would go unnoticed, so it ends the program
// with a message. Each EXPECT_DEATH statement runs in a child process and leaves this world as it
// was. The brackets are escaped because the expected message is a regular expression.
TEST_F(ViewFixture, WritesToMissingRecordsStop) {
  const std::uint8_t b[1] = {1};
  EXPECT_DEATH(view.record_write(PoolKind::Station, 5000, 0, b), "write to missing record Station\\[5000\\]");
  EXPECT_DEATH(view.record_write(PoolKind::Company, 0, 0, b), "write to missing record Company\\[0\\]");
  const std::int32_t lot = first_id(PoolKind::Lot);
  EXPECT_DEATH(view.record_write(PoolKind::Lot, lot, 21, b), "beyond");
  EXPECT_DEATH((void)view.tile_byte(0, 0, 10), "runtime tile byte 10 not modelled");
  EXPECT_DEATH((void)view.ring_step_column(9999, 0), "train 9999 has no extras");
}

TEST_F(ViewFixture, RemovedCarsGoToTheArchive) {
  const std::int32_t car = first_id(PoolKind::Car);
  // A changed byte shows that the archive takes the car's current bytes. They are copied before
  // the removal, after which the record is gone.
  bytes(PoolKind::Car, car)[3] = 0x5A;
  const ByteVec old = bytes(PoolKind::Car, car).vec();
  view.view_remove_record(PoolKind::Car, car);
  EXPECT_FALSE(view.record_exists(PoolKind::Car, car));
  EXPECT_EQ(view.removed_cars.at(static_cast<std::uint32_t>(car)), old);
  // A new car with the same id, removed again, replaces the archived bytes.
  ByteVec fresh(old.size(), 7);
  auto& pool = world.state->map.pool(PoolKind::Car);
  pool.hint = car - 1;  // the allocator looks from the slot after its hint
  // The check on replacement below means something only if the new car gets the same id, so the
  // test stops here otherwise.
  ASSERT_EQ(formats::pool_alloc(pool, fresh).value(), static_cast<std::uint32_t>(car));
  view.view_remove_record(PoolKind::Car, car);
  EXPECT_EQ(view.removed_cars.at(static_cast<std::uint32_t>(car)), fresh);
  // Other kinds are not archived.
  view.view_remove_record(PoolKind::Lot, first_id(PoolKind::Lot));
  // Still one entry: the second car replaced the first under the same id, and the lot added none.
  EXPECT_EQ(view.removed_cars.size(), 1u);
}

// The chain is ordered by falling kind, and the u16 at offset 5 of a structure record holds the id
// of the next one. Kinds 4 and 1 are added first, so kind 3 has to be linked in between them. Bit
// 0x10 of tile byte 2 is set while the kind 3 record is there.
TEST_F(ViewFixture, StructureChainKeepsKindOrderAndTheMarkBit) {
  const std::uint32_t owner = view.tile_mark_add(5, 6, 4, 17);
  const std::uint32_t anim = view.tile_mark_add(5, 6, 1, 3);
  EXPECT_EQ(view.tile_owner(5, 6), 17);
  EXPECT_EQ(view.tile_link(5, 6, 1), anim);
  EXPECT_EQ(view.tile_byte(5, 6, 2) & 0x10, 0);
  const std::uint32_t marked = view.tile_mark_add(5, 6, 3, 2);
  EXPECT_EQ(view.record_u16(PoolKind::Struct, static_cast<std::int32_t>(owner), 5), marked);
  EXPECT_EQ(view.record_u16(PoolKind::Struct, static_cast<std::int32_t>(marked), 5), anim);
  EXPECT_EQ(view.tile_byte(5, 6, 2) & 0x10, 0x10);
  // Removal must undo all three effects: the owner links to the kind 1 record again, the bit is
  // cleared and the record is freed.
  view.tile_mark_remove(5, 6, 3, 2);
  EXPECT_EQ(view.tile_byte(5, 6, 2) & 0x10, 0);
  EXPECT_EQ(view.record_u16(PoolKind::Struct, static_cast<std::int32_t>(owner), 5), anim);
  EXPECT_FALSE(view.record_exists(PoolKind::Struct, static_cast<std::int32_t>(marked)));
  view.tile_mark_remove(5, 6, 4, 99);  // no such record: nothing happens
  EXPECT_EQ(view.tile_owner(5, 6), 17);
}

TEST_F(ViewFixture, CyclicStructureChainEndsItsWalk) {
  const std::uint32_t a = view.tile_mark_add(1, 1, 4, 1);
  const std::uint32_t b = view.tile_mark_add(1, 1, 4, 2);
  view.record_put<std::uint16_t>(PoolKind::Struct, static_cast<std::int32_t>(b), 5,
                                 static_cast<std::uint16_t>(a));
  // Neither record is of kind 9, so the search and the removal cannot stop at a match and have to
  // end by themselves.
  EXPECT_EQ(view.tile_link(1, 1, 9), 0u);
  view.tile_mark_remove(1, 1, 9, 0);
  // Kind 2 sorts behind both records of kind 4, so the insertion has to walk past them too.
  EXPECT_EQ(view.tile_mark_add(1, 1, 2, 0) != 0, true);
}

TEST_F(ViewFixture, ChainLinkToAMissingRecordEndsTheWalk) {
  const std::uint16_t missing = 60000;
  // Writes the chain head straight into the tile, as no call of the view would link to a record
  // that does not exist. Tile 2 is column 2 of row 0.
  formats::put(world.state->map.tile(2), formats::tile_field::CHAIN, missing);
  EXPECT_EQ(view.tile_link(2, 0, 0), missing);  // kind 0 answers the id without a record
  EXPECT_EQ(view.tile_link(2, 0, 4), 0u);
  view.tile_mark_remove(2, 0, 4, 0);
  // The new record becomes the head of the chain and keeps the unresolved id as its next link
  // instead of clearing it.
  const std::uint32_t added = view.tile_mark_add(2, 0, 4, 8);
  EXPECT_EQ(view.tile_link(2, 0, 4), added);
  EXPECT_EQ(view.record_u16(PoolKind::Struct, static_cast<std::int32_t>(added), 5), missing);
}

TEST_F(ViewFixture, PlaceTextReadsLatin1UpToItsEnd) {
  const std::int32_t place = first_id(PoolKind::Place);
  auto& rec = bytes(PoolKind::Place, place);
  const std::uint8_t text[] = {'x', 'A', 0xE9, 'b', 0, 'z'};
  std::copy(std::begin(text), std::end(text), rec.begin() + formats::place_record::TEXT.offset);
  // The numbers are a start and an end position within the text, the end not included: 1 to 10
  // starts at 'A' and stops early at the zero byte, and 1 to 3 reads two characters. Byte 0xE9
  // becomes the two UTF-8 bytes C3 A9. The literal is split because 'b' is a hex digit and would
  // otherwise be read as part of the escape.
  EXPECT_EQ(view.read_c_string(place, 1, 10),
            "A\xC3\xA9"
            "b");
  EXPECT_EQ(view.read_c_string(place, 1, 3), "A\xC3\xA9");
  EXPECT_EQ(view.read_c_string(place, 3, 3), "");
  EXPECT_EQ(view.read_c_string(9999, 0, 5), "");
}

// Modifiers are percentages, each giving a factor of 1 + m / 100, and the factors are multiplied.
// Four modifiers of -100 would give zero, or 0.00000001 if each factor alone were held at 0.01;
// the expected 0.01 shows that the combined result is held there too.
TEST_F(ViewFixture, CostFactorFloorsEveryModifier) {
  const std::int32_t company = first_id(PoolKind::Company);
  const std::int32_t person = first_id(PoolKind::Person);
  const std::int32_t territory = first_id(PoolKind::Territory);
  const std::uint32_t k = 2;
  formats::put(world.state->map.global, formats::global_field::MODIFIERS.at(k), -100);
  formats::put(bytes(PoolKind::Company, company), formats::company_record::MODIFIERS.at(k), -100);
  formats::put(bytes(PoolKind::Person, person), formats::person_record::MODIFIERS.at(k), -100);
  formats::put(bytes(PoolKind::Territory, territory), formats::territory_record::MODIFIERS.at(k), -100);
  EXPECT_FLOAT_EQ(view.view_cost_factor(k, company, person, territory), 0.01f);
  formats::put(world.state->map.global, formats::global_field::MODIFIERS.at(k), 50);
  // Ids of 0 add no modifier, which leaves the global one: 1 + 50 / 100 = 1.5.
  EXPECT_FLOAT_EQ(view.view_cost_factor(k, 0, 0, 0), 1.5f);
  // The company's chairman stands in for a missing person.
  formats::put(bytes(PoolKind::Company, company), formats::company_record::MODIFIERS.at(k), std::int16_t{0});
  formats::put(bytes(PoolKind::Company, company), formats::company_record::CHAIRMAN, person);
  formats::put(bytes(PoolKind::Person, person), formats::person_record::MODIFIERS.at(k), std::int16_t{100});
  // The company's own modifier is now 0, so this is 1.5 from the global block times 2.0 from the
  // chairman. Adding the percentages would give 2.5 instead.
  EXPECT_FLOAT_EQ(view.view_cost_factor(k, company, 0, 0), 3.0f);
}

// Lengths are in fixed point with 16 fraction bits, so a step of 64 is returned as 64 * 65536 =
// 4194304. The two cases with piece 1 both join sides that are four apart and differ in whether
// the sides are even or odd.
TEST_F(ViewFixture, TurnSpeedLimits) {
  const std::int32_t car = first_id(PoolKind::Car);
  struct Case {
    std::uint8_t entry, exit, piece;
    std::uint32_t want;
  };
  for (const Case& c : {Case{2, 6, 1, 64}, Case{3, 7, 1, 90}, Case{1, 2, 0, 80}}) {
    auto& car_bytes = bytes(PoolKind::Car, car);
    formats::put(car_bytes, formats::car_record::ENTRY_SIDE, c.entry);
    formats::put(car_bytes, formats::car_record::EXIT_SIDE, c.exit);
    formats::put(car_bytes, formats::car_record::TRACK_KIND, c.piece);
    EXPECT_EQ(view.car_step_length(car), c.want * 65536u);
  }
  EXPECT_EQ(view.car_step_length(0), 80u * 65536u);  // absent: all zero, piece 0
}

TEST_F(ViewFixture, StationPickTakesTheSecondMatchForAnyLaterIndex) {
  const auto& order = world.state->map.pool(PoolKind::Station).order_ids;
  ASSERT_GE(order.size(), 3u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    auto& s = bytes(PoolKind::Station, static_cast<std::int32_t>(order[i]));
    // The first station belongs to company 2 and the rest to company 1, so company 1's first match
    // is order[1] and its second is order[2].
    formats::put(s, formats::station_record::COMPANY, i == 0 ? 2 : 1);
    formats::put(s, formats::station_record::CLOSED, 0);
  }
  EXPECT_EQ(view.company_station_nth(true, 1, 0), order[1]);
  // Index 5 does not count five matches on: an index above 0 gives the second match.
  EXPECT_EQ(view.company_station_nth(true, 1, 5), order[2]);
  EXPECT_EQ(view.company_station_nth(true, 3, 0), 0u);
  // Without the filter the company is ignored and the index goes straight into the order list;
  // past its end the answer is 0.
  EXPECT_EQ(view.company_station_nth(false, 0, 1), order[1]);
  EXPECT_EQ(view.company_station_nth(false, 0, 500), 0u);
}

TEST_F(ViewFixture, BookingAndBuyingAnIndustry) {
  const std::int32_t company = first_id(PoolKind::Company);
  const std::int32_t industry = first_id(PoolKind::Industry);
  namespace c = formats::company_record;
  formats::put(bytes(PoolKind::Company, company), c::CASH, 1000.0);
  // The demo company may already have balances, so the checks below look at the change from these
  // values.
  const double equity = formats::get(bytes(PoolKind::Company, company), c::ACCOUNTS.at(7));
  const double asset = formats::get(bytes(PoolKind::Company, company), c::ACCOUNTS.at(3));
  // An amount booked on account 0 raises cash and lowers account 7 by the same sum.
  view.company_book_amount(company, 0, 250.0);
  EXPECT_DOUBLE_EQ(view.company_cash(company), 1250.0);
  EXPECT_DOUBLE_EQ(formats::get(bytes(PoolKind::Company, company), c::ACCOUNTS.at(7)), equity - 250.0);
  // Account 3 works the other way: the 50 is taken from cash, 1250 - 50 = 1200, and added to the
  // account.
  view.company_book_amount(company, 3, 50.0);
  EXPECT_DOUBLE_EQ(view.company_cash(company), 1200.0);
  EXPECT_DOUBLE_EQ(formats::get(bytes(PoolKind::Company, company), c::ACCOUNTS.at(3)), asset + 50.0);

  // Has to be read before the purchase, because afterwards the price comes from the amount paid.
  const std::int64_t price = view.industry_price(industry, company);
  view.company_pay_industry(company, industry);
  EXPECT_EQ(view.record_get(PoolKind::Industry, industry, formats::industry_record::OWNER), company);
  EXPECT_EQ(view.record_get(PoolKind::Industry, industry, formats::industry_record::PRICE_PAID), price);
  EXPECT_DOUBLE_EQ(view.company_cash(company), 1200.0 - static_cast<double>(price));
  // An owned industry costs what was paid.
  EXPECT_EQ(view.industry_price(industry, 0), price);
}

TEST_F(ViewFixture, TrainExtrasByColumn) {
  const std::int32_t train = first_id(PoolKind::Train);
  const auto n =
      static_cast<std::uint32_t>(view.record_get(PoolKind::Train, train, formats::train_record::RING_SIZE));
  ASSERT_GE(n, 2u);
  // A path of n empty steps, as a train holds once it has found its way.
  formats::TrainExtras& extras = world.state->map.train_extras.front();
  ASSERT_EQ(extras.train_id, static_cast<std::uint64_t>(train));
  // The steps need their space before they can be written, so the ring gets n times the step size
  // taken from the map's layout.
  extras.ring.assign(n * world.state->map.layout[formats::layout::RING_STEP_SIZE], 0);
  EXPECT_EQ(view.ring_step_column(train, 1), 0);
  view.ring_step_set(train, 1, 11, 22, 33, 44);
  view.ring_step_flags_set(train, 1, 5);
  EXPECT_EQ(view.ring_step_column(train, 1), 11);
  EXPECT_EQ(view.ring_step_row(train, 1), 22);
  EXPECT_EQ(view.ring_step_entry_side(train, 1), 33);
  EXPECT_EQ(view.ring_step_exit_side(train, 1), 44);
  EXPECT_EQ(view.ring_step_flags(train, 1), 5);
  const ByteVec& ring = world.state->map.train_extras.front().ring;
  // The ring is stored column by column, not step by step. The flags follow 6 bytes for each of
  // the n steps and take 2 bytes each, so those of step 1 start at 6 * n + 2; with n = 10 that is
  // byte 62.
  EXPECT_EQ(ring[6 * n + 2], 5);
  const auto stops = view.route_stops_load(train);
  ASSERT_EQ(stops.size(), view.record_get(PoolKind::Train, train, formats::train_record::STOP_COUNT));
  EXPECT_EQ(stops[0].station, view.stop_field_u16(train, 0, 0));
  EXPECT_EQ(view.stop_field_u16(train, 0, 0), collect_stop_entry_bytes(world.state->map, train, 0, 0, 1)[0]);
}

TEST_F(ViewFixture, TilesAndCorners) {
  const auto& m = world.state->map;
  // Corner 2 of tile (2, 3) is the grid point at column 3, row 4. A row of elevations has width +
  // 1 points, one more than there are tiles.
  EXPECT_EQ(view.tile_corner_height(2, 3, 2), static_cast<std::int16_t>(m.elevations[4 * (m.width + 1) + 3]));
  // Corner numbers repeat after four, so 6 means 2.
  EXPECT_EQ(view.tile_corner_height(2, 3, 6), view.tile_corner_height(2, 3, 2));
  EXPECT_EQ(view.tile_corner_height(-5, -5, 0), 0);
  EXPECT_EQ(view.tile_corner_height(0, static_cast<std::int32_t>(m.height) + 5, 0), 0);
  // A territory number beyond the company's 32 blocks grants nothing.
  formats::put(world.state->map.tile(0), formats::tile_field::TERRITORY, 200);
  EXPECT_FALSE(view.territory_access_allowed(first_id(PoolKind::Company), 0, 0));
  formats::put(world.state->map.tile(0), formats::tile_field::STATION_MARK, 'a');
  // The station mark opens the tile even to company 0, although its territory number is still 200.
  EXPECT_TRUE(view.territory_access_allowed(0, 0, 0));
  // The date is packed with the year in the low 16 bits, then month, day, hour and minute in 8
  // bits each. Month and day count from 1, so two full months give month 3 and day 1, and the 61
  // minutes give hour 1, minute 1. The shifts by 32 and 40 need the 64-bit constants.
  EXPECT_EQ(game_date_of(MINUTES_PER_YEAR * 1851 + MINUTES_PER_MONTH * 2 + 61),
            1851u | (3ull << 16) | (1ull << 24) | (1ull << 32) | (1ull << 40));
}

TEST_F(ViewFixture, TileQueryGrantsByAccessBitsOrWater) {
  const std::int32_t company = first_id(PoolKind::Company);
  // A kind word holds the terrain number above its low six bits, so the class's first base is
  // shifted up by 6.
  const auto water =
      static_cast<std::uint16_t>(formats::terrain_tables().classes[formats::WATER_CLASS].first_base << 6);
  const auto water_marked = static_cast<std::uint16_t>(water | 0x3F);
  const auto land = static_cast<std::uint16_t>(86 << 6 | 0x3F);
  struct Case {
    std::int32_t company;
    std::uint8_t mask, territory;
    std::uint16_t word;
    bool want;
  };
  const Case cases[] = {
      {company, 2, 3, land, true},          // access bit 1 shared with the mask
      {company, 1, 3, land, false},         // no shared bit, not water
      {company, 1, 3, water, true},         // water is open to all
      {0, 0xFF, 3, land, false},            // no company
      {-company, 0xFF, 3, land, false},     // negative id
      {9999, 0xFF, 3, water, true},         // absent company, water
      {company, 0xFF, 200, land, false},    // territory beyond the 32 blocks
      {company, 0, 3, 0xFFFF, false},       // kind word beyond the tables: class 0
      {company, 0, 3, water_marked, true},  // the low six bits do not change the kind
  };
  // Territory 3 grants access bit 1 alone, so mask 2 matches and mask 1 does not.
  formats::put(bytes(PoolKind::Company, company), formats::company_record::TERRITORY_ACCESS.at(3),
               std::uint8_t{0x02});
  for (const Case& c : cases) {
    auto tile = world.state->map.tile(1);
    formats::put(tile, formats::tile_field::TERRITORY, c.territory);
    formats::put(tile, formats::tile_field::KIND, c.word);
    // The casts make the byte values print as numbers instead of characters.
    EXPECT_EQ(view.view_tile_query(c.company, c.mask, 1, 0), c.want)
        << c.company << " " << int(c.mask) << " " << int(c.territory) << " " << c.word;
  }
}

// Index 0 is the link stored in the industry and each further index follows one NEXT. The chain is
// l1, l2, end, so index 1 reads the 321 of l2 and index 2 runs off the end and gives 0.
TEST_F(ViewFixture, SupplyValueFollowsTheLinkChain) {
  const std::int32_t industry = first_id(PoolKind::Industry);
  const auto& links = world.state->map.pool(PoolKind::Link).records;
  const auto l1 = static_cast<std::int32_t>(links[0].id), l2 = static_cast<std::int32_t>(links[1].id);
  formats::put(bytes(PoolKind::Industry, industry), formats::industry_record::LINKS, l1);
  formats::put(bytes(PoolKind::Link, l1), formats::link_record::NEXT, l2);
  formats::put(bytes(PoolKind::Link, l2), formats::link_record::NEXT, 0);
  formats::put(bytes(PoolKind::Link, l2), formats::link_record::VALUE, std::uint16_t{321});
  EXPECT_EQ(view.view_supply_value(industry, 1), 321);
  EXPECT_EQ(view.view_supply_value(industry, 2), 0);
}

TEST(Rng, GeneratorsStepAsTheGameDoes) {
  std::uint32_t s = 1;
  // A range of one value is answered without a draw, so the state must stay at 1.
  EXPECT_EQ(rng_range(s, 5, 5), 5);
  EXPECT_EQ(s, 1u);
  const std::int32_t v = rng_range(s, 0, 9);
  EXPECT_EQ(s, 1u * 1103515245u + 12345u);
  // The value comes from 15 bits of the new state, starting at bit 16, and both ends of the range
  // are included, hence the remainder by 10. From state 1 the new state is 1103527590, the bits
  // give 16838 and the result is 8.
  EXPECT_EQ(v, static_cast<std::int32_t>(((s >> 16) & 0x7FFF) % 10));
  std::uint32_t big = 7;
  // This range is wider than the 32768 values of one 15-bit draw, so the test checks the bounds
  // and not an exact number.
  const std::int32_t w = rng_range(big, 0, 100000);
  EXPECT_GE(w, 0);
  EXPECT_LE(w, 100000);
  std::uint32_t g = 0;
  // From state 0 the multiplier has no effect and the new state is the increment 2531011, which
  // gives 38.
  EXPECT_EQ(game_rng_draw(g), (2531011u >> 16) & 0x7FFF);
}

// A run of draws made side by side gives the draws one after another would,
// and leaves the state where they would, for every run length and for states
// across the whole range; so does a jump over any number of draws.
TEST(Rng, GameRunDrawsAsManySingleDraws) {
  std::uint32_t seeds = 12345;
  for (int trial = 0; trial < 200; ++trial) {
    const std::uint32_t start = seeds * 2654435761u + static_cast<std::uint32_t>(trial);
    seeds = start;
    for (std::size_t n = 1; n <= GameRngRun::MAX; ++n) {
      std::uint32_t one_by_one = start;
      std::uint32_t at_once = start;
      std::array<std::uint32_t, GameRngRun::MAX> drawn{};
      // Fills the first n entries of the array; the rest are not looked at.
      GameRngRun(n).draw(at_once, drawn);
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(drawn[i], game_rng_draw(one_by_one)) << n << " " << i;
      EXPECT_EQ(at_once, one_by_one) << n;
    }
    // At the top of each pass this state is the start moved on by that many draws, so the pass for
    // 0 checks that a jump over nothing returns the start.
    std::uint32_t stepped = start;
    for (std::uint64_t steps = 0; steps < 300; ++steps) {
      ASSERT_EQ(game_rng_after(start, steps), stepped) << steps;
      game_rng_draw(stepped);
    }
  }
  // Spans of 32768 and over take two draws.
  for (const std::uint16_t n : {std::uint16_t{0}, std::uint16_t{1}, std::uint16_t{32767},
                                std::uint16_t{32768}, std::uint16_t{65535}}) {
    std::uint32_t a = 99;
    std::uint32_t b = 99;
    const std::uint32_t first = game_rng_draw(b);
    // The second draw must be taken just when game_rng_upto takes it, or the states a and b would
    // differ below. One draw reaches 32767 at most, so 32768 is the first limit that needs two.
    const std::uint32_t second = n < 32768 ? 0 : game_rng_draw(b);
    EXPECT_EQ(game_rng_upto(a, n), game_rng_upto_of(first, second, n)) << n;
    EXPECT_EQ(a, b) << n;
    // The limit itself may be returned, and a limit of 0 leaves 0 as the one possible result.
    EXPECT_LE(game_rng_upto_of(first, second, n), n);
  }
}

}  // namespace
}  // namespace kelvo::sim
