#pragma once
// The condition language of scenario rules.
// The compiler is a stand-in with its final signature: until it is written
// no text compiles.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::sim {

// What a token refers to: the condition is then evaluated per company,
// player or territory.
struct TokenScope {
  bool company = false;
  bool player = false;
  bool territory = false;
};

struct CompiledCondition {
  std::vector<std::int32_t> tokens;
  std::vector<std::int32_t> operands;
  std::vector<TokenScope> scopes;  // one per token
};

struct ConditionError {
  std::string message;
  std::string text() const { return message; }
};

std::expected<CompiledCondition, ConditionError> lang_compile(std::string_view condition);

}  // namespace kelvo::sim
