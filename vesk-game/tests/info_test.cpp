// Record names and number texts, the territory page and the object a map
// tile shows; the demo territories' pages drawn into PNGs under pictures/.

#include "vesk-game/info/info.hpp"
#include "painter.hpp"
#include "vesk-formats/records/industry.hpp"
#include "vesk-formats/records/place.hpp"
#include "vesk-formats/records/station.hpp"
#include "vesk-formats/records/territory.hpp"
#include "vesk-formats/records/tile.hpp"
#include "vesk-formats/records/train.hpp"
#include "vesk-game/info/record_texts.hpp"
#include "vesk-game/tools/player.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <set>

namespace kelvo::game {
namespace {

using formats::PoolKind;
using testing::AppTest;
namespace ind = formats::industry_record;
namespace pl = formats::place_record;
namespace te = formats::territory_record;
namespace tr = formats::train_record;

// Rounding is to whole dollars, so 999.5 becomes 1000 and gains a separator, while -0.4 becomes
// zero and loses its sign. NaN and infinity print as $0, but finite values beyond 64 bits clamp to
// the nearest end of the signed range, as 1e30 shows.
TEST(NumberTexts, MoneyRoundsHalvesAwayAndSaturates) {
  struct Case {
    double value;
    std::string text;
  };
  for (const Case& c :
       {Case{0.5, "$1"}, Case{-0.5, "-$1"}, Case{-0.4, "$0"}, Case{999.4, "$999"}, Case{999.5, "$1,000"},
        Case{1234567, "$1,234,567"}, Case{-1000, "-$1,000"}, Case{std::nan(""), "$0"},
        Case{std::numeric_limits<double>::infinity(), "$0"}, Case{1e30, "$9,223,372,036,854,775,807"},
        Case{-1e30, "-$9,223,372,036,854,775,808"}, Case{500001, "$500,001"}})
    EXPECT_EQ(group_digits(c.value), c.text) << c.value;
  EXPECT_EQ(money_text_plain(0), "0");
  EXPECT_EQ(money_text_plain(-1234567), "-1,234,567");
  // The lowest 64-bit value has no positive counterpart, so a formatter that simply negated its
  // input before grouping the digits would overflow here.
  EXPECT_EQ(money_text_plain(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
  // An std::int8_t is usually a character type, and streaming it directly would print a character
  // instead of a number.
  EXPECT_EQ(i8_to_string(-128), "-128");
  EXPECT_EQ(i8_to_string(7), "7");
  EXPECT_EQ(per_share_text(1.005), "$1.00");   // the stored double lies below the half
  EXPECT_EQ(per_share_text(0.125), "$0.12");   // a tie goes to the even digit
  EXPECT_EQ(per_share_text(-0.25), "-$0.25");  // the sign before the dollar, as for all money
  EXPECT_EQ(per_share_text(-0.001), "$0.00");  // no sign on nothing
  // Per-share amounts get no thousands separator, unlike the whole-dollar texts above.
  EXPECT_EQ(per_share_text(-1234.5), "-$1234.50");
  EXPECT_EQ(per_share_text(12.5), "$12.50");
  // The input is a fraction, scaled by 100 and shown with one decimal, which also hides that 0.07F
  // is not exactly 0.07.
  EXPECT_EQ(percent_text(0.07F), "7.0%");
}

TEST(RecordTexts, TrainNamesSpeedsAndLatin1) {
  const Lang english;
  // With a zero-filled name the label falls back to the record's own id. The zeros also matter
  // later: the name is copied in without a terminator, and the bytes after it must not show up in
  // the label.
  ByteVec train(tr::STORED_SIZE, 0);
  formats::put(train, tr::OWN_ID, 7);
  EXPECT_EQ(train_label(english, train), "Train 7");
  // The space after \x85 is needed: a hex escape takes in as many hex digits as follow, so the E
  // of Express would otherwise become part of it. The bytes map straight to code points, so 0x85
  // becomes U+0085 and not the ellipsis it stands for in Windows-1252.
  const std::string name = "Caf\xE9 \x85 Express";
  std::copy(name.begin(), name.end(), train.begin() + tr::NAME_AT);
  EXPECT_EQ(train_label(english, train), "Caf\u00e9 \u0085 Express");
  formats::put(train, tr::SPEED_MPH, std::int16_t{-12});
  EXPECT_EQ(speed_text(english, train), "-12 mph");
  train.resize(108);  // one byte of the speed: read unsigned
  // Read as a signed byte, 0xF0 would give -16; the expected 240 shows that a cut-off speed loses
  // its sign, while the full two-byte field above keeps it.
  train[107] = 0xF0;
  EXPECT_EQ(speed_text(english, train), "240 mph");
  // The expected text is eight stored bytes long, so a 20-byte record holds the name from offset
  // 12 up to its end.
  train.resize(20);
  EXPECT_EQ(train_label(english, train), "Caf\u00e9 \u0085 E");  // the window ends with the record
}

TEST(RecordTexts, FallbacksWithoutATextTable) {
  const Lang english;
  const formats::DataTables& t = testing::data_tables();
  // 200 does not fit a signed byte and wraps to -56. A negative type means no engine and gives a
  // dash, not a numbered fallback.
  EXPECT_EQ(engine_label(t, english, static_cast<std::int8_t>(200)), "-");
  EXPECT_EQ(engine_label(t, english, 3), "Engine 3");
  EXPECT_EQ(cargo_name(english, 3), "Cargo 3");
  EXPECT_EQ(city_type_name(english, 2), "Type 2");
  // Without a table the mask is ignored and the general word stands in, although the same mask 6
  // has a name of its own once the table is loaded.
  EXPECT_EQ(station_building_name(english, 6), "Station");
}

TEST_F(AppTest, RecordTextsFromTheGamesTable) {
  make();
  const Lang& lang = app->lang;
  const formats::DataTables& t = testing::data_tables();
  EXPECT_EQ(engine_label(t, lang, 0), "Comet 2");
  EXPECT_EQ(engine_label(t, lang, 4), "Engine 4");  // a type the table does not name
  EXPECT_EQ(cargo_name(lang, 42), "Tea");           // stored as "tea"
  EXPECT_EQ(cargo_name(lang, 43), "Caf\u00e9 Beans");
  EXPECT_EQ(cargo_name(lang, 44), "Cargo 44");
  EXPECT_EQ(city_type_name(lang, 1), "Mill Town");
  EXPECT_EQ(city_type_name(lang, 9), "Type 9");
  struct Case {
    std::uint32_t mask;
    std::string name;
  };
  // The higher bit wins: 6 has both 4 and 2 set and still reads as Terminal. With neither bit set
  // the name is Halt, so 0 and 1 give the same answer.
  for (const Case& c :
       {Case{6, "Terminal"}, Case{4, "Terminal"}, Case{2, "Depot"}, Case{1, "Halt"}, Case{0, "Halt"}})
    EXPECT_EQ(station_building_name(lang, c.mask), c.name) << c.mask;
}

// ---- the territory page ----

const ui::UiTextBlock::KeyValues& pairs(const InfoDetail& page) {
  // Throws if the left column is empty or its first block is not a key-value list, which fails the
  // test. The result refers into the page, so the page must outlive it.
  return std::get<ui::UiTextBlock::KeyValues>(page.page.left.at(0).value);
}

// Counts the tiles again by scanning the whole map and compares that with the page, so the
// expected numbers come from the loaded save and not from constants.
TEST_F(AppTest, TerritoryPagesCountByTheTerritorysOwnId) {
  GameSession& g = open("games/DEMO.GAM");
  const PageContext c = *page_context(*app);
  const formats::Map& map = g.world.state->map;
  const formats::RecordPool& territories = map.pool(PoolKind::Territory);
  // A set drops duplicates, so two territories sharing a title would leave it smaller than the
  // pool's order.
  std::set<std::string> titles;
  for (std::uint64_t id : territories.order()) {
    const InfoDetail page = territory_page(c, static_cast<std::uint32_t>(id));
    titles.insert(page.title);
    EXPECT_EQ(page.subtitle, "Territories");
    std::uint64_t tiles = 0;
    for (std::size_t i = 0; i < map.tile_count(); ++i)
      tiles += formats::get(map.tile(i), formats::tile_field::TERRITORY) == id;
    const auto& kv = pairs(page).pairs;
    // Stops here on a wrong size, because the checks below index the rows directly.
    ASSERT_EQ(kv.size(), 4u);
    EXPECT_EQ(kv[0], (std::pair<std::string, std::string>{"Region", std::to_string(id)}));
    EXPECT_EQ(kv[1], (std::pair<std::string, std::string>{
                         "Tiles", money_text_plain(static_cast<std::int64_t>(tiles))}));
    EXPECT_EQ(kv[2].first, "Cities and regions");
    EXPECT_EQ(kv[3].first, "Industries");
    ASSERT_EQ(page.page.right.size(), 1u);
    EXPECT_EQ(std::get<ui::UiTextBlock::Paragraph>(page.page.right[0].value).text,
              "TODO: territory effects, company rights and goodwill are not decoded here.");
  }
  EXPECT_EQ(titles.size(), territories.order().size());  // distinct names
  // An id with no territory still yields a titled page, but with no subtitle and no blocks.
  const InfoDetail none = territory_page(c, 999);
  EXPECT_EQ(none.title, "Territories");
  EXPECT_TRUE(none.subtitle.empty());
  EXPECT_TRUE(none.page.left.empty() && none.page.right.empty());
}

// A world of one territory (id 1) over a 3 x 2 corner, with hand-made places
// and buildings.
struct MapObjects : AppTest {
  // Both pointers are borrowed from the open session and are set in SetUp, so the helpers below
  // work only while that game stays open.
  GameSession* g = nullptr;
  formats::Map* map = nullptr;
  void SetUp() override {
    g = &open("games/DEMO.GAM");
    map = &g->world.state->map;
    // Clears the demo's own buildings, places and stations, so that lookups and counts see just
    // what a test adds. The territory pool is left as loaded.
    for (PoolKind k : {PoolKind::Industry, PoolKind::Place, PoolKind::Station})
      for (std::uint64_t id : map->pool(k).order()) map->pool(k).free(id);
    // Tiles run row by row: i % width is the column and i / width the row. Columns 0 to 2 of rows
    // 0 and 1 get territory 1, six tiles in all, and the rest get 0.
    for (std::size_t i = 0; i < map->tile_count(); ++i)
      formats::put(map->tile(i), formats::tile_field::TERRITORY,
                   std::uint8_t(i % map->width < 3 && i / map->width < 2 ? 1 : 0));
  }
  // Adds a zero-filled record and returns its id. A failed allocation makes value() throw instead
  // of handing back a bad id.
  std::uint32_t add(PoolKind kind, std::size_t size) {
    return formats::pool_alloc(map->pool(kind), ByteVec(size, 0)).value();
  }
  // The link goes into both the place and the station field, so one helper serves every building
  // type; the type then decides which field, if any, the lookup follows. The corners are
  // inclusive.
  std::uint32_t building(std::uint8_t type, std::int16_t x0, std::int16_t y0, std::int16_t x1,
                         std::int16_t y1, std::uint16_t link = 0) {
    const std::uint32_t id = add(PoolKind::Industry, ind::MIN_SIZE);
    auto& r = map->pool(PoolKind::Industry).get(id)->bytes;
    formats::put(r, ind::INDUSTRY_TYPE, type);
    formats::put(r, ind::PLACE, link);
    formats::put(r, ind::STATION, link);
    for (std::size_t k = 0; k < 4; ++k) formats::put(r, ind::COVERED.at(k), std::array{x0, y0, x1, y1}[k]);
    return id;
  }
  // The corners are unsigned but are stored through a signed 16-bit cast, which keeps their bits
  // and the field's width.
  std::uint32_t place(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                      std::uint8_t kind = 0) {
    const std::uint32_t id = add(PoolKind::Place, pl::MIN_SIZE);
    auto& r = map->pool(PoolKind::Place).get(id)->bytes;
    for (std::size_t k = 0; k < 4; ++k)
      formats::put(r, pl::AREA.at(k), static_cast<std::int16_t>(std::array{x0, y0, x1, y1}[k]));
    formats::put(r, pl::KIND, kind);
    return id;
  }
  std::optional<std::pair<MapObjectKind, std::uint32_t>> at(std::int32_t x, std::int32_t y) {
    return map_object_at_tile(*page_context(*app), x, y);
  }
};

using Found = std::optional<std::pair<MapObjectKind, std::uint32_t>>;

// Adds objects step by step over the same tile, so each answer shows which kind takes precedence
// and what a broken link falls back to.
TEST_F(MapObjects, BuildingsThenPlaceAreasThenTerritory) {
  EXPECT_EQ(at(1, 1), (Found{{MapObjectKind::Territory, 1}}));
  EXPECT_EQ(at(5, 5), std::nullopt);  // region 0
  // Columns run from 0 to width - 1, so this is the first one past the edge.
  EXPECT_EQ(at(static_cast<std::int32_t>(map->width), 0), std::nullopt);
  EXPECT_EQ(at(0, -1), std::nullopt);
  const std::uint32_t town = place(0, 0, 2, 2);
  const std::uint32_t wide = place(0, 0, 9, 9, 2);  // larger kinds show no area
  EXPECT_EQ(at(1, 1), (Found{{MapObjectKind::Place, town}}));
  // Tile (4, 4) is inside the wide place but outside the town and the territory corner, so an
  // empty answer shows that the wide area was skipped.
  EXPECT_EQ(at(4, 4), std::nullopt);
  (void)wide;
  // A station building whose station is gone gives way to the next building.
  const std::uint32_t lost = building(0, 1, 1, 1, 1, 99);
  EXPECT_EQ(at(1, 1), (Found{{MapObjectKind::Place, town}}));
  const std::uint32_t mill = building(7, 0, 0, 1, 1);
  EXPECT_EQ(at(1, 1), (Found{{MapObjectKind::Industry, mill}}));
  const std::uint32_t station = add(PoolKind::Station, formats::station_record::MIN_SIZE);
  formats::put(map->pool(PoolKind::Industry).get(lost)->bytes, ind::STATION,
               static_cast<std::uint16_t>(station));
  // Of two buildings over one tile the first in pool order answers; where a
  // new record lands in that order depends on the save's pool.
  const auto& order = map->pool(PoolKind::Industry).order_ids;
  const bool lost_first = std::ranges::find(order, lost) < std::ranges::find(order, mill);
  const Found first =
      lost_first ? Found{{MapObjectKind::Station, station}} : Found{{MapObjectKind::Industry, mill}};
  EXPECT_EQ(at(1, 1), first);
  // Index 2 is the right edge: the mill now covers column 0 alone and no longer hides the station
  // building at (1, 1).
  formats::put(map->pool(PoolKind::Industry).get(mill)->bytes, ind::COVERED.at(2), std::int16_t{0});
  EXPECT_EQ(at(1, 1), (Found{{MapObjectKind::Station, station}}));
  // The town's own area does not reach (-2, -2), so the town is found through the building's link.
  // Buildings answer here even though the tile is off the map.
  const std::uint32_t house = building(18, -3, -3, -1, -1, static_cast<std::uint16_t>(town));
  EXPECT_EQ(at(-2, -2), (Found{{MapObjectKind::Place, town}}));  // buildings compare signed
  // No place 500 exists, so the building is passed over, and nothing else lies at that tile.
  formats::put(map->pool(PoolKind::Industry).get(house)->bytes, ind::PLACE, std::uint16_t{500});
  EXPECT_EQ(at(-2, -2), std::nullopt);
  // An industry type does not need the link, so the dangling place id no longer matters.
  formats::put(map->pool(PoolKind::Industry).get(house)->bytes, ind::INDUSTRY_TYPE, std::uint8_t{7});
  EXPECT_EQ(at(-2, -2), (Found{{MapObjectKind::Industry, house}}));
  map->pool(PoolKind::Industry).get(house)->bytes.resize(7);  // too short to name anything
  EXPECT_EQ(at(-2, -2), std::nullopt);
}

TEST_F(MapObjects, TerritoryCountsOnASmallWorld) {
  const std::uint32_t town = place(0, 0, 0, 0);
  // The other fields stay zero, so the town stands in column 2 of row 0, inside the territory.
  formats::put(map->pool(PoolKind::Place).get(town)->bytes, pl::COLUMN, std::int16_t{2});
  const std::uint32_t far = place(0, 0, 0, 0);
  formats::put(map->pool(PoolKind::Place).get(far)->bytes, pl::COLUMN,
               std::int16_t{-1});  // 65535: off the map
  // Types 0 and 7 are the two that count, a station building and an industry; 18 and 39 are the
  // town buildings left out.
  for (std::uint8_t type : {0, 7, 18, 39}) {
    const std::uint32_t b = building(type, 0, 0, 0, 0);
    // New records carry territory 0, so without this the buildings would not belong to the page's
    // territory.
    formats::put(map->pool(PoolKind::Industry).get(b)->bytes, ind::TERRITORY, std::uint8_t{1});
  }
  const InfoDetail page = territory_page(*page_context(*app), 1);
  const auto& kv = pairs(page).pairs;
  EXPECT_EQ(kv[1].second, "6");
  EXPECT_EQ(kv[2].second, "1");
  EXPECT_EQ(kv[3].second, "2");  // station buildings count, town buildings do not
}

TEST_F(AppTest, AMapClickOpensWhatTheTileShows) {
  GameSession& g = open("games/DEMO.GAM");
  // Closes whatever dialogs the open left and rebuilds the interface, so that no stale panel takes
  // the clicks.
  g.dialogs.clear();
  app->rebuild_ui();
  const PageContext c = *page_context(*app);
  // A point of the map away from the panels whose tile shows an object of the kind.
  auto point_showing =
      [&](MapObjectKind kind) -> std::optional<std::pair<std::pair<float, float>, std::uint32_t>> {
    // Scans in steps of four units, row by row, and takes the first point whose tile shows the
    // wanted kind.
    for (float y = 40; y < 400; y += 4)
      for (float x = 40; x < 700; x += 4)
        if (auto t = tile_under(*app, g, x, y))
          if (auto o = map_object_at_tile(c, t->first, t->second); o && o->first == kind)
            return std::pair{std::pair{x, y}, o->second};
    return std::nullopt;
  };
  // Starts from no dialogs and succeeds only if the click leaves exactly one. The pointer moves
  // first because the button calls carry no position.
  auto click = [&](std::pair<float, float> at) {
    g.dialogs.clear();
    app->rebuild_ui();
    app->mouse_moved(at.first, at.second);
    app->mouse_button(true, true);
    app->mouse_button(true, false);
    return g.dialogs.size() == 1;
  };
  const auto land = point_showing(MapObjectKind::Territory);
  ASSERT_TRUE(land);
  ASSERT_TRUE(click(land->first));
  EXPECT_EQ(std::get<Dialog::RightsDialog>(g.dialogs.back().value).territory, land->second);
  const auto industry = point_showing(MapObjectKind::Industry);
  ASSERT_TRUE(industry);
  ASSERT_TRUE(click(industry->first));
  EXPECT_EQ(std::get<Dialog::IndustryDialog>(g.dialogs.back().value).industry, industry->second);
  // The player's own station opens its dialog.
  const auto station = point_showing(MapObjectKind::Station);
  ASSERT_TRUE(station);
  // The demo's station may belong to another company, so it is handed to the player before the
  // click. This does not move the point found above.
  formats::put(g.world.state->map.pool(PoolKind::Station).get(station->second)->bytes,
               formats::station_record::COMPANY, *player_company(*g.world.state));
  ASSERT_TRUE(click(station->first));
  EXPECT_EQ(std::get<Dialog::StationDialog>(g.dialogs.back().value).station, station->second);
}

// ---- pictures ----

TEST(TerritoryPictures, EachDemoTerritoryAt1280x800) {
  testing::Painter painter;
  ASSERT_TRUE(painter.dq);
  // Declared before the app so that it is destroyed after it; the directory outlives the game
  // using it.
  testing::TempDir saves;
  App app = testing::app_with_artwork(saves);
  ASSERT_TRUE(app.open_game(testing::game_dir() / "games/DEMO.GAM"));
  const PageContext c = *page_context(app);
  ui::UiRenderer renderer = painter.renderer(app);
  constexpr std::uint32_t W = 1280, H = 800;
  for (std::uint64_t id : app.game()->world.state->map.pool(PoolKind::Territory).order()) {
    const InfoDetail page = territory_page(c, static_cast<std::uint32_t>(id));
    // A fresh tree for each territory keeps one page's nodes out of the next picture, while the
    // renderer is shared.
    ui::Ui tree(100);
    const std::size_t root =
        tree.root(ui::NodeKind{ui::NodeKind::Panel{ui::PanelStyle::Plain, ui::Rgba8{0, 0, 0, 255}}},
                  ui::NodeLayout{0, 0, W, H});
    tree.child(root, ui::Node::label(page.title, ui::TextStyle{.size = 24}, ui::CELL_COLOUR, ui::ALIGN_LEFT),
               ui::NodeLayout{40, 24, 600, 32});
    // Starts at 640 and is 600 wide, so it ends at 1240 and leaves the same 40 margin on the right
    // as the title has on the left.
    tree.child(root,
               ui::Node::label(page.subtitle, ui::TextStyle{.size = 18}, ui::KEY_COLOUR, ui::ALIGN_RIGHT),
               ui::NodeLayout{W - 640.0F, 24, 600, 32});
    // The header ends at 24 + 32 = 56, so the table starts below it at 72. Its width of 1200 keeps
    // the 40 margin on both sides.
    ui::ui_page_table(tree, root, page.page, 40, 72, W - 80.0F, H - 40.0F, W - 80.0F);
    // Layout must run before the frame is painted, since it works out where the nodes go.
    tree.layout(W, H);
    // Nothing is compared here; the pictures are for looking at. The id in the name keeps one
    // territory from overwriting another, and the temporary string lives until the call returns.
    testing::write_picture(fmt::format("territory-{}.png", id).c_str(), W, H,
                           painter.frame(renderer, tree, W, H));
  }
}

}  // namespace
}  // namespace kelvo::game
