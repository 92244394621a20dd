/*
 * Turns a Latin-1 text table into UTF-8 texts by number and answers lookups by number or by list
 * name and index. The parser goes line by line: a marker comment leaves a list name pending, and
 * the next numbered entry becomes that list's base. The first malformed entry ends the parse with
 * its line number, and nothing read so far is returned.
 */
#include "vesk-formats/text_table.hpp"

#include <fmt/format.h>

namespace kelvo::formats {

namespace {

bool is_digit(std::uint8_t c) {
  return c >= '0' && c <= '9';
}

Bytes trim(Bytes s) {
  std::size_t b = 0, e = s.size();
  while (b < e && is_unicode_space(s[b])) ++b;
  while (e > b && is_unicode_space(s[e - 1])) --e;
  return s.subspan(b, e - b);
}

// The list name of a marker comment (";t<NAME>_0 ..."), or nothing.
std::optional<std::string> list_marker(Bytes comment) {
  // The caller passes a line that starts with ';', so there is a byte to drop.
  Bytes rest = comment.subspan(1);
  std::size_t b = 0;
  while (b < rest.size() && is_unicode_space(rest[b])) ++b;
  std::size_t e = b;
  while (e < rest.size() && !is_unicode_space(rest[e])) ++e;
  Bytes word = rest.subspan(b, e - b);
  if (word.size() < 3 || word[0] != 't' || word[word.size() - 2] != '_' || word[word.size() - 1] != '0')
    return std::nullopt;
  // Cuts the leading 't' and the closing "_0": "tmonth_0" has 8 bytes, and the 5 from index 1 are
  // "month".
  return latin1_to_utf8(word.subspan(1, word.size() - 3));
}

std::string unescape(Bytes quoted) {
  ByteVec out;
  out.reserve(quoted.size());
  for (std::size_t i = 0; i < quoted.size(); ++i) {
    std::uint8_t c = quoted[i];
    // A backslash before any byte but 'n' or 't' yields that byte, so \" gives a quote. One at the
    // very end has nothing to escape and is kept.
    if (c == '\\' && i + 1 < quoted.size()) {
      std::uint8_t n = quoted[++i];
      out.push_back(n == 'n' ? '\n' : n == 't' ? '\t' : n);
    } else {
      out.push_back(c);
    }
  }
  return latin1_to_utf8(out);
}

}  // namespace

std::string TextTableError::text() const {
  return fmt::format("bad text table entry on line {}", line);
}

std::expected<TextTable, TextTableError> TextTable::parse(Bytes bytes) {
  TextTable table;
  std::optional<std::string> pending;
  std::size_t line_no = 0;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    Bytes line = trim(bytes.subspan(pos, end - pos));  // a CR before the LF is trimmed as white space
    pos = end + 1;
    ++line_no;
    if (line.empty()) continue;
    if (line[0] == ';') {
      // A second marker before any entry replaces the first; other comments leave the pending name
      // alone.
      if (auto name = list_marker(line)) pending = std::move(name);
      continue;
    }
    std::size_t digits = 0;
    std::uint64_t number = 0;
    while (digits < line.size() && is_digit(line[digits])) {
      number = number * 10 + (line[digits] - '0');
      // Testing after each digit keeps the number within 32 bits before the next multiplication,
      // so the 64-bit value cannot overflow however long the digits run.
      if (number > 0xFFFFFFFFu) return std::unexpected(TextTableError{line_no});
      ++digits;
    }
    if (digits == 0) continue;
    Bytes rest = trim(line.subspan(digits));
    // The length test keeps a lone quote, which is both front and back, from passing as a quoted
    // text.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"')
      return std::unexpected(TextTableError{line_no});
    const auto id = static_cast<std::uint32_t>(number);
    if (pending) {
      table.lists.push_back({std::move(*pending), id});
      // Moving the string out leaves the optional filled, so without the reset the following entry
      // would start another list.
      pending.reset();
    }
    table.texts.insert_or_assign(id, unescape(rest.subspan(1, rest.size() - 2)));
  }
  return table;
}

std::optional<std::string_view> TextTable::get(std::uint32_t number) const {
  auto it = texts.find(number);
  if (it == texts.end()) return std::nullopt;
  // The view points into the map and holds only while this entry stays unchanged.
  return it->second;
}

std::optional<std::string_view> TextTable::get_in(std::string_view name, std::uint32_t index) const {
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    // The search ends at the last list of that name even if the number has no text; earlier lists
    // of the same name are not tried.
    if (it->name == name) return get(it->base + index);  // unsigned: wraps in 32 bits
  }
  return std::nullopt;
}

std::vector<std::uint32_t> text_table_collect(std::map<std::uint32_t, std::string>& a,
                                              const std::map<std::uint32_t, std::string>& b) {
  std::vector<std::uint32_t> missing;
  for (auto& [number, text] : a) {
    auto it = b.find(number);
    if (it != b.end()) {
      text = it->second;
    } else {
      missing.push_back(number);
    }
  }
  return missing;
}

}  // namespace kelvo::formats
