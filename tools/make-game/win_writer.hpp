#pragma once
// Writes window description files (.win): the game never writes them, the
// synthetic game folder does.

#include "tools/make-game/make_game.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kelvo::mkgame {

struct WinItem {
  std::uint8_t kind = 0;  // 0..9; stored as the bit 1 << kind
  std::uint16_t id = 0;
  std::string name;
  core::ByteVec kind_data;                  // padded with zeros (or cut) to the kind's size
  std::optional<std::string> extra_text;    // written for kinds 0, 1, 3 and 8 (empty when unset)
  std::int32_t x = 0, y = 0, w = 0, h = 0;  // layout values in the common block
};

struct WinFile {
  std::string title;
  std::array<std::int32_t, 8> fields{};  // header fields a to h
  std::vector<WinItem> items;
};

core::ByteVec win_write(const WinFile& file);

// The tool buttons' window files and the picture each one names in the
// sheet of the same name; bppaintt.win also names picture MISC_PICTURE of
// bpmisc.imb.
struct ToolButton {
  std::string_view name;  // without .win / .imb
  std::uint16_t picture;
};
inline constexpr ToolButton TOOL_BUTTONS[] = {
    {"bpraisea", 0}, {"bppaintt", 1}, {"bpfillte", 0}, {"bpaddtre", 1}, {"bpremtre", 0},
    {"bpterrit", 1}, {"bpaddbui", 0}, {"bpbulldz", 1}, {"bpovervw", 0},
};
inline constexpr std::uint16_t MISC_PICTURE = 2;

// Step: adds the tool buttons' .win files to VESK.QBA.
std::expected<void, std::string> add_window_files(GameFolder& folder);

}  // namespace kelvo::mkgame
