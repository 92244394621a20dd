// Sound samples: the first two bytes pick the channel count and the sample
// width the caller's sound table would give.
#include "vesk-formats/pcm.hpp"
#include "fuzz.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t channels = data[0];
  const std::uint8_t bits = data[1];
  auto samples = formats::pcm_to_i16(22050, channels, bits, fuzz::input_bytes(data + 2, size - 2));
  if (!samples) {
    (void)samples.error().text();
    return 0;
  }
  fuzz::require(samples->samples.size() <= size, "no more samples than bytes");
  return 0;
}
