/*
 * Checks the sprite names read from the vehicle table of a generated game executable, built and
 * parsed in memory, against the names the art generator draws.
 */
#include "vesk-game/text/vehicle_names.hpp"
#include "tools/make-game/art.hpp"
#include "tools/make-game/exe_writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace kelvo::game {
namespace {

formats::DataImage image() {
  auto exe = formats::ExeImage::parse(mkgame::make_exe(mkgame::make_data_image()));
  return formats::DataImage::build(exe.value()).value();
}

TEST(VehicleNames, OneNamePerVehicleTypeRow) {
  formats::DataImage img = image();
  std::vector<std::string> names = vehicle_sprite_names(img);
  ASSERT_EQ(names.size(), 175u);
  const auto& drawn = mkgame::vehicle_sprite_names();
  for (const std::string& n : names) EXPECT_NE(std::find(drawn.begin(), drawn.end(), n), drawn.end()) << n;

  // An invalid byte becomes U+FFFD, so the name is no longer 5 bytes long.
  const std::size_t row = formats::image_offset(formats::MODEL_TABLE_VA + formats::MODEL_ROW_SIZE * 3);
  // Overwrites the second character of row 3's name. One byte becomes the three of U+FFFD, so the
  // length is 5 - 1 + 3 = 7.
  img.bytes_mut()[row + 1] = 0xFF;
  names = vehicle_sprite_names(img);
  EXPECT_EQ(names[3].size(), 7u);
  EXPECT_EQ(names[3].substr(1, 3), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kelvo::game
