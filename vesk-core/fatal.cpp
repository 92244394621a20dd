/*
 * Prints to stderr, then aborts; the view's length bounds the text, so it needs no terminating
 * zero.
 */
#include "vesk-core/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace kelvo {
inline namespace core {

void fatal(std::string_view invariant) {
  std::fprintf(stderr, "kelvo: broken invariant: %.*s\n", static_cast<int>(invariant.size()),
               invariant.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace core
}  // namespace kelvo
