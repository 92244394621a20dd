#pragma once
// Small text helpers shared by the command line, the key names and the
// console reports.

#include "vesk-core/bytes.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

bool is_valid_utf8(std::string_view text);
// Removes white space in the Unicode sense from both ends of UTF-8 text.
std::string_view trim_unicode_space(std::string_view text);
using core::lossy_utf8;
// Equal when the texts differ only in the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);
// Characters (Unicode scalar values) of UTF-8 text.
std::size_t char_count(std::string_view text);
// The bytes of the first `n` characters.
std::size_t char_prefix_bytes(std::string_view text, std::size_t n);
// Removes the last character (1 to 4 bytes).
void drop_last_char(std::string& text);
// The pieces between runs of Unicode white space; none empty.
std::vector<std::string_view> unicode_words(std::string_view text);
// The words of the text, one space between each two.
std::string join_words(std::string_view text);
// True when join_words gives the text back unchanged: single spaces between
// words, none at the ends, and no other white space or control character
// (some texts of that form outside ASCII and Latin-1 may give false).
bool words_joined(std::string_view text);
// Alphabetic or numeric in the Unicode sense.
bool is_unicode_alphanumeric(char32_t c);

// ---- typed text ----

// The code point when it may be typed into a name: -1 with Ctrl held, for
// -1, and for everything but letters and digits.
std::int32_t is_name_char(std::int32_t c, bool ctrl);
// The first code point of UTF-8 bytes, -1 for none or an invalid start.
std::int32_t utf8_first_char(std::string_view bytes);
// Removes the last character.
void text_pop_char(std::string& text);
// Appends the code point in UTF-8; invalid code points are dropped.
void text_push_char(std::string& text, std::int32_t c);
// The text without its control characters (below 32 and 127 to 159) and
// without bytes that are not UTF-8.
std::string save_name_filter(std::string_view bytes);

// A path as shown to the user.
inline std::string display_path(const std::filesystem::path& p) {
  return lossy_utf8(p.native());
}

}  // namespace kelvo::game
