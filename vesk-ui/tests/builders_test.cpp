/*
 * Checks the builders that add tables, text blocks and two-part pages to a widget tree by
 * comparing the nodes they leave under a parent. Each case makes a fresh Ui with an empty root,
 * runs one builder and flattens the root's children with added, or with texts when only the
 * wording matters. The expected lists are in child order, so they fix the order in which nodes are
 * added as well as their rectangles.
 */
#include "vesk-ui/builders.hpp"

#include <gtest/gtest.h>

namespace kelvo::ui {
namespace {

// What a builder added: the kind of each node under the parent with its placement.
struct Added {
  std::string text;  // a Label's text; "#" for a Panel
  Rgba8 colour;
  Rect at;
  bool operator==(const Added&) const = default;
};

// Lists the direct children only, in order, and passes over kinds other than Label and Panel. An
// index into the result therefore equals the child index only while the builder adds nothing else,
// which the tests that look up children by number rely on.
std::vector<Added> added(const Ui& ui, std::size_t parent) {
  std::vector<Added> out;
  for (std::size_t c : ui.nodes[parent].children) {
    const Node& n = ui.nodes[c];
    Rect at{n.offset_x, n.offset_y, n.width, n.height};
    if (const auto* l = n.kind.get<NodeKind::Label>()) out.push_back({l->text, l->colour, at});
    if (const auto* p = n.kind.get<NodeKind::Panel>()) out.push_back({"#", p->colour, at});
  }
  return out;
}

std::vector<std::string> texts(const Ui& ui, std::size_t parent) {
  std::vector<std::string> out;
  for (const Added& a : added(ui, parent)) out.push_back(a.text);
  return out;
}

// One left-aligned column whose cells hold their own row number, so the texts show which rows a
// builder picked. With the default empty header the table gets no header row.
UiTable numbered(std::size_t rows, std::string header = "") {
  UiTable t{{{header, 1, false}}, {}, {}};
  for (std::size_t i = 0; i < rows; ++i) t.rows.push_back({std::to_string(i)});
  return t;
}

TEST(Label, IsUnwrappedWithTheGivenAlignment) {
  NodeKind k = Node::label("x", text_style(TextClass::Large), CELL_COLOUR, ALIGN_RIGHT);
  const auto* l = k.get<NodeKind::Label>();
  ASSERT_TRUE(l);
  EXPECT_EQ(l->text, "x");
  EXPECT_FALSE(l->wrap);
  EXPECT_EQ(l->align, ALIGN_RIGHT);
  EXPECT_EQ(l->style, text_style(TextClass::Large));
}

TEST(Table, ColumnsHeaderAndCells) {
  Ui ui(100);
  std::size_t p = ui.root(NodeKind{}, {});
  // The rows are uneven on purpose: the second has a cell more than there are columns, which is
  // dropped, and the third has one too few, which adds no label. The marks also stop short, so the
  // third row counts as unmarked.
  UiTable t{.columns = {{"Name", 3, false}, {"", 1, true}},
            .rows = {{"a", "-$1,200"}, {"b", "$-5", "ignored"}, {"c"}},
            .row_marks = {0, 0xFFFFFFFF}};
  float bottom = ui_table(ui, p, t, 10, 100, 400, 20, 12, 0, 10, false);
  EXPECT_EQ(bottom, 100 + 2 + 20 + 3 * 20);
  // Weights 3 and 1 split the 400 pixels into 300 and 100, and each label is inset by 8 on both
  // sides: 10 + 8 = 18 and 300 - 16 = 284. The marked row's band comes before its labels, and its
  // cells take the header colour, even the amount.
  const std::vector<Added> expect = {
      {"Name", HEADER_COLOUR, {18, 100, 284, 20}}, {"", HEADER_COLOUR, {318, 100, 84, 20}},
      {"a", CELL_COLOUR, {18, 122, 284, 20}},      {"-$1,200", NEGATIVE_COLOUR, {318, 122, 84, 20}},
      {"#", BAND_COLOUR, {12, 142, 396, 20}},      {"b", HEADER_COLOUR, {18, 142, 284, 20}},
      {"$-5", HEADER_COLOUR, {318, 142, 84, 20}},  {"c", CELL_COLOUR, {18, 162, 284, 20}},
  };
  EXPECT_EQ(added(ui, p), expect);
  // Child 3 is "-$1,200", after the two headers and "a".
  const auto* right = ui.nodes[ui.nodes[p].children[3]].kind.get<NodeKind::Label>();
  EXPECT_EQ(right->align, ALIGN_RIGHT);
  EXPECT_EQ(right->style.size, 12.0f);
}

TEST(Table, SkipMaxRowsAndTheMoreLine) {
  struct Case {
    std::uint64_t skip;
    std::uint64_t max_rows;
    bool more;
    std::vector<std::string> texts;
  };
  // The "more" line takes one of the allowed lines: with 10 rows and a limit of 5, four are shown
  // and 6 are counted. It appears only when rows are left over, so skipping 8 or allowing exactly
  // 10 gives none, and a limit of 1 leaves room for the note alone.
  const Case cases[] = {
      {0, 5, true, {"0", "1", "2", "3", "... 6 more"}},
      {0, 5, false, {"0", "1", "2", "3", "4"}},
      {8, 5, true, {"8", "9"}},
      {12, 5, true, {}},
      {0, 0, true, {}},
      {0, 1, true, {"... 10 more"}},
      {0, 10, true, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
  };
  for (const Case& c : cases) {
    Ui ui(100);
    std::size_t p = ui.root(NodeKind{}, {});
    float bottom = ui_table(ui, p, numbered(10), 0, 0, 100, 10, 12, c.skip, c.max_rows, c.more);
    EXPECT_EQ(texts(ui, p), c.texts) << c.skip << " " << c.max_rows;
    EXPECT_EQ(bottom, 2 + 10 * static_cast<float>(c.texts.size()));  // no header: rows start at y + 2
  }
}

TEST(TextRows, KeyValuesStopAtTheBottom) {
  Ui ui(100);
  std::size_t p = ui.root(NodeKind{}, {});
  UiTextBlock kv{UiTextBlock::KeyValues{}};
  for (int i = 0; i < 8; ++i)
    std::get<UiTextBlock::KeyValues>(kv.value).pairs.push_back({"k", "-$" + std::to_string(i)});
  UiTextBlock second{UiTextBlock::KeyValues{{{"x", "1"}}}};
  // Room for 3 rows of 20 (and a part of a row).
  ui_text_rows(ui, p, {kv, second, second}, 0, 0, 200, 79, 20, 12);
  // Three of the eight pairs fit, and the panel is 3 x 20 + 4 = 64 high. The values end 10 pixels
  // before the right edge: 90 + 100 = 190.
  const std::vector<Added> expect = {
      {"#", BLOCK_COLOUR, {0, 0, 200, 64}},        {"k", KEY_COLOUR, {10, 2, 100, 20}},
      {"-$0", NEGATIVE_COLOUR, {90, 2, 100, 20}},  {"k", KEY_COLOUR, {10, 22, 100, 20}},
      {"-$1", NEGATIVE_COLOUR, {90, 22, 100, 20}}, {"k", KEY_COLOUR, {10, 42, 100, 20}},
      {"-$2", NEGATIVE_COLOUR, {90, 42, 100, 20}},
  };
  // After the block y = 64 + 12 = 76: no row fits above 79, so the later blocks stop.
  EXPECT_EQ(added(ui, p), expect);
}

TEST(TextRows, ParagraphAndTitledTable) {
  Ui ui(100);
  std::size_t p = ui.root(NodeKind{}, {});
  UiTextBlock para{UiTextBlock::Paragraph{std::string(100, 'x')}};
  UiTextBlock table{UiTextBlock::TitledTable{"Title", numbered(5, "H")}};
  ui_text_rows(ui, p, {para, table}, 0, 0, 300, 200, 20, 12);
  std::vector<Added> got = added(ui, p);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], (Added{std::string(100, 'x'), KEY_COLOUR, {4, 0, 292, 60}}));  // 100 / 34.7 -> 3 lines
  EXPECT_TRUE(ui.nodes[ui.nodes[p].children[0]].kind.get<NodeKind::Label>()->wrap);
  // y = 60 + 12 = 72; title 26 high; 102 pixels left, less the table's own 9: floor(93 / 20) - 1 = 3
  // rows, 2 of them shown with "more", so that the table's frame ends above the bottom.
  EXPECT_EQ(got[1], (Added{"Title", CELL_COLOUR, {4, 72, 292, 26}}));
  const TextStyle title = ui.nodes[ui.nodes[p].children[1]].kind.get<NodeKind::Label>()->style;
  // The title is a tenth larger than the 12 of the text around it.
  EXPECT_FLOAT_EQ(title.size, 13.2f);
  EXPECT_TRUE(title.shadow);
  // The four lines are the header, two rows and the "more" line; the other 6 pixels belong to the
  // frame.
  EXPECT_EQ(got[2], (Added{"#", BLOCK_COLOUR, {0, 98, 300, 4 * 20 + 6}}));
  EXPECT_LE(98 + 4 * 20 + 6, 200);
  EXPECT_EQ(got[3].text, "H");
  EXPECT_EQ(got[3].at.y, 99);
  EXPECT_EQ(got.back().text, "... 3 more");
}

TEST(TextRows, HeightInRows) {
  UiTextBlock kv{UiTextBlock::KeyValues{{{"a", "1"}, {"b", "2"}}}};
  UiTextBlock para{UiTextBlock::Paragraph{std::string(100, 'x')}};
  UiTextBlock headed{UiTextBlock::TitledTable{"T", numbered(4, "H")}};
  UiTextBlock bare{UiTextBlock::TitledTable{"T", numbered(4)}};
  EXPECT_EQ(text_rows_height({}, 300, 12), 0.0f);
  EXPECT_FLOAT_EQ(text_rows_height({kv}, 300, 12), 2);
  // The titled tables take 1.3 rows for the title plus their lines: 1.3 + 1 + 4 = 6.3 with a
  // header, 5.3 without. The last term is three gaps of 0.6 between four blocks.
  EXPECT_FLOAT_EQ(text_rows_height({kv, para, headed, bare}, 300, 12), 2 + 3 + 6.3f + 5.3f + 1.8f);
  // Characters are Unicode scalar values, not bytes.
  std::string wide;
  // Two bytes a character: 40 characters wrap to 2 lines, where a count of 80 bytes would give 3.
  for (int i = 0; i < 40; ++i) wide += "\xc3\xa9";
  EXPECT_FLOAT_EQ(text_rows_height({UiTextBlock{UiTextBlock::Paragraph{wide}}}, 300, 12), 2);
  // An empty paragraph still takes a line.
  EXPECT_FLOAT_EQ(text_rows_height({UiTextBlock{UiTextBlock::Paragraph{""}}}, 300, 12), 1);
}

TEST(PageTable, SideBySideFromWidth860) {
  UiTextBlock kv{UiTextBlock::KeyValues{{{"a", "1"}, {"b", "2"}}}};
  UiTextBlock table{UiTextBlock::TitledTable{"T", UiTable{{{"a", 1}, {"b", 1}, {"c", 1}}, {}, {}}}};
  UiPage page{{kv}, {table}};
  struct Case {
    float page_width;
    float right_x;
    float right_y;
  };
  // Side by side: left = clamp(2 / 5, 0.38, 0.58) x 876 = 350.4; stacked: the right list starts at (0.6 + 2)
  // x 25.
  const Case cases[] = {{900, 350.4f + 24, 0}, {860, 350.4f + 24, 0}, {859, 0, 65}};
  for (const Case& c : cases) {
    Ui ui(100);
    std::size_t p = ui.root(NodeKind{}, {});
    // The last argument alone decides between side by side and stacked; the list widths come from
    // the 900 passed before it, which stays the same in all cases.
    ui_page_table(ui, p, page, 0, 0, 900, 1000, c.page_width);
    std::vector<Added> got = added(ui, p);
    auto title = std::find_if(got.begin(), got.end(), [](const Added& a) { return a.text == "T"; });
    ASSERT_NE(title, got.end());
    EXPECT_FLOAT_EQ(title->at.x, c.right_x + 4) << c.page_width;
    EXPECT_FLOAT_EQ(title->at.y, c.right_y) << c.page_width;
    // The first node is the key-value panel, as wide as its list. A nonzero right_x doubles as the
    // sign of the side-by-side layout.
    EXPECT_FLOAT_EQ(got[0].at.w, c.right_x ? 350.4f : 900);
    EXPECT_EQ(got[1].at.h, 25);  // the largest row height fits
    EXPECT_EQ(ui.nodes[ui.nodes[p].children[1]].kind.get<NodeKind::Label>()->style.size, 16);
  }
}

TEST(PageTable, SmallestRowHeightWhenNothingFits) {
  UiTextBlock kv{UiTextBlock::KeyValues{{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}}};
  struct Case {
    float room;
    float row_height;
  };
  // Four rows and the list's 4-pixel margin: 4 x 20 + 4 = 84 fits at 20, 4 x 14.5 + 4 = 62 at 14.5,
  // 61 only at the fallback 14.
  const Case cases[] = {{104, 25}, {102, 24.5f}, {84, 20}, {62, 14.5f}, {61, 14}, {0, 14}};
  // Heights go down in steps of half a pixel: 102 takes 4 x 24.5 + 4 exactly, while 25 would need
  // 104.
  for (const Case& c : cases) {
    Ui ui(100);
    std::size_t p = ui.root(NodeKind{}, {});
    ui_page_table(ui, p, UiPage{{kv}, {}}, 0, 0, 900, c.room, 900);
    std::vector<Added> got = added(ui, p);
    // With no room even the smallest height draws nothing, so there is no label to measure.
    if (c.room == 0) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_GE(got.size(), 2u) << c.room;
    EXPECT_EQ(got[1].at.h, c.row_height) << c.room;
    const float size = ui.nodes[ui.nodes[p].children[1]].kind.get<NodeKind::Label>()->style.size;
    // The text follows the row height but stops at 10: 20 gives 12.8, while 14 would give 8.96.
    EXPECT_FLOAT_EQ(size, std::max(0.64f * c.row_height, 10.0f)) << c.room;
  }
}

}  // namespace
}  // namespace kelvo::ui
