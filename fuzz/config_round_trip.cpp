// Property: a config that loads, written and loaded again, is equal.
#include "fuzz.hpp"
#include "vesk-game/startup/config.hpp"

using namespace kelvo;

// Compares the two loaded configs, not their texts, so the written form may differ from the input.
// Input that the first load refuses is passed over without a check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto config = game::config_from_text(fuzz::input_text(data, size));
  if (!config) return 0;
  auto text = game::config_text(*config);
  fuzz::require(text.has_value(), "a loaded config can be written");
  auto again = game::config_from_text(*text);
  fuzz::require(again.has_value(), "a written config loads");
  fuzz::require(*again == *config, "a config written and loaded again is equal");
  return 0;
}
