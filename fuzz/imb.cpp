// Image sheets.
#include "fuzz.hpp"
#include "vesk-formats/lad.hpp"

using namespace kelvo;

// Looks up every listed image, chunk and sprite index through sprite(), which must not return
// null. One past the last image must give null; for a sheet without images that is index 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto sheet = formats::ImbSheet::parse(fuzz::input_bytes(data, size));
  if (!sheet) {
    (void)sheet.error().text();
    return 0;
  }
  for (std::size_t i = 0; i < sheet->images.size(); ++i)
    for (std::size_t c = 0; c < sheet->images[i].chunks.size(); ++c)
      for (std::size_t s = 0; s < sheet->images[i].chunks[c].sprites.size(); ++s)
        fuzz::require(sheet->sprite(i, c, s) != nullptr, "every listed sprite is found");
  fuzz::require(sheet->sprite(sheet->images.size(), 0, 0) == nullptr, "no sprite past the images");
  return 0;
}
