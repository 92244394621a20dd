// Window description files.
#include "fuzz.hpp"
#include "vesk-formats/artwork.hpp"

using namespace kelvo;

// Feeds the input to the art record parser and builds the error text of a refusal.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto record = formats::ArtRecord::parse(fuzz::input_bytes(data, size));
  if (!record) (void)record.error().text();
  return 0;
}
