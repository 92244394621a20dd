// Every game text the built screens look up has an entry in the synthetic
// text table, so that no page of the demo shows an empty name or a
// sentence cut short where the game would show its own words.

#include "tools/make-game/text_table_writer.hpp"
#include "vesk-formats/text_table.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace kelvo::formats {
namespace {

struct Span {
  std::uint32_t first;
  std::uint32_t last;  // inclusive
};

struct Page {
  std::string_view name;
  std::vector<Span> ids;
};

// The game text ids each screen reads, single ids as spans of one.
const std::vector<Page>& pages() {
  static const std::vector<Page> list = {
      {"newspaper",
       {{94, 95},
        {166, 166},
        {169, 169},
        {182, 182},
        {226, 226},
        {240, 240},
        {920, 957},    // the first building of each kind, by building group
        {3010, 3024},  // the same from group 38 on
        {1215, 1219},  // economy states
        {2691, 2691}}},
      {"vote and finance notices",
       {{19, 19}, {24, 28}, {63, 64}, {168, 168}, {2270, 2274}, {2713, 2713}, {1441, 1452}}},
      {"status line", {{23, 23}, {202, 202}, {352, 352}, {354, 355}, {991, 991}, {1426, 1437}}},
      {"main window", {{978, 978}, {1726, 1726}, {1772, 1772}, {1799, 1803}, {2642, 2643}}},
      {"control panel", {{1778, 1780}, {1784, 1788}}},
      {"information pages", {{103, 103}, {961, 961}, {974, 974}, {1020, 1030}}},
      {"full pages",
       {{117, 118}, {170, 170}, {1005, 1005}, {1309, 1309}, {1825, 1825}, {2385, 2385}, {2509, 2509}}},
      {"building tools",
       {{31, 31},
        {242, 243},
        {545, 545},
        {1043, 1045},
        {1076, 1078},
        {1853, 1853},
        {1943, 1943},
        {1962, 1965},
        {2453, 2453},
        {2504, 2504},
        {2556, 2556}}},
      {"dialogs", {{451, 451}, {454, 454}, {1684, 1684}, {1686, 1686}, {1688, 1688}}},
      {"goals", {{2759, 2761}}},
      {"company founding", {{144, 146}, {267, 267}, {280, 280}, {541, 543}, {2863, 2863}}},
  };
  return list;
}

TEST(SyntheticTexts, EveryIdAPageReadsHasANonEmptyText) {
  const core::ByteVec bytes = mkgame::synthetic_text_table();
  auto table = TextTable::parse(bytes);
  ASSERT_TRUE(table) << table.error().text();
  for (const Page& page : pages())
    for (const Span& s : page.ids)
      for (std::uint32_t id = s.first; id <= s.last; ++id) {
        const auto text = table->get(id);
        EXPECT_TRUE(text && !text->empty()) << page.name << ": text " << id;
      }
}

}  // namespace
}  // namespace kelvo::formats
