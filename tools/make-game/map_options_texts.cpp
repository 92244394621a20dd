/*
 * Adds the texts of the Map Options pages to the text table: first the fixed labels under literal
 * ids, then three runs of names whose ids are computed from a base. The runs leave regular gaps,
 * so a name's position in its list, not the number of names written, decides its id.
 */
#include "tools/make-game/map_options_texts.hpp"

#include <fmt/format.h>

#include <array>

namespace kelvo::mkgame {
namespace {

// Cargo c has id 2100 + c, so the run ends at 2144.
constexpr std::uint32_t PORT_CARGO_NAMES = 2100;
constexpr std::uint32_t PORT_CARGOS = 45;
constexpr std::uint32_t RESTRICTION_NAMES = 1267;
constexpr std::uint32_t MANAGER_NAMES = 1456;
// Equals the 10 first names times the 4 last names, so each pair occurs once; a larger count would
// read past the end of MANAGER_LAST.
constexpr std::uint32_t MANAGERS = 40;

// The order is fixed by the ids: entry l is the text 1267 + l, so inserting a line would shift all
// names after it.
constexpr std::array<std::string_view, 22> RESTRICTIONS{
    "No selling of stock", "No buying of stock",     "No new bonds",         "No mergers",
    "No dividends",        "No loans between lines", "No new companies",     "No management changes",
    "No bankruptcy",       "No stock splits",        "No new stations",      "No new track",
    "No train purchases",  "No building purchases",  "No computer founders", "No short selling",
    "No margin buying",    "No territory rights",    "No double track",      "No bridges",
    "No tunnels",          "No industry purchases"};
constexpr std::array<std::string_view, 10> MANAGER_FIRST{"Abel",  "Bertha", "Cyrus", "Dora",  "Elias",
                                                         "Flora", "Gideon", "Hilda", "Isaac", "Jessamy"};
constexpr std::array<std::string_view, 4> MANAGER_LAST{"Thorne", "Whitlock", "Carrow", "Ambry"};

}  // namespace

void add_map_options_texts(LngWriter& w) {
  w.comment("Map Options: tabs and labels")
      .entry(188, "None")
      .entry(193, "Demanded")
      .entry(263, "Number of engines allowed:")
      .entry(264, "Number of managers allowed:")
      .entry(489, "North America")
      .entry(491, "Europe")
      .entry(493, "World")
      .entry(495,
             "Engines not checked are not allowed in the map, unless specifically allowed by an event or "
             "manager.")
      .entry(497, "Managers not checked are not allowed in the map, unless specifically allowed by an event.")
      .entry(498, "Human")
      .entry(499, "Computer")
      .entry(501, "Add")
      .entry(503, "Delete")
      .entry(505, "Allow user to override")
      .entry(506, "Mandatory")
      .entry(507, "Optional")
      .entry(508, "Either")
      .entry(510, "Cargos Supplied and Demanded in Ports")
      .entry(511, "Annual supply")
      .entry(513, "Manufactured supply")
      .entry(515, "Quantity\nper year")
      .entry(1308, "General")
      .entry(1311, "Players")
      .entry(1312, "Managers")
      .entry(1313, "Economy")
      .entry(1314, "Engines")
      .entry(1315, "Industry")
      .entry(1316, "Restrictions")
      .entry(1317, "Ports")
      .entry(1318, "Robbers")
      .entry(1319, "Player Pool")
      .entry(2290, "The first player is always mandatory.")
      .entry(2291, "The first player may not be an AI only player.")
      .entry(2299, "Overall Robbery Level")
      .entry(2300,
             "Sets how often robberies happen. The years of the boldest hold-ups, near 1875, would be "
             "about 200; the petty robbery of the early 1900s about 30.")
      .entry(2301, "Robber #%1")
      .entry(2302,
             "Enter the name of a robber.  If left blank, this robber will not be used in the scenario.  "
             "If no names are entered, generic names will be used.")
      .entry(2303, "Begin Year")
      .entry(2305, "Number of Players Allowed")
      .entry(2306, "Player Pool")
      .entry(2307, "Players positions that are unassigned are drawn from those checked here.")
      .entry(2308, "Supplied");
  // Some names are missing on purpose: their labels show empty or "?".
  w.comment("Restriction names");
  // Leaves out positions 6, 13 and 20, so 19 of the 22 names are written and ids 1273, 1280 and
  // 1287 stay without one.
  for (std::uint32_t l = 0; l < RESTRICTIONS.size(); ++l)
    if (l % 7 != 6) w.entry(RESTRICTION_NAMES + l, RESTRICTIONS[l]);
  w.comment("Manager names");
  // Managers take every second id. Number 23 gets id 1456 + 46 = 1502 and the name Dora Carrow,
  // from first name 23 % 10 = 3 and last name 23 / 10 = 2. Numbers 8, 17, 26 and 35 are left out.
  for (std::uint32_t i = 0; i < MANAGERS; ++i)
    if (i % 9 != 8)
      w.entry(MANAGER_NAMES + 2 * i, fmt::format("{} {}", MANAGER_FIRST[i % MANAGER_FIRST.size()],
                                                 MANAGER_LAST[i / MANAGER_FIRST.size()]));
  w.comment("Port cargo names");
  // The second bound stops the run early if CARGO_NAMES is shorter than 45. Positions 10, 21, 32
  // and 43 get no name.
  for (std::uint32_t c = 0; c < PORT_CARGOS && c < CARGO_NAMES.size(); ++c)
    if (c % 11 != 10) w.entry(PORT_CARGO_NAMES + c, CARGO_NAMES[c]);
}

}  // namespace kelvo::mkgame
