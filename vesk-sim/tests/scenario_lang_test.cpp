/*
 * Checks the scenario condition language stage by stage: text is split into words, the words
 * become two parallel lists of tokens and operands, and those lists are evaluated against a query
 * object that answers for the world. A token is a row number of LANG_TABLE, so moving a row
 * changes what the expected lists mean. The evaluation tests use fixed answers from a fake query,
 * and a small helper chains compiling and evaluating so that a case can be written as plain text.
 */
#include "vesk-sim/scenario/lang.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kelvo::sim {
namespace {

using Words = std::vector<std::string>;
using Ints = std::vector<std::int32_t>;

TEST(Lang, TableRowsKeepTheirKindsAndFlags) {
  // Valid tokens are therefore 0 to 117; 118 serves below as the first one outside the table.
  ASSERT_EQ(LANG_TABLE.size(), 118u);
  EXPECT_EQ(LANG_TABLE[0].name, "Random1To10000");
  EXPECT_EQ(LANG_TABLE[117].name, "CompanyHasAnyAccessTerritoryParameter");
  EXPECT_EQ(LANG_TABLE[117].takes_parameter, 1);
  EXPECT_EQ(LANG_TABLE[90].level, 3);
  EXPECT_EQ(LANG_TABLE[74].kind, LangKind::ClassRank);
  EXPECT_EQ(LANG_TABLE[89].level, 4);
  EXPECT_EQ(LANG_TABLE[86].level, 5);
  EXPECT_EQ(LANG_TABLE[85].level, 7);
  const LangEntry& t2t = LANG_TABLE[91];
  EXPECT_EQ(t2t.alias, "CompanyTerritoryLoadsHauledLifetimeFromTerritory");
  EXPECT_TRUE(t2t.takes_parameter && t2t.company && t2t.territory && !t2t.player);
  for (std::size_t i = 0; i < LANG_TABLE.size(); ++i) EXPECT_FALSE(LANG_TABLE[i].name.empty()) << i;
}

// Space, tab, CR and LF separate words, but \v does not. A run of the characters < > = ! stays one
// word, whereas brackets, + and - stand alone, so "-5" is two words. A NUL byte ends the text, and
// a byte that is not valid UTF-8 turns into U+FFFD.
TEST(Lang, SplitsWords) {
  EXPECT_EQ(lang_split_words("CompanyCash>=1000000"), (Words{"CompanyCash", ">=", "1000000"}));
  EXPECT_EQ(lang_split_words("(A+B)*2"), (Words{"(", "A", "+", "B", ")", "*", "2"}));
  EXPECT_EQ(lang_split_words("-5"), (Words{"-", "5"}));
  EXPECT_EQ(lang_split_words("a\tb\r\nc"), (Words{"a", "b", "c"}));
  EXPECT_EQ(lang_split_words("a\vb"), (Words{"a\vb"}));
  EXPECT_EQ(lang_split_words(std::string("A\0B C", 5)), (Words{"A"}));
  EXPECT_EQ(lang_split_words("x<>=!y"), (Words{"x", "<>=!", "y"}));
  EXPECT_EQ(lang_split_words("\xff"), (Words{"\xEF\xBF\xBD"}));
}

TEST(Lang, CompilesNamesAndNumbers) {
  struct Case {
    std::string text;
    Ints tokens;
    Ints operands;
  };
  // A number is token 90 with its value in the operand at the same index; other tokens carry 0
  // there. Values wrap at 32 bits: 4294967297 is 2^32 + 1 and gives 1. Hex needs a leading 0x or
  // x, and names match in either case.
  const std::vector<Case> cases = {
      {"X != 3", {90, 81, 90}, {0, 0, 3}},
      {"0x1F", {90}, {31}},
      {"0X1f", {90}, {31}},
      {"x1f", {90}, {31}},
      {"0x", {90}, {0}},
      {"x10", {90}, {16}},
      {"4294967297", {90}, {1}},
      {"2147483648", {90}, {INT32_MIN}},
      {"constant", {90}, {0}},
      {"and Or companycash", {84, 85, 23}, {0, 0, 0}},
      {"TerritoryLoadsHauledThisYear", {65}, {0}},
      {std::string("CompanyCash\0 AND 1", 18), {23}, {0}},
      {"", {}, {}},
      {" \t ", {}, {}},
  };
  for (const Case& c : cases) {
    const auto got = lang_compile(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->tokens, c.tokens) << c.text;
    EXPECT_EQ(got->operands, c.operands) << c.text;
  }
}

TEST(Lang, UnknownWordsFailWithTheFirstOne) {
  // The word reported is the first unknown one from the left: in "3<>4" the 3 is fine and "<>"
  // fails, but in "a<>b" the "a" already does.
  const std::map<std::string, std::string> cases = {
      {"3<>4", "<>"}, {"=!", "=!"},     {"a<>b", "a"},    {"12x", "12x"},
      {"1F", "1F"},   {"A\vB", "A\vB"}, {"0x0x", "0x0x"},
  };
  for (const auto& [text, word] : cases) {
    const auto got = lang_compile(text);
    ASSERT_FALSE(got.has_value()) << text;
    EXPECT_EQ(got.error().message(), "Unknown word: " + word);
  }
}

TEST(Lang, ScopeSummaryAndMessages) {
  const ConditionScope s = condition_scope(*lang_compile("CompanyCash>=100 AND PlayerCash>0"));
  EXPECT_EQ(s, (ConditionScope{true, true, false}));
  // Tokens outside the table, here 500 and -1, add nothing to the scope; token 43 alone sets both
  // flags.
  EXPECT_EQ(condition_scope(Ints{43, 500, -1}), (ConditionScope{true, false, true}));
  EXPECT_EQ(ConditionError::of_code(2202).message(), "Leftover words: join conditions with AND / OR");
  EXPECT_EQ(ConditionError::of_code(130).message(), "Parentheses nested too deeply");
  EXPECT_EQ(ConditionError::of_code(7).message(), "Error 7");
}

// A world of fixed values: cash by company, two territories.
class FakeQuery final : public ConditionQuery {
 public:
  std::map<std::int32_t, std::int32_t> cash;  // by company
  std::vector<std::int32_t> companies;
  std::vector<std::int32_t> territories = {1, 2};
  // Goes into the value of function 91, so a result shows both how many calls were made and for
  // which territory.
  std::int32_t t2t_calls = 0;

  // Answers by function number f. Function 5 returns ten times its parameter n, which proves that
  // the parameter arrived: GameExistsCompanyId(3) + 1 is 31. A company missing from cash reads as
  // 0, because the map inserts it.
  std::int32_t value(std::int32_t f, std::int32_t n, std::int32_t c, std::int32_t, std::int32_t t) override {
    if (f == 23) return cash[c];
    if (f == 9) return 1900;
    if (f == 5) return n * 10;
    if (f == 91) return ++t2t_calls * 100 + t;
    if (f == 64) return t * 7;
    return 0;
  }
  std::int32_t rand_range(std::int32_t low, std::int32_t) override { return low; }
  std::int32_t random_1_to_10000(std::uint32_t& state, bool game) override { return game ? 2 : ++state; }
  std::vector<std::int32_t> company_ids() override { return companies; }
  std::vector<std::int32_t> player_ids() override { return {}; }
  std::vector<std::int32_t> territory_ids() override { return territories; }
};

// Compiles and evaluates one text. Set company, territory and the query's data before the call; 0
// means none in scope. The context lives only during the call, so last_t2t is copied out of it.
struct Eval {
  FakeQuery q;
  std::uint32_t random = 10;
  std::int32_t company = 0;
  std::int32_t territory = 0;
  std::int32_t last_t2t = 0;

  std::expected<std::int32_t, std::int32_t> operator()(std::string_view text) {
    const auto c = lang_compile(text);
    EXPECT_TRUE(c.has_value()) << text;
    ConditionContext ctx{q, random, 0, company, 0, territory, 0};
    auto v = lang_eval(ctx, c->tokens, c->operands);
    last_t2t = ctx.last_t2t;
    return v;
  }
};

TEST(LangEval, ValuesAndErrors) {
  // OR does not bind looser than AND: "1 OR 0 AND 0" is (1 OR 0) AND 0, thus 0. Division by zero
  // keeps the left side, other division cuts toward zero, and overflow wraps. A minus sign may
  // open an expression or follow a comparison, but not another arithmetic operator.
  const std::map<std::string, std::expected<std::int32_t, std::int32_t>> cases = {
      {"2 + 3 * 4", 14},
      {"(2 + 3) * 4", 20},
      {"1 OR 0 AND 0", 0},
      {"7 / 0", 7},
      {"-7 / 2", -3},
      {"-2 * 5", -10},
      {"GameYear = 1900", 1},
      {"GameYear - 1 - 1", 1898},
      {"0 = -1 + 1", 1},
      {"2147483647 + 1", INT32_MIN},
      {"2147483648 / (0 - 1)", INT32_MIN},
      {"65536 * 65536", 0},
      {"((1)) != 0", 1},
      {"GameExistsCompanyId(3) + 1", 31},
      {"7(IsHighestInClass)", 7},
      {"Random1To10000", 11},
      {"5 - -2", std::unexpected(127)},
      {"5 * -2", std::unexpected(127)},
      {"AND", std::unexpected(127)},
      {"3 4", std::unexpected(2202)},
      {"()", std::unexpected(128)},
      {")", std::unexpected(125)},
      {"(1", std::unexpected(126)},
      {"1 (", std::unexpected(126)},
      {"GameExistsCompanyId", std::unexpected(2200)},
      {"GameExistsCompanyId(1+1)", std::unexpected(2200)},
      {"CompanyCash(5)", std::unexpected(2202)},
      {"IsHighestInClass", std::unexpected(124)},
      {"GameYear(IsHighestInClass)", std::unexpected(129)},
      {"CompanyCash(IsHighestInClass)", std::unexpected(2859)},
  };
  for (const auto& [text, want] : cases) {
    // A new helper for each case restarts random at 10, which is why Random1To10000 gives 11
    // wherever it stands in the map.
    Eval eval;
    EXPECT_EQ(eval(text), want) << text;
  }
  Eval empty;
  ConditionContext ctx{empty.q, empty.random};
  EXPECT_EQ(lang_eval(ctx, {}, {}), std::unexpected(2202));
}

TEST(LangEval, TokensOutsideTheTableAndDeepNestingFail) {
  Eval eval;
  ConditionContext ctx{eval.q, eval.random};
  const Ints operands = {0};
  EXPECT_EQ(lang_eval(ctx, Ints{118}, operands), std::unexpected(2202));
  EXPECT_EQ(lang_eval(ctx, Ints{-1}, operands), std::unexpected(2202));
  // Operands missing from a damaged list read as 0.
  EXPECT_EQ(lang_eval(ctx, Ints{90, 86, 90}, operands), 0);
  // One hundred nested parentheses are the limit; the extra pair below makes 101 and gives error
  // 130.
  std::string deep(100, '(');
  deep += "1" + std::string(100, ')');
  EXPECT_EQ(eval(deep), 1);
  EXPECT_EQ(eval("(" + deep + ")"), std::unexpected(130));
}

TEST(LangEval, RanksCompaniesAndTerritories) {
  struct Case {
    std::map<std::int32_t, std::int32_t> cash;
    std::vector<std::int32_t> companies;
    std::string text;
    std::int32_t want;
  };
  // Company 1 is the one being ranked. A tie does not count as highest (50 against 50 gives 0),
  // while an empty company list gives 1.
  const std::vector<Case> cases = {
      {{{1, 50}, {2, 40}, {3, 49}}, {1, 2, 3}, "CompanyCash(IsHighestInClass)", 1},
      {{{1, 50}, {2, 50}}, {1, 2}, "CompanyCash(IsHighestInClass)", 0},
      {{{1, 50}, {2, 60}}, {1, 2}, "CompanyCash(IsHighestInClass)", 0},
      {{{1, 50}, {2, 60}, {3, 70}}, {1, 2, 3}, "CompanyCash(IsLowestInClass)", 1},
      {{{1, 5}}, {1}, "CompanyCash(IsHighestInClass)", 1},
      {{}, {}, "CompanyCash(IsLowestInClass)", 1},
  };
  for (const Case& c : cases) {
    Eval eval;
    eval.company = 1;
    eval.q.cash = c.cash;
    eval.q.companies = c.companies;
    EXPECT_EQ(eval(c.text), c.want) << c.text;
  }
  // No company in scope: a company-and-territory function ranks territories.
  Eval eval;
  eval.territory = 2;
  // The fake gives 7 for territory 1 and 14 for territory 2, so territory 2 is highest. In the
  // next check it gives 101 and then 202, so territory 2 is not lowest.
  EXPECT_EQ(eval("TerritoryTrackCells(IsHighestInClass)"), 1);
  EXPECT_EQ(eval("CompanyTerritoryLoadsHauledToLifetimeFromTerritory(IsLowestInClass)"), 0);
  EXPECT_EQ(eval.last_t2t, 202);  // the last member's value stays
}

TEST(LangEval, TerritoryToTerritoryValueIsKept) {
  Eval eval;
  eval.territory = 4;
  EXPECT_EQ(eval("CompanyTerritoryLoadsHauledToLifetimeFromTerritory(3) > 0"), 1);
  // First call, territory 4: 1 * 100 + 4. The raw value is kept although the condition itself only
  // yields 1.
  EXPECT_EQ(eval.last_t2t, 104);
}

TEST(LangCheck, DryRun) {
  // A no-break space (C2 A0) counts as blank too, and a blank condition passes.
  EXPECT_TRUE(lang_check(" \t\xC2\xA0 ").has_value());
  // Passes without any company, although evaluating the same text with no company in scope gives
  // error 2859.
  EXPECT_TRUE(lang_check("CompanyCash(IsHighestInClass)").has_value());
  EXPECT_EQ(lang_check("CompanyCash >").error(), ConditionError::of_code(127));
  EXPECT_EQ(lang_check("Foo").error().message(), "Unknown word: Foo");
}

}  // namespace
}  // namespace kelvo::sim
