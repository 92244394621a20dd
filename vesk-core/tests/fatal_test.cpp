/*
 * Checks that fatal and a failed check_invariant end the process with the invariant's text, while
 * a true condition continues.
 */
#include "vesk-core/fatal.hpp"

#include <gtest/gtest.h>

namespace kelvo::core {
namespace {

TEST(FatalDeathTest, NamesTheInvariant) {
  EXPECT_DEATH(fatal("VA below the data image"), "broken invariant: VA below the data image");
  EXPECT_DEATH(check_invariant(false, "pool id in range"), "pool id in range");
  check_invariant(true, "never printed");
}

}  // namespace
}  // namespace kelvo::core
