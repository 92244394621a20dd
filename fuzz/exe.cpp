// The executable image and, over an image that parses, its data tables and
// the structure names the scene labels with.
#include "vesk-formats/exe.hpp"
#include "fuzz.hpp"
#include "vesk-formats/data_tables.hpp"
#include "vesk-game/app/app.hpp"

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = formats::ExeImage::parse(core::ByteVec(data, data + size));
  if (!image) {
    (void)image.error().text();
    return 0;
  }
  fuzz::require(game::read_structure_names(*image).size() == formats::MODEL_COUNT,
                "every structure has a name, empty where the image holds none");
  auto tables = formats::load_data_tables(*image);
  if (!tables) (void)tables.error().text();
  return 0;
}
