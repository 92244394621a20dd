#include "vesk-sim/fields.hpp"

#include <gtest/gtest.h>

namespace kelvo::sim {
namespace {
TEST(Placeholder, Builds) {}
}
}
