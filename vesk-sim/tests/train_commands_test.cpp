#include "train_fixture.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/trains/car_type.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/trains/train.hpp"

#include <algorithm>

namespace kelvo::sim {
namespace {

namespace co = formats::company_record;
namespace rs = formats::route_stop;
using test::Rails;
namespace tr = formats::train_record;
namespace cr = formats::car_record;

constexpr std::uint32_t ENGINE_ROW_PRICE = 12;
constexpr std::uint32_t ENGINE_ROW_SECOND = 43;
constexpr std::uint32_t ENGINE_ROW_CAR = 44;
constexpr std::uint32_t ENGINE_ROW_CAR2 = 45;
constexpr std::uint32_t ENGINE_TENDER = 1;  // a synthetic engine with a tender

struct TrainCommands : Rails {
  std::optional<OpContext> ctx;

  void begin() {
    start();
    ctx.emplace(*view);
  }
  MutBytes image() { return world->state->tables.image.bytes_mut(); }
  std::size_t engine_at(std::uint32_t engine, std::uint32_t offset) {
    return formats::image_offset(formats::ENGINE_TABLE_VA + formats::ENGINE_ROW_SIZE * engine + offset);
  }
  template <typename T>
  T company_get(formats::Field<T> f) const {
    return view->record_get(PoolKind::Company, company, f);
  }
  double cash() const { return company_get(co::CASH); }
  std::int32_t buy(std::uint32_t engine = ENGINE_TENDER) {
    const TrainCreated r = train_create(*ctx, engine, company);
    EXPECT_TRUE(r.created);
    return r.train;
  }
  std::vector<formats::RouteStop> stops(std::int32_t t) const { return view->route_stops_load(t); }
  std::vector<std::uint16_t> stations_of(std::int32_t t) const {
    std::vector<std::uint16_t> out;
    for (const auto& s : stops(t)) out.push_back(s.station);
    return out;
  }
  // A waypoint stop at the tile, appended.
  void waypoint_add(std::int32_t t, std::uint16_t x, std::uint16_t y) {
    stop_insert(*ctx, t, get(t, tr::STOP_COUNT), std::nullopt, 0, 1, x, y);
  }
  std::vector<std::int32_t> cars(std::int32_t t) const {
    std::vector<std::int32_t> out;
    for (std::int32_t c = lead(t); c > 0 && out.size() < 16; c = car(c, cr::BEHIND)) out.push_back(c);
    return out;
  }
};

TEST_F(TrainCommands, BuyingATrainBooksTheUnroundedPriceAndStoresItTruncated) {
  namespace g = formats::global_field;
  formats::put(map.global, g::MODIFIERS.at(27), std::int16_t{10});  // engine class 0: 1.1
  formats::put(map.global, g::MODIFIERS.at(26), std::int16_t{-5});  // trains: 0.95
  begin();
  core::put_le<std::int32_t>(image(), engine_at(ENGINE_TENDER, ENGINE_ROW_PRICE), 40000);
  ASSERT_EQ(view->view_cost_factor(27, company, 0, 1), 1.1F);
  ASSERT_EQ(view->view_cost_factor(26, company, 0, 1), 0.95F);
  const double cash_before = cash();
  const double trains_before = company_get(co::ACCOUNTS.at(4));
  const std::int32_t count_before = company_get(co::TRAIN_COUNT);

  const std::int32_t t = buy();
  const double price = 40000 * 1.0450000095367429;
  EXPECT_EQ(get(t, tr::VALUE), 41800);
  EXPECT_EQ(cash(), cash_before - price);
  EXPECT_EQ(company_get(co::ACCOUNTS.at(4)), trains_before + price);
  EXPECT_EQ(company_get(co::TRAIN_COUNT), count_before + 1);
  EXPECT_EQ(get(t, tr::OWNER), company);
  EXPECT_EQ(get(t, tr::OWN_ID), t);
  EXPECT_EQ(get(t, tr::CURRENT_STOP), -1);
  EXPECT_EQ(get(t, tr::STOP_COUNT), 0);
  EXPECT_EQ(get(t, tr::HALT_REASON), 3);
  EXPECT_EQ(get(t, tr::ATTACHING), 0);
  EXPECT_EQ(get(t, tr::PLACEMENT_ALLOWED), 0);
  EXPECT_EQ(get(t, tr::CREATION_YEAR), view->year);
  EXPECT_EQ(get(t, tr::LAST_UPDATE), view->clock);
  EXPECT_EQ(world->state->counters.hit_count("train_create"), 1u);
  EXPECT_TRUE(stops(t).empty());
}

TEST_F(TrainCommands, AnEngineBringsOneOrTwoCarsAndTheirWeights) {
  begin();
  const std::uint32_t engine = ENGINE_TENDER;
  const std::uint8_t first = image()[engine_at(engine, ENGINE_ROW_CAR)];
  const std::uint8_t second = image()[engine_at(engine, ENGINE_ROW_CAR2)];
  // The tender weighs apart (kind 2): it counts in both sums.
  image()[formats::image_offset(car_type::field_va(second, car_type::KIND))] = 2;
  for (std::uint8_t flag : {1, 0}) {
    image()[engine_at(engine, ENGINE_ROW_SECOND)] = flag;
    const std::int32_t t = buy(engine);
    const std::vector<std::int32_t> chain = cars(t);
    ASSERT_EQ(chain.size(), flag != 0 ? 2u : 1u);
    EXPECT_EQ(car(chain[0], cr::CAR_TYPE), first);
    EXPECT_EQ(get(t, tr::LAST_CAR), chain.back());
    const std::int32_t engine_weight = car_weight(*view, chain[0]);
    const std::int32_t tender_weight = flag != 0 ? car_weight(*view, chain[1]) : 0;
    if (flag != 0) {
      EXPECT_EQ(car(chain[1], cr::CAR_TYPE), second);
    }
    EXPECT_EQ(get(t, tr::TRAIN_WEIGHT), engine_weight + tender_weight);
    EXPECT_EQ(get(t, tr::KIND2_WEIGHT), tender_weight);
  }
}

TEST_F(TrainCommands, OneStationRefusesWithoutTouchingAnything) {
  formats::RecordPool& stations = map.pool(PoolKind::Station);
  while (stations.records.size() > 1) stations.free(stations.order_ids.back());
  begin();
  const std::size_t trains = world->state->map.pool(PoolKind::Train).records.size();
  const std::size_t extras = world->state->map.train_extras.size();
  const TrainCreated r = train_create(*ctx, ENGINE_TENDER, company);
  EXPECT_FALSE(r.created);
  EXPECT_EQ(world->state->map.pool(PoolKind::Train).records.size(), trains);
  EXPECT_EQ(world->state->map.train_extras.size(), extras);
  EXPECT_EQ(world->state->counters.hit_count("train_create"), 0u);
}

TEST_F(TrainCommands, AReusedLowIdKeepsTheExtrasSortedAndTheOptionRecordsItsGap) {
  const std::uint64_t low = map.pool(PoolKind::Train).order_ids.front();
  map.pool(PoolKind::Train).free(low);
  map.pool(PoolKind::Train).hint = 0;  // the allocator takes the freed slot next
  std::erase_if(map.train_extras, [&](const auto& e) { return e.train_id == low; });
  formats::put(map.header, formats::header_field::OPTION_A, 1);
  begin();
  const std::int32_t t = buy();
  EXPECT_EQ(static_cast<std::uint64_t>(t), low);
  const auto& extras = world->state->map.train_extras;
  EXPECT_TRUE(std::ranges::is_sorted(extras, {}, &formats::TrainExtras::train_id));
  EXPECT_TRUE(std::ranges::any_of(extras, [&](const auto& e) { return e.train_id == low; }));
  buy();
  EXPECT_EQ(gaps("train_create_570229"), 2u);
}

}  // namespace
}  // namespace kelvo::sim
