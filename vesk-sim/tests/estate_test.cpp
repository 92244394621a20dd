// Station removal, bulldozing, rights, improvements and the building trade on
// the demo save's built stations, buildings, spans and tied territories, run
// through the world and checked in the save it writes.

#include "sim_fixture.hpp"
#include "tools/make-game/estate_data.hpp"
#include "tools/make-game/landscape.hpp"
#include "vesk-formats/records/company.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/link.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/structure.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/track.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-sim/build/bulldoze.hpp"
#include "vesk-sim/build/demolish.hpp"
#include "vesk-sim/build/tilemark.hpp"
#include "vesk-sim/context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kelvo::sim {
namespace {

using formats::PoolKind;
namespace co = formats::company_record;
namespace st = formats::station_record;
namespace ind = formats::industry_record;
namespace tile = formats::tile_field;
namespace tr = formats::track_record;
namespace rs = formats::route_stop;
namespace sr = formats::struct_record;

// Opposite directions lie four bits apart. Two joined pieces each carry the bit that points at the
// other, so removing one piece must clear a bit in its neighbour.
constexpr std::uint8_t EAST = 1 << 2, WEST = 1 << 6;

struct Tile {
  std::int32_t x = 0, y = 0;
};

// Gives each test its own demo world, with two trains routed through the built stations before the
// body runs. The helpers read the map's records directly, so a test can change the world by
// command or operation and then look at the raw result.
struct EstateTest : ::testing::Test {
  // The order of these members matters. `map` refers into `world`, and the two company ids are
  // looked up through `map`, so each must be initialised after the one it uses.
  World world = test::demo_world();
  formats::Map& map = world.state->map;
  std::int32_t human = company_id(0);
  std::int32_t computer = company_id(1);

  // Takes the company's position in the pool, not its id; `at` throws if there are too few
  // companies.
  std::int32_t company_id(std::size_t k) {
    return static_cast<std::int32_t>(map.pool(PoolKind::Company).records.at(k).id);
  }
  // Returns a reference into the pool, so writing through it changes the world. A missing id
  // throws, which fails the test instead of reading through a null pointer.
  formats::RecordBytes& record(PoolKind kind, std::int32_t id) {
    formats::PoolRecord* r = map.pool(kind).get(static_cast<std::uint64_t>(id));
    if (r == nullptr) throw std::runtime_error("no such record");
    return r->bytes;
  }
  template <typename T>
  T field(PoolKind kind, std::int32_t id, formats::Field<T> f) {
    return formats::get(Bytes(record(kind, id)), f);
  }
  // The company's estate station: the one whose building it bought at the
  // estate's price (its line's stations stand on buildings too).
  std::int32_t built_station(std::int32_t company) {
    // Takes the first station that matches on both the company and the price paid for its
    // building. The price tells it apart from the line's stations.
    for (const formats::PoolRecord& r : map.pool(PoolKind::Station).records) {
      const auto b = formats::get(Bytes(r.bytes), st::BUILDING);
      const formats::PoolRecord* building = map.pool(PoolKind::Industry).get(static_cast<std::uint64_t>(b));
      if (b > 0 && building && formats::get(Bytes(r.bytes), st::COMPANY) == company &&
          formats::get(Bytes(building->bytes), ind::PRICE_PAID) == mkgame::ESTATE_STATION_PRICE)
        return static_cast<std::int32_t>(r.id);
    }
    // 0 stands for "none", which the first test rules out for both companies.
    return 0;
  }
  // The town house south-west of a built station's entrance and the
  // company's industry south-east of it.
  std::int32_t house_of(std::int32_t s) { return mark_at({entrance(s).x - 1, entrance(s).y + 1}); }
  std::int32_t industry_of(std::int32_t s) { return mark_at({entrance(s).x + 2, entrance(s).y + 1}); }
  // Tiles without a mark of this kind give 0, so a caller cannot tell a missing mark from a mark
  // of 0.
  std::int32_t mark_at(Tile t) { return tile_mark_value(map, t.x, t.y, sr::KIND_MARKED).value_or(0); }
  // Follows the building's chain of link records from its head through NEXT until an id of 0 or
  // less, and returns the station held in each link in chain order.
  std::vector<std::int32_t> linked_stations(std::int32_t b) {
    std::vector<std::int32_t> out;
    for (std::int32_t l = field(PoolKind::Industry, b, ind::LINKS); l > 0;
         l = field(PoolKind::Link, l, formats::link_record::NEXT))
      out.push_back(field(PoolKind::Link, l, formats::link_record::VALUE));
    return out;
  }
  Tile entrance(std::int32_t s) {
    return {static_cast<std::int32_t>(field(PoolKind::Station, s, st::COLUMN)),
            static_cast<std::int32_t>(field(PoolKind::Station, s, st::ROW))};
  }
  Tile at_of(std::int32_t b) {
    return {field(PoolKind::Industry, b, ind::X), field(PoolKind::Industry, b, ind::Y)};
  }
  // Tiles are stored row by row, so the index is y × width + x. The position must lie on the map:
  // a negative coordinate would turn into a huge index.
  Bytes tile_bytes(Tile t) { return map.tile(std::size_t(t.y) * map.width + std::size_t(t.x)); }
  std::uint16_t track_id(Tile t) { return formats::get(tile_bytes(t), tile::TRACK); }
  // Track id 0 means no track, and then no record is looked up. A result of 0 can therefore stand
  // for an empty tile.
  std::uint8_t piece(Tile t) {
    return track_id(t) == 0 ? 0 : field(PoolKind::Track, track_id(t), tr::CONNECTION);
  }
  // The first tile of the human company's line (the one before its span run).
  Tile line_start() {
    // Scans row by row for the first special track piece the human owns, which is the first tile
    // of the span. Stepping back by the span's offset gives the start of the line.
    for (std::int32_t y = 0; y < std::int32_t(map.height); ++y)
      for (std::int32_t x = 0; x < std::int32_t(map.width); ++x)
        if ((formats::get(tile_bytes({x, y}), tile::TREES) & tile::TREES_SPECIAL_TRACK) != 0 &&
            track_id({x, y}) && field(PoolKind::Track, track_id({x, y}), tr::OWNER) == human)
          return {x - mkgame::ESTATE_SPAN_FIRST, y};
    // No such piece was found. Callers that index tiles from the result need x to be at least 0.
    return {-1, -1};
  }
  double company_f64(std::int32_t c, formats::Field<double> f) { return field(PoolKind::Company, c, f); }
  std::int32_t company_i32(std::int32_t c, formats::Field<std::int32_t> f) {
    return field(PoolKind::Company, c, f);
  }
  // The stops of the k-th train that route_trains gave a route.
  std::vector<std::uint16_t> stops(std::size_t k) {
    std::vector<std::uint16_t> out;
    for (const formats::TrainExtras& e : map.train_extras) {
      if (e.train_id != routed.at(k)) continue;
      // The train's record says how many stops are valid; the stop bytes alone do not. Each stop
      // takes `rs::SIZE` bytes and is read by its first two, the station id.
      const auto n =
          field(PoolKind::Train, static_cast<std::int32_t>(e.train_id), formats::train_record::STOP_COUNT);
      for (std::size_t i = 0; i < n; ++i) out.push_back(core::get_u16(e.stops, i * rs::SIZE));
    }
    return out;
  }
  // Two of the save's trains routed through the built stations: the first
  // stops at a, s, b, s (s the human's station); the second at s2, s as a
  // waypoint that removal keeps, then a.
  std::vector<std::uint64_t> routed;
  // Overwrites the stops of the first two trains. Station s appears twice in the first route and
  // once as a waypoint in the second, so one removal can show both the dropping of stops and the
  // keeping of a waypoint.
  void route_trains() {
    constexpr std::uint8_t WAYPOINT = 0x08;
    const auto s = static_cast<std::uint16_t>(built_station(human));
    const auto s2 = static_cast<std::uint16_t>(built_station(computer));
    std::vector<std::uint16_t> others;
    for (const formats::PoolRecord& r : map.pool(PoolKind::Station).records)
      if (r.id != s && r.id != s2) others.push_back(static_cast<std::uint16_t>(r.id));
    // A failed assertion here only leaves this method, but as it runs inside SetUp, GoogleTest
    // then skips the test body.
    ASSERT_GE(others.size(), 2u);
    const std::vector<std::vector<std::pair<std::uint16_t, std::uint8_t>>> routes{
        {{others[0], 0}, {s, 0}, {others[1], 0}, {s, 0}},
        {{s2, 0}, {s, WAYPOINT}, {others[0], 0}},
    };
    ASSERT_GE(map.train_extras.size(), routes.size());
    for (std::size_t k = 0; k < routes.size(); ++k) {
      formats::TrainExtras& e = map.train_extras[k];
      // Drops the old route and starts from zeroed bytes, so nothing of the train's former stops
      // remains.
      e.stops.assign(routes[k].size() * rs::SIZE, 0);
      for (std::size_t i = 0; i < routes[k].size(); ++i) {
        core::MutBytes stop = core::sub(core::MutBytes(e.stops), i * rs::SIZE, rs::SIZE);
        formats::put(stop, rs::STATION, routes[k][i].first);
        formats::put(stop, rs::FLAGS, routes[k][i].second);
        // Each cargo slot gets the explicit empty marker instead of staying at the zero fill.
        for (std::size_t c = 0; c < rs::CARGO_SLOTS; ++c) formats::put(stop, rs::CARGO.at(c), rs::EMPTY_SLOT);
      }
      // The count lives in the train's record, apart from the stop bytes, and must be kept in step
      // with them.
      formats::put(map.pool(PoolKind::Train).get(e.train_id)->bytes, formats::train_record::STOP_COUNT,
                   static_cast<std::uint8_t>(routes[k].size()));
      routed.push_back(e.train_id);
    }
  }
  void SetUp() override { route_trains(); }
  // The territory others remap to, the one tied to it and the one that buys separately.
  struct Ties {
    // A value of 0 means that no such territory was found.
    std::int32_t target = 0, tied = 0, separate = 0;
  };
  Ties territory_ties() {
    namespace te = formats::territory_record;
    Ties out;
    for (const formats::PoolRecord& r : map.pool(PoolKind::Territory).records) {
      // A remap of 0 marks a territory that stands on its own. Any other value names the territory
      // it follows, and the separate-rights flag decides which of the two ids receives this one.
      // With several of a kind, the last one wins.
      const std::uint8_t remap = formats::get(Bytes(r.bytes), te::REMAP);
      if (remap == 0) continue;
      out.target = remap;
      (formats::get(Bytes(r.bytes), te::SEPARATE_RIGHTS) != 0 ? out.separate : out.tied) =
          static_cast<std::int32_t>(r.id);
    }
    return out;
  }
  // Builds a command for the human company. Each pair is a byte offset and a 32-bit value stored
  // there in little-endian order; offsets that are not listed keep what `make` put there.
  PlayerCommand command(CommandTag tag, std::initializer_list<std::pair<std::size_t, std::int32_t>> fields,
                        std::uint8_t byte1 = 0) {
    PlayerCommand c = PlayerCommand::make(static_cast<std::uint8_t>(tag), human);
    c.bytes[1] = byte1;
    for (auto [at, v] : fields) core::put_le<std::int32_t>(c.bytes, at, v);
    return c;
  }
  CommandResult bulldoze(Tile t, std::int32_t radius = 0) {
    return world.player_command(command(CommandTag::Bulldoze, {{8, t.x}, {12, t.y}, {16, radius}}));
  }
  // Saves the world, loads the bytes into a new world and saves again. Equal bytes show that the
  // changed world can be written and read without losing or altering anything that is saved.
  void expect_round_trip() {
    const ByteVec saved = world.to_save().to_bytes();
    const auto parsed = formats::Map::parse(saved);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(World::from_loaded(*parsed, test::tables(), 5).to_save().to_bytes(), saved);
  }
};

TEST_F(EstateTest, BuiltStationsHoldTheirBuildingTrackMarksAndLinks) {
  for (std::int32_t c : {human, computer}) {
    // The checks go from the station to its building and back, so a one-sided reference would
    // show.
    const std::int32_t s = built_station(c);
    ASSERT_NE(s, 0) << c;
    const std::int32_t b = field(PoolKind::Station, s, st::BUILDING);
    EXPECT_EQ(field(PoolKind::Industry, b, ind::STATION), s);
    EXPECT_EQ(field(PoolKind::Industry, b, ind::INDUSTRY_TYPE), 0);
    EXPECT_EQ(field(PoolKind::Industry, b, ind::OWNER), c);
    const Tile e = entrance(s);
    EXPECT_EQ(tile_mark_value(map, e.x, e.y, sr::KIND_OWNER), s);
    EXPECT_NE(formats::get(tile_bytes(e), tile::MARKS) & tile::MARK_STATION_TRACK, 0);
    // Three pieces lie in a row through the entrance. The end pieces point inwards only, and the
    // middle one carries both bits.
    EXPECT_EQ(piece({e.x - 1, e.y}), EAST);
    EXPECT_EQ(piece(e), EAST | WEST);
    EXPECT_EQ(piece({e.x + 1, e.y}), WEST);
    // The building's cells north of the track carry its mark.
    EXPECT_EQ(tile_mark_value(map, e.x, e.y - 1, sr::KIND_MARKED), b);
    EXPECT_EQ(linked_stations(b), std::vector{s});
    const std::int32_t house = house_of(s), industry = industry_of(s);
    // Owner 0 means that no company owns the house, yet it is linked to the station just like the
    // company's own building.
    EXPECT_EQ(field(PoolKind::Industry, house, ind::OWNER), 0);
    EXPECT_EQ(linked_stations(house), std::vector{s});
    EXPECT_EQ(field(PoolKind::Industry, industry, ind::OWNER), c);
    EXPECT_EQ(field(PoolKind::Industry, industry, ind::PRICE_PAID), mkgame::ESTATE_INDUSTRY_PRICE);
  }
  const Ties ties = territory_ties();
  EXPECT_NE(ties.target, 0);
  EXPECT_NE(ties.tied, 0);
  EXPECT_NE(ties.separate, 0);
  EXPECT_GT(company_i32(human, co::GOODWILL), 0);  // the incidents' data gives each company its own
}

TEST_F(EstateTest, RemovingTheHumanStationCascadesAndTheSaveReadsBack) {
  const std::int32_t s = built_station(human);
  const std::int32_t b = field(PoolKind::Station, s, st::BUILDING);
  const std::int32_t house = house_of(s);
  const Tile e = entrance(s);
  const std::int32_t stations = company_i32(human, co::STATION_COUNT);
  // The test needs the main station to be the one removed; otherwise the later check for a new
  // main station would prove nothing.
  ASSERT_EQ(company_i32(human, co::MAIN_STATION), s);
  const double buildings = company_f64(human, co::ACCOUNTS.at(1));
  // Both routes are copied before the removal, because the expected lists are built from them.
  const std::vector<std::uint16_t> route = stops(0);
  const std::vector<std::uint16_t> kept = stops(1);
  {
    // The run works on the world's own clock and generators, and its scope closes before the
    // checks read the state.
    OpRun run(*world.state, world.clock, world.random, world.game_random);
    station_remove(run.ctx(), s);
    station_remove(run.ctx(), s);  // a second call is not counted
  }
  EXPECT_EQ(world.state->counters.hit_count("station_remove"), 1u);
  // Removal closes the station but keeps its record in the pool, so its fields can still be read
  // afterwards.
  EXPECT_EQ(field(PoolKind::Station, s, st::CLOSED), 1);
  EXPECT_EQ(company_i32(human, co::STATION_COUNT), stations - 1);
  // The price paid for the station building leaves account 1 in full.
  EXPECT_DOUBLE_EQ(company_f64(human, co::ACCOUNTS.at(1)), buildings - mkgame::ESTATE_STATION_PRICE);
  EXPECT_TRUE(linked_stations(b).empty());
  EXPECT_TRUE(linked_stations(house).empty());
  // The mark must be gone altogether; a leftover mark with value 0 would fail here.
  EXPECT_EQ(tile_mark_value(map, e.x, e.y, sr::KIND_OWNER), std::nullopt);
  EXPECT_EQ(formats::get(tile_bytes(e), tile::MARKS) & tile::MARK_STATION_TRACK, 0);
  // The human's next live station becomes the main one.
  const std::int32_t main = company_i32(human, co::MAIN_STATION);
  EXPECT_NE(main, s);
  EXPECT_EQ(field(PoolKind::Station, main, st::COMPANY), human);
  // The route was a, s, b, s. Both visits to s go, and entries 0 and 2 remain in their order.
  EXPECT_EQ(stops(0), (std::vector<std::uint16_t>{route[0], route[2]}));
  // The second train passes s only as a waypoint, so its route stays as it was, s included.
  EXPECT_EQ(stops(1), kept);
  expect_round_trip();
}

TEST_F(EstateTest, BulldozerRefusalsChangeNothing) {
  const std::int32_t own = built_station(human), other = built_station(computer);
  const Tile e = entrance(own), e2 = entrance(other);
  const Tile line = line_start();
  const std::int32_t other_industry = industry_of(other);
  const std::int32_t other_house = house_of(other);
  // A train on the line's last piece.
  const Tile occupied{line.x + mkgame::ESTATE_LINE_TILES - 1, line.y};
  // A non-zero head is enough to make the piece count as occupied. It is set before the snapshot
  // below, so it is part of the state that must not change.
  formats::put(record(PoolKind::Track, track_id(occupied)), tr::P80_HEAD, std::uint16_t{1});
  // Each case pairs a tile with the refusal code expected in the result. Where several reasons
  // apply, the code also shows which check comes first.
  const struct {
    Tile t;
    std::uint8_t code;
  } cases[] = {
      {e, 0},                      // the station's own outlet
      {e2, 0},                     // a live station on the tile comes first
      {{e2.x - 1, e2.y}, 1},       // another company's track
      {occupied, 2},               // a train on the piece
      {at_of(other_industry), 5},  // another company's building
      {{e2.x, e2.y - 1}, 5},       // another company's station building
      {at_of(other_house), 6},     // within another company's station radius
  };
  // Comparing whole saves catches a change anywhere in the saved state, not just in the fields
  // this test knows about.
  const ByteVec before = world.to_save().to_bytes();
  for (const auto& c : cases)
    EXPECT_EQ(bulldoze(c.t), command_result(true, c.code, 0)) << c.t.x << "," << c.t.y;
  EXPECT_EQ(world.to_save().to_bytes(), before);
  // Too little cash for the flat 1000 of a track tile.
  formats::put(record(PoolKind::Company, human), co::CASH, 999.0);
  // The quote ran the removal and put the pieces back (a freed piece under a new id).
  const auto pieces = [&] {
    // Reads connections instead of track ids, because a restored piece may have a new id. This is
    // also why the saves are not compared for this case. The three tiles are the target and its
    // neighbour on either side.
    std::vector<std::uint8_t> out;
    for (std::int32_t x = line.x + 3; x <= line.x + 5; ++x) out.push_back(piece({x, line.y}));
    return out;
  };
  const std::vector<std::uint8_t> laid = pieces();
  const std::int32_t counted = company_i32(human, co::TRACK_PIECES);
  const std::int32_t goodwill = company_i32(human, co::GOODWILL);
  // Code 4 is the refusal for lack of cash. The removal has already been tried and undone by then,
  // so pieces, piece count, cash and goodwill are each checked for leftovers.
  EXPECT_EQ(bulldoze({line.x + 4, line.y}), command_result(true, 4, 0));
  EXPECT_EQ(pieces(), laid);
  EXPECT_EQ(company_i32(human, co::TRACK_PIECES), counted);
  EXPECT_DOUBLE_EQ(company_f64(human, co::CASH), 999.0);
  EXPECT_EQ(company_i32(human, co::GOODWILL), goodwill);
}

TEST_F(EstateTest, ASpanGoesWholeAndItsNeighboursLoseTheirBitsIntoIt) {
  const Tile line = line_start();
  ASSERT_GE(line.x, 0);
  const std::int32_t goodwill = company_i32(human, co::GOODWILL);
  const double cash = company_f64(human, co::CASH), track = company_f64(human, co::ACCOUNTS.at(3));
  const std::int32_t pieces = company_i32(human, co::TRACK_PIECES);
  // A tile inside the span: bulldozing any one part of it should take the whole span.
  const Tile middle{line.x + 2, line.y};
  {
    OpRun run(*world.state, world.clock, world.random, world.game_random);
    // The last argument asks for a quote: the cost is returned, but the track and the piece count
    // must be as before.
    EXPECT_EQ(bulldoze_building(run.ctx(), human, middle.x, middle.y, 0, true),
              command_result(false, 0, 1000));
  }
  EXPECT_EQ(piece(middle), EAST | WEST);  // the quote put everything back
  EXPECT_EQ(company_i32(human, co::TRACK_PIECES), pieces);
  EXPECT_EQ(bulldoze(middle), command_result(false, 0, 1000));
  // Starts at 0, so the line's first piece, which lies before the span and led only into it, must
  // go as well.
  for (std::int32_t k = 0; k <= mkgame::ESTATE_SPAN_LAST; ++k)
    EXPECT_EQ(track_id({line.x + k, line.y}), 0) << k;
  // The piece after the span loses its west bit and keeps the one leading on to the east.
  EXPECT_EQ(piece({line.x + mkgame::ESTATE_SPAN_LAST + 1, line.y}), EAST);
  EXPECT_EQ(formats::get(tile_bytes({line.x + 2, line.y}), tile::TREES) & tile::TREES_SPECIAL_TRACK, 0);
  EXPECT_EQ(company_i32(human, co::TRACK_PIECES), pieces - 4);
  // The price is a flat 1000 for the command, although four pieces go.
  EXPECT_DOUBLE_EQ(company_f64(human, co::CASH), cash - 1000);
  // The track account falls by the value of the four removed pieces, which is separate from the
  // 1000 paid in cash.
  const double written_off = 4.0 * mkgame::ESTATE_PIECE_SHARE * 8;
  EXPECT_DOUBLE_EQ(company_f64(human, co::ACCOUNTS.at(3)), track - written_off);
  // Goodwill falls by 200 plus the square root of the cost, about 231.62. The fraction is cut
  // after the subtraction, not before: from 1000 it would leave 768.38, stored as 768.
  EXPECT_EQ(company_i32(human, co::GOODWILL),
            static_cast<std::int32_t>(goodwill - (200 + std::sqrt(1000.0))));
  expect_round_trip();
}

TEST_F(EstateTest, ABridgePairGoesTogether) {
  const Tile line = line_start();
  const Tile first{line.x + mkgame::ESTATE_BRIDGE_FIRST, line.y};
  // Makes sure the demo map has a river bridge here; without one the flag checks below would pass
  // on plain track.
  ASSERT_NE(formats::get(tile_bytes(first), tile::FLAGS) & tile::FLAG_RIVER_BRIDGE, 0);
  // Only the first end is clicked, yet both ends go, for a single charge of 1000.
  EXPECT_EQ(bulldoze(first), command_result(false, 0, 1000));
  for (std::int32_t k = mkgame::ESTATE_BRIDGE_FIRST; k <= mkgame::ESTATE_BRIDGE_LAST; ++k) {
    EXPECT_EQ(track_id({line.x + k, line.y}), 0) << k;
    EXPECT_EQ(formats::get(tile_bytes({line.x + k, line.y}), tile::FLAGS) & tile::FLAG_RIVER_BRIDGE, 0);
  }
  // The pieces on either side survive, each keeping just the bit that points away from the gap.
  EXPECT_EQ(piece({line.x + mkgame::ESTATE_BRIDGE_FIRST - 1, line.y}), WEST);
  EXPECT_EQ(piece({line.x + mkgame::ESTATE_BRIDGE_LAST + 1, line.y}), EAST);
}

TEST_F(EstateTest, OwnBuildingsStandAndCostNothing) {
  const std::int32_t mine = industry_of(built_station(human));
  const std::int32_t house = house_of(built_station(human));
  const std::int32_t goodwill = company_i32(human, co::GOODWILL);
  const double cash = company_f64(human, co::CASH);
  // Both calls are accepted at no cost: the company's own industry, and an unowned house beside
  // its own station. The same kind of house beside the other company's station is refused with
  // code 6.
  for (std::int32_t b : {mine, house}) EXPECT_EQ(bulldoze(at_of(b)), command_result(false, 0, 0)) << b;
  EXPECT_TRUE(map.pool(PoolKind::Industry).get(std::uint64_t(mine)));
  // Each of the two calls is recorded once as a gap, and the building's record stays in the pool.
  EXPECT_EQ(world.state->counters.gap_count("bulldoze_building"), 2u);
  EXPECT_DOUBLE_EQ(company_f64(human, co::CASH), cash);
  EXPECT_EQ(company_i32(human, co::GOODWILL), goodwill);
}

TEST_F(EstateTest, OverlaysArePricedByKindAndVariant) {
  // Beside the first town: kind 1 variant 3, kind 3 variant 1, kind 6 variant 2.
  const mkgame::TownSite town = mkgame::town_sites(int(map.width), int(map.height)).front();
  const struct {
    std::uint8_t kind;
    std::int32_t cost;
  } cases[] = {{1, 3000}, {3, 1000}, {6, 1000}};
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const Tile t{town.x + town.r + 1 + std::int32_t(k), town.y};
    // Checks the planted kind first, so that a changed demo map fails here and not as a wrong
    // price.
    ASSERT_EQ(formats::get(tile_bytes(t), tile::FLAGS) & tile::TREE_KIND_MASK, cases[k].kind) << k;
    EXPECT_EQ(bulldoze(t), command_result(false, 0, cases[k].cost)) << k;
    EXPECT_EQ(formats::get(tile_bytes(t), tile::FLAGS) & tile::TREE_KIND_MASK, 0) << k;
  }
}

TEST_F(EstateTest, RightsBoughtForATerritoryReachItsTiedTerritoriesOnly) {
  namespace te = formats::territory_record;
  auto& c = record(PoolKind::Company, human);
  // Clears the human's access to territories 1 to 4, so that a 5 found afterwards can come only
  // from this purchase.
  for (std::size_t t = 1; t <= 4; ++t) formats::put(c, co::TERRITORY_ACCESS.at(t), std::uint8_t{0});
  const double cash = company_f64(human, co::CASH), land = company_f64(human, co::ACCOUNTS.at(2));
  const Ties ties = territory_ties();
  ASSERT_NE(ties.target, 0);
  // Remembers the target's own default statuses, to show later that the purchase changes the
  // company's record and not the territory's.
  const std::array<std::uint8_t, 4> defaults = {field(PoolKind::Territory, ties.target, te::ACCESS_A.at(0)),
                                                field(PoolKind::Territory, ties.target, te::ACCESS_A.at(1)),
                                                field(PoolKind::Territory, ties.target, te::ACCESS_A.at(2)),
                                                field(PoolKind::Territory, ties.target, te::ACCESS_A.at(3))};
  // Byte 1 carries the access status to buy, offset 8 the territory and offset 12 the price
  // offered.
  EXPECT_EQ(world.player_command(command(CommandTag::BuyRights, {{8, ties.target}, {12, 7000}}, 5)),
            command_result(false, 0, 0));
  // Looks the record up on each call, so it sees the state after the command.
  const auto rights = [&](std::int32_t t) {
    return formats::get(Bytes(record(PoolKind::Company, human)), co::TERRITORY_ACCESS.at(std::size_t(t)));
  };
  // The purchase spreads to the tied territory, which follows the target. The one with separate
  // rights follows it too, but must still hold 0.
  for (std::int32_t t = 1; t <= 4; ++t)
    EXPECT_EQ(rights(t), t == ties.target || t == ties.tied ? 5 : 0) << t;  // not the separate one
  // The price moves from cash to account 2 in full, charged once although two territories gained
  // access.
  EXPECT_DOUBLE_EQ(company_f64(human, co::CASH), cash - 7000);
  EXPECT_DOUBLE_EQ(company_f64(human, co::ACCOUNTS.at(2)), land + 7000);
  // The default statuses belong to the territories, not to one company's purchase.
  for (std::size_t k = 0; k < defaults.size(); ++k)
    EXPECT_EQ(field(PoolKind::Territory, ties.target, te::ACCESS_A.at(k)), defaults[k]) << k;
  expect_round_trip();
}

TEST_F(EstateTest, ImprovementsAndTheSaleOfAnOwnBuilding) {
  const std::int32_t s = built_station(human);
  // The value at offset 8 is a bit mask, so 1 << 8 asks for improvement number 8 alone.
  const CommandResult bought =
      world.player_command(command(CommandTag::StationImprovements, {{4, s}, {8, 1 << 8}}));
  EXPECT_FALSE(command_refused(bought));
  // An accepted command returns its cost as the payload, which must not be zero here.
  EXPECT_GT(command_payload(bought), 0);
  EXPECT_NE(field(PoolKind::Station, s, st::SERVICES) & 1u << 8, 0u);
  const std::int32_t mine = industry_of(s);
  // Read after the improvement has been paid for, so the difference below comes from the sale
  // alone.
  const double cash = company_f64(human, co::CASH);
  // Trading a building the company already owns sells it: the owner becomes 0 and no refusal code
  // is set.
  EXPECT_EQ(world.player_command(command(CommandTag::TradeBuilding, {{8, mine}})),
            command_result(false, 0, 0));
  EXPECT_EQ(field(PoolKind::Industry, mine, ind::OWNER), 0);
  // Half the price paid comes back.
  EXPECT_DOUBLE_EQ(company_f64(human, co::CASH), cash + mkgame::ESTATE_INDUSTRY_PRICE / 2);
  // The removed station keeps its improvements.
  {
    OpRun run(*world.state, world.clock, world.random, world.game_random);
    station_remove(run.ctx(), s);
  }
  // The shift binds tighter than the mask, so this tests bit 8. The closed station's record must
  // still have it set.
  EXPECT_NE(field(PoolKind::Station, s, st::SERVICES) & 1u << 8, 0u);
  expect_round_trip();
}

}  // namespace
}  // namespace kelvo::sim
