/*
 * Answers any condition text with an error, so callers never receive a CompiledCondition.
 */
#include "vesk-sim/scenario/condition.hpp"

namespace kelvo::sim {

std::expected<CompiledCondition, ConditionError> lang_compile(std::string_view) {
  return std::unexpected(ConditionError{"the condition language is not available yet"});
}

}  // namespace kelvo::sim
