#pragma once
// The stop for a broken internal invariant: prints a message that names the
// invariant and ends the program. Game files never lead here; their readers
// return error values.

#include <string_view>

namespace kelvo {
inline namespace core {

[[noreturn]] void fatal(std::string_view invariant);

// Stops with `invariant` when `ok` is false.
inline void check_invariant(bool ok, std::string_view invariant) {
  if (!ok) fatal(invariant);
}

}  // namespace core
}  // namespace kelvo
