#include "vesk-game/text.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace kelvo::game {

namespace {

struct Decoded {
  char32_t cp;
  std::size_t len;
};

// Decodes one UTF-8 sequence at the start of `s`; none when it is invalid
// (overlong, surrogate, beyond U+10FFFF or cut short).
std::optional<Decoded> decode(std::string_view s) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  if (s.empty()) return std::nullopt;
  std::uint8_t c = b(0);
  if (c < 0x80) return Decoded{c, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    auto d = decode(text);
    if (!d) return false;
    text.remove_prefix(d->len);
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  while (auto d = decode(text)) {
    if (!is_space(d->cp)) break;
    text.remove_prefix(d->len);
  }
  // Walk back to the start of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    auto d = decode(text.substr(start));
    if (!d || d->len != text.size() - start || !is_space(d->cp)) break;
    text.remove_suffix(d->len);
  }
  return text;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (auto d = decode(bytes)) {
      out.append(bytes.substr(0, d->len));
      bytes.remove_prefix(d->len);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(1);
    }
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace kelvo::game
