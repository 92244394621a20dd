/*
 * Turns lists of text blocks (key and value pairs, paragraphs and tables) into child nodes of a Ui
 * parent, top to bottom. A page is first measured in rows at falling row heights, and the first
 * height that fits is then used to draw its left and right lists. The drawing helpers return the y
 * below what they added, and the next block starts from there. Measuring and drawing are separate
 * code, so a change to the height of a drawn block must also be made in the measuring functions
 * and the pixel constants. Nothing is kept between calls.
 */
#include "vesk-ui/builders.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-core/exact.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kelvo::ui {
namespace {

constexpr TextClass BUILDER_STYLE_CLASS = TextClass::Heading;
// Taken off both sides of a cell, so the text is 16 pixels narrower than its column.
constexpr float CELL_INSET = 8;
constexpr float BLOCK_GAP = 0.6f;   // rows between blocks
constexpr float TITLE_ROWS = 1.3f;  // a table title's height in rows
constexpr float TWO_COLUMN_PAGE_WIDTH = 860;
constexpr float COLUMN_GAP = 24;
// The pixels blocks take beyond their rows: a table's frame and a pair
// list's margin (add_titled_table, add_key_values).
constexpr float TABLE_PIXELS = 9;
// Two pixels above the pairs and two below; add_key_values writes the same 4 into its height.
constexpr float PAIRS_PIXELS = 4;

// Takes the shared look of the class and replaces only the size, since the size follows from the
// row height chosen for the page.
TextStyle builder_style(float text_size) {
  TextStyle s = text_style(BUILDER_STYLE_CLASS);
  s.size = text_size;
  return s;
}

TextStyle title_style(float text_size) {
  TextStyle s = builder_style(1.1f * text_size);
  s.shadow = true;
  return s;
}

// Amounts below zero are written "-$...".
Rgba8 amount_colour(const std::string& text, Rgba8 otherwise) {
  // Only this exact beginning counts: "-$5" is coloured as negative, while "-5" and "$-5" keep the
  // other colour.
  return text.starts_with("-$") ? NEGATIVE_COLOUR : otherwise;
}

void add_label(Ui& ui, std::size_t parent, std::string text, const TextStyle& style, Rgba8 colour,
               std::uint8_t align, float x, float y, float w, float h) {
  ui.child(parent, Node::label(std::move(text), style, colour, align), {x, y, w, h});
}

void add_fill(Ui& ui, std::size_t parent, Rgba8 colour, float x, float y, float w, float h) {
  ui.child(parent, NodeKind{NodeKind::Panel{PanelStyle::Fill, colour}}, {x, y, w, h});
}

// One named column is enough for a header row. A table without columns has none.
bool has_header(const UiTable& table) {
  return std::any_of(table.columns.begin(), table.columns.end(),
                     [](const UiColumn& c) { return !c.name.empty(); });
}

// Rows that fit between y and bottom, never negative.
std::int64_t rows_that_fit(float y, float bottom, float row_height) {
  // A part of a row does not count: 70 pixels at 20 per row give 3. When y is already past the
  // bottom the quotient is negative and becomes 0.
  return std::max<std::int64_t>(core::trunc_sat(std::floor((bottom - y) / row_height)), 0);
}

// Unicode scalar values of a UTF-8 text; a byte of a broken sequence counts as one.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    auto ch = core::decode_utf8(text);
    // A broken sequence moves on by one byte, so the loop ends on any input. A two-byte letter
    // counts once.
    text.remove_prefix(ch ? ch->len : 1);
    ++n;
  }
  return n;
}

float paragraph_lines(const std::string& text, float width, float text_size) {
  // An estimate: a character is taken as 0.72 of the text size wide, and a line holds at least 8.
  // At width 360 and size 10 a line has 50 characters, so 120 characters need 3 lines. An empty
  // text still takes one.
  const float per_line = std::max(width / (0.72f * text_size), 8.0f);
  return std::max(std::ceil(static_cast<float>(char_count(text)) / per_line), 1.0f);
}

// A row of cells (or the header) across the columns.
struct ColumnPlace {
  float x;
  float w;
  std::uint8_t align;
};

std::vector<ColumnPlace> column_places(const UiTable& table, float x, float width) {
  float total = 0;
  for (const UiColumn& c : table.columns) total += c.weight;
  // Keeps the division below away from zero when the weights are all zero or there are no columns.
  // Otherwise the width is shared by weight: 1 and 3 over 400 pixels give 100 and 300.
  total = std::max(total, 0.1f);
  std::vector<ColumnPlace> out;
  float cx = x;
  for (const UiColumn& c : table.columns) {
    const float w = c.weight * width / total;
    out.push_back({cx, w, c.right ? ALIGN_RIGHT : ALIGN_LEFT});
    cx += w;
  }
  return out;
}

void add_cell(Ui& ui, std::size_t parent, const ColumnPlace& col, std::string text, const TextStyle& style,
              Rgba8 colour, float y, float row_height) {
  // A column narrower than both insets would get a negative width; it gets 1 pixel instead.
  add_label(ui, parent, std::move(text), style, colour, col.align, col.x + CELL_INSET, y,
            std::max(col.w - 2 * CELL_INSET, 1.0f), row_height);
}

float add_key_values(Ui& ui, std::size_t parent, const UiTextBlock::KeyValues& kv, std::int64_t fit, float x,
                     float y, float width, float row_height, const TextStyle& style) {
  // `fit` must not be negative, as the cast would make it huge; rows_that_fit ensures that. Pairs
  // beyond it are dropped without a note, unlike the rows of a table.
  const std::size_t n = std::min(static_cast<std::size_t>(fit), kv.pairs.size());
  const float height = static_cast<float>(n) * row_height + 4;
  add_fill(ui, parent, BLOCK_COLOUR, x, y, width, height);
  // Key and value boxes overlap in the middle, so either may be the longer one. At width 400 the
  // key has 10 to 220 and the value, aligned right, 180 to 390.
  const float w = 0.55f * width - 10;
  for (std::size_t i = 0; i < n; ++i) {
    const float ry = y + 2 + static_cast<float>(i) * row_height;
    const auto& [key, value] = kv.pairs[i];
    add_label(ui, parent, key, style, KEY_COLOUR, ALIGN_LEFT, x + 10, ry, w, row_height);
    add_label(ui, parent, value, style, amount_colour(value, CELL_COLOUR), ALIGN_RIGHT, x + 0.45f * width, ry,
              w, row_height);
  }
  return y + height;
}

float add_titled_table(Ui& ui, std::size_t parent, const UiTextBlock::TitledTable& t, float x, float y,
                       float width, float bottom, float row_height, float text_size) {
  // A table whose page already names it has no title line of its own.
  if (!t.title.empty()) {
    add_label(ui, parent, t.title, title_style(text_size), CELL_COLOUR, ALIGN_LEFT, x + 4, y, width - 8,
              TITLE_ROWS * row_height);
    y += TITLE_ROWS * row_height;
  }
  // One row is set aside for the header, also when the table has none. With 109 pixels left and
  // rows of 20, five fit after the 9 frame pixels, so ui_table may use 4.
  const auto rows = static_cast<std::uint64_t>(
      std::max<std::int64_t>(rows_that_fit(y, bottom - TABLE_PIXELS, row_height) - 1, 0));
  // An empty table still gets a background one row high, if there is room. The "more" line needs
  // no extra height, as it replaces a data row.
  const std::uint64_t shown = std::min<std::uint64_t>(std::max<std::uint64_t>(t.table.rows.size(), 1), rows);
  const std::uint64_t lines = shown + (has_header(t.table) ? 1 : 0);
  add_fill(ui, parent, BLOCK_COLOUR, x, y, width, static_cast<float>(lines) * row_height + 6);
  // This 1, the 2 that ui_table leaves above its rows and the 6 added at the end make up the 9 of
  // TABLE_PIXELS. Changing one of them means changing that constant.
  y += 1;
  return ui_table(ui, parent, t.table, x, y, width, row_height, text_size, 0, rows, true) + 6;
}

float block_pixels(const std::vector<UiTextBlock>& blocks) {
  float px = 0;
  for (const UiTextBlock& b : blocks) {
    if (std::holds_alternative<UiTextBlock::KeyValues>(b.value)) px += PAIRS_PIXELS;
    if (std::holds_alternative<UiTextBlock::TitledTable>(b.value)) px += TABLE_PIXELS;
  }
  return px;
}

// How many columns a block list wants.
float column_demand(const std::vector<UiTextBlock>& blocks) {
  // An empty list still counts as one column. Otherwise the widest block decides: a pair list
  // beside a table of five columns gives 5, and a table without columns adds 0.
  if (blocks.empty()) return 1;
  std::size_t demand = 0;
  for (const UiTextBlock& b : blocks) {
    std::size_t d = 1;
    if (std::holds_alternative<UiTextBlock::KeyValues>(b.value)) d = 2;
    if (const auto* t = std::get_if<UiTextBlock::TitledTable>(&b.value)) d = t->table.columns.size();
    demand = std::max(demand, d);
  }
  return static_cast<float>(demand);
}

}  // namespace

NodeKind Node::label(std::string text, const TextStyle& style, Rgba8 colour, std::uint8_t align) {
  return NodeKind{NodeKind::Label{std::move(text), style, colour, false, align}};
}

// `skip` leaves out rows from the top and `max_rows` limits the rows drawn, not counting the
// header. With `more` set, the last allowed row tells how many are left. The result is the y below
// the last line drawn.
float ui_table(Ui& ui, std::size_t parent, const UiTable& table, float x, float y, float width,
               float row_height, float text_size, std::uint64_t skip, std::uint64_t max_rows, bool more) {
  const TextStyle style = builder_style(text_size);
  const std::vector<ColumnPlace> columns = column_places(table, x, width);
  const bool header = has_header(table);
  if (header)
    for (std::size_t i = 0; i < columns.size(); ++i)
      add_cell(ui, parent, columns[i], table.columns[i].name, style, HEADER_COLOUR, y, row_height);
  float row_y = y + 2 + (header ? row_height : 0);

  // The counts are unsigned, so a skip past the end has to give 0 here instead of wrapping.
  const std::uint64_t remaining = table.rows.size() > skip ? table.rows.size() - skip : 0;
  std::uint64_t shown = std::min(remaining, max_rows), hidden = 0;
  // Ten rows with room for 4 show 3 and then "... 7 more". A limit of 0 is left out because 0 - 1
  // would wrap; then only the header is drawn.
  if (more && max_rows != 0 && remaining > max_rows) shown = max_rows - 1, hidden = remaining - shown;

  for (std::uint64_t r = skip; r < skip + shown; ++r) {
    // The list of marks may be shorter than the rows; rows beyond it are plain. A negative amount
    // keeps its own colour in a marked row too.
    const bool marked = r < table.row_marks.size() && table.row_marks[r] == ROW_HIGHLIGHT;
    if (marked) add_fill(ui, parent, BAND_COLOUR, x + 2, row_y, width - 4, row_height);
    const auto& cells = table.rows[r];
    // Stops at the shorter of the two lists: a short row leaves its last columns blank, and extra
    // cells are dropped.
    for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i)
      add_cell(ui, parent, columns[i], cells[i], style,
               amount_colour(cells[i], marked ? HEADER_COLOUR : CELL_COLOUR), row_y, row_height);
    row_y += row_height;
  }
  if (hidden > 0) {
    add_label(ui, parent, fmt::format("... {} more", hidden), style, KEY_COLOUR, ALIGN_LEFT, x + CELL_INSET,
              row_y, width - 2 * CELL_INSET, row_height);
    row_y += row_height;
  }
  return row_y;
}

void ui_text_rows(Ui& ui, std::size_t parent, const std::vector<UiTextBlock>& blocks, float x, float y,
                  float width, float bottom, float row_height, float text_size) {
  const TextStyle style = builder_style(text_size);
  for (const UiTextBlock& block : blocks) {
    const std::int64_t fit = rows_that_fit(y, bottom, row_height);
    // Once not even one row fits, this block and those after it are left out.
    if (fit == 0) return;
    if (const auto* kv = std::get_if<UiTextBlock::KeyValues>(&block.value)) {
      // Counted again with the margin taken off, since a space that just holds one row may not
      // hold the row and its 4 pixels.
      const std::int64_t pairs = rows_that_fit(y, bottom - PAIRS_PIXELS, row_height);
      if (pairs == 0) return;
      y = add_key_values(ui, parent, *kv, pairs, x, y, width, row_height, style);
    } else if (const auto* p = std::get_if<UiTextBlock::Paragraph>(&block.value)) {
      // The height comes from the same estimate that text_rows_height uses, with the same width
      // and size, so the measure and the drawing agree. A paragraph is added whole, not cut to the
      // rows left.
      const float height = paragraph_lines(p->text, width, text_size) * row_height;
      NodeKind label = Node::label(p->text, style, KEY_COLOUR, ALIGN_LEFT);
      label.get<NodeKind::Label>()->wrap = true;
      ui.child(parent, std::move(label), {x + 4, y, width - 8, height});
      y += height;
    } else {
      const auto& t = std::get<UiTextBlock::TitledTable>(block.value);
      y = add_titled_table(ui, parent, t, x, y, width, bottom, row_height, text_size);
    }
    y += BLOCK_GAP * row_height;
  }
}

// The result is in rows, not pixels: the caller multiplies by the row height and adds
// block_pixels. Width and text size matter only for paragraphs.
float text_rows_height(const std::vector<UiTextBlock>& blocks, float width, float text_size) {
  float rows = 0;
  for (const UiTextBlock& block : blocks) {
    if (const auto* kv = std::get_if<UiTextBlock::KeyValues>(&block.value)) {
      rows += static_cast<float>(kv->pairs.size());
    } else if (const auto* p = std::get_if<UiTextBlock::Paragraph>(&block.value)) {
      rows += paragraph_lines(p->text, width, text_size);
    } else {
      const auto& t = std::get<UiTextBlock::TitledTable>(block.value);
      // 2.3 is the title's 1.3 rows plus one for the header, so five rows under a header measure
      // 7.3. The title is counted even if it is empty, which makes such a table measure taller
      // than it is drawn.
      rows += static_cast<float>(t.table.rows.size()) + (has_header(t.table) ? 2.3f : TITLE_ROWS);
    }
  }
  // Gaps lie only between blocks: three blocks add 1.2 rows. The test also keeps the unsigned size
  // - 1 from wrapping on an empty list.
  if (blocks.size() > 1) rows += BLOCK_GAP * static_cast<float>(blocks.size() - 1);
  return rows;
}

void ui_page_table(Ui& ui, std::size_t parent, const UiPage& page, float x, float y, float width,
                   float bottom, float page_width) {
  const float l = column_demand(page.left), r = column_demand(page.right);
  // The choice depends on the page's width, not on the width of this area, and 860 itself already
  // gives two columns.
  const bool side_by_side = page_width >= TWO_COLUMN_PAGE_WIDTH;
  float left_w = width, right_w = width;
  if (side_by_side) {
    // Two tables without columns demand nothing: split evenly rather than by 0 / 0.
    const float share = l + r > 0 ? l / (l + r) : 0.5f;
    // The limits keep a narrow list readable beside a wide table. Demands of 2 and 6 ask for 0.25
    // and get 0.38: of 1024 pixels, 24 are the gap, 380 go left and 620 right.
    left_w = std::clamp(share, 0.38f, 0.58f) * (width - COLUMN_GAP);
    right_w = width - COLUMN_GAP - left_w;
  }
  // The largest row height from 25 down to 14.5 in halves at which the page fits, else 14.
  // The pixels the blocks add besides their rows count too: without them the
  // last table of a full column lost its last rows.
  const float lx = block_pixels(page.left), rx = block_pixels(page.right);
  // This value stays if no candidate fits; ui_text_rows then cuts at the bottom what has no room.
  float u = 14;
  for (int step = 0; step <= 21; ++step) {
    const float cand = 25.0f - 0.5f * static_cast<float>(step), size = std::max(0.64f * cand, 10.0f);
    // Measured anew for each candidate, because a smaller text puts more characters on a line and
    // a paragraph may need fewer rows.
    const float lh = text_rows_height(page.left, left_w, size),
                rh = text_rows_height(page.right, right_w, size);
    // Side by side, the taller column decides. One below the other, both heights count, with one
    // gap between them.
    const float need =
        side_by_side ? std::max(lh * cand + lx, rh * cand + rx) : (lh + rh + BLOCK_GAP) * cand + lx + rx;
    // Candidates run from large to small, so the first that fits is the largest.
    if (bottom - y >= need) {
      u = cand;
      break;
    }
  }
  // This must stay the same formula as in the loop, or the page would be drawn with a text size it
  // was not measured for. Below a row height of 15.625 the text stays at 10.
  const float text_size = std::max(0.64f * u, 10.0f);
  // Used only when the lists are stacked: ui_text_rows returns no position, so the start of the
  // right list comes from this measure. Ten rows at a height of 20 put it 212 pixels below y.
  const float left_h = text_rows_height(page.left, left_w, text_size);
  ui_text_rows(ui, parent, page.left, x, y, left_w, bottom, u, text_size);
  if (side_by_side) {
    ui_text_rows(ui, parent, page.right, x + left_w + COLUMN_GAP, y, right_w, bottom, u, text_size);
  } else {
    ui_text_rows(ui, parent, page.right, x, y + (BLOCK_GAP + left_h) * u, right_w, bottom, u, text_size);
  }
}

}  // namespace kelvo::ui
