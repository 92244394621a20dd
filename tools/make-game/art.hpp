#pragma once
// The synthetic game's art: every image sheet, font picture and palette the
// engine reads, drawn procedurally and stored through the picture writers.

#include "tools/make-game/make_game.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::mkgame {

// Palette file numbers: one for the map's art, one for the menus.
inline constexpr int MAP_PALETTE = 1;
inline constexpr int MENU_PALETTE = 2;
inline constexpr int MAP_COLOUR_SETS = 24;

// Classes of the terrain kinds as the art draws them (the ground looks).
enum TerrainLook : int {
  LookSand = 0,
  LookMeadow = 1,
  LookScrub = 2,
  LookGrass = 3,
  LookSteppe = 4,
  LookDesert = 5,
  LookRock = 6,
  LookSnow = 7,
  LookForest = 8,
  LookFarmland = 9,
  LookWheat = 10,
  LookSwamp = 11,
  LookMud = 12,
  LookGravel = 13,
  LookTundra = 14,
  LookSoil = 15,
  LookMoss = 16,
  LookTown = 17,
  LookWater = 18,
};

// The 5-letter sprite names of the vehicles drawn, engines first.
const std::vector<std::string>& vehicle_sprite_names();

// Sheets whose pictures are stored in the font pixel format (glyphs, menu
// decorations and pages) rather than as plain LAD pictures.
bool is_glyph_sheet(std::string_view name);

// Adds every sheet and palette to VESK.QBA.
std::expected<void, std::string> add_art(GameFolder& folder);

}  // namespace kelvo::mkgame
