#include "train_fixture.hpp"

#include "vesk-formats/records/lot.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-sim/trains/unload_rules.hpp"

namespace kelvo::sim::test {
namespace {

namespace st = formats::station_record;
namespace rs = formats::route_stop;

constexpr std::uint8_t COAL = 3;
constexpr std::uint8_t WOOD = 5;

// A train of three cars of COAL and one of WOOD on a route of three
// stations, each car loaded at the first station.
struct Cargo : Rails {
  std::vector<std::uint16_t> stations;
  std::int32_t t = 0;
  std::vector<std::int32_t> cars;
  void SetUp() override {
    for (std::int32_t x : {10, 20, 30}) stations.push_back(station(x, 40));
    t = train(stations, 1, {COAL, COAL, COAL, WOOD});
    start();
    for (std::int32_t i = 0; i < 4; ++i)
      cars.push_back(static_cast<std::int32_t>(train_cargo_car(map_(), image(), t, i)));
    for (std::int32_t c : cars) load(c);
    for (std::uint32_t s = 0; s < 3; ++s) slots(s, {});
  }
  const formats::Map& map_() const { return world->state->map; }
  const formats::DataImage& image() const { return world->state->tables.image; }
  void load(std::int32_t c) {
    ByteVec lot(formats::lot_record::STORED_SIZE, 0);
    core::put_le<std::uint16_t>(lot, formats::lot_record::LOADING_STATION.offset, stations[0]);
    const auto id = formats::pool_alloc(world->state->map.pool(PoolKind::Lot), lot).value();
    car_set(c, cr::LOT, static_cast<std::int32_t>(id));
  }
  MutBytes stop(std::uint32_t s) {
    for (auto& e : world->state->map.train_extras)
      if (e.train_id == static_cast<std::uint64_t>(t))
        return core::sub(MutBytes(e.stops), s * rs::SIZE, rs::SIZE);
    return {};
  }
  void slots(std::uint32_t s, std::vector<std::uint8_t> cargo) {
    formats::put(stop(s), rs::SLOT_COUNT, static_cast<std::uint8_t>(cargo.size()));
    for (std::size_t j = 0; j < rs::CARGO_SLOTS; ++j)
      formats::put(stop(s), rs::CARGO.at(j), j < cargo.size() ? cargo[j] : rs::EMPTY_SLOT);
  }
  void mode(std::uint32_t s, std::uint8_t flags) { formats::put(stop(s), rs::FLAGS, flags); }
  void accept(std::size_t k, std::uint8_t cargo) {
    view->record_put(PoolKind::Station, stations[k], st::ACCEPTS.at(cargo), 1);
  }
  // Unloads and transfers of cars 0..3 as two strings of 'u', 't' or '-'.
  std::string at_stop(std::int8_t s) {
    set(t, tr::CURRENT_STOP, s);
    std::string out;
    for (std::int32_t i = 0; i < 4; ++i) {
      const bool u = car_unloads_here(*view, t, i);
      const bool x = car_transfers_here(*view, t, i);
      out += u && x ? '!' : u ? 'u' : x ? 't' : '-';
    }
    return out;
  }
};

TEST_F(Cargo, CargoCarsAreNumberedInChainOrder) {
  EXPECT_EQ(train_cargo_car_count(map_(), image(), t), 4);
  EXPECT_EQ(cars[0], car(car(lead(t), cr::BEHIND), cr::BEHIND));  // engine, tender, then cargo
  EXPECT_EQ(car(cars[2], cr::BEHIND), cars[3]);
  EXPECT_EQ(train_cargo_car(map_(), image(), t, 4), 0u);
  EXPECT_EQ(train_cargo_car_count(map_(), image(), 9999), 0);
  // A chain that loops back on itself still ends.
  car_set(cars[3], cr::BEHIND, static_cast<std::int16_t>(lead(t)));
  EXPECT_GT(train_cargo_car_count(map_(), image(), t), 4);
}

TEST_F(Cargo, StopModesDecideEachCar) {
  // Nothing accepted anywhere: normal mode unloads all, there is no later acceptor.
  EXPECT_EQ(at_stop(1), "uuuu");
  // Keeping slots hold cars even without a later acceptor.
  slots(1, {COAL, COAL, WOOD});
  mode(1, 0x30);
  EXPECT_EQ(at_stop(1), "--u-");
  // Unload-all ignores the slots.
  mode(1, 0x20);
  EXPECT_EQ(at_stop(1), "uuuu");
  // Waypoints and the second option flag touch nothing.
  mode(1, rs::FLAG_WAYPOINT | 0x20);
  EXPECT_EQ(at_stop(1), "----");
  mode(1, 0x20);
  view->option_b = 1;
  EXPECT_EQ(at_stop(1), "----");
}

TEST_F(Cargo, QuotaRuleWithALaterAcceptor) {
  slots(1, {COAL, COAL, WOOD});
  // A later stop accepting coal: two coal cars kept, the third unloaded;
  // wood has no later acceptor and is unloaded despite its slot.
  accept(2, COAL);
  EXPECT_EQ(at_stop(1), "--uu");
  // The lot's own loading station is no later acceptor.
  view->record_put(PoolKind::Station, stations[2], st::ACCEPTS.at(COAL), 0);
  accept(0, COAL);
  EXPECT_EQ(at_stop(1), "uuuu");
  // A later acceptor that is a waypoint does not count either.
  accept(2, COAL);
  mode(2, rs::FLAG_WAYPOINT);
  EXPECT_EQ(at_stop(1), "uuuu");
  mode(2, 0);
  // An empty car is reported as unloading and not counted by the quota.
  car_set(cars[0], cr::LOT, 0);
  EXPECT_EQ(at_stop(1), "u--u");
  // Where the station accepts the cargo every car of it is delivered.
  accept(1, COAL);
  EXPECT_EQ(at_stop(1), "uuuu");
  // The header switch lets the slots govern without a later acceptor.
  view->record_put(PoolKind::Station, stations[2], st::ACCEPTS.at(COAL), 0);
  view->record_put(PoolKind::Station, stations[1], st::ACCEPTS.at(COAL), 0);
  formats::put(MutBytes(world->state->map.header), formats::header_field::SLOTS_GOVERN, 1);
  EXPECT_EQ(at_stop(1), "u---");
}

TEST_F(Cargo, TransferModeDropsWhatTheStationRefuses) {
  mode(1, 0x10);
  accept(1, WOOD);
  EXPECT_EQ(at_stop(1), "tttu");
  car_set(cars[1], cr::LOT, 0);  // empty cars are never transferred
  EXPECT_EQ(at_stop(1), "tutu");
  // A stop without station transfers every loaded car.
  formats::put(stop(1), rs::STATION, std::uint16_t{0});
  EXPECT_EQ(at_stop(1), "tutt");
}

TEST_F(Cargo, QuotaCountsTheFirstSlotsInUse) {
  slots(0, {COAL, WOOD, COAL, COAL});
  EXPECT_EQ(stop_cargo_quota(*view, t, 0, COAL, 4), 3);
  EXPECT_EQ(stop_cargo_quota(*view, t, 0, COAL, 2), 1);
  EXPECT_EQ(stop_cargo_quota(*view, t, 0, rs::EMPTY_SLOT, 6), 2);
}

TEST_F(Cargo, ARouteOfOneStopHasNoLaterAcceptor) {
  world->state->map.pool(PoolKind::Train).get(static_cast<std::uint64_t>(t))->bytes[tr::STOP_COUNT.offset] =
      1;
  slots(0, {COAL, COAL, COAL, WOOD});
  EXPECT_EQ(at_stop(0), "uuuu");
}

}  // namespace
}  // namespace kelvo::sim::test
