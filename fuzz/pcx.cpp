// PCX heightmaps: the decoder, and the sampling of a picture that decodes
// into corner heights for a small map whose size the input's last bytes pick.
#include "vesk-sim/scenario/pcx.hpp"
#include "fuzz.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const core::Bytes input = fuzz::input_bytes(data, size);
  auto image = sim::pcx_decode(input);
  if (!image) {
    (void)sim::pcx_error_text(image.error());
    return 0;
  }
  fuzz::require(!image->planes().empty() && image->planes().size() <= 4, "one to four planes");
  fuzz::require(image->palette().has_value() == (image->planes().size() == 1),
                "a palette exactly for one plane");
  const std::uint32_t w = size > 0 ? data[size - 1] % 64 + 1 : 1;
  const std::uint32_t h = size > 1 ? data[size - 2] % 64 + 1 : 1;
  const std::int32_t scale = size > 2 ? static_cast<std::int32_t>(data[size - 3]) * 10 - 100 : 100;
  const std::vector<std::int16_t> heights = sim::pcx_to_heights(*image, w, h, scale);
  fuzz::require(heights.size() == std::size_t{w + 1} * (h + 1), "one height per corner");
  for (std::int16_t v : heights) fuzz::require(v >= -255 && v <= 510, "heights within -255 .. 510");
  return 0;
}
