#pragma once
// Scenario maps and saved games for the synthetic game folder, built as
// `Map` records and written through the map writer.

#include "tools/make-game/make_game.hpp"
#include "tools/make-game/running_lines.hpp"
#include "vesk-formats/map.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::mkgame {

struct MapPlan {
  std::string name;
  std::string short_name{};  // the title in file lists; empty gives way to `name`
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t version = formats::MAP_VERSION_9032;
  bool save = false;             // a game in progress rather than a scenario at its start
  bool large = false;            // many more records, for benchmarks
  bool track_allowance = false;  // new track counts against the companies' allowances
  bool running_lines = true;     // the large save's 200 running trains, each on a line of its own
  std::int32_t running_line_count = RUNNING_LINES;  // benchmarks compare counts
  std::uint32_t seed = 1;
  std::uint16_t year = 0;     // the start year; 0: 1850 for a scenario, 1851 for a save
  std::uint32_t persons = 0;  // person records; 0: the pool plan's count
  // A scenario's computer players, each chairing a company of its own, in
  // play without a station; the player slots hold them after the human and
  // before one slot not in use.
  std::uint32_t computer_players = 2;
  // A small scenario's region is a village with an area of its own; the
  // editor's map keeps it a region, for the region's pages.
  bool keeps_region = false;
};

// The small demo map (96 x 64) and the large one (512 x 512).
MapPlan demo_map_plan(std::uint32_t version = formats::MAP_VERSION_9032, bool save = false);
MapPlan large_map_plan(bool save = false);

// A consistent map: varied elevations, water, several territories, and
// records in every pool, with trains carrying stops and cars, and rules.
formats::Map build_map(const MapPlan& plan);
// Writes a text into a zero-padded text field, cut to the field's size.
void put_text(MutBytes bytes, formats::FieldArray<std::uint8_t> field, std::string_view text);

// Land without track or structures.
bool plain_land(const formats::Map& map, int x, int y);

// A rule of that trigger with its condition, tokens (operands 0) and four
// texts: text, subtitle, buttons, comment.
formats::EventFileRecord make_rule(const formats::Map& map, std::uint32_t trigger, std::string_view condition,
                                   std::vector<std::int32_t> tokens, std::array<std::string_view, 4> texts);

// maps/DEMO.MP2, maps/LARGE.MP2, maps/RULES.MP2, maps/EDITOR.MP2 and
// maps/FOUR.MP2 (four persons) (9032), maps/DEMO.MAP (9020), and the
// campaign maps #01, #02, #A, #b (classic) and #E1 (Quellmark), each with
// its briefing, a win for a railroad with cash in hand and a loss without.
std::expected<void, std::string> write_maps(GameFolder& folder);
// games/DEMO.GAM, games/LARGE.GAM and games/OLD.GAM (9020).
std::expected<void, std::string> write_saves(GameFolder& folder);

}  // namespace kelvo::mkgame
