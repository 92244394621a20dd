// The command-line parser: the input is split into words at zero bytes.
#include "vesk-game/startup/cli.hpp"
#include "fuzz.hpp"

#include <string>
#include <vector>

using namespace kelvo;

// Passes at most 64 words to parse_args, with an environment lookup that finds no variable. Two
// zero bytes in a row give an empty word, but one at the very end adds none.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words;
  std::string_view text = fuzz::input_text(data, size);
  while (!text.empty() && words.size() < 64) {
    const std::size_t end = text.find('\0');
    words.emplace_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  const game::EnvLookup no_env = [](const char*) { return std::optional<std::string>{}; };
  (void)game::parse_args(words, no_env, "0.0.0 (fuzz)");
  return 0;
}
