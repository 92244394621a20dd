// kelvo-mkgame DIR: writes the synthetic game folder into DIR.
// kelvo-mkgame --contact-sheet FILE.png: writes every picture of its art into one PNG.

#include "tools/make-game/contact_sheet.hpp"
#include "tools/make-game/make_game.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--contact-sheet") {
    auto written = kelvo::mkgame::write_contact_sheet(argv[2]);
    if (!written) {
      std::fprintf(stderr, "kelvo-mkgame: %s\n", written.error().c_str());
      return 1;
    }
    return 0;
  }
  if (argc != 2 || std::string_view(argv[1]).starts_with("-")) {
    std::fprintf(stderr, "usage: kelvo-mkgame DIR\n       kelvo-mkgame --contact-sheet FILE.png\n");
    return 2;
  }
  auto made = kelvo::mkgame::make_game(argv[1]);
  if (!made) {
    std::fprintf(stderr, "kelvo-mkgame: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}
