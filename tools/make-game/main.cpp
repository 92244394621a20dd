// kelvo-mkgame DIR: writes the synthetic game folder into DIR.
// kelvo-mkgame --no-editor-panels DIR: the same without the editor's panel pictures.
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
  kelvo::mkgame::MakeGameOptions options;
  if (argc == 3 && std::string_view(argv[1]) == "--no-editor-panels") {
    options.editor_panel_pictures = false;
    --argc;
    ++argv;
  }
  if (argc != 2 || std::string_view(argv[1]).starts_with("-")) {
    std::fprintf(
        stderr,
        "usage: kelvo-mkgame [--no-editor-panels] DIR\n       kelvo-mkgame --contact-sheet FILE.png\n");
    return 2;
  }
  auto made = kelvo::mkgame::make_game(argv[1], options);
  if (!made) {
    std::fprintf(stderr, "kelvo-mkgame: %s\n", made.error().c_str());
    return 1;
  }
  return 0;
}
