#pragma once
// What every information page is built from and into: the context of one
// build (world, tables, texts, date), the content a builder returns, and the
// readers by map position: the territory page and the object a tile shows.

#include "vesk-formats/data_tables.hpp"
#include "vesk-sim/world.hpp"
#include "vesk-ui/builders.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::game {

class App;
struct Lang;

// Made fresh for every page build, from the clock as it stands.
struct PageContext {
  const sim::World& world;
  const formats::DataTables& tables;
  const Lang& lang;
  std::uint16_t year = 0;
  std::uint32_t month = 1;  // 1..12
  std::uint32_t day = 1;    // 1..28
  std::int32_t minutes = 0;
};

// The context of the App's game; none without a game, its world's state or
// the data tables.
std::optional<PageContext> page_context(const App& app);

// A titled table; its row marks carry the record id a row opens, and
// ui::ROW_HIGHLIGHT (-1) marks a heading row.
using InfoTable = ui::UiTextBlock::TitledTable;
using InfoColumn = ui::UiColumn;
// Pairs (KeyValues), Table (TitledTable) or Text (Paragraph).
using InfoBlock = ui::UiTextBlock;

struct ColumnSpec {
  std::string title;
  float weight = 1;
  std::uint8_t align = 0;  // 1: right
};
std::vector<InfoColumn> columns_from_specs(std::span<const ColumnSpec> specs);

struct InfoDetail {
  std::string title;
  std::string subtitle;  // empty: not drawn
  ui::UiPage page;
};

// No game, world or data tables to build from.
struct Unavailable {};
using InfoContent = std::variant<InfoTable, InfoDetail, Unavailable>;

// The territory number (byte 9) of the tile; 0 off the map.
std::uint8_t tile_territory(const formats::Map& map, std::int64_t x, std::int64_t y);

// The territory's name, its number and how many tiles, places and
// industries lie in it.
InfoDetail territory_page(const PageContext& c, std::uint32_t territory);
// The title of that page alone, without counting the map's tiles.
std::string territory_page_title(const PageContext& c, std::uint32_t territory);

enum class MapObjectKind : std::uint32_t { Industry = 0, Station = 1, Place = 2, Territory = 3 };
// What the tile shows: the first building covering it that names an object,
// else the first place area, else its territory; none for nothing.
std::optional<std::pair<MapObjectKind, std::uint32_t>> map_object_at_tile(const PageContext& c,
                                                                          std::int32_t x, std::int32_t y);

}  // namespace kelvo::game
