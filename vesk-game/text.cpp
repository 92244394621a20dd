/*
 * Checks, trims, counts and splits UTF-8 text. Trimmed text and words come back as views into the
 * caller's text, which must outlive them. The functions that judge characters decode them, while
 * those that count or cut only look for continuation bytes (10xxxxxx), so they give an answer for
 * malformed text too.
 */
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
  // Malformed bytes stop the trimming at either end and stay in the result.
  while (auto d = decode_utf8(text)) {
    if (!is_unicode_space(d->cp)) break;
    text.remove_prefix(d->len);
  }
  // Walk back to the start of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    // A UTF-8 character has at most 4 bytes, so the walk back goes no further.
    while (start > 0 && text.size() - start < 4 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80)
      --start;
    auto d = decode_utf8(text.substr(start));
    // The length must match: for "a" plus a stray continuation byte, decoding yields 1 byte of 2.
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

// Stops at the end of the text when n is too large; "é1" with n = 1 gives 2.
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
  std::size_t start = text.size() - 1;
  while (start > 0 && is_continuation(text[start]) && text.size() - start < 4) --start;
  text.resize(start);
}

std::vector<std::string_view> unicode_words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, at = 0;
  while (at < text.size()) {
    const std::optional<core::Utf8Char> c = decode_utf8(text.substr(at));
    // A malformed byte counts as one byte of a word, so the loop still advances.
    const std::size_t len = c ? c->len : 1;
    if (c && is_unicode_space(c->cp)) {
      if (at > start) out.push_back(text.substr(start, at - start));
      start = at + len;
    }
    at += len;
  }
  if (at > start) out.push_back(text.substr(start, at - start));
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace kelvo::game
