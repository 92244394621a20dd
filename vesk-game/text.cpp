#include "vesk-game/text.hpp"

#include "vesk-core/bytes.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kelvo::game {

using core::decode_utf8;
using core::is_unicode_space;

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto d = decode_utf8(text);
    if (!d) return false;
    text.remove_prefix(d->len);
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (auto d = decode_utf8(text)) {
    if (!is_unicode_space(d->cp)) break;
    text.remove_prefix(d->len);
  }
  // Walk back to the start of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    auto d = decode_utf8(text.substr(start));
    if (!d || d->len != text.size() - start || !is_unicode_space(d->cp)) break;
    text.remove_suffix(d->len);
  }
  return text;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace kelvo::game
