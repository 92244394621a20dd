#pragma once
// The contact sheet: every picture of the synthetic art decoded with its
// palette and laid out in one PNG, so the art can be looked at.

#include "tools/make-game/make_game.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::mkgame {

struct Rgba {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // 4 bytes a pixel
};

// Every picture of every sheet among the entries, decoded to RGBA: LAD
// pictures with the palette of their image (colour set `variant`, or the
// last set), glyph sheets in the font format; undecodable pictures are left
// out. `failures` counts them.
std::vector<Rgba> decode_all_pictures(const std::vector<ArchiveEntry>& entries, std::size_t variant,
                                      std::size_t* failures = nullptr);

// Draws the art of the synthetic folder and writes the contact sheet.
std::expected<void, std::string> write_contact_sheet(const std::filesystem::path& file);

}  // namespace kelvo::mkgame
