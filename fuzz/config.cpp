// config.toml text.
#include "vesk-game/startup/config.hpp"
#include "fuzz.hpp"

using namespace kelvo;

// Parses the input and drops the result, so only a crash fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)game::config_from_text(fuzz::input_text(data, size));
  return 0;
}
