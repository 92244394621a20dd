#pragma once
// Whether a value lies in a closed range, such as an action id in the block
// of ids one screen owns.

#include <concepts>
#include <type_traits>

namespace kelvo {
inline namespace core {

template <std::integral T>
constexpr bool in_range(T value, std::type_identity_t<T> first, std::type_identity_t<T> last) {
  return value >= first && value <= last;
}

}  // namespace core
}  // namespace kelvo
