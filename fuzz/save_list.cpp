// What the saves list reads of a save that has no side file or picture: its
// title from the file and its map drawn as the picture, whatever the file
// holds.
#include "vesk-game/app/save_list.hpp"
#include "fuzz.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kelvo-fuzz-save-" + std::to_string(::getpid()) + ".GAM");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const game::SavePreview p = game::save_list_entry({.side_meta = {}, .path = file, .stem = "fuzz"});
  if (p.thumbnail) {
    fuzz::require(p.thumbnail->width >= 1 && p.thumbnail->height >= 1, "an overview picture has pixels");
    fuzz::require(p.thumbnail->rgb.size() == std::size_t{p.thumbnail->width} * p.thumbnail->height * 3,
                  "an overview picture holds three bytes a pixel");
  }
  return 0;
}
