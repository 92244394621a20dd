#include "vesk-game/keys.hpp"

#include <gtest/gtest.h>

namespace kelvo::game {
namespace {

TEST(KeyNames, Placeholder) { EXPECT_EQ(key_from_name("Space"), 62); }

}  // namespace
}  // namespace kelvo::game
