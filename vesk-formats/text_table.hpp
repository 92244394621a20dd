#pragma once
// The game's text table (default2.lng): numbered texts in ISO 8859-1, some of
// them grouped into named lists by marker comments. Texts are held as UTF-8.

#include "vesk-core/bytes.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::formats {

struct TextTableError {
  std::size_t line = 0;  // counting from 1, every line counted
  std::string text() const;
  bool operator==(const TextTableError&) const = default;
};

struct NamedList {
  std::string name;
  std::uint32_t base = 0;
  bool operator==(const NamedList&) const = default;
};

struct TextTable {
  std::vector<NamedList> lists;                // file order; names may repeat
  std::map<std::uint32_t, std::string> texts;  // a repeated number keeps its later text

  static std::expected<TextTable, TextTableError> parse(Bytes bytes);
  std::optional<std::string_view> get(std::uint32_t number) const;
  // Entry `index` of the last list named `name`: the text of base + index
  // (wrapping), or nothing.
  std::optional<std::string_view> get_in(std::string_view name, std::uint32_t index) const;
};

// Lays `b` over `a`: every number of `a` that `b` has takes b's text; the
// numbers of `a` that `b` lacks are returned in ascending order.
std::vector<std::uint32_t> text_table_collect(std::map<std::uint32_t, std::string>& a,
                                              const std::map<std::uint32_t, std::string>& b);

}  // namespace kelvo::formats
