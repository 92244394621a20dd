#pragma once
// Builders that turn plain text data into Label and Panel nodes with sizes
// computed from column weights and character estimates (text is never
// measured). Everything is placed with anchor 0 at explicit logical
// coordinates inside the given parent.

#include "vesk-ui/ui.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo::ui {

// A row mark that highlights its row.
inline constexpr std::uint32_t ROW_HIGHLIGHT = 0xFFFFFFFF;

inline constexpr Rgba8 HEADER_COLOUR{230, 194, 106, 255};  // headers and highlighted cells
inline constexpr Rgba8 CELL_COLOUR{238, 228, 200, 255};    // cells, values and titles
inline constexpr Rgba8 NEGATIVE_COLOUR{240, 140, 122, 255};
inline constexpr Rgba8 KEY_COLOUR{180, 170, 142, 255};  // keys, paragraphs, the "more" line
inline constexpr Rgba8 BLOCK_COLOUR{12, 15, 12, 200};
inline constexpr Rgba8 BAND_COLOUR{106, 82, 32, 88};

struct UiColumn {
  std::string name{};  // header text; empty for none
  float weight = 1;    // share of the width
  bool right = false;
};

struct UiTable {
  std::vector<UiColumn> columns{};
  std::vector<std::vector<std::string>> rows{};  // a row may have fewer cells than columns
  std::vector<std::uint32_t> row_marks{};        // may be shorter than the rows
};

struct UiTextBlock {
  struct KeyValues {
    std::vector<std::pair<std::string, std::string>> pairs{};
  };
  struct TitledTable {
    std::string title{};
    UiTable table{};
  };
  struct Paragraph {
    std::string text{};
  };
  std::variant<KeyValues, TitledTable, Paragraph> value;
};

// The two block lists of an information page.
struct UiPage {
  std::vector<UiTextBlock> left{};
  std::vector<UiTextBlock> right{};
};

// Adds the table under `parent`; returns the y just below its last line.
// `skip` rows are left out at the top, at most `max_rows` are shown, and
// `more` asks for a closing "... N more" line when rows are cut.
float ui_table(Ui& ui, std::size_t parent, const UiTable& table, float x, float y, float width,
               float row_height, float text_size, std::uint64_t skip, std::uint64_t max_rows, bool more);

// Adds the blocks top to bottom, stopping where no row fits above `bottom`.
void ui_text_rows(Ui& ui, std::size_t parent, const std::vector<UiTextBlock>& blocks, float x, float y,
                  float width, float bottom, float row_height, float text_size);

// The height of the blocks in rows, without pixel margins.
float text_rows_height(const std::vector<UiTextBlock>& blocks, float width, float text_size);

// Lays out both lists side by side (or stacked on narrow pages) at the
// largest row height at which the page fits.
void ui_page_table(Ui& ui, std::size_t parent, const UiPage& page, float x, float y, float width,
                   float bottom, float page_width);

}  // namespace kelvo::ui
