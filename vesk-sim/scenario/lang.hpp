#pragma once
// The scenario condition language: its name table, the compiler from text to
// token lists, and the evaluator that reduces a token list to one value for
// one scope. The world is read only through ConditionQuery, so the rule
// runner and the rules editor's check share the same evaluator.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::sim {

enum class LangKind : std::uint32_t {
  Value = 0,
  Comparison = 1,
  Open = 2,
  Close = 3,
  Operator = 4,
  ClassRank = 5,
};

// One row of the name table. The row numbers are the token ids that maps and
// saves store, so the order and contents never change.
struct LangEntry {
  std::string_view name;
  std::string_view alias;  // a second accepted spelling, mostly empty
  LangKind kind = LangKind::Value;
  std::uint8_t level = 0;  // the evaluation pass that handles it
  std::uint8_t takes_parameter = 0;
  std::uint8_t company = 0;
  std::uint8_t player = 0;
  std::uint8_t territory = 0;
};

inline constexpr std::size_t LANG_ENTRY_COUNT = 118;
extern const std::array<LangEntry, LANG_ENTRY_COUNT> LANG_TABLE;

// Token ids the evaluator treats specially.
namespace lang_token {
inline constexpr std::int32_t RANDOM = 0;
inline constexpr std::int32_t HIGHEST_IN_CLASS = 74;
inline constexpr std::int32_t LOWEST_IN_CLASS = 75;
inline constexpr std::int32_t GE = 76;
inline constexpr std::int32_t LE = 77;
inline constexpr std::int32_t GT = 78;
inline constexpr std::int32_t LT = 79;
inline constexpr std::int32_t EQ = 80;
inline constexpr std::int32_t NE = 81;
inline constexpr std::int32_t OPEN = 82;
inline constexpr std::int32_t CLOSE = 83;
inline constexpr std::int32_t AND = 84;
inline constexpr std::int32_t OR = 85;
inline constexpr std::int32_t PLUS = 86;
inline constexpr std::int32_t MINUS = 87;
inline constexpr std::int32_t TIMES = 88;
inline constexpr std::int32_t DIVIDE = 89;
inline constexpr std::int32_t CONSTANT = 90;
}  // namespace lang_token

// Functions whose value the last territory-to-territory value keeps.
bool lang_is_t2t(std::int32_t row);

struct CompiledCondition {
  std::vector<std::int32_t> tokens;    // name-table rows
  std::vector<std::int32_t> operands;  // a number's value for CONSTANT, else 0
  bool operator==(const CompiledCondition&) const = default;
};

// What a condition reads: the scopes it is checked in.
struct ConditionScope {
  bool company = false;
  bool player = false;
  bool territory = false;
  bool operator==(const ConditionScope&) const = default;
};
ConditionScope condition_scope(std::span<const std::int32_t> tokens);
inline ConditionScope condition_scope(const CompiledCondition& c) {
  return condition_scope(c.tokens);
}

// Error codes of the evaluator.
namespace lang_error {
inline constexpr std::int32_t CLASS_RANK_FORM = 124;
inline constexpr std::int32_t UNMATCHED_CLOSE = 125;
inline constexpr std::int32_t UNMATCHED_OPEN = 126;
inline constexpr std::int32_t MISSING_OPERAND = 127;
inline constexpr std::int32_t EMPTY_PARENTHESES = 128;
inline constexpr std::int32_t RANK_WITHOUT_SCOPE = 129;
// Groups nested deeper than MAX_NESTING: a stored text may hold any number,
// and each group is evaluated by a nested call.
inline constexpr std::int32_t TOO_DEEP = 130;
inline constexpr std::int32_t NEEDS_PARAMETER = 2200;
inline constexpr std::int32_t NO_PARAMETER = 2201;
inline constexpr std::int32_t LEFTOVER = 2202;
inline constexpr std::int32_t NOTHING_TO_RANK = 2859;
inline constexpr int MAX_NESTING = 100;
}  // namespace lang_error

// A word the language does not know, or an evaluator code.
struct ConditionError {
  std::optional<std::string> unknown_word;
  std::int32_t code = 0;

  static ConditionError unknown(std::string word) { return {std::move(word), 0}; }
  static ConditionError of_code(std::int32_t code) { return {std::nullopt, code}; }
  bool is_unknown_word() const { return unknown_word.has_value(); }
  std::string message() const;
  bool operator==(const ConditionError&) const = default;
};

std::vector<std::string> lang_split_words(std::string_view text);
std::optional<std::int32_t> lang_lookup_name(std::string_view word);
std::expected<CompiledCondition, ConditionError> lang_compile(std::string_view text);

// How a condition reads the world.
class ConditionQuery {
 public:
  virtual ~ConditionQuery() = default;
  virtual std::int32_t value(std::int32_t function, std::int32_t parameter, std::int32_t company,
                             std::int32_t player, std::int32_t territory) = 0;
  virtual std::int32_t rand_range(std::int32_t low, std::int32_t high) = 0;
  virtual std::int32_t random_1_to_10000(std::uint32_t& state, bool use_game_generator) = 0;
  virtual std::vector<std::int32_t> company_ids() = 0;
  virtual std::vector<std::int32_t> player_ids() = 0;
  virtual std::vector<std::int32_t> territory_ids() = 0;
};

// The rules editor's stand-in world: every function 0, two of everything.
class DryRunQuery final : public ConditionQuery {
 public:
  std::int32_t value(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return 0;
  }
  std::int32_t rand_range(std::int32_t low, std::int32_t) override { return low; }
  std::int32_t random_1_to_10000(std::uint32_t&, bool) override { return 1; }
  std::vector<std::int32_t> company_ids() override { return {1, 2}; }
  std::vector<std::int32_t> player_ids() override { return {1, 2}; }
  std::vector<std::int32_t> territory_ids() override { return {1, 2}; }
};

struct ConditionContext {
  ConditionQuery& query;
  std::uint32_t& random_state;
  std::int32_t last_t2t = 0;  // the last territory-to-territory value evaluated
  std::int32_t company = 0;
  std::int32_t player = 0;
  std::int32_t territory = 0;
  std::uint8_t use_game_generator = 0;
};

// The value of a condition, or an error code. The lists are not changed; a
// token outside the name table fails with LEFTOVER, as no rule fires on it.
std::expected<std::int32_t, std::int32_t> lang_eval(ConditionContext& ctx,
                                                    std::span<const std::int32_t> tokens,
                                                    std::span<const std::int32_t> operands);
std::expected<std::int32_t, std::int32_t> lang_eval_class_rank(ConditionContext& ctx, std::int32_t function,
                                                               std::int32_t parameter, std::int32_t rank);
// Compiles the text and evaluates it against the dry-run world; blank text is fine.
std::expected<void, ConditionError> lang_check(std::string_view text);

}  // namespace kelvo::sim
