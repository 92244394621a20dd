// What the saves list reads of a folder it did not write, and the file
// names made from typed text: the picture beside a save, read from a file,
// keeps its claimed size; a typed or `--save-as` name becomes a stem that
// stays inside the saves folder.
#include "vesk-game/app/save_files.hpp"
#include "fuzz.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::input_text(data, size);
  const std::string stem = game::save_file_stem(text);
  fuzz::require(!stem.empty(), "a stem is never empty");
  fuzz::require(stem != "." && stem != "..", "a stem names no folder");
  fuzz::require(stem.find('/') == std::string::npos && stem.find('\0') == std::string::npos,
                "a stem holds no separator");
  fuzz::require(std::filesystem::path(stem).filename() == std::filesystem::path(stem),
                "a stem is one path element");

  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("kelvo-fuzz-thumb-" + std::to_string(::getpid()) + ".png");
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  if (auto picture = game::read_thumbnail(file)) {
    fuzz::require(picture->width >= 1 && picture->height >= 1, "a picture has pixels");
    fuzz::require(picture->rgb.size() == std::size_t{picture->width} * picture->height * 3,
                  "a picture holds three bytes a pixel");
  }
  return 0;
}
