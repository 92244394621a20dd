// Translation catalogues.
#include "vesk-formats/translation.hpp"
#include "fuzz.hpp"

using namespace kelvo;

// Parses the input as a catalogue and, when that is refused, builds the error's text too.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto catalogue = formats::Translation::parse(fuzz::input_text(data, size));
  if (!catalogue) (void)catalogue.error().text();
  return 0;
}
