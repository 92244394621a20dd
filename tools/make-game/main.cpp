// kelvo-mkgame DIR: writes the synthetic game folder into DIR.

#include "tools/make-game/make_game.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2 || std::string_view(argv[1]).starts_with("-")) {
    std::fprintf(stderr, "usage: kelvo-mkgame DIR\n");
    return 2;
  }
  auto made = kelvo::mkgame::make_game(argv[1]);
  if (!made) {
    std::fprintf(stderr, "kelvo-mkgame: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}
