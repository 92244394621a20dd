/*
 * Hands out checked windows into byte blocks and converts text between Latin-1 and UTF-8. Both sub
 * overloads test the range first and report a bad one through out_of_bounds, which calls fatal.
 * The text functions build new buffers, so their results do not depend on the input staying alive.
 */
#include "vesk-formats/bytes.hpp"

#include "vesk-formats/fatal.hpp"

#include <fmt/format.h>

namespace kelvo::formats {

void out_of_bounds(std::size_t size, std::size_t off, std::size_t len) {
  fatal(fmt::format("access of {} bytes at offset {} beyond a block of {} bytes", len, off, size));
}

Bytes sub(Bytes b, std::size_t off, std::size_t len) {
  if (!in_bounds(b.size(), off, len)) out_of_bounds(b.size(), off, len);
  return b.subspan(off, len);
}

MutBytes sub(MutBytes b, std::size_t off, std::size_t len) {
  if (!in_bounds(b.size(), off, len)) out_of_bounds(b.size(), off, len);
  return b.subspan(off, len);
}

std::string latin1_to_utf8(Bytes b) {
  std::string out;
  out.reserve(b.size());
  for (std::uint8_t c : b) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Latin-1 codes equal the Unicode code points, so 0x80 and up take two bytes: 0xE9 gives
      // 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string latin1_field(Bytes b) {
  // A field with no zero byte is taken whole.
  std::size_t n = 0;
  while (n < b.size() && b[n] != 0) ++n;
  return latin1_to_utf8(b.first(n));
}

std::optional<ByteVec> utf8_to_latin1(std::string_view text) {
  ByteVec out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<std::uint8_t>(text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > text.size()) return std::nullopt;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<std::uint8_t>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr std::uint32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values past Unicode's end: C0 80 decodes to 0, below
    // the two-byte minimum of 0x80.
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    // A valid character above 0xFF becomes '?', while malformed input fails the whole call.
    out.push_back(cp <= 0xFF ? static_cast<std::uint8_t>(cp) : static_cast<std::uint8_t>('?'));
    i += len;
  }
  return out;
}

}  // namespace kelvo::formats
