/*
 * Turns condition text into numbered tokens and evaluates them to one number. lang_split_words
 * cuts the text, lang_compile maps each word to a table row with a parallel operand, and lang_eval
 * hands the list to Evaluator, which rewrites it level by level until one constant is left. The
 * table built from NAMES and RANGES steers all of this, and its row numbers are the tokens that
 * rules store. lang_check takes the same path with a dry-run query, so text is refused for the
 * same form errors that evaluation reports. ConditionContext supplies the current company, player
 * and territory and receives the last value of certain functions.
 */
#include "vesk-sim/scenario/lang.hpp"

#include "vesk-core/bytes.hpp"
#include "vesk-core/exact.hpp"
#include "vesk-core/try.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace kelvo::sim {

namespace {

// The position in this list is the token number. RANGES, lang_is_t2t, the aliases and stored rules
// all rely on it, so inserting or moving a name changes the meaning of existing conditions; new
// names belong at the end.
constexpr std::array<std::string_view, LANG_ENTRY_COUNT> NAMES = {
    "Random1To10000",
    "True",
    "False",
    "GameNumPlayers",
    "GameNumCompanies",
    "GameExistsCompanyId",
    "GameExistsPlayerId",
    "GameYearsElapsedSinceStart",
    "GameStartYear",
    "GameYear",
    "GameMonth",
    "GameYearMonth",
    "GameEconomicState",
    "GameLoadsHauledThisYear",
    "GameLoadsHauledLifetime",
    "GameTrackCells",
    "GameSingleTrackCells",
    "GameDoubleTrackCells",
    "GameElectricTrackCells",
    "GameVariable1",
    "GameVariable2",
    "GameVariable3",
    "GameVariable4",
    "CompanyCash",
    "CompanyDebt",
    "CompanyTotalAssets",
    "CompanyBookValue",
    "CompanyRevenueThisYear",
    "CompanyRevenueLifetime",
    "CompanyNetIncomeThisYear",
    "CompanyNetIncomeLifetime",
    "CompanyLoadsHauledThisYear",
    "CompanyLoadsHauledLifetime",
    "CompanyTrackCells",
    "CompanySingleTrackCells",
    "CompanyDoubleTrackCells",
    "CompanyElectricTrackCells",
    "CompanyGoodwill",
    "CompanyId",
    "CompanyVariable1",
    "CompanyVariable2",
    "CompanyVariable3",
    "CompanyVariable4",
    "CompanyTerritoryConnectedToTerritory",
    "CompanyTerritoryConnectedToCity",
    "CompanyTerritoryGoodwill",
    "CompanyTerritoryHasTrainAccess",
    "CompanyTerritoryHasTrackAccess",
    "CompanyTerritoryHasStationAccess",
    "CompanyTerritoryHasBuildingBuyAccess",
    "CompanyTerritoryHasAnyAccess",
    "CompanyTerritoryTrackCells",
    "CompanyTerritoryLoadsHauledThisYear",
    "CompanyTerritoryLoadsHauledLifetime",
    "PlayerCash",
    "PlayerStockValue",
    "PlayerNetWorth",
    "PlayerControlsAnyCompany",
    "PlayerControlledCompanyId",
    "PlayerId",
    "PlayerVariable1",
    "PlayerVariable2",
    "PlayerVariable3",
    "PlayerVariable4",
    "TerritoryTrackCells",
    "TerritoryLoadsHauledToThisYear",
    "TerritoryLoadsHauledToLifetime",
    "TerritoryConnectedToTerritory",
    "TerritoryConnectedToCity",
    "TerritoryId",
    "TerritoryVariable1",
    "TerritoryVariable2",
    "TerritoryVariable3",
    "TerritoryVariable4",
    "IsHighestInClass",
    "IsLowestInClass",
    ">=",
    "<=",
    ">",
    "<",
    "=",
    "!=",
    "(",
    ")",
    "AND",
    "OR",
    "+",
    "-",
    "*",
    "/",
    "constant",
    "CompanyTerritoryLoadsHauledToLifetimeFromTerritory",
    "CompanyTerritoryLoadsHauledLifetimeBetweenTerritory",
    "CampaignChoice1To3",
    "CampaignDifficulty1To3",
    "StationVisited",
    "NumberOfStationsVisited",
    "CompanyIndustryProfitsThisYear",
    "CompanyIndustryInvestments",
    "GameIsMultiPlayer",
    "GameIsNotMultiPlayer",
    "CompanyIndustryProfitsLastYear",
    "CompanyIndustryProfitsLifetime",
    "CompanyTerritoryLoadsHauledFromThisYear",
    "CompanyTerritoryLoadsHauledFromLifetime",
    "CompanyTerritoryLoadsHauledFromLifetimeToTerritory",
    "CompanyTerritoryTypeLoadsHauledToThisYear",
    "CompanyTerritoryTypeLoadsHauledToLifetime",
    "CompanyTerritoryTypeLoadsHauledFromThisYear",
    "CompanyTerritoryTypeLoadsHauledFromLifetime",
    "CompanyTypeLoadsHauledThisYear",
    "CompanyTypeLoadsHauledLifetime",
    "CompanyAverageSpeedThisYear",
    "CompanyAverageSpeedLifetime",
    "GameTrackCellsVisited",
    "TerritoryCompletelyFlooded",
    "CompanyTrackCellsRemaining",
    "CompanyHasAnyAccessTerritoryParameter",
};

// Rows first..last share kind, level and flags.
struct RowRange {
  std::size_t first;
  std::size_t last;
  LangKind kind;
  // The pass that reduces the row, lowest first: class ranks, functions, parentheses, then * and
  // /, + and -, comparisons, and last AND and OR. Level 3 marks constants, which need no pass.
  std::uint8_t level;
  // 1 when the name must be followed by a number in parentheses.
  std::uint8_t parameter;
  // The scope marks tell which current company, player or territory the function depends on;
  // condition_scope and class ranking read them.
  std::uint8_t company;
  std::uint8_t player;
  std::uint8_t territory;
};

// Pattern for functions with neither parameter nor scope; with() puts in the rows.
constexpr RowRange V = {0, 0, LangKind::Value, 1, 0, 0, 0, 0};
constexpr RowRange with(RowRange r, std::size_t first, std::size_t last) {
  r.first = first;
  r.last = last;
  return r;
}
constexpr RowRange flags(std::size_t first, std::size_t last, std::uint8_t p, std::uint8_t c, std::uint8_t pl,
                         std::uint8_t t) {
  return {first, last, LangKind::Value, 1, p, c, pl, t};
}
constexpr RowRange op(std::size_t first, std::size_t last, LangKind kind, std::uint8_t level) {
  return {first, last, kind, level, 0, 0, 0, 0};
}

// The ranges must cover each row without gaps, since an uncovered row would be left with no name
// and default settings. AND and OR share a level and so run from left to right: "1 OR 1 AND 0" is
// (1 OR 1) AND 0, which gives 0.
constexpr std::array<RowRange, 32> RANGES = {{
    with(V, 0, 4),
    flags(5, 6, 1, 0, 0, 0),
    with(V, 7, 22),
    flags(23, 42, 0, 1, 0, 0),
    flags(43, 44, 1, 1, 0, 1),
    flags(45, 53, 0, 1, 0, 1),
    flags(54, 63, 0, 0, 1, 0),
    flags(64, 66, 0, 0, 0, 1),
    flags(67, 68, 1, 0, 0, 1),
    flags(69, 73, 0, 0, 0, 1),
    op(74, 75, LangKind::ClassRank, 0),
    op(76, 81, LangKind::Comparison, 6),
    op(82, 82, LangKind::Open, 2),
    op(83, 83, LangKind::Close, 2),
    op(84, 85, LangKind::Operator, 7),
    op(86, 87, LangKind::Operator, 5),
    op(88, 89, LangKind::Operator, 4),
    op(90, 90, LangKind::Value, 3),
    flags(91, 92, 1, 1, 0, 1),
    with(V, 93, 94),
    flags(95, 95, 1, 0, 0, 0),
    with(V, 96, 96),
    flags(97, 98, 0, 1, 0, 0),
    with(V, 99, 100),
    flags(101, 102, 0, 1, 0, 0),
    flags(103, 109, 1, 1, 0, 1),
    flags(110, 111, 1, 1, 0, 0),
    flags(112, 113, 0, 1, 0, 0),
    with(V, 114, 114),
    flags(115, 115, 0, 0, 0, 1),
    flags(116, 116, 0, 1, 0, 0),
    flags(117, 117, 1, 0, 0, 0),
}};

constexpr std::array<LangEntry, LANG_ENTRY_COUNT> make_table() {
  std::array<LangEntry, LANG_ENTRY_COUNT> t{};
  for (const RowRange& r : RANGES)
    for (std::size_t i = r.first; i <= r.last; ++i)
      t[i] = {NAMES[i], {}, r.kind, r.level, r.parameter, r.company, r.player, r.territory};
  // A second spelling that compiles to the same row.
  t[65].alias = "TerritoryLoadsHauledThisYear";
  t[66].alias = "TerritoryLoadsHauledLifetime";
  t[91].alias = "CompanyTerritoryLoadsHauledLifetimeFromTerritory";
  return t;
}

bool is_separator(unsigned char b) {
  // Narrower than Unicode white space: a no-break space, for example, is read as part of a word.
  return b == 9 || b == 10 || b == 13 || b == 32;
}
bool is_single(unsigned char b) {
  // Each of these is a word by itself, so "2*(3+4)" needs no spaces.
  return b == '(' || b == ')' || b == '*' || b == '+' || b == '-' || b == '/';
}
bool is_comparison(unsigned char b) {
  // Neighbouring bytes of this set form one word, which is how ">=" and "!=" come about.
  return b == '<' || b == '=' || b == '>' || b == '!';
}

bool same_word(std::string_view a, std::string_view b) {
  // Folds ASCII letters only, independent of the locale.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Reads decimal or, after an X, hexadecimal: "0x1F" gives 31. There is no sign to handle, because
// the splitter makes "-" its own word. Large values wrap in 32 bits, so "4294967295" becomes -1.
std::optional<std::int32_t> read_number(std::string_view word) {
  std::uint32_t value = 0;
  std::uint32_t base = 10;
  for (const char ch : word) {
    const auto b = static_cast<unsigned char>(ch);
    const unsigned char up = b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 32) : b;
    if (b >= '0' && b <= '9')
      value = value * base + (b - '0');
    else if (up == 'X' && value == 0 && base == 10)
      base = 16;
    else if (base == 16 && up >= 'A' && up <= 'F')
      value = value * 16 + (up - 'A' + 10);
    else
      return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// The pass of each row, apart for the evaluator's inner loop.
constexpr std::array<std::uint8_t, LANG_ENTRY_COUNT> LEVELS = [] {
  std::array<std::uint8_t, LANG_ENTRY_COUNT> out{};
  const auto table = make_table();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = table[i].level;
  return out;
}();

// Tokens can come from stored rules, so a number outside the table gives null instead of a bad
// index.
const LangEntry* entry(std::int32_t row) {
  return row >= 0 && static_cast<std::size_t>(row) < LANG_ENTRY_COUNT
             ? &LANG_TABLE[static_cast<std::size_t>(row)]
             : nullptr;
}

struct Token {
  std::int32_t row = 0;
  // The value, when row is the constant; otherwise what the function is passed if it takes no
  // parameter of its own.
  std::int32_t operand = 0;
};
using Expected = std::expected<std::int32_t, std::int32_t>;

bool is_constant(const Token& t) {
  return t.row == lang_token::CONSTANT;
}

std::int32_t compare_or_combine(std::int32_t row, std::int32_t l, std::int32_t r) {
  namespace k = lang_token;
  switch (row) {
    case k::GE:
      return l >= r;
    case k::LE:
      return l <= r;
    case k::GT:
      return l > r;
    case k::LT:
      return l < r;
    case k::EQ:
      return l == r;
    case k::NE:
      return l != r;
    case k::AND:
      return l != 0 && r != 0;
    case k::OR:
      return l != 0 || r != 0;
    case k::PLUS:
      return core::wrap_add(l, r);
    case k::MINUS:
      return core::wrap_sub(l, r);
    case k::TIMES:
      return core::wrap_mul(l, r);
    default:
      // Only "/" is left for this case. Dividing by zero gives the left operand, so 7 / 0 is 7.
      return r == 0 ? l : core::wrap_div(l, r);
  }
}

std::int32_t function_value(ConditionContext& ctx, std::int32_t row, std::int32_t parameter) {
  if (row == lang_token::CONSTANT) return parameter;
  if (row == lang_token::RANDOM)
    return ctx.query.random_1_to_10000(ctx.random_state, ctx.use_game_generator != 0);
  const std::int32_t v = ctx.query.value(row, parameter, ctx.company, ctx.player, ctx.territory);
  if (lang_is_t2t(row)) ctx.last_t2t = v;
  return v;
}

// The value of a group that is one constant, or two constants joined by an
// operator: what its nested evaluation would give, without one.
std::optional<std::int32_t> simple_group(std::span<const Token> g) {
  // Handles "(5)" and "(2 + 3)" on the spot. A signed group such as "(-5)" has two tokens and
  // takes the nested way.
  if (g.size() == 1 && is_constant(g[0])) return g[0].operand;
  if (g.size() != 3 || !is_constant(g[0]) || !is_constant(g[2])) return std::nullopt;
  // The index needs no check, as lang_eval has already refused rows outside the table.
  const LangKind kind = LANG_TABLE[static_cast<std::size_t>(g[1].row)].kind;
  if (kind != LangKind::Operator && kind != LangKind::Comparison) return std::nullopt;
  return compare_or_combine(g[1].row, g[0].operand, g[2].operand);
}

// Reduces token lists in place; each nesting depth keeps one buffer, reused
// by every group at that depth, so that a long condition allocates little.
class Evaluator {
 public:
  // The outermost list belongs to the caller, so slot 0 stays unused and depths 1 to MAX_NESTING
  // have one buffer each. The outer vector must not grow during evaluation, since references to
  // its buffers are held across the recursion.
  explicit Evaluator(ConditionContext& ctx) : ctx_(ctx), buffers_(lang_error::MAX_NESTING + 1) {}

  // Evaluates the list, leaving it rewritten.
  Expected eval(std::vector<Token>& list, int depth);

 private:
  std::expected<void, std::int32_t> pass(std::vector<Token>& list, std::uint8_t level, int depth);

  ConditionContext& ctx_;
  std::vector<std::vector<Token>> buffers_;
};

// Token-list writer over the list being read: every token read gives at
// most one token written, so the written part never overtakes the read one.
struct Written {
  std::vector<Token>& list;
  std::size_t count = 0;
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }
  Token& operator[](std::size_t i) { return list[i]; }
  Token& back() { return list[count - 1]; }
  // Has no bounds check and overwrites the list being read, so a case may write only after it has
  // read the tokens it needs.
  void push_back(Token t) { list[count++] = t; }
  void resize(std::size_t n) { count = n; }
};

// One pass over the list for one level, rewriting it in place so that each
// pass stays linear.
std::expected<void, std::int32_t> Evaluator::pass(std::vector<Token>& in, std::uint8_t level, int depth) {
  namespace k = lang_token;
  namespace e = lang_error;
  Written out{in};
  const std::size_t n = in.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A copy, because the write position may be this very slot.
    const Token t = in[i];
    if (LEVELS[static_cast<std::size_t>(t.row)] != level) {
      out.push_back(t);
      continue;
    }
    const LangEntry* row = &LANG_TABLE[static_cast<std::size_t>(t.row)];
    switch (row->kind) {
      case LangKind::ClassRank: {
        const std::size_t p = out.size();
        // The function and "(" have already been written while ")" is still to be read. Operators
        // and parentheses are refused as the ranked function, but a constant is let through.
        if (p < 2 || i + 1 >= n || out[p - 1].row != k::OPEN || in[i + 1].row != k::CLOSE ||
            (out[p - 2].row >= k::HIGHEST_IN_CLASS && out[p - 2].row < k::CONSTANT))
          return std::unexpected(e::CLASS_RANK_FORM);
        const Token f = out[p - 2];
        KELVO_TRY(v, lang_eval_class_rank(ctx_, f.row, f.operand, t.row));
        // Four tokens become one: CompanyCash(IsHighestInClass) ends as a single constant. This
        // has to happen in the first pass, because the next one would replace CompanyCash by its
        // plain value.
        out.resize(p - 2);
        out.push_back({k::CONSTANT, v});
        ++i;
        break;
      }
      case LangKind::Value: {
        std::int32_t parameter = t.operand;
        if (row->takes_parameter != 0) {
          // Only a literal number fits, since groups are reduced in a later pass:
          // GameExistsCompanyId(3) works, while GameExistsCompanyId(1+2) is an error.
          if (i + 3 >= n || in[i + 1].row != k::OPEN || !is_constant(in[i + 2]) || in[i + 3].row != k::CLOSE)
            return std::unexpected(e::NEEDS_PARAMETER);
          parameter = in[i + 2].operand;
          // Moves to the ")"; the loop's own step then goes past it.
          i += 3;
        }
        out.push_back({k::CONSTANT, function_value(ctx_, t.row, parameter)});
        break;
      }
      case LangKind::Open: {
        if (i + 1 >= n) return std::unexpected(e::UNMATCHED_OPEN);
        std::size_t j = i + 1;
        // Finds the matching ")" by counting how many groups are open; j ends at n when there is
        // none.
        for (int d = 1; j < n; ++j) {
          if (in[j].row == k::OPEN) {
            ++d;
          } else if (in[j].row == k::CLOSE) {
            if (d == 1) break;
            --d;
          }
        }
        if (j >= n) return std::unexpected(e::UNMATCHED_OPEN);
        if (j == i + 1) return std::unexpected(e::EMPTY_PARENTHESES);
        // Tested before the buffer for depth + 1 is used, which keeps that index within buffers_.
        if (depth >= e::MAX_NESTING) return std::unexpected(e::TOO_DEEP);
        if (const std::optional<std::int32_t> v =
                simple_group(std::span<const Token>(in).subspan(i + 1, j - i - 1))) {
          out.push_back({k::CONSTANT, *v});
          i = j;
          break;
        }
        std::vector<Token>& inner = buffers_[static_cast<std::size_t>(depth) + 1];
        // Copied out because the nested evaluation rewrites its list, while this one is still
        // being read.
        inner.assign(in.begin() + static_cast<std::ptrdiff_t>(i + 1),
                     in.begin() + static_cast<std::ptrdiff_t>(j));
        KELVO_TRY(v, eval(inner, depth + 1));
        out.push_back({k::CONSTANT, v});
        i = j;
        break;
      }
      case LangKind::Close:
        // An opening parenthesis skips its own partner, so a ")" met here has none.
        return std::unexpected(e::UNMATCHED_CLOSE);
      case LangKind::Comparison:
      case LangKind::Operator: {
        // A plus or minus without a constant on its left is a sign. In "1 > -5" the minus follows
        // ">", so it is folded into -5 before the comparison runs. "3 * -5" fails, because "*"
        // runs first and finds no number on its right; "3 * (-5)" works.
        const bool sign = t.row == k::PLUS || t.row == k::MINUS;
        const bool has_left = !out.empty() && is_constant(out.back());
        if (i + 1 >= n || !is_constant(in[i + 1]) || (!has_left && !sign))
          return std::unexpected(e::MISSING_OPERAND);
        const std::int32_t r = in[i + 1].operand;
        // Storing the result as the next left operand makes equal levels run from left to right:
        // 10 - 4 - 3 is 6 - 3 = 3.
        if (has_left)
          out.back().operand = compare_or_combine(t.row, out.back().operand, r);
        else
          out.push_back({k::CONSTANT, t.row == k::MINUS ? core::wrap_neg(r) : r});
        ++i;
        break;
      }
    }
  }
  in.resize(out.size());
  return {};
}

// Levels without a token of theirs are skipped; constants (level 3) never
// change in their pass.
Expected Evaluator::eval(std::vector<Token>& list, int depth) {
  // One scan is enough, because the passes add no tokens other than constants.
  unsigned levels = 0;
  for (const Token& t : list) levels |= 1u << LEVELS[static_cast<std::size_t>(t.row)];
  levels &= ~(1u << LANG_TABLE[lang_token::CONSTANT].level);
  for (std::uint8_t level = 0; level < 8; ++level) {
    if ((levels & (1u << level)) == 0) continue;
    KELVO_TRY_VOID(pass(list, level, depth));
    // Stops as soon as one constant is left, since nothing remains to reduce.
    if (list.size() == 1 && is_constant(list[0])) return list[0].operand;
  }
  // Reached by values with nothing joining them, such as "1 2", and by an empty list. A lone
  // number has no pass to run and is returned below.
  if (list.size() != 1) return std::unexpected(lang_error::LEFTOVER);
  return list[0].operand;
}

}  // namespace

// make_table is constexpr, so the table is filled before any dynamic initialisation could use it.
const std::array<LangEntry, LANG_ENTRY_COUNT> LANG_TABLE = make_table();

bool lang_is_t2t(std::int32_t row) {
  // Bare row numbers from NAMES. The values of these functions are also left in the context's
  // last_t2t, both in plain evaluation and in class ranking.
  return row == 91 || row == 92 || (row >= 105 && row <= 109);
}

ConditionScope condition_scope(std::span<const std::int32_t> tokens) {
  ConditionScope s;
  for (const std::int32_t t : tokens) {
    const LangEntry* row = entry(t);
    // Unknown rows are passed over here; evaluation is what refuses them. An empty list gives no
    // scope at all.
    if (row == nullptr) continue;
    s.company = s.company || row->company != 0;
    s.player = s.player || row->player != 0;
    s.territory = s.territory || row->territory != 0;
  }
  return s;
}

std::string ConditionError::message() const {
  // The unknown word takes precedence, as the code alone could not say which word it was.
  if (unknown_word) return fmt::format("Unknown word: {}", *unknown_word);
  switch (code) {
    case 124:
      return "Class parameter must read Function(IsHighestInClass)";
    case 125:
      return "Unmatched )";
    case 126:
      return "Unmatched (";
    case 127:
      return "An operator is missing an operand";
    case 128:
      return "Empty parentheses";
    case 129:
      return "This function has no company, player or territory to rank";
    case 130:
      return "Parentheses nested too deeply";
    case 2200:
      return "A function needs a number in parentheses: Name(n)";
    case 2201:
      return "This function takes no parameter";
    case 2202:
      return "Leftover words: join conditions with AND / OR";
    case 2859:
      return "Nothing to rank against here";
    default:
      return fmt::format("Error {}", code);
  }
}

// "CompanyCash>=500" gives "CompanyCash", ">=" and "500". Words are cut where the kind of byte
// changes, so an invalid run such as "=>" stays one word and is later reported as unknown.
std::vector<std::string> lang_split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    // The exchange also empties word for the next one; the repaired UTF-8 makes words fit to show
    // in messages.
    if (!word.empty()) words.push_back(core::lossy_utf8(std::exchange(word, {})));
  };
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    // A NUL ends the text, even when the view goes on.
    if (b == 0) break;
    if (is_separator(b)) {
      flush();
    } else if (is_single(b)) {
      flush();
      words.emplace_back(1, ch);
    } else if (is_comparison(b)) {
      if (!word.empty() && !is_comparison(static_cast<unsigned char>(word.back()))) flush();
      word.push_back(ch);
    } else {
      if (!word.empty() && is_comparison(static_cast<unsigned char>(word.back()))) flush();
      word.push_back(ch);
    }
  }
  flush();
  return words;
}

std::optional<std::int32_t> lang_lookup_name(std::string_view word) {
  for (std::size_t i = 0; i < LANG_ENTRY_COUNT; ++i) {
    const LangEntry& e = LANG_TABLE[i];
    // Name and alias are compared row by row, ignoring ASCII case, and the lowest matching row
    // wins.
    if (same_word(word, e.name) || (!e.alias.empty() && same_word(word, e.alias)))
      return static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

// Refuses unknown words only, at the first one; order and parentheses are left to evaluation.
// Tokens and operands always grow together, and blank text gives two empty lists.
std::expected<CompiledCondition, ConditionError> lang_compile(std::string_view text) {
  CompiledCondition out;
  for (std::string& word : lang_split_words(text)) {
    // Names are tried before numbers, so a word that could be both is a name.
    if (const auto row = lang_lookup_name(word)) {
      out.tokens.push_back(*row);
      out.operands.push_back(0);
    } else if (const auto number = read_number(word)) {
      out.tokens.push_back(lang_token::CONSTANT);
      out.operands.push_back(*number);
    } else {
      return std::unexpected(ConditionError::unknown(std::move(word)));
    }
  }
  return out;
}

Expected lang_eval(ConditionContext& ctx, std::span<const std::int32_t> tokens,
                   std::span<const std::int32_t> operands) {
  // The passes index the table and LEVELS without a check, so a bad row must be stopped here.
  if (std::ranges::any_of(tokens, [](std::int32_t t) { return entry(t) == nullptr; }))
    return std::unexpected(lang_error::LEFTOVER);
  std::vector<Token> list(tokens.size());
  const std::size_t given = std::min(tokens.size(), operands.size());
  // Works on a copy, so the caller's lists stay as they are. Missing operands count as 0 and
  // surplus ones are ignored.
  for (std::size_t i = 0; i < tokens.size(); ++i) list[i] = {tokens[i], i < given ? operands[i] : 0};
  return Evaluator(ctx).eval(list, 0);
}

Expected lang_eval_class_rank(ConditionContext& ctx, std::int32_t function, std::int32_t parameter,
                              std::int32_t rank) {
  // Ranking a plain number has no meaning of its own; the number is simply the result.
  if (function == lang_token::CONSTANT) return parameter;
  const LangEntry* row = entry(function);
  if (row == nullptr || (row->company == 0 && row->player == 0 && row->territory == 0))
    return std::unexpected(lang_error::RANK_WITHOUT_SCOPE);
  enum class Role { Company, Player, Territory };
  Role role{};
  std::vector<std::int32_t> members;
  // The first scope that the function reads and the context has set is the one ranked, in the
  // order company, player, territory. CompanyTerritoryGoodwill with both set therefore compares
  // companies within the current territory.
  if (row->company != 0 && ctx.company != 0) {
    role = Role::Company;
    members = ctx.query.company_ids();
  } else if (ctx.player != 0 && row->player != 0) {
    role = Role::Player;
    members = ctx.query.player_ids();
  } else if (ctx.territory != 0 && row->territory != 0) {
    role = Role::Territory;
    members = ctx.query.territory_ids();
  } else {
    return std::unexpected(lang_error::NOTHING_TO_RANK);
  }
  if (members.empty()) return 1;
  // Stands in for the own value when the current member is not in the list; other_seen, not this
  // number, tells whether best holds a value.
  constexpr std::int32_t NOT_SEEN = 999123999;
  const std::int32_t self = role == Role::Company  ? ctx.company
                            : role == Role::Player ? ctx.player
                                                   : ctx.territory;
  std::int32_t self_value = NOT_SEEN;
  std::int32_t best = NOT_SEEN;
  bool other_seen = false;
  for (const std::int32_t m : members) {
    // Only the ranked id changes from member to member; the other two stay those of the context.
    const std::int32_t v =
        ctx.query.value(function, parameter, role == Role::Company ? m : ctx.company,
                        role == Role::Player ? m : ctx.player, role == Role::Territory ? m : ctx.territory);
    if (lang_is_t2t(function)) ctx.last_t2t = v;
    if (m == self) {
      self_value = v;
    } else if (!other_seen) {
      best = v;
      other_seen = true;
    } else {
      best = rank == lang_token::HIGHEST_IN_CLASS ? std::max(best, v) : std::min(best, v);
    }
  }
  // With nobody to compare against, the member ranks first.
  if (!other_seen) return 1;
  // Strict, so a tie is not a win: 500 against a best of 500 gives 0.
  return rank == lang_token::HIGHEST_IN_CLASS ? self_value > best : self_value < best;
}

std::expected<void, ConditionError> lang_check(std::string_view text) {
  std::string_view rest = text;
  auto trim_front = [&] {
    // Skips Unicode spaces, more than the splitter treats as separators, so text made only of them
    // is accepted before it can be compiled.
    while (auto c = core::decode_utf8(rest)) {
      if (!core::is_unicode_space(c->cp)) break;
      rest.remove_prefix(c->len);
    }
  };
  trim_front();
  if (rest.empty()) return {};
  KELVO_TRY(compiled, lang_compile(text));
  // The dry-run query and a local random number keep the check from touching a running game.
  DryRunQuery dry;
  std::uint32_t random = 1;
  ConditionContext ctx{dry, random, 0, 1, 1, 1, 0};
  // Only success or the error code matters; the value is dropped. This catches what compiling lets
  // through, such as a missing operand or an unmatched parenthesis.
  if (auto v = lang_eval(ctx, compiled.tokens, compiled.operands); !v)
    return std::unexpected(ConditionError::of_code(v.error()));
  return {};
}

}  // namespace kelvo::sim
