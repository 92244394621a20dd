#pragma once
// A widget carries its action as a plain number. Each screen names its
// numbers in an enum class of its own whose values are those numbers (they
// are compared and kept as numbers, so they never change); these helpers
// turn one into the other at the two ends, the builder and the handler.

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace kelvo::game {

template <class E>
concept ActionEnum = std::is_enum_v<E> && std::same_as<std::underlying_type_t<E>, std::uint32_t>;

// The number a widget carries for the action; `offset` picks a member of a
// block of ids that starts at `a` (a row, a tab, a toggle).
template <ActionEnum E>
constexpr std::uint32_t action_id(E a, std::uint32_t offset = 0) {
  return static_cast<std::uint32_t>(a) + offset;
}

// The id's place in the block `first` ... `last`; none outside it.
template <ActionEnum E>
constexpr std::optional<std::uint32_t> action_offset(std::uint32_t id, E first, E last) {
  if (id < action_id(first) || id > action_id(last)) return std::nullopt;
  return id - action_id(first);
}

}  // namespace kelvo::game
