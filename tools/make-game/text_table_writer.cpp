/*
 * Composes the numbered text table in memory as UTF-8, then converts it to ISO 8859-1 in one go
 * and writes it out. LngWriter appends line after line to one string, and its line ending setting
 * holds until it is changed, so the order of the chained calls is the order of the file.
 * synthetic_text_table writes its own texts and lists first, then hands the same writer to the
 * add_ functions of the other headers. write_text_table passes the finished bytes to the game
 * folder.
 */
#include "tools/make-game/text_table_writer.hpp"

#include "tools/make-game/dialog_texts.hpp"
#include "tools/make-game/editor_texts.hpp"
#include "tools/make-game/info_data.hpp"
#include "tools/make-game/info_page_texts.hpp"
#include "tools/make-game/life_cycle.hpp"
#include "tools/make-game/main_window_data.hpp"
#include "tools/make-game/rule_builder.hpp"
#include "tools/make-game/screen_texts.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-formats/data_tables.hpp"

#include <fmt/format.h>

#include <array>

namespace kelvo::mkgame {

// The other methods write through here, so a change of line ending affects each later line,
// comments and blank ones included, but nothing already written.
void LngWriter::line(std::string_view text) {
  out_ += text;
  out_ += crlf_ ? "\r\n" : "\n";
}

LngWriter& LngWriter::comment(std::string_view text) {
  line(fmt::format("; {}", text));
  return *this;
}

LngWriter& LngWriter::blank() {
  line("");
  return *this;
}

// The name is wrapped into a comment line: CARGO_TYPES gives "; tCARGO_TYPES_0".
LngWriter& LngWriter::list(std::string_view name) {
  line(fmt::format("; t{}_0", name));
  return *this;
}

LngWriter& LngWriter::entry(std::uint32_t number, std::string_view text) {
  std::string escaped;
  // Each character is looked at once, so the backslashes added here are not escaped again. A line
  // feed must become two characters, since a raw one would split the entry over two lines. Number
  // 7 with the text a, tab, b comes out as 7 "a\tb".
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += c;  // a double quote needs no escape
    }
  }
  line(fmt::format("{} \"{}\"", number, escaped));
  return *this;
}

LngWriter& LngWriter::list_entries(std::string_view name, std::uint32_t base,
                                   std::span<const std::string_view> texts) {
  // An empty span leaves a marker without entries, so the next entry written would become the
  // first of this list.
  list(name);
  for (std::size_t i = 0; i < texts.size(); ++i) entry(base + static_cast<std::uint32_t>(i), texts[i]);
  return *this;
}

core::ByteVec LngWriter::bytes() const {
  // The whole table is converted at once, and the invariant fails if the conversion yields no
  // value. out_ stays as it is, so more lines can be added and bytes called again.
  auto latin1 = core::utf8_to_latin1(out_);
  core::check_invariant(latin1.has_value(), "text table lines are UTF-8");
  return std::move(*latin1);
}

namespace {

constexpr std::array<std::string_view, 40> COMPANY_NAMES = {
    "Brackwater Line",      "Fenmoor Rail",        "Northgate Railway",   "Saltmarsh & Eastern",
    "Copperfield Junction", "Highvale Railroad",   "Ironwood Transit",    "Lantern Bay Line",
    "Millbrook Central",    "Oakhollow Rail",      "Pinecrest Railway",   "Quarry Ridge Line",
    "Redfern Railroad",     "Silverrun Rail",      "Thornbury Express",   "Underhill Railway",
    "Valecross Line",       "Westmarch Railroad",  "Yarrow Valley Rail",  "Ashcombe & Northern",
    "Bellhaven Railway",    "Cinder Flats Line",   "Dunmore Rail",        "Elmstead Railroad",
    "Foxglove Line",        "Greyharbour Railway", "Hollins Cross Rail",  "Juniper Point Line",
    "Kestrel Moor Railway", "Larkspur Railroad",   "Marrow Creek Line",   "Nettlebank Rail",
    "Orchard Vale Railway", "Pebble Strand Line",  "Rookwood Railroad",   "Sedgefield Rail",
    "Tamarisk Line",        "Umber Heath Railway", "Willowmere Railroad", "Zephyr Plains Line",
};

constexpr std::array<std::string_view, 44> CARGO_NAMES = {
    "Passengers", "Mail",        "Livestock", "Grain",
    "Timber",     "Paper",       "Coal",      "Iron Ore",
    "Steel",      "Oil",         "Fuel",      "Goods",
    "Food",       "Milk",        "Cheese",    "Wool",
    "Textiles",   "Clothing",    "Sugar",     "Sugar Cane",
    "Cotton",     "Rubber",      "Tires",     "Bauxite",
    "Aluminium",  "Copper",      "Salt",      "Fish",
    "Fruit",      "Vegetables",  "Chemicals", "Fertilizer",
    "Gravel",     "Cement",      "Bricks",    "Glass",
    "Machinery",  "Automobiles", "Weapons",   "Uranium",
    "Nitrate",    "Coffee",      "tea",       "Caf\u00e9 Beans",
};

constexpr std::array<std::string_view, 16> STATION_BUILDINGS = {
    "Halt",          "Depot",        "Terminal",   "Engine Shed",      "Water Tower", "Sand Tower",
    "Turntable",     "Coaling Dock", "Hotel",      "Restaurant",       "Post Office", "Cold Store",
    "Livestock Pen", "Grain Silo",   "Goods Shed", "Maintenance Yard",
};

// January must come first: the id is the base plus the position, so Mar is 1426 + 2 = 1428.
constexpr std::array<std::string_view, 12> SHORT_MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Full names take ids 1441 to 1452, clear of the short ones, which end at 1437.
constexpr std::array<std::string_view, 12> FULL_MONTHS = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December",
};

// Headlines of the first building of each industry type; 18 is the house.
constexpr std::array<std::string_view, 53> INDUSTRY_NAMES = {
    "Station",         "Sawmill",        "Cr\u00e8me Dairy", "Steel Mill",  "Lumber Camp",  "Iron Mine",
    "Furniture Works", "Quarry",         "Brick Works",      "Oil Well",    "Refinery",     "Wheat Farm",
    "Flour Mill",      "Bakery",         "Dairy Farm",       "Creamery",    "Cattle Ranch", "Meat Packer",
    "House",           "General Store",  "Tavern",           "Church",      "School",       "Bank",
    "Town Hall",       "Hospital",       "Theatre",          "Hotel",       "Textile Mill", "Cotton Farm",
    "Tannery",         "Shoe Factory",   "Brewery",          "Hop Farm",    "Glass Works",  "Pottery",
    "Paper Mill",      "Printing House", "Cannery",          "Fishery",     "Salt Works",   "Chemical Plant",
    "Tool Works",      "Carriage Works", "Foundry",          "Power House", "Warehouse",    "Market Hall",
    "Apartments",      "Cottages",       "Terraces",         "Villas",      "Tenements",
};

// Engine type names, at their text ids 2000 + type; a few types have none.
constexpr std::array<std::string_view, 11> ENGINE_WORDS = {"Comet",   "Pioneer", "Drover", "Kestrel",
                                                           "Heron",   "Vulcan",  "Atlas",  "Falcon",
                                                           "Mercury", "Titan",   "Swift"};
constexpr std::uint32_t ENGINE_NAMES_BASE = 2000;
// Leaves out types 4, 13, 22 and so on, one in nine.
bool engine_named(std::uint32_t type) {
  return type % 9 != 4;
}

// Four types reach id 5303 and the sizes start at 5350, so this list can grow to 50 names before
// the two meet.
constexpr std::array<std::string_view, 4> CITY_TYPES = {"Farm Town", "Mill Town", "Port", "Capital"};
constexpr std::array<std::string_view, 5> CITY_SIZES = {"Hamlet", "Village", "Town", "City", "Metropolis"};

}  // namespace

core::ByteVec synthetic_text_table() {
  LngWriter w;
  // The ending is switched on and off inside the chain, so the table mixes CR LF and LF lines.
  // Each switch back to LF also sets the ending of the sections that follow.
  w.comment("Synthetic text table for kelvo's tests and demo. All texts are invented.")
      .blank()
      .comment("Plain texts")
      .entry(451, "Okay")
      .entry(2630, "Welcome to %1: the first railway charter has been signed.")
      .entry(2851, "%1: steam engines now cross the continent.")
      .entry(419, "%1: a new century begins on the rails.")
      .entry(417, "%1: electric traction reaches the cities.")
      .entry(420, "%1: the age of diesel is here.")
      .entry(2691, "Another company has won the game.")
      .crlf(true)
      .entry(1825, "Leave")
      .entry(170, "Yearly Report")
      .comment("a few lines end in CR LF")
      .crlf(false)
      .entry(95, "A new kind of building appeared:\nsee the map.")
      .entry(96, "Tabs\tand \"quotes\" and a backslash \\ stay as written.")
      .entry(REFUSED_TEXT, "The company's purse is too thin to build that.")
      .comment("Some refusals of construction; the rest keep their English fallbacks")
      .entry(1121, "That track is the station's main outlet: bulldoze the station first.")
      .entry(1122, "That track belongs to another company.")
      .entry(1127, "That building belongs to another company.")
      .entry(535, "A station needs clear ground beside existing track.")
      .entry(2266, "Your company holds no track rights in %1.")
      .entry(2369, "Territories")
      .blank()
      .list_entries(COMPANY_NAMES_LIST, COMPANY_NAMES_BASE, COMPANY_NAMES)
      .blank()
      .crlf(true)
      .list_entries(CARGO_LIST, CARGO_BASE, CARGO_NAMES)
      .crlf(false)
      .blank()
      .list_entries(STATION_BUILDINGS_LIST, STATION_BUILDINGS_BASE, STATION_BUILDINGS)
      .list_entries(CITY_TYPE_LIST, CITY_TYPE_BASE, CITY_TYPES)
      .list_entries(CITY_SIZE_LIST, CITY_SIZE_BASE, CITY_SIZES)
      .blank()
      .comment("Month names, January first");
  for (std::uint32_t m = 0; m < 12; ++m) w.entry(SHORT_MONTHS_BASE + m, SHORT_MONTHS[m]);
  for (std::uint32_t m = 0; m < 12; ++m) w.entry(FULL_MONTHS_BASE + m, FULL_MONTHS[m]);
  w.comment("Engine type names");
  // The words repeat after 11 types while the number keeps rising, so names stay distinct: type 3
  // is Kestrel 5 at id 2003, type 12 is Pioneer 14 at id 2012.
  for (std::uint32_t t = 0; t < formats::ENGINE_COUNT; ++t)
    if (engine_named(t))
      w.entry(ENGINE_NAMES_BASE + t, fmt::format("{} {}", ENGINE_WORDS[t % ENGINE_WORDS.size()], 2 + t));
  w.comment("Industry type names");
  // Both bases are added to the full type number, not to its distance from 38: type 37 gets 920 +
  // 37 = 957, type 38 gets 2972 + 38 = 3010, and the last, 52, gets 3024.
  for (std::uint32_t g = 0; g < INDUSTRY_NAMES.size(); ++g)
    w.entry((g < FIRST_LATER_INDUSTRY ? INDUSTRY_NAMES_BASE : LATER_INDUSTRY_NAMES_BASE) + g,
            INDUSTRY_NAMES[g]);
  w.comment("Names of the effects the rules editor offers");
  // Numbers that effect_listed rejects are skipped without closing the gap, so a name's id is
  // still the base plus its number.
  for (std::uint32_t n = 0; n < formats::CONDITION_COUNT; ++n)
    if (effect_listed(n)) w.entry(EFFECT_NAMES_BASE + n, effect_name(n));
  // These calls share the writer and its line ending, which is LF at this point. They must come
  // before bytes, which returns only what has been written so far.
  add_persona_texts(w);
  add_dialog_texts(w);
  add_main_window_texts(w);
  add_info_texts(w);
  add_info_page_texts(w);
  add_screen_texts(w);
  add_menu_texts(w);
  add_editor_texts(w);
  return w.bytes();
}

// A failed write goes back to the caller as the folder reported it.
std::expected<void, std::string> write_text_table(GameFolder& folder) {
  return folder.write("default2.lng", synthetic_text_table());
}

}  // namespace kelvo::mkgame
