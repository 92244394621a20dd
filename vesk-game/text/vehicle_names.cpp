/*
 * Cuts the fixed-width name out of each vehicle-type row of the data image and returns the names
 * in row order.
 */
#include "vesk-game/text/vehicle_names.hpp"

#include "vesk-game/text/text.hpp"

namespace kelvo::game {

namespace {
constexpr std::size_t NAME_BYTES = 5;
}

std::vector<std::string> vehicle_sprite_names(const formats::DataImage& image) {
  std::vector<std::string> names;
  names.reserve(formats::MODEL_COUNT);
  for (std::uint32_t k = 0; k < formats::MODEL_COUNT; ++k) {
    // image_offset turns the row's table address into the place in the image where its bytes lie.
    const std::size_t at = formats::image_offset(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * k);
    core::Bytes name = core::sub(image.bytes(), at, NAME_BYTES);
    names.push_back(lossy_utf8(std::string_view(reinterpret_cast<const char*>(name.data()), name.size())));
  }
  return names;
}

}  // namespace kelvo::game
