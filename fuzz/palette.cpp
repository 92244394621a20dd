// Palettes.
#include "fuzz.hpp"
#include "vesk-formats/font.hpp"

using namespace kelvo;

// Parses the input as a palette; a refusal also has its error text built.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto palette = formats::Palette::parse(fuzz::input_bytes(data, size));
  if (!palette) (void)palette.error().text();
  return 0;
}
