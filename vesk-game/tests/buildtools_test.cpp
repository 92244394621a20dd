// The building tools' prices, lists and small lookups on small worlds and on
// the demo save, and the words of refused construction.

#include "vesk-game/tools/buildtools.hpp"
#include "app_fixture.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/global.hpp"
#include "vesk-formats/records/header.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/person.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/tools/player.hpp"
#include "vesk-sim/build/station.hpp"

#include <algorithm>

namespace kelvo::game {
namespace {

using formats::PoolKind;
namespace gf = formats::global_field;
namespace co = formats::company_record;
namespace pe = formats::person_record;
namespace te = formats::territory_record;
namespace ind = formats::industry_record;
namespace st = formats::station_record;

// The demo world with its pools emptied and every price modifier at 0.
struct SmallWorld {
  sim::World world = testing::demo_world();
  // Frees the records of each pool and zeroes the global modifiers, so a test sees just the
  // records it adds itself and cost factors start at 1. The rest of the demo world, such as its
  // tiles and header, stays as loaded.
  SmallWorld() {
    for (std::size_t k = 0; k < formats::POOL_KIND_COUNT; ++k) {
      formats::RecordPool& pool = world.state->map.pool(static_cast<PoolKind>(k));
      for (std::uint64_t id : pool.order()) pool.free(id);
    }
    // The extras are kept outside the pools and name their train by id. One left behind could
    // answer for a new train that gets the same id, and the route test relies on finding none at
    // first.
    world.state->map.train_extras.clear();
    for (std::size_t k = 0; k < gf::MODIFIERS.count; ++k)
      formats::put(global(), gf::MODIFIERS.at(k), std::int16_t{0});
  }
  sim::SimState& s() { return *world.state; }
  ByteVec& global() { return world.state->map.global; }
  // Adds a zero-filled record and returns its id, so a field the test doesn't set reads as 0. A
  // failed allocation ends the test through value() instead of yielding a bad id.
  std::int32_t add(PoolKind kind, std::size_t size) {
    return static_cast<std::int32_t>(formats::pool_alloc(s().map.pool(kind), ByteVec(size, 0)).value());
  }
  // Gives the live bytes of a record, so writes and resizes act on the world itself. The id must
  // belong to a record now in the pool, because the lookup is dereferenced without a check.
  formats::RecordBytes& rec(PoolKind kind, std::int32_t id) {
    return s().map.pool(kind).get(static_cast<std::uint64_t>(id))->bytes;
  }
  // A company with a chairman, both of stored size.
  std::int32_t company_with_chairman() {
    // The person comes first because the company record stores that person's id.
    const std::int32_t p = add(PoolKind::Person, pe::MIN_SIZE);
    const std::int32_t c = add(PoolKind::Company, co::MIN_SIZE);
    formats::put(rec(PoolKind::Company, c), co::CHAIRMAN, p);
    return c;
  }
};

// The modifiers are percentages that multiply rather than add up: 50 and -20 give 1.5 * 0.8 = 1.2,
// where a sum would give 1.3. Three times -50 gives 0.5 * 0.5 * 0.5 = 0.125, and -100 would give 0
// but stops at 0.01. The floats are compared exactly, so a different order of rounding can break
// the test.
TEST(CostFactor, ModifiersInOrderClampedAndOnlyWherePresent) {
  constexpr std::uint32_t K = 8;
  struct Case {
    std::int16_t base, company, chairman, territory;
    float factor;
  };
  for (const Case& k : {Case{0, 0, 0, 0, 1.0F}, Case{50, -20, 0, 0, 1.2F}, Case{-100, 0, 0, 0, 0.01F},
                        Case{-50, -50, -50, 0, 0.125F}, Case{0, 0, 0, 100, 2.0F}}) {
    // Each case gets a fresh world, so no modifier or record carries over from the case before.
    SmallWorld w;
    const std::int32_t c = w.company_with_chairman();
    const std::int32_t t = w.add(PoolKind::Territory, te::MIN_SIZE);
    formats::put(w.global(), gf::MODIFIERS.at(K), k.base);
    formats::put(w.rec(PoolKind::Company, c), co::MODIFIERS.at(K), k.company);
    // The helper returns just the company, so the chairman's id is read back from the company
    // record.
    formats::put(
        w.rec(PoolKind::Person, formats::get(core::Bytes(w.rec(PoolKind::Company, c)), co::CHAIRMAN)),
        pe::MODIFIERS.at(K), k.chairman);
    formats::put(w.rec(PoolKind::Territory, t), te::MODIFIERS.at(K), k.territory);
    EXPECT_EQ(cost_factor(w.s(), K, c, t), k.factor) << k.base << " " << k.company << " " << k.chairman;
  }
  // No chairman and territory 0 bring no modifiers; a short company record
  // reads its missing modifier as 0.
  SmallWorld w;
  // Added directly and not through the helper, so CHAIRMAN stays 0 and no person takes part. The
  // modifier of 256 then gives 1 + 2.56 = 3.56.
  const std::int32_t c = w.add(PoolKind::Company, co::MIN_SIZE);
  formats::put(w.rec(PoolKind::Company, c), co::MODIFIERS.at(K), std::int16_t{256});
  EXPECT_EQ(cost_factor(w.s(), K, c, 0), 3.56F);
  // The cut falls in the middle of the two-byte modifier. A field that lies partly inside the
  // record must count as missing, which takes the factor from 3.56 back to 1.
  w.rec(PoolKind::Company, c).resize(co::MODIFIERS.at(K).offset + 1);
  EXPECT_EQ(cost_factor(w.s(), K, c, 0), 1.0F);
}

// The stored price counts thousands. With a base of 100, goodwill 5000 gives exactly 100 * 1000 =
// 100000, goodwill 0 gives 4.75 times that, and goodwill 12000 a quarter of it. A company id of 0
// is charged like a company with goodwill 0.
TEST(RightsCost, GoodwillScalesThePriceInThousands) {
  SmallWorld w;
  const std::int32_t c = w.add(PoolKind::Company, co::MIN_SIZE);
  const std::int32_t t = w.add(PoolKind::Territory, te::MIN_SIZE);
  // The index into RIGHT_PRICES is the last argument of rights_cost. Index 0 keeps its zero here,
  // which the final check of this test uses.
  formats::put(w.rec(PoolKind::Territory, t), te::RIGHT_PRICES.at(1), std::int16_t{100});
  EXPECT_EQ(rights_cost(w.s(), 0, t, 1), 475000);  // no company
  struct Case {
    std::int16_t goodwill;
    std::int32_t price;
  };
  for (const Case& k :
       {Case{0, 475000}, Case{2500, 268000}, Case{5000, 100000}, Case{7500, 56000}, Case{12000, 25000}}) {
    // Goodwill is read from the company's rating for this very territory, so the territory id is
    // the index.
    formats::put(w.rec(PoolKind::Company, c), co::SERVICE_RATINGS.at(static_cast<std::size_t>(t)),
                 k.goodwill);
    EXPECT_EQ(rights_cost(w.s(), c, t, 1), k.price) << k.goodwill;
  }
  // Territory 0 costs nothing, whatever the company.
  EXPECT_EQ(rights_cost(w.s(), c, 0, 1), 0);
  EXPECT_EQ(rights_cost(w.s(), c, t, 0), 0);  // a base price of 0
}

TEST(RightsCost, TerritoriesBeyondTheCompanysBlocksHaveNoRightsOrGoodwill) {
  SmallWorld w;
  const std::int32_t c = w.add(PoolKind::Company, co::MIN_SIZE);
  // Territories are added until the pool hands out an id above 32, so the record under test is a
  // real one and just its number is too high for the company's blocks.
  std::int32_t t = 0;
  while (t <= 32) t = w.add(PoolKind::Territory, te::MIN_SIZE);
  formats::put(w.rec(PoolKind::Territory, t), te::RIGHT_PRICES.at(0), std::int16_t{100});
  // Where block 33 would lie the company holds income figures.
  auto& company = w.rec(PoolKind::Company, c);
  // The range spans the places of two blocks of 493 bytes, numbered 32 and 33 from 0. A lookup
  // that did not check the territory number would take these bytes for access flags and return
  // 0xFF instead of 0.
  std::fill(company.begin() + 1145 + 493 * 32, company.begin() + 1145 + 493 * 34, std::uint8_t{0xFF});
  EXPECT_EQ(company_rights(w.s(), c, t), 0);
  // This is the price at goodwill 0 for a base of 100, so the missing block counts as no goodwill
  // and does not block the purchase.
  EXPECT_EQ(rights_cost(w.s(), c, t, 0), 475000);
  // Blocks 0 and 31 get different values, so a lookup that lands in the wrong block shows up.
  formats::put(company, co::TERRITORY_ACCESS.at(0), std::uint8_t{0x0B});
  formats::put(company, co::TERRITORY_ACCESS.at(31), std::uint8_t{0x04});
  EXPECT_EQ(company_rights(w.s(), c, -3), 0x0B);  // a negative territory reads block 0
  EXPECT_EQ(company_rights(w.s(), c, 31), 0x04);
  EXPECT_EQ(company_rights(w.s(), 0, 31), 0);
  // At 1000 bytes the record ends before the first block at 1145, so the 0x0B stored there a
  // moment ago must no longer be found.
  company.resize(1000);
  EXPECT_EQ(company_rights(w.s(), c, 0), 0);
}

TEST(AvailableEngines, SortedByFirstYearAndPricedByTheFactors) {
  SmallWorld w;
  const formats::DataTables& t = testing::data_tables();
  // With each engine's permission byte set, the demo save's own bans cannot thin out the list.
  for (std::size_t i = 0; i < gf::ENGINE_ALLOWED.count; ++i)
    formats::put(w.global(), gf::ENGINE_ALLOWED.at(i), std::uint8_t{1});
  const std::vector<EngineOffer> offers = available_engines(t, w.s(), 0, 1900, 1);
  // The order check below would pass on an empty list, so a few offers are required first.
  ASSERT_GE(offers.size(), 3u);
  // Engines of the same first year are ordered by their index, which makes the order unambiguous.
  EXPECT_TRUE(std::is_sorted(offers.begin(), offers.end(), [](const EngineOffer& a, const EngineOffer& b) {
    return a.available_from < b.available_from ||
           (a.available_from == b.available_from && a.engine < b.engine);
  }));
  for (const EngineOffer& o : offers) {
    // The list and the single-engine check must agree on the same company, year and month. The
    // modifiers are all 0 here, so the prices are the bare table values.
    EXPECT_TRUE(engine_available(t, w.s(), o.engine, 0, 1900, 1));
    EXPECT_EQ(o.price, static_cast<std::int32_t>(t.engines[o.engine].price)) << o.engine;
    EXPECT_EQ(o.maintenance, static_cast<std::int32_t>(t.engines[o.engine].upkeep)) << o.engine;
    EXPECT_EQ(o.available_from, engine_years(t, o.engine).first);
    EXPECT_EQ(o.kind, t.engines[o.engine].engine_class);
  }
  // Purchase +100 %, and steam +100 % on both prices.
  formats::put(w.global(), gf::MODIFIERS.at(26), std::int16_t{100});
  formats::put(w.global(), gf::MODIFIERS.at(27), std::int16_t{100});
  for (const EngineOffer& o : available_engines(t, w.s(), 0, 1900, 1)) {
    // Kind 0 is steam. Modifier 26 touches just the purchase price and 27 both prices, so a steam
    // engine costs 2 * 2 = 4 times its table price with upkeep doubled, while another engine costs
    // twice its price with upkeep unchanged.
    const std::int32_t steam = o.kind == 0 ? 2 : 1;
    EXPECT_EQ(o.price, static_cast<std::int32_t>(t.engines[o.engine].price) * 2 * steam) << o.engine;
    EXPECT_EQ(o.maintenance, static_cast<std::int32_t>(t.engines[o.engine].upkeep) * steam) << o.engine;
  }
}

// A stop takes 14 bytes: station, cargo count, flags, six cargo places and two signed 16-bit
// numbers. The 40 bytes hold 2 * 14 = 28 and a rest of 12, so two stops come back although the
// train counts four.
TEST(TrainRouteStops, OnlyWholeRecordsOfTheCountedStops) {
  SmallWorld w;
  const std::int32_t train = w.add(PoolKind::Train, formats::train_record::STORED_SIZE);
  formats::put(w.rec(PoolKind::Train, train), formats::train_record::STOP_COUNT, std::uint8_t{4});
  ByteVec stops(40, 0);
  core::put_le<std::uint16_t>(stops, 0, 7);
  stops[2] = 9;  // more cargo than the six places
  // Two things share this byte. Bit 0x08 becomes the stop's boolean and the top two bits its last
  // number, so 0xC0 gives 3 here, and 0x40 in the second stop gives 1 with the boolean false.
  stops[3] = 0x08 | 0xC0;
  for (std::uint8_t k = 0; k < 6; ++k) stops[4 + k] = static_cast<std::uint8_t>(10 + k);
  core::put_le<std::int16_t>(stops, 10, -5);
  core::put_le<std::int16_t>(stops, 12, 300);
  // The second stop starts at byte 14. Its cargo count of 1 is below the six places, so one cargo
  // is returned and the empty places are dropped.
  core::put_le<std::uint16_t>(stops, 14, 8);
  stops[16] = 1;
  stops[17] = 0x40;
  stops[18] = 3;
  EXPECT_TRUE(train_route_stops(w.s(), train).empty());  // no route record yet
  w.s().map.train_extras.push_back(
      {.stops = stops, .ring = {}, .train_id = static_cast<std::uint64_t>(train)});
  const std::vector<RouteStop> got = train_route_stops(w.s(), train);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (RouteStop{{10, 11, 12, 13, 14, 15}, 7, -5, 300, true, 3}));
  EXPECT_EQ(got[1], (RouteStop{{3}, 8, 0, 0, false, 1}));
  // Train id 0 and an id without a record both give an empty list rather than an error.
  EXPECT_TRUE(train_route_stops(w.s(), 0).empty());
  EXPECT_TRUE(train_route_stops(w.s(), train + 1).empty());
}

TEST(StationImprovementOffers, SkippedIndicesSeasonsAndTheIndustrySet) {
  SmallWorld w;
  const formats::DataTables& t = testing::data_tables();
  const std::int32_t s = w.add(PoolKind::Station, st::MIN_SIZE);
  // Bit n of SERVICES stands for improvement n, so this station already has 3 and 7.
  formats::put(w.rec(PoolKind::Station, s), st::SERVICES, (1U << 3) | (1U << 7));
  std::vector<std::uint32_t> listed;
  for (const ImprovementOffer& o : station_improvement_offers(t, w.s(), s, 1900, 12)) {
    listed.push_back(o.improvement);
    const sim::ImprovementRow r = sim::improvement_row(t.image, o.improvement);
    EXPECT_EQ(o.price, r.price);
    EXPECT_EQ(o.built, o.improvement == 3 || o.improvement == 7);
    // An offer counts as replaced when its mask shares a bit with what the station has, whether or
    // not the offer itself is built.
    EXPECT_EQ(o.replaced, (r.replacing_mask & ((1U << 3) | (1U << 7))) != 0);
    EXPECT_EQ(o.available, r.first_year < 1900 && 1900 <= r.last_year) << o.improvement;
  }
  ASSERT_FALSE(listed.empty());
  for (std::uint32_t never : {0U, 1U, 2U, 12U, 13U, 14U, 22U})
    EXPECT_EQ(std::count(listed.begin(), listed.end(), never), 0) << never;
  // The first year's offers open in September.
  const ImprovementOffer first = station_improvement_offers(t, w.s(), s, 1900, 12).front();
  // The year is taken from the table row, so the check meets the opening year of whichever
  // improvement comes first. August is still closed and September open, which pins the exact
  // month.
  const std::int32_t year = sim::improvement_row(t.image, first.improvement).first_year;
  for (std::int32_t month : {1, 8, 9, 12})
    EXPECT_EQ(station_improvement_offers(t, w.s(), s, year, month).front().available, month >= 9) << month;
  // The expansion industries keep only 3, 4, 10, 11 and 21.
  w.s().map.header.resize(std::max<std::size_t>(w.s().map.header.size(), 35189));
  // The resize above grows a short header and leaves a longer one alone, so it has at least 35189
  // bytes before this byte is written.
  formats::put(w.s().map.header, formats::header_field::INDUSTRY_SET, std::uint8_t{1});
  for (const ImprovementOffer& o : station_improvement_offers(t, w.s(), s, 1900, 12))
    if (o.improvement >= 5 && o.improvement != 10 && o.improvement != 11 && o.improvement != 21) {
      // A barred improvement stays in the list and is merely marked unavailable, so callers must
      // look at the flag and not at its presence.
      EXPECT_FALSE(o.available) << o.improvement;
    }
  EXPECT_TRUE(station_improvement_offers(t, w.s(), s + 1, 1900, 12).empty());
}

// The price is the first number of the building type's table row times the modifiers, unless the
// asking company owns the building and a price paid is stored. The trade mode is 0 for a building
// that can be bought, 1 for one's own that can be sold, and 2 for no trade.
TEST(Buildings, PriceAndTradeMode) {
  SmallWorld w;
  const formats::DataTables& t = testing::data_tables();
  const std::int32_t c = w.add(PoolKind::Company, co::MIN_SIZE);
  const std::int32_t b = w.add(PoolKind::Industry, ind::MIN_SIZE);
  auto& r = w.rec(PoolKind::Industry, b);
  formats::put(r, ind::TYPE, std::uint8_t{30});
  formats::put(r, ind::INDUSTRY_TYPE, std::uint8_t{1});
  const auto base = static_cast<std::uint32_t>(
      t.image.read_u32(formats::BUILDING_TYPE_VA + formats::BUILDING_ROW_SIZE * 30));
  EXPECT_EQ(building_price(t, w.s(), c, b), base);
  // Modifier 13 at +100 doubles the price, as 1 + 100 / 100 = 2.
  formats::put(w.global(), gf::MODIFIERS.at(13), std::int16_t{100});
  EXPECT_EQ(building_price(t, w.s(), c, b), 2 * base);
  formats::put(r, ind::OWNER_ID, std::uint16_t(c));
  EXPECT_EQ(building_price(t, w.s(), c, b), 2 * base);  // owned, but no stored price
  formats::put(r, ind::PRICE_PAID, 1234);
  // The stored price is returned as it is. The +100 modifier is still set and would otherwise make
  // it 2468.
  EXPECT_EQ(building_price(t, w.s(), c, b), 1234u);
  EXPECT_EQ(building_price(t, w.s(), c, 0), 0u);

  // Trading needs the game level, the scenario switch and a tradable type.
  const bool tradable = t.image.read_u8(formats::GROWTH_TABLE_VA + formats::GROWTH_ROW_SIZE * 1 + 1) == 1;
  ASSERT_TRUE(tradable);
  w.global().resize(std::max<std::size_t>(w.global().size(), 14484));
  formats::put(w.global(), gf::GAME_LEVEL, std::uint8_t{2});
  formats::put(w.global(), gf::BUILDING_PURCHASE, std::uint8_t{1});
  EXPECT_EQ(building_trade_mode(t, w.s(), c, b), 1);
  EXPECT_EQ(building_trade_mode(t, w.s(), c + 1, b), 2);  // another company's
  formats::put(r, ind::OWNER_ID, std::uint16_t{0});
  EXPECT_EQ(building_trade_mode(t, w.s(), c, b), 0);
  // The switch and the level are turned off one at a time and restored in between, so each refusal
  // has one cause. Both are on again before the last check, which leaves the id of -1 as its sole
  // reason.
  formats::put(w.global(), gf::BUILDING_PURCHASE, std::uint8_t{0});
  EXPECT_EQ(building_trade_mode(t, w.s(), c, b), 2);
  formats::put(w.global(), gf::BUILDING_PURCHASE, std::uint8_t{1});
  formats::put(w.global(), gf::GAME_LEVEL, std::uint8_t{1});
  EXPECT_EQ(building_trade_mode(t, w.s(), c, b), 2);
  formats::put(w.global(), gf::GAME_LEVEL, std::uint8_t{2});
  EXPECT_EQ(building_trade_mode(t, w.s(), c, -1), 2);
}

TEST(StationLookups, TileAndTrackFlags) {
  SmallWorld w;
  const std::int32_t s = w.add(PoolKind::Station, st::MIN_SIZE);
  formats::put(w.rec(PoolKind::Station, s), st::COLUMN, 3u);
  formats::put(w.rec(PoolKind::Station, s), st::ROW, 4u);
  EXPECT_EQ(station_tile(w.s(), s), (std::pair{3, 4}));
  EXPECT_EQ(station_tile(w.s(), s + 1), std::nullopt);
  // The track pool is empty, so whatever number the tile holds leads to no record and the answer
  // is no flags and false.
  EXPECT_EQ(station_track_flags(w.s(), s), (std::pair{std::uint8_t{0}, false}));
  const std::int32_t track = w.add(PoolKind::Track, formats::track_record::STORED_SIZE);
  formats::put(w.rec(PoolKind::Track, track), formats::track_record::SHEET_FLAGS, std::uint8_t{0x11});
  formats::Map& map = w.s().map;
  // Tiles are stored row by row, so column 3 of row 4 is tile 4 * width + 3.
  formats::put(map.tile(4 * map.width + 3), formats::tile_field::TRACK, static_cast<std::uint16_t>(track));
  EXPECT_EQ(station_track_flags(w.s(), s), (std::pair{std::uint8_t{0x11}, true}));
  // The column is one past the right edge. An unchecked index of 4 * width + width would silently
  // land on the first tile of row 5, so the column has to be checked by itself.
  formats::put(w.rec(PoolKind::Station, s), st::COLUMN, static_cast<std::uint32_t>(map.width));
  EXPECT_EQ(station_track_flags(w.s(), s), (std::pair{std::uint8_t{0}, false}));
}

TEST(AppendSingleLine, LineFeedsBecomeBars) {
  std::string target = "a:";
  // The text goes after what the target already holds, and the closing line feed turns into a bar
  // as well.
  append_single_line("one\ntwo\n", target);
  EXPECT_EQ(target, "a:one|two|");
}

// A default Lang finds no texts, so each code falls back to its built-in words. Codes without
// words of their own share the general refusal.
TEST(RefusalText, GameTextsWithFallbacksAndTheCallersMoneyText) {
  const Lang english;  // no text table
  struct Case {
    std::uint8_t code;
    std::uint32_t money;
    std::string text;
  };
  for (const Case& k : {
           Case{4, 394, "Your company doesn't have enough funds to bulldoze that."},
           Case{12, 1126, "Your company doesn't have enough money to build that!"},
           Case{7, 394, "The command was refused."},
           Case{10, 394, "That object no longer exists."},
           Case{14, 394, "This industry cannot be bought or sold here."},
           Case{15, 394, "The command was refused."},
           Case{18, 394, "The command was refused."},
       })
    EXPECT_EQ(refusal_text(english, k.code, k.money), k.text) << int(k.code);
}

using testing::AppTest;

TEST_F(AppTest, RefusalTextsFromTheGamesTable) {
  open("games/DEMO.GAM");
  const Lang& lang = app->lang;
  EXPECT_EQ(refusal_text(lang, 12, 1126), "The editor refused that.");
  // Code 12 takes its words from the text number passed in, but code 4 does not: with the same 394
  // the two give different sentences.
  EXPECT_EQ(refusal_text(lang, 4, 394), "The editor refused that.");
  EXPECT_EQ(refusal_text(lang, 5, 394), "That building belongs to another company.");
  EXPECT_EQ(refusal_text(lang, 12, 394), "The company's purse is too thin to build that.");
  EXPECT_EQ(refusal_text(lang, 12, 396),
            "Your company doesn't have enough money to build that!");  // not in the table
  EXPECT_EQ(refusal_text(lang, 3, 394), "Bulldozing that would result in an illegal track layout.");
  // An ordinary code goes through refusal_text with 394 as the money text, while the TOOL_ codes
  // have words of their own.
  EXPECT_EQ(tool_refusal_text(*app, 5), refusal_text(lang, 5, 394));
  EXPECT_EQ(tool_refusal_text(*app, TOOL_NO_MONEY), "The company's purse is too thin to build that.");
  EXPECT_EQ(tool_refusal_text(*app, TOOL_NO_COMPANY), "You can't lay track if you don't control a company.");
}

TEST_F(AppTest, TheRightsTextNamesTheTerritoryUnderThePointer) {
  GameSession& g = open("games/DEMO.GAM");
  formats::Map& map = g.world.state->map;
  EXPECT_EQ(tool_refusal_text(*app, TOOL_NO_TRACK_RIGHTS),
            "Your company holds no track rights in .");  // no hover
  // Territories 1 and 2 remap to 3, but a tile names its own territory.
  const std::uint8_t remapped =
      formats::get(core::Bytes(map.pool(PoolKind::Territory).get(1)->bytes), te::REMAP);
  // The check below proves something just when territory 1 maps to another one. Otherwise the
  // remapped name and the tile's own name would be the same.
  ASSERT_NE(remapped, 1);
  for (std::size_t i = 0; i < map.tile_count(); ++i)
    if (formats::get(map.tile(i), formats::tile_field::TERRITORY) == 1) {
      // The index is turned back into a tile position: the remainder by the width is the column,
      // the quotient the row.
      g.tools.hover =
          std::pair{static_cast<std::int32_t>(i % map.width), static_cast<std::int32_t>(i / map.width)};
      break;
    }
  ASSERT_TRUE(g.tools.hover);
  EXPECT_EQ(tool_refusal_text(*app, TOOL_NO_TRACK_RIGHTS),
            "Your company holds no track rights in Low Fields.");
  // 77 gets no name from the map, so the sentence shows the bare number.
  formats::put(map.tile(0), formats::tile_field::TERRITORY, std::uint8_t{77});
  g.tools.hover = std::pair{0, 0};
  EXPECT_EQ(tool_refusal_text(*app, TOOL_NO_TRACK_RIGHTS),
            "Your company holds no track rights in Territory 77.");
  // A pointer outside the map reads as territory 0. That differs from having no hover at all,
  // which leaves the name empty.
  g.tools.hover = std::pair{-1, 0};
  EXPECT_EQ(tool_refusal_text(*app, TOOL_NO_TRACK_RIGHTS),
            "Your company holds no track rights in Territory 0.");
}

// The answer needs an open game, a player company, an electric engine that company may use today,
// and a fitting map version. The test removes these one after another.
TEST_F(AppTest, ElectricTrackNeedsAGameCompanyAndAnElectricEngine) {
  make();
  EXPECT_FALSE(electric_track_allowed(*app));  // no game
  GameSession& g = open("games/DEMO.GAM");
  sim::SimState& s = *g.world.state;
  const std::int32_t company = *player_company(s);
  const sim::GameDate today = sim::GameDate::of(g.world.clock);
  // The expected value is computed, not fixed, so this holds whether or not the demo save's date
  // allows an electric engine.
  EXPECT_EQ(electric_track_allowed(*app),
            electric_engine_available(*app->data_tables, s, company, today.year, today.month));
  // Every engine type forbidden to the company: no electric track.
  auto& c = s.map.pool(PoolKind::Company).get(static_cast<std::uint64_t>(company))->bytes;
  for (std::size_t i = 0; i < 62; ++i) formats::put(c, co::MODIFIERS.at(127 + i), std::int16_t{-1});
  // The engine modifiers lie in two runs. Engines 0 to 61 use 127 to 188, and engines 62 to 65 use
  // 305 to 308, since 62 + 243 = 305.
  for (std::size_t i = 305; i <= 308; ++i) formats::put(c, co::MODIFIERS.at(i), std::int16_t{-1});
  EXPECT_FALSE(electric_track_allowed(*app));
  // An electric engine allowed by its modifier makes it possible.
  for (std::uint32_t i = 0; i < app->data_tables->engines.size(); ++i)
    if (app->data_tables->engines[i].engine_class == 2) {
      formats::put(c, co::MODIFIERS.at(i < 62 ? i + 127 : i + 243), std::int16_t{1});
      break;
    }
  EXPECT_TRUE(electric_track_allowed(*app));
  // Nothing but the map version changes here, so the refusal comes from it although the engine is
  // still allowed.
  s.map.version = 9020;
  EXPECT_FALSE(electric_track_allowed(*app));
}

}  // namespace
}  // namespace kelvo::game
