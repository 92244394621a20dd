#pragma once
// The open fonts compiled into the program, in the order the font database
// receives them.

#include <cstdint>
#include <span>
#include <string_view>

namespace kelvo::ui {

struct EmbeddedFont {
  std::string_view file;
  std::span<const std::uint8_t> bytes;
};

std::span<const EmbeddedFont> embedded_fonts();

}  // namespace kelvo::ui
