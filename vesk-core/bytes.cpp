/*
 * Converts text between ISO 8859-1 and UTF-8 and stops the program on an out-of-range block
 * access. decode_utf8 alone decides what counts as valid UTF-8: lossy_utf8 and utf8_to_latin1 both
 * step through a text by its answers, the first replacing bad bytes, the second giving up.
 * latin1_lossy chains those two, repairing before narrowing.
 */
#include "vesk-core/bytes.hpp"

#include "vesk-core/fatal.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kelvo {
inline namespace core {

void out_of_bounds(std::size_t size, std::size_t off, std::size_t len) {
  fatal(fmt::format("access of {} bytes at offset {} beyond a block of {} bytes", len, off, size));
}

std::string latin1_to_utf8(Bytes b) {
  const auto high =
      static_cast<std::size_t>(std::count_if(b.begin(), b.end(), [](std::uint8_t c) { return c >= 0x80; }));
  // ASCII, the common case, is the same bytes.
  if (high == 0) return std::string(b.begin(), b.end());
  // Each byte from 0x80 up takes two bytes in UTF-8, so this size is exact and the indexed writes
  // below cannot pass the end.
  std::string out(b.size() + high, '\0');
  std::size_t at = 0;
  for (std::uint8_t c : b) {
    if (c < 0x80) {
      out[at++] = static_cast<char>(c);
    } else {
      // The top two bits go into the lead byte, the low six into the next: 0xE9 becomes 0xC3 0xA9.
      out[at++] = static_cast<char>(0xC0 | (c >> 6));
      out[at++] = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string latin1_field(Bytes b) {
  std::size_t n = 0;
  while (n < b.size() && b[n] != 0) ++n;
  return latin1_to_utf8(b.first(n));
}

std::optional<Utf8Char> decode_utf8(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto c = static_cast<std::uint8_t>(text[0]);
  if (c < 0x80) return Utf8Char{c, 1};
  std::size_t len;
  char32_t cp, min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < len) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    auto cc = static_cast<std::uint8_t>(text[i]);
    if ((cc & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // min rejects overlong forms: 0xC0 0x80 passes the bit tests but decodes to 0, below 0x80.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Utf8Char{cp, len};
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (auto d = decode_utf8(bytes)) {
      out.append(bytes.substr(0, d->len));
      bytes.remove_prefix(d->len);
    } else {
      out.append("\xEF\xBF\xBD");
      // Dropping a single byte keeps a valid character that follows a bad one; a cut-short 0xE2
      // 0x82 therefore gives two marks.
      bytes.remove_prefix(1);
    }
  }
  return out;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::optional<ByteVec> utf8_to_latin1(std::string_view text) {
  ByteVec out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto ch = decode_utf8(text);
    if (!ch) return std::nullopt;
    out.push_back(ch->cp <= 0xFF ? static_cast<std::uint8_t>(ch->cp) : static_cast<std::uint8_t>('?'));
    text.remove_prefix(ch->len);
  }
  return out;
}

ByteVec latin1_lossy(std::string_view text) {
  // The repaired text always decodes, and its U+FFFD marks, being above 0xFF, come out as '?'.
  return utf8_to_latin1(lossy_utf8(text)).value_or(ByteVec{});
}

}  // namespace core
}  // namespace kelvo
