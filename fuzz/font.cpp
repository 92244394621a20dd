// Bitmap fonts: every sprite of a sheet that parses is decoded as a glyph.
#include "vesk-formats/font.hpp"
#include "fuzz.hpp"
#include "vesk-formats/lad.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sheet = formats::ImbSheet::parse(fuzz::input_bytes(data, size));
  if (!sheet) return 0;
  for (const formats::ImbImage& image : sheet->images)
    for (const formats::ImbChunk& chunk : image.chunks)
      for (const formats::ImbSprite& sprite : chunk.sprites) {
        auto glyph = formats::BitmapFont::parse(sprite);
        if (!glyph) continue;
        fuzz::require(glyph->pixels.size() == 2ull * glyph->width * glyph->height,
                      "two bytes per glyph pixel");
      }
  return 0;
}
