/*
 * Tests how lots leave an industry's pile and how they return to it. The fixture builds one
 * industry whose lots are chained from FIRST_LOT through NEXT, and links it to two stations that
 * each count three lots. Removing or returning a lot can touch the chain, the stations' supply
 * counts and the car that names the lot, so the tests check these together. The map records are
 * made before start, the lots after it, because add_lot needs the world and the view.
 */
#include "train_fixture.hpp"

#include "tools/make-game/train_line.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/trains/lots.hpp"

namespace kelvo::sim::test {
namespace {

namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace lt = formats::lot_record;
namespace lk = formats::link_record;

constexpr std::uint8_t TYPE = 4;

// An industry linked to two stations with a pile of three lots of its slot-0
// cargo, counted at both stations.
struct Pile : Rails {
  std::uint16_t a = 0, b = 0;
  std::int32_t industry = 0;
  std::uint8_t cargo = 0;
  std::vector<std::int32_t> lots;
  void SetUp() override {
    a = station(10, 40);
    b = station(20, 40);
    industry = static_cast<std::int32_t>(mkgame::add_record(map, PoolKind::Industry));
    auto& i = map.pool(PoolKind::Industry).get(static_cast<std::uint64_t>(industry))->bytes;
    formats::put(i, ind::INDUSTRY_TYPE, TYPE);
    // Has to agree with the number of link records made in the loop below.
    formats::put(i, ind::LINKED_STATIONS, 2);
    std::int32_t next = 0;
    // Each new link points to the one made before it, so building b first gives the order a, b,
    // end.
    for (std::uint16_t s : {b, a}) {
      ByteVec link(lk::STORED_SIZE, 0);
      formats::put(link, lk::BUILDING, static_cast<std::uint16_t>(industry));
      formats::put(link, lk::VALUE, s);
      formats::put(link, lk::NEXT, next);
      next = static_cast<std::int32_t>(mkgame::add_record(map, PoolKind::Link, link));
    }
    formats::put(i, ind::LINKS, next);
    start();
    // The cargo is read from the type's row in the image, so the lots match what this industry
    // type has in that slot. Rows are 144 bytes long, so type 4 reads at 144 * 4 + 5 = 581 bytes
    // past the base.
    cargo = world->state->tables.image.read_u8(0x541AE0 + 144 * TYPE + 5);
    // add_lot puts each lot at the head of the chain, so inserting at the front keeps the vector
    // in the same order as the pile.
    for (int k = 0; k < 3; ++k) lots.insert(lots.begin(), add_lot(industry));
    for (std::uint16_t s : {a, b}) supply_put(s, 3);
  }
  // With from set to 0 the lot joins no pile: no industry's FIRST_LOT is changed. Tests use this
  // for strays and orphans.
  std::int32_t add_lot(std::int32_t from) {
    ByteVec l(lt::STORED_SIZE, 0);
    formats::put(l, lt::CARGO, cargo);
    formats::put(l, lt::INDUSTRY, static_cast<std::uint16_t>(from));
    formats::put(l, lt::CREATED, static_cast<std::uint32_t>(world->clock));
    // The old head has to be read here, before FIRST_LOT is pointed at the new lot, or the rest of
    // the pile would be lost.
    formats::put(l, lt::NEXT, view->record_get(PoolKind::Industry, from, ind::FIRST_LOT));
    const auto id =
        static_cast<std::int32_t>(formats::pool_alloc(world->state->map.pool(PoolKind::Lot), l).value());
    if (from != 0) view->record_put(PoolKind::Industry, from, ind::FIRST_LOT, static_cast<std::uint16_t>(id));
    return id;
  }
  // The walk stops after nine lots, so a chain damaged into a loop makes the comparison fail
  // instead of hanging the test.
  std::vector<std::int32_t> pile() const {
    std::vector<std::int32_t> out;
    for (std::int32_t l = view->record_get(PoolKind::Industry, industry, ind::FIRST_LOT);
         l != 0 && out.size() < 9; l = view->record_get(PoolKind::Lot, l, lt::NEXT))
      out.push_back(l);
    return out;
  }
  std::int16_t supply(std::uint16_t s) const {
    return view->record_get(PoolKind::Station, s, st::SUPPLY_COUNT.at(cargo));
  }
  void supply_put(std::uint16_t s, std::int16_t v) {
    view->record_put(PoolKind::Station, s, st::SUPPLY_COUNT.at(cargo), v);
  }
  // T is deduced from the field alone, so a plain value passed as v converts to the field's type.
  template <typename T>
  void lot_set(std::int32_t l, formats::Field<T> f, std::type_identity_t<T> v) {
    view->record_put(PoolKind::Lot, l, f, v);
  }
  bool alive(std::int32_t l) const { return view->record_exists(PoolKind::Lot, l); }
};

TEST_F(Pile, RemovingLotsKeepsThePileLinked) {
  ASSERT_EQ(pile(), lots);
  const std::int32_t head = lots[0], middle = lots[1], last = lots[2];
  station_unlink_lot(*view, middle);
  EXPECT_EQ(pile(), (std::vector<std::int32_t>{head, last}));
  EXPECT_FALSE(alive(middle));
  // A never-loaded lot waiting nowhere lowers the count at every linked station.
  EXPECT_EQ(supply(a), 2);
  EXPECT_EQ(supply(b), 2);
  // A loaded lot releases nothing; the head moves on.
  lot_set(head, lt::LOADING_STATION, a);
  station_unlink_lot(*view, head);
  EXPECT_EQ(pile(), (std::vector<std::int32_t>{last}));
  EXPECT_EQ(supply(a), 2);
  // Ids that are free or not ids at all change nothing.
  station_unlink_lot(*view, head);
  station_unlink_lot(*view, 0);
  station_unlink_lot(*view, -3);
  EXPECT_EQ(pile(), (std::vector<std::int32_t>{last}));
  EXPECT_EQ(gaps("station_unlink_lot"), 0u);
}

TEST_F(Pile, AWaitingLotReleasesOnlyItsStation) {
  // The two stations get different flags to show which one is reset: a's count falls from 1 to 0
  // and its flag is cleared with it.
  view->record_put(PoolKind::Station, a, st::SUPPLY_FLAG.at(cargo), st::SUPPLY_FROM_NEIGHBOUR);
  view->record_put(PoolKind::Station, b, st::SUPPLY_FLAG.at(cargo), 1);
  supply_put(a, 1);
  lot_set(lots[1], lt::WAITING_AT, a);
  station_unlink_lot(*view, lots[1]);
  EXPECT_EQ(supply(a), 0);
  // B is linked to the same industry but keeps its 3, because the lot was waiting at a.
  EXPECT_EQ(supply(b), 3);
  EXPECT_EQ(view->record_get(PoolKind::Station, a, st::SUPPLY_FLAG.at(cargo)), 0);
  EXPECT_EQ(gaps("station_unlink_lot"), 2u);  // the removal and the release
  // Missing from its pile: the waiting station is forgotten and the linked
  // stations' counts are lowered instead; a flag of 1 stays.
  const std::int32_t stray = add_lot(0);
  lot_set(stray, lt::INDUSTRY, static_cast<std::uint16_t>(industry));
  lot_set(stray, lt::WAITING_AT, b);
  supply_put(b, 1);
  station_unlink_lot(*view, stray);
  EXPECT_EQ(gaps("station_unlink_lot"), 2u);
  // A's count was already 0 and goes to -1: it is signed and not held at zero. B's falls from 1 to
  // 0.
  EXPECT_EQ(supply(a), -1);
  EXPECT_EQ(supply(b), 0);
  EXPECT_EQ(view->record_get(PoolKind::Station, b, st::SUPPLY_FLAG.at(cargo)), 1);
}

TEST_F(Pile, ALotOfAVanishedIndustryLeavesItsCar) {
  const auto c = static_cast<std::int32_t>(world->state->map.pool(PoolKind::Car).records.front().id);
  const std::int32_t orphan = add_lot(0);
  // No industry has the number 999, so there is neither a pile to search nor a link list to
  // follow.
  lot_set(orphan, lt::INDUSTRY, std::uint16_t{999});
  lot_set(orphan, lt::WAITING_AT, a);
  lot_set(orphan, lt::CAR, static_cast<std::uint16_t>(c));
  // Lot and car name each other here, and removing the lot has to clear the car's side too.
  car_set(c, cr::LOT, orphan);
  station_unlink_lot(*view, orphan);
  EXPECT_FALSE(alive(orphan));
  EXPECT_EQ(car(c, cr::LOT), 0);
  // The lot was waiting at a, yet a's count stays at 3 because the industry is gone.
  EXPECT_EQ(supply(a), 3);
  EXPECT_EQ(gaps("station_unlink_lot"), 0u);
  // A car that carries another lot keeps it.
  car_set(c, cr::LOT, lots[2]);
  // The lot names the car, but the car holds lots[2]. The car's own field decides, so it is left
  // as it is.
  lot_set(lots[0], lt::CAR, static_cast<std::uint16_t>(c));
  station_unlink_lot(*view, lots[0]);
  EXPECT_EQ(car(c, cr::LOT), lots[2]);
}

TEST_F(Pile, AYoungLotReturnsToItsPile) {
  const std::int32_t life = lot_lifetime(*view, static_cast<std::int8_t>(cargo));
  ASSERT_GT(life, 4);
  const auto counter = ind::PILES.at(0);
  const std::uint16_t before = view->record_get(PoolKind::Industry, industry, counter);
  const std::int32_t l = lots[1];
  lot_set(l, lt::LOADING_STATION, a);
  lot_set(l, lt::CAR, std::uint16_t{77});
  lot_set(l, lt::LOADED_AT, world->clock);
  // Makes the lot one minute younger than half its lifetime. With a lifetime of 10 it is 10 / 2 -
  // 1 = 4 minutes old, and the extra minute further down brings it to exactly 5.
  lot_set(l, lt::CREATED, static_cast<std::uint32_t>(world->clock - life / 2 + 1));
  lot_back_to_industry(*view, l);
  EXPECT_EQ(view->record_get(PoolKind::Industry, industry, counter), before + 1);
  EXPECT_EQ(view->record_get(PoolKind::Lot, l, lt::LOADING_STATION), 0);
  EXPECT_EQ(view->record_get(PoolKind::Lot, l, lt::CAR), 0);
  EXPECT_EQ(view->record_get(PoolKind::Lot, l, lt::LOADED_AT), 0);
  // The lot never left the chain, so its place between the other two is unchanged and it is not
  // linked a second time.
  EXPECT_EQ(pile(), lots);
  // The lot is on offer again at both linked stations, so each count rises from 3 to 4.
  EXPECT_EQ(supply(a), 4);
  EXPECT_EQ(supply(b), 4);
  EXPECT_EQ(world->state->counters.hit_count("lot_back_to_industry"), 1u);
  // It keeps its creation time: a minute later it is exactly half its
  // lifetime old and is removed instead.
  view->clock += 1;
  lot_back_to_industry(*view, l);
  EXPECT_FALSE(alive(l));
  EXPECT_EQ(pile(), (std::vector<std::int32_t>{lots[0], lots[2]}));
  // The hit count stays at 1, so it counts lots that were returned and not calls that ended in
  // removal.
  EXPECT_EQ(world->state->counters.hit_count("lot_back_to_industry"), 1u);
}

}  // namespace
}  // namespace kelvo::sim::test
