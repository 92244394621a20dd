// LAD pictures: every sprite of a sheet that parses is decoded.
#include "vesk-formats/lad.hpp"
#include "fuzz.hpp"

using namespace kelvo;

// Runs lad_decode on each sprite by itself: a refused one has its error text built and the loop
// goes on, so it does not keep the sprites after it from being decoded.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sheet = formats::ImbSheet::parse(fuzz::input_bytes(data, size));
  if (!sheet) return 0;
  for (const formats::ImbImage& image : sheet->images)
    for (const formats::ImbChunk& chunk : image.chunks)
      for (const formats::ImbSprite& sprite : chunk.sprites) {
        auto picture = formats::lad_decode(sprite);
        if (!picture) {
          (void)picture.error().text();
          continue;
        }
        fuzz::require(picture->index.size() == picture->mask.size(), "one mask byte per pixel");
      }
  return 0;
}
