#pragma once
// The information pages over the running game: the eleven pages and how
// they link, the content each shows, and the page screen drawn from it.

#include "vesk-formats/pool.hpp"
#include "vesk-game/info/info.hpp"
#include "vesk-game/info/pages.hpp"
#include "vesk-game/screen/action_id.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::game {

inline constexpr std::int32_t FINANCE_PAGE = 0;
inline constexpr std::int32_t STOCK_PAGE = 1;
inline constexpr std::int32_t TRAINS_PAGE = 2;
inline constexpr std::int32_t TRAIN_PAGE = 3;
inline constexpr std::int32_t STATIONS_PAGE = 4;
inline constexpr std::int32_t STATION_PAGE = 5;
inline constexpr std::int32_t CITIES_PAGE = 6;
inline constexpr std::int32_t CITY_PAGE = 7;
inline constexpr std::int32_t INDUSTRIES_PAGE = 8;
inline constexpr std::int32_t INDUSTRY_PAGE = 9;
inline constexpr std::int32_t TERRITORY_PAGE = 10;

struct InfoKind {
  std::string_view name;  // the --info name
  bool list = false;
  std::uint8_t tab = 0;
  std::int32_t back = -1;       // the list Back opens; -1: no Back
  std::int32_t row_opens = -1;  // the page a list row opens; -1: none
};
inline constexpr std::array<InfoKind, 11> INFO_KINDS{{
    {"finance", false, 0, -1, -1},
    {"stock", true, 1, -1, FINANCE_PAGE},
    {"trains", true, 2, -1, TRAIN_PAGE},
    {"train", false, 2, TRAINS_PAGE, -1},
    {"stations", true, 3, -1, STATION_PAGE},
    {"station", false, 3, STATIONS_PAGE, -1},
    {"cities", true, 4, -1, CITY_PAGE},
    {"city", false, 4, CITIES_PAGE, -1},
    {"industries", true, 5, -1, INDUSTRY_PAGE},
    {"industry", false, 5, INDUSTRIES_PAGE, -1},
    {"territory", false, 4, CITIES_PAGE, -1},
}};
// The page each tab opens, tab 0 first.
inline constexpr std::array<std::int32_t, 6> TAB_PAGES{FINANCE_PAGE,  STOCK_PAGE,  TRAINS_PAGE,
                                                       STATIONS_PAGE, CITIES_PAGE, INDUSTRIES_PAGE};
// None for a kind outside the table (-1 included).
const InfoKind* info_kind(std::int32_t kind);
// The detail page of what a map tile shows.
std::int32_t page_of_map_object(MapObjectKind kind);

// The page's buttons and rows.
enum class InfoAction : std::uint32_t {
  FirstTab = 100,  // the tabs in `TAB_PAGES` order
  LastTab = 105,
  Close = 110,
  Back = 111,
  Previous = 112,
  Next = 113,
  Row = 120,               // the list
  FirstTabAnywhere = 130,  // a tab's page from anywhere in the game, also with no page open
  LastTabAnywhere = 135,
  FirstBuy = 6200,  // the market rows' Buy, the first row shown first
  LastBuy = 6259,
  FirstSell = 6260,  // and their Sell
  LastSell = 6319,
};
static_assert(action_id(InfoAction::LastTab) - action_id(InfoAction::FirstTab) + 1 == TAB_PAGES.size());
static_assert(action_id(InfoAction::LastTabAnywhere) - action_id(InfoAction::FirstTabAnywhere) + 1 ==
              TAB_PAGES.size());
// Rows of the stock page with Buy and Sell buttons: the two id blocks hold
// 60 each, and a 61st Buy would take the first Sell id.
inline constexpr std::uint64_t TRADE_BUTTON_ROWS = 60;
static_assert(action_id(InfoAction::LastBuy) - action_id(InfoAction::FirstBuy) + 1 == TRADE_BUTTON_ROWS);
static_assert(action_id(InfoAction::LastSell) - action_id(InfoAction::FirstSell) + 1 == TRADE_BUTTON_ROWS);

// The page of an --info name, id 0; kind -1 for any other text.
std::pair<std::int32_t, std::uint32_t> info_from_name(std::string_view name);
// The company a finance page shows by default: the first active company
// under a human chairman, else the first active one, else the first one.
std::optional<std::uint32_t> player_company_of(const PageContext& c);
std::optional<std::uint32_t> player_company_of(const sim::SimState& state);
// The ids of the list whose record the pool finds, in list order.
std::vector<std::int32_t> existing_record_ids(std::span<const std::uint64_t> ids,
                                              const formats::RecordPool& pool);
// Takes ids from the front of `ids` up to and including the next industry
// of its own (not a station's or a town's building); none when they run out.
const formats::PoolRecord* next_listed_record(std::span<const std::uint64_t>& ids,
                                              const formats::RecordPool& industries);
// What the page of (kind, id) shows; id 0 of a detail page is its default
// record.
InfoContent info_page_content(const App& app, std::int32_t kind, std::uint32_t id);

// The record a list row opens; none past the row ids, and none for a
// heading row or any other negative id.
std::optional<std::uint32_t> listed_row_record(const InfoTable& table, std::uint64_t row);

// The text without its accelerator marks.
std::string strip_ampersands(std::string_view text);

// The finance menu's buttons in a row `inner_width` wide: width, columns
// and lines.
struct MenuLayout {
  float width = 0;
  std::size_t columns = 1;
  std::size_t lines = 1;
};
MenuLayout finance_menu_layout(float inner_width, std::size_t buttons);
// The list rows that fit between the table top (y 90) and `bottom`.
std::uint64_t list_visible_rows(float bottom, float row_height);

}  // namespace kelvo::game
