// kelvo: the program entry.

#include "vesk-game/startup/cli.hpp"
#include "vesk-game/startup/startup.hpp"

#include "kelvo_revision.hpp"

#include <iostream>
#include <string>
#include <variant>
#include <vector>

int main(int argc, char** argv) {
  using namespace kelvo::game;
  // The program name in argv[0] is left out; with argc of 0 both pointers are equal and the list
  // stays empty.
  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parse_args(words, process_env, version_text(KELVO_REVISION));
  // A parse that asks to stop prints its two texts and gives its status, and run_program is not
  // reached.
  if (auto* exit = std::get_if<CliExit>(&parsed)) {
    std::cout << exit->out << std::flush;
    std::cerr << exit->err << std::flush;
    return exit->status;
  }
  return run_program(std::get<Args>(parsed), process_env, std::cout, std::cerr);
}
