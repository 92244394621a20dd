#pragma once
// Small text helpers shared by the command line, the key names and the
// console reports.

#include "vesk-core/bytes.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::game {

bool is_valid_utf8(std::string_view text);
// Removes white space in the Unicode sense from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);
using core::lossy_utf8;
// Equal when the texts differ only in the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);
// A path as shown to the user.
inline std::string display_path(const std::filesystem::path& p) {
  return lossy_utf8(p.native());
}

}  // namespace kelvo::game
