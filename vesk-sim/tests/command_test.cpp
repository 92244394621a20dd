/*
 * Checks player commands from their byte layout through validation to execution. Typed actions are
 * encoded into fixed-size records, the validator answers with a code, and a run returns an outcome
 * or a packed result word. The fixture gives every test its own demo world and the first company
 * in it, and tests set that company's cash so that either money or the rule under test decides.
 * Prices are worked out from the world's own factors and tables, which lets the tests probe the
 * exact limit.
 */
#include "vesk-sim/build/command.hpp"
#include "sim_fixture.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-sim/context.hpp"
#include "vesk-sim/trains/motion.hpp"
#include "vesk-sim/world.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {

using core::put_le;
using formats::get;
using formats::PoolKind;
using formats::put;
namespace co = formats::company_record;
namespace g = formats::global_field;
namespace ind = formats::industry_record;

constexpr formats::Field<double> CASH = co::ACCOUNTS.at(0);
constexpr std::uint32_t STATION_BUILDING_TYPE = 3;
constexpr std::uint32_t TOWN_TYPE = 60;

struct ValidateFixture : ::testing::Test {
  // The world must stay declared before the company id, because members are initialised in this
  // order and first_id reads the world.
  World world = test::demo_world();
  std::int32_t company = first_id(PoolKind::Company);

  std::int32_t first_id(PoolKind kind) {
    return static_cast<std::int32_t>(world.state->map.pool(kind).records.front().id);
  }
  void set_cash(double cash) {
    put(world.state->map.pool(PoolKind::Company).get(company)->bytes, CASH, cash);
  }
  // Runs the check alone, without executing the command, and gives either VALIDATION_ALLOWED or a
  // refusal code.
  std::uint8_t validate(const PlayerCommand& c) {
    OpRun run(*world.state, world.clock, world.random, world.game_random);
    return player_command_validate(run.ctx(), c);
  }
  // Each pair is a byte offset and a 32-bit value. The pairs are written after the tag and
  // company, so bytes not named keep what make gave them, and a pair at the company's offset would
  // replace it.
  PlayerCommand command(CommandTag tag, std::initializer_list<std::pair<std::size_t, std::int32_t>> fields) {
    PlayerCommand c = PlayerCommand::make(static_cast<std::uint8_t>(tag), company);
    for (auto [at, v] : fields) put_le<std::int32_t>(c.bytes, at, v);
    return c;
  }
  // Asks the simulation's own view for a cost factor, so expected prices follow the loaded world
  // and are not fixed numbers.
  float factor(std::uint32_t k, std::int32_t territory) {
    OpRun run(*world.state, world.clock, world.random, world.game_random);
    return run.view().view_cost_factor(k, company, 0, territory);
  }
};

// The word holds the refusal flag in bit 0, the code in bits 8 to 15 and a signed payload in the
// upper 32 bits. So 2561 is 10 * 256 + 1, a refusal with code 10. Bits 16 to 31 stay zero even for
// a payload of -2, whose sign must not spill downward.
TEST(CommandWord, FieldsSitWhereTheScreensReadThem) {
  EXPECT_EQ(COMMAND_NO_GAME, 2561u);
  EXPECT_EQ(command_result(false, REFUSAL_NO_ROUTE, 5000), (std::uint64_t{5000} << 32) | (8u << 8));
  const CommandResult r = command_result(true, REFUSAL_CASH, -2);
  EXPECT_TRUE(command_refused(r));
  EXPECT_EQ(command_code(r), REFUSAL_CASH);
  EXPECT_EQ(command_payload(r), -2);
  EXPECT_EQ(r & 0xFFFF0000u, 0u);
}

// Every tag with distinct values in every field: a field laid over another,
// or left out of the layout, comes back changed.
std::vector<PlayerAction> one_of_each() {
  return {Bulldoze{.company = 1, .x = 2, .y = 3, .area = 4},
          LayTrack{.single = 1,
                   .electric = 2,
                   .company = 3,
                   .x1 = 4,
                   .y1 = 5,
                   .x2 = 6,
                   .y2 = 7,
                   .start_dir = -1,
                   .end_dir = 8,
                   .bridge_type = 9},
          PlaceBuilding{.company = 1, .x = 2, .y = 3, .type = 4, .style = -1},
          StationImprovements{.station = 1, .mask = 0x3FFFFFFF},
          BuyTrain{.company = 1, .engine = 2, .copy_from = 3},
          StopInsert{.flag = 1, .train = 2, .position = 3, .station = 4, .x = 5, .y = 6},
          StopDelete{.train = 1, .index = 2},
          TrainDelete{.train = 1},
          ReplaceEngine{.train = 1, .engine = 2},
          StopCargo{.train = 1, .index = 2},
          StopFieldB{.value = 3, .train = 1, .index = 2},
          SetConsist{.slots = {1, 2, 3, 4, 5, 6}, .train = 7, .index = WHOLE_ROUTE},
          TrainFlags{.value = 1, .train = 2},
          TrainStart{.train = 1},
          StopFieldA{.value = 2, .train = 1, .index = 3},
          BuyRights{.mask = 0x0F, .company = 1, .territory = 2, .price = 3},
          TradeBuilding{.buy = true, .company = 1, .building = 2}};
}

// The record is decoded into one type and encoded again, so a byte that decode misses or misplaces
// comes back different.
template <typename T>
PlayerCommand round_trip(const PlayerCommand& c) {
  return encode(decode<T>(c));
}

TEST(TypedCommands, EachTagDecodesToWhatWasEncoded) {
  const std::vector<PlayerAction> all = one_of_each();
  // The list has to cover each tag once. A newly added tag fails here until it gets an entry
  // above.
  ASSERT_EQ(all.size(), COMMAND_TAG_COUNT);
  for (const PlayerAction& a : all) {
    const PlayerCommand c = encode(a);
    // The position of a type in the variant is also its tag byte, so reordering the variant would
    // change the meaning of stored records.
    EXPECT_EQ(c.kind(), a.index());
    // The visit serves only to name the type. The values passed on come from the encoded record,
    // not from the action.
    const PlayerCommand again =
        std::visit([&c](const auto& typed) { return round_trip<std::decay_t<decltype(typed)>>(c); }, a);
    EXPECT_EQ(again.bytes, c.bytes) << a.index();
  }
}

// Builds the expected records by hand from zeros. Comparing whole arrays also proves that the gaps
// between fields are written as zero. In a track record the tag and two flags take bytes 0 to 2,
// and the 32-bit fields follow every four bytes from 4 to 32.
TEST(TypedCommands, FieldsSitAtTheirBytesAndTheRestStaysZero) {
  const auto bytes = [](const PlayerAction& a) { return encode(a).bytes; };
  std::array<std::uint8_t, PLAYER_COMMAND_SIZE> lay{};
  lay[0] = 1;
  lay[1] = 1;
  lay[2] = 0;
  const std::array<std::pair<std::size_t, std::int32_t>, 8> fields{
      {{4, 7}, {8, 10}, {12, 11}, {16, 20}, {20, 11}, {24, -1}, {28, -1}, {32, 2}}};
  for (auto [at, v] : fields) put_le<std::int32_t>(lay, at, v);
  EXPECT_EQ(bytes(LayTrack{.single = 1,
                           .electric = 0,
                           .company = 7,
                           .x1 = 10,
                           .y1 = 11,
                           .x2 = 20,
                           .y2 = 11,
                           .start_dir = FREE_DIRECTION,
                           .end_dir = FREE_DIRECTION,
                           .bridge_type = 2}),
            lay);
  // The engine after a gap of four bytes; the selling and buying flag as a byte.
  std::array<std::uint8_t, PLAYER_COMMAND_SIZE> buy{};
  buy[0] = 4;
  put_le<std::int32_t>(buy, 4, 3);
  put_le<std::int32_t>(buy, 12, 9);
  put_le<std::int32_t>(buy, 16, 5);
  EXPECT_EQ(bytes(BuyTrain{.company = 3, .engine = 9, .copy_from = 5}), buy);
  EXPECT_EQ(bytes(TradeBuilding{.buy = true, .company = 1, .building = 2})[1], 1);
  EXPECT_EQ(bytes(TradeBuilding{.buy = false, .company = 1, .building = 2})[1], 0);
  // Six one-byte slots follow the tag, and byte 7 is padding, so the train id starts on byte 8.
  const auto consist = bytes(SetConsist{.slots = {1, 2, 3, 4, 5, 6}, .train = 7, .index = 3});
  EXPECT_EQ(std::vector<std::uint8_t>(consist.begin(), consist.begin() + 8),
            (std::vector<std::uint8_t>{11, 1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(core::get_i32(consist, 8), 7);
  EXPECT_EQ(core::get_i32(consist, 12), 3);
}

// A refused purchase must leave the save identical byte for byte in both modes, and a check must
// do so even when the purchase is allowed. An allowed execution must match what the encoded record
// does through player_command.
TEST_F(ValidateFixture, RunChecksWithoutChangingTheWorldAndExecutesAsTheRecordWould) {
  const Command expensive = PlayerAction{BuyTrain{.company = company, .engine = 5, .copy_from = 0}};
  set_cash(0);
  const ByteVec before = world.to_save().to_bytes();
  for (Mode mode : {Mode::Check, Mode::Exec}) {
    const Outcome o = world.run(expensive, mode);
    EXPECT_TRUE(o.refused);
    EXPECT_EQ(o.code, REFUSAL_CASH);
    EXPECT_EQ(world.to_save().to_bytes(), before);
  }
  // Allowed: the check changes nothing, the command its new train's id.
  set_cash(1e9);
  const ByteVec rich = world.to_save().to_bytes();
  // Cloned before the purchase, so that both worlds start from the same state and the two routes
  // can be compared by their whole saves.
  World twin = world.clone();
  EXPECT_EQ(world.run(expensive, Mode::Check), Outcome{});
  EXPECT_EQ(world.to_save().to_bytes(), rich);
  const Outcome bought = world.run(expensive, Mode::Exec);
  const CommandResult word = twin.player_command(encode(std::get<PlayerAction>(expensive)));
  EXPECT_EQ(bought.refused, command_refused(word));
  EXPECT_EQ(bought.id, command_payload(word));
  EXPECT_EQ(bought.cost, 0);
  EXPECT_EQ(world.to_save().to_bytes(), twin.to_save().to_bytes());
}

// A default-built world holds no game, and both modes have to refuse without touching one. Finance
// commands report this through a refusal code of their own kind, hence the separate check.
TEST(World, RunWithoutAGameRefusesEveryKindOfCommand) {
  World none;
  for (Mode mode : {Mode::Check, Mode::Exec}) {
    for (const Command& c : {Command{PlayerAction{TrainDelete{.train = 1}}}, Command{FoundingRequest{}}}) {
      const Outcome o = none.run(c, mode);
      EXPECT_TRUE(o.refused);
      EXPECT_EQ(o.code, REFUSAL_MISSING);
    }
    const Outcome f = none.run(FinanceCommand{DeclareBankruptcy{.company = 1}}, mode);
    EXPECT_TRUE(f.refused);
    EXPECT_EQ(f.finance_refusal().code, REFUSED_UNKNOWN);
  }
}

TEST_F(ValidateFixture, CommandsNamingNoCompanyAreRefusedAsMissing) {
  // These are the tags that carry a company id. Zero, a negative id and an id without a record
  // must all give the same answer.
  for (std::uint8_t tag : {0, 1, 2, 4, 15, 16}) {
    for (std::int32_t id : {0, -1, 9999}) {
      PlayerCommand c = PlayerCommand::make(tag, id);
      // Bridge type 0 is refused in its own right, so without this a track command could fail for
      // another reason than the company. For the other tags the value makes no difference to the
      // expected code.
      put_le<std::int32_t>(c.bytes, 32, 1);  // a valid bridge type
      EXPECT_EQ(validate(c), REFUSAL_MISSING) << int{tag} << " " << id;
    }
  }
  // The other tags carry no company: a train or station id sits there.
  for (std::uint8_t tag : {3, 5, 6, 13, 14})
    EXPECT_EQ(validate(PlayerCommand::make(tag, 0)), VALIDATION_ALLOWED);
  EXPECT_EQ(World{}.player_command(PlayerCommand::make(1, company)), COMMAND_NO_GAME);
}

// Cash is set so high that money cannot decide. Each row changes one field and leaves the rest as
// made, stepping over a limit: bulldozing takes an area of 0 to 20 and track a bridge type of 1 to
// 3. Building type 121 is still within the table, so it gets the building type refusal and not the
// general one.
TEST_F(ValidateFixture, OutOfRangeValuesAreRefused) {
  set_cash(1e12);
  const struct {
    CommandTag tag;
    std::size_t at;
    std::int32_t value;
    std::uint8_t code;
  } cases[] = {
      {CommandTag::Bulldoze, 16, -1, REFUSAL_OTHER},
      {CommandTag::Bulldoze, 16, 0, VALIDATION_ALLOWED},
      {CommandTag::Bulldoze, 16, 20, VALIDATION_ALLOWED},
      {CommandTag::Bulldoze, 16, 21, REFUSAL_OTHER},
      {CommandTag::LayTrack, 32, 0, REFUSAL_OTHER},
      {CommandTag::LayTrack, 32, 1, VALIDATION_ALLOWED},
      {CommandTag::LayTrack, 32, 3, VALIDATION_ALLOWED},
      {CommandTag::LayTrack, 32, 4, REFUSAL_OTHER},
      {CommandTag::LayTrack, 32, 255, REFUSAL_OTHER},
      {CommandTag::BuyTrain, 12, -1, REFUSAL_OTHER},
      {CommandTag::BuyTrain, 12, 66, REFUSAL_OTHER},
      {CommandTag::BuyTrain, 12, 0, VALIDATION_ALLOWED},
      {CommandTag::PlaceBuilding, 16, -1, REFUSAL_OTHER},
      {CommandTag::PlaceBuilding, 16, 122, REFUSAL_OTHER},
      {CommandTag::PlaceBuilding, 16, 121, REFUSAL_BUILDING_TYPE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validate(command(c.tag, {{c.at, c.value}})), c.code) << int(c.tag) << " " << c.value;
}

// The limit is inclusive: cash equal to the price is enough, and half a unit less is refused.
// Executing the refused command then returns the cash code with payload 0 and leaves the save
// unchanged.
TEST_F(ValidateFixture, BuyTrainPassesWithCashEqualToThePrice) {
  const formats::DataImage& img = world.state->tables.image;
  const std::int32_t engine = 5;
  const EngineRow row = engine_row_load(img, engine);
  // Both factors are widened to double before multiplying. The test sets cash to exactly this
  // product, so it must round the same way as the price in the check.
  const double price = double{factor(26, 1)} * double{factor(27 + row.engine_class, 1)} * row.price;
  ASSERT_GT(price, 0);
  const PlayerCommand c = command(CommandTag::BuyTrain, {{12, engine}});
  set_cash(price);
  EXPECT_EQ(validate(c), VALIDATION_ALLOWED);
  set_cash(price - 0.5);
  EXPECT_EQ(validate(c), REFUSAL_CASH);
  const formats::Map before = world.to_save();
  EXPECT_EQ(world.player_command(c), command_result(true, REFUSAL_CASH, 0));
  EXPECT_EQ(world.to_save().to_bytes(), before.to_bytes());
}

// With no cash at all, a town type must still be refused for its kind, which shows that the kind
// is tested first. The station building passes that test and then fails on cash.
TEST_F(ValidateFixture, PlaceBuildingChecksTheKindBeforeAnyPrice) {
  set_cash(0);
  EXPECT_EQ(validate(command(CommandTag::PlaceBuilding, {{8, 3}, {12, 3}, {16, TOWN_TYPE}})),
            REFUSAL_BUILDING_TYPE);
  // 3329 is 13 * 256 + 1, so the refusal flag is set, the code is 13 and the payload is 0.
  EXPECT_EQ(world.player_command(command(CommandTag::PlaceBuilding, {{16, TOWN_TYPE}})), 3329u);
  EXPECT_EQ(validate(command(CommandTag::PlaceBuilding, {{8, 3}, {12, 3}, {16, STATION_BUILDING_TYPE}})),
            REFUSAL_CASH);
  // The price tile is clamped to the map on both sides; its territory prices the building.
  formats::Map& map = world.state->map;
  // The last tile is the corner opposite tile 0. The two get different territories, so the
  // expected price depends on which corner the position is clamped to.
  const std::size_t last = map.width * map.height - 1;
  put(map.tile(last), formats::tile_field::TERRITORY, 40);
  put(map.tile(0), formats::tile_field::TERRITORY, 0);
  const double base = world.state->tables.image.read_u32(formats::BUILDING_TYPE_VA +
                                                         formats::BUILDING_ROW_SIZE * STATION_BUILDING_TYPE);
  // Coordinates far beyond the map must land on the last tile, with territory 40, and negative
  // ones on tile 0, with territory 0.
  for (auto [x, y, territory] : {std::tuple{1 << 30, 1 << 30, 40}, {-5, -7, 0}}) {
    const double price = double{factor(8, territory)} * base;
    const PlayerCommand c =
        command(CommandTag::PlaceBuilding, {{8, x}, {12, y}, {16, STATION_BUILDING_TYPE}});
    set_cash(price);
    EXPECT_EQ(validate(c), VALIDATION_ALLOWED);
    set_cash(price - 1);
    EXPECT_EQ(validate(c), REFUSAL_CASH);
  }
}

// Starts from a building that may be bought and breaks one condition at a time, putting it back
// before the next. The game level, the purchase switch, the territory right, the industry type and
// the owner each have to refuse on their own. Cash stays far above any need until the last part,
// which tests the price.
TEST_F(ValidateFixture, BuyingABuildingNeedsTheSwitchesTheTypeAndTheRight) {
  set_cash(1e12);
  const std::int32_t building = first_id(PoolKind::Industry);
  auto& rec = world.state->map.pool(PoolKind::Industry).get(building)->bytes;
  put(rec, ind::INDUSTRY_TYPE, 5);  // a buyable industry type
  put(rec, ind::TERRITORY, 3);
  put(rec, ind::OWNER, 0);
  auto& comp = world.state->map.pool(PoolKind::Company).get(company)->bytes;
  put(comp, co::TERRITORY_ACCESS.at(3), 4);  // buy buildings
  auto& global = world.state->map.global;
  // Byte 1 is still 0 here, and that means selling. The copy below sets it to 1 and becomes the
  // purchase.
  const PlayerCommand buy = command(CommandTag::TradeBuilding, {{8, building}});
  PlayerCommand b = buy;
  b.bytes[1] = 1;
  put(global, g::GAME_LEVEL, 1);
  put(global, g::BUILDING_PURCHASE, 1);
  EXPECT_EQ(validate(b), REFUSAL_TRADE);
  EXPECT_EQ(validate(buy), VALIDATION_ALLOWED);  // selling is always allowed
  put(global, g::GAME_LEVEL, 2);
  EXPECT_EQ(validate(b), VALIDATION_ALLOWED);
  put(global, g::BUILDING_PURCHASE, 0);
  EXPECT_EQ(validate(b), REFUSAL_TRADE);
  put(global, g::BUILDING_PURCHASE, 1);
  // A territory id beyond the company's 32 blocks grants no rights.
  put(rec, ind::TERRITORY, 40);
  EXPECT_EQ(validate(b), REFUSAL_TRADE);
  put(rec, ind::TERRITORY, 3);
  // Laying track (value 2) is not the right to buy.
  put(comp, co::TERRITORY_ACCESS.at(3), 2);
  EXPECT_EQ(validate(b), REFUSAL_TRADE);
  put(comp, co::TERRITORY_ACCESS.at(3), 4);
  put(rec, ind::INDUSTRY_TYPE, 18);  // not buyable
  EXPECT_EQ(validate(b), REFUSAL_TRADE);
  put(rec, ind::INDUSTRY_TYPE, 200);  // beyond the type table
  EXPECT_EQ(validate(b), REFUSAL_TRADE);
  put(rec, ind::INDUSTRY_TYPE, 5);
  // Any owner other than 0 would do here; a building that already belongs to someone is not for
  // sale.
  put(rec, ind::OWNER, 7);
  EXPECT_EQ(validate(b), REFUSAL_TRADE);
  put(rec, ind::OWNER, 0);
  OpRun run(*world.state, world.clock, world.random, world.game_random);
  // The price comes from the same view the simulation uses, and the run is finished before the
  // cash is changed. One unit less is refused, and the exact price is enough.
  const double price = static_cast<double>(run.view().industry_price(building, company));
  run.finish();
  set_cash(price - 1);
  EXPECT_EQ(validate(b), REFUSAL_CASH);
  set_cash(price);
  EXPECT_EQ(validate(b), VALIDATION_ALLOWED);
  put_le<std::int32_t>(b.bytes, 8, 9999);  // no record: type 0 is not buyable
  EXPECT_EQ(validate(b), REFUSAL_TRADE);
}

// Company 0 stands for no company, so booking to it must leave every company record as it was. A
// real booking of 250 raises the cash from 1000 to 1250, adds 250 to the yearly and the lifetime
// income of the same line, and sets the cache stamp to 0.
TEST_F(ValidateFixture, LedgerAndAmountBookNothingForCompanyZero) {
  OpRun run(*world.state, world.clock, world.random, world.game_random);
  TrainStepView& v = run.view();
  // This is a copy of the records, not a reference. It serves as the earlier state both for the
  // unchanged check and for the income differences below.
  const auto before = world.state->map.pool(PoolKind::Company).records;
  v.company_book_amount(0, 1, 100.0);
  v.company_book_ledger(0, 4, 100.0);
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(world.state->map.pool(PoolKind::Company).records[i].bytes, before[i].bytes);
  set_cash(1000);
  v.company_book_ledger(company, 4, 250.0);
  const auto& rec = world.state->map.pool(PoolKind::Company).get(company)->bytes;
  EXPECT_DOUBLE_EQ(v.company_cash(company), 1250.0);
  const core::Bytes was = before.front().bytes;
  EXPECT_DOUBLE_EQ(get(rec, co::INCOME_OF_YEAR.at(4)) - get(was, co::INCOME_OF_YEAR.at(4)), 250.0);
  EXPECT_DOUBLE_EQ(get(rec, co::LIFETIME_INCOME.at(4)) - get(was, co::LIFETIME_INCOME.at(4)), 250.0);
  EXPECT_EQ(get(rec, co::CACHE_STAMP), 0);
  // A company has blocks for territories 0 to 31. An id on either side gives no block, and the
  // last valid one must give the offset of its access field.
  EXPECT_EQ(TrainStepView::company_territory_block(32), std::nullopt);
  EXPECT_EQ(TrainStepView::company_territory_block(-1), std::nullopt);
  EXPECT_EQ(TrainStepView::company_territory_block(31), co::TERRITORY_ACCESS.at(31).offset);
}

}  // namespace
}  // namespace kelvo::sim
