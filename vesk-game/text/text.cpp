/*
 * Examines and edits UTF-8 text with free functions that keep no state between calls. Validation,
 * trimming, word splitting and name filtering decode character by character, while counting,
 * cutting and dropping the last character only tell continuation bytes from the rest. Word joining
 * first runs a cheap scan and rebuilds the text only if that scan cannot vouch for it. For typed
 * input, -1 stands for no character, and the functions that take a code point accept it, so their
 * results can be chained.
 */
#include "vesk-game/text/text.hpp"

#include "vesk-core/bytes.hpp"

#include <unicode/uchar.h>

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

// Returns a view into the caller's buffer, so it lasts only as long as that buffer. Bytes that do
// not decode stop the trimming at either end.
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
    // The decoded length must reach exactly to the end. For a space followed by a stray 0x80, the
    // walk lands on the space, which decodes to 1 byte of 2, so both stay.
    if (!d || d->len != text.size() - start || !is_unicode_space(d->cp)) break;
    text.remove_suffix(d->len);
  }
  return text;
}

namespace {
bool is_continuation(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}
}  // namespace

std::size_t char_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

// Returns the whole size when the text has fewer than `n` characters. For "aéb" and n = 2 the
// position goes 0, 1, 3, so the cut never splits the two bytes of é.
std::size_t char_prefix_bytes(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < n && at < text.size(); ++k) {
    ++at;
    while (at < text.size() && is_continuation(text[at])) ++at;
  }
  return at;
}

void drop_last_char(std::string& text) {
  if (text.empty()) return;
  // The limit of 4 bytes keeps a run of stray continuation bytes from being removed in one go.
  std::size_t start = text.size() - 1;
  while (start > 0 && is_continuation(text[start]) && text.size() - start < 4) --start;
  text.resize(start);
}

namespace {
struct CharAt {
  std::size_t len;
  bool space;
};
// The character at `at`; an invalid byte counts as one character that is
// not white space. ASCII, the common case, needs no decoding.
CharAt char_at(std::string_view text, std::size_t at) {
  const auto byte = static_cast<std::uint8_t>(text[at]);
  if (byte > 0x20 && byte < 0x80) return {1, false};  // no white space among printable ASCII
  if (byte < 0x80) return {1, is_unicode_space(byte)};
  const std::optional<core::Utf8Char> c = decode_utf8(text.substr(at));
  return c ? CharAt{c->len, is_unicode_space(c->cp)} : CharAt{1, false};
}

// Calls `word` with each piece between runs of white space, in order.
template <class Word>
void for_each_word(std::string_view text, Word&& word) {
  std::size_t start = 0, at = 0;
  while (at < text.size()) {
    const CharAt c = char_at(text, at);
    if (c.space) {
      // In a run of white space `start` already equals `at`, so no empty word is reported. The
      // text " a  b" gives "a" here and "b" after the loop.
      if (at > start) word(text.substr(start, at - start));
      start = at + c.len;
    }
    at += c.len;
  }
  if (at > start) word(text.substr(start, at - start));
}
}  // namespace

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> out;
  for_each_word(text, [&](std::string_view w) { out.push_back(w); });
  return out;
}

namespace {
// A space, or a byte that cannot belong to white space: printable ASCII, a
// UTF-8 continuation byte, or the lead of a two-byte character from U+00C0 to
// U+07FF (the white space above ASCII starts with 0xC2, 0xE1, 0xE2 or 0xE3).
// Without branches, so that the loop over a text runs a vector at a time.
std::uint8_t space_or_plain(std::uint8_t byte) {
  // The subtraction wraps in 8 bits, so one comparison tests both ends of a range: 0x20 to 0xBF
  // here, 0xC3 to 0xDF below. A tab, 0x09, becomes 0xE9 and fails the first test.
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(byte - 0x20) < 0xA0) |
         static_cast<std::uint8_t>(static_cast<std::uint8_t>(byte - 0xC3) < 0x1D);
}
}  // namespace

bool words_joined(std::string_view text) {
  if (text.empty()) return true;
  if (text.front() == ' ' || text.back() == ' ') return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // The loop reads one byte ahead, so it stops before the last byte, which is tested on its own at
  // the end.
  const std::size_t last = text.size() - 1;  // not a space: checked above
  std::uint8_t bad = 0;
  for (std::size_t i = 0; i < last; ++i) {
    const std::uint8_t two_spaces =
        static_cast<std::uint8_t>(bytes[i] == ' ') & static_cast<std::uint8_t>(bytes[i + 1] == ' ');
    bad |= static_cast<std::uint8_t>(space_or_plain(bytes[i]) ^ 1U) | two_spaces;
  }
  return (bad | static_cast<std::uint8_t>(space_or_plain(bytes[last]) ^ 1U)) == 0;
}

std::string join_words(std::string_view text) {
  // A false answer for text that is already joined costs only time, since the rebuild gives the
  // same bytes.
  if (words_joined(text)) return std::string(text);
  std::string out;
  // Each inserted space replaces at least one byte of white space, so the result never outgrows
  // this.
  out.reserve(text.size());
  for_each_word(text, [&](std::string_view w) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  });
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The size test must come first, because std::equal takes no end for `b` and would read past a
  // shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool is_unicode_alphanumeric(char32_t c) {
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  // These number classes also admit characters such as ² that are not alphabetic.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::int32_t is_name_char(std::int32_t c, bool ctrl) {
  if (ctrl || c < 0) return -1;
  const bool ascii = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return ascii || is_unicode_alphanumeric(static_cast<char32_t>(c)) ? c : -1;
}

std::int32_t utf8_first_char(std::string_view bytes) {
  auto d = decode_utf8(bytes);
  return d ? static_cast<std::int32_t>(d->cp) : -1;
}

void text_pop_char(std::string& text) {
  drop_last_char(text);
}

void text_push_char(std::string& text, std::int32_t c) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form. Zero passes and appends a NUL byte.
  if (c < 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  const auto u = static_cast<std::uint32_t>(c);
  auto byte = [&text](std::uint32_t b) { text.push_back(static_cast<char>(b)); };
  if (u < 0x80) {
    byte(u);
  } else if (u < 0x800) {
    byte(0xC0 | (u >> 6));
    byte(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
    byte(0xE0 | (u >> 12));
    byte(0x80 | ((u >> 6) & 0x3F));
    byte(0x80 | (u & 0x3F));
  } else {
    byte(0xF0 | (u >> 18));
    byte(0x80 | ((u >> 12) & 0x3F));
    byte(0x80 | ((u >> 6) & 0x3F));
    byte(0x80 | (u & 0x3F));
  }
}

std::string save_name_filter(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    auto d = decode_utf8(bytes);
    // An undecodable byte is skipped alone, so decoding resumes at the next one and the loop
    // always advances.
    const std::size_t len = d ? d->len : 1;
    const bool control = d && (d->cp < 32 || (d->cp >= 127 && d->cp <= 159));
    if (d && !control) out.append(bytes.substr(0, len));
    bytes.remove_prefix(len);
  }
  return out;
}

}  // namespace kelvo::game
