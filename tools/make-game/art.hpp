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

// The game's terrain classes, which the ground art draws in the colours the
// overview map and the editor's swatches give them.
enum TerrainLook : int {
  LookBeach = 0,
  LookDesert = 1,
  LookWasteland = 2,
  LookDirt = 3,
  LookDryGrass = 4,
  LookGrass = 5,
  LookLushGrass = 6,
  LookSwamp = 7,
  LookSnow = 8,
  LookWheat = 9,
  LookMeadow = 10,
  LookPasture = 11,
  LookRock = 12,
  LookMud = 13,
  LookSoil = 14,
  LookGravel = 15,
  LookHeath = 16,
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
