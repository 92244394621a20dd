// The side file of a save.
#include "fuzz.hpp"
#include "vesk-game/startup/config.hpp"

using namespace kelvo;

// Text that parses is written out and parsed again, and both results must be equal; refused text
// ends the run early.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto meta = game::save_meta_from_text(fuzz::input_text(data, size));
  if (!meta) return 0;
  auto again = game::save_meta_from_text(game::save_meta_text(*meta));
  fuzz::require(again && *again == *meta, "a side file read back is equal");
  return 0;
}
