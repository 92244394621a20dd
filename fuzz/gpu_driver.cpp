// The gpu-driver file beside config.toml, which names the driver manifest the
// next start loads alone, and the "library_path" reader of a manifest. Only
// a regular .json file directly inside a manifest folder is ever accepted.
#include "vesk-game/startup/gpu_driver.hpp"
#include "fuzz.hpp"

#include <algorithm>
#include <array>

using namespace kelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::filesystem::path, 3> folders{
      "/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"};
  const std::string_view text = fuzz::input_text(data, size);
  if (auto manifest = game::accepted_manifest(text, folders)) {
    fuzz::require(manifest->is_absolute() && manifest->extension() == ".json",
                  "an accepted manifest is an absolute .json path");
    fuzz::require(std::find(folders.begin(), folders.end(), manifest->parent_path()) != folders.end(),
                  "an accepted manifest lies directly in a manifest folder");
    fuzz::require(manifest->native().find(':') == std::string::npos,
                  "an accepted manifest holds no list separator");
    fuzz::require(std::filesystem::is_regular_file(*manifest), "an accepted manifest is a regular file");
  }
  if (auto library = game::manifest_library(text))
    fuzz::require(!library->empty() && library->size() < size, "a library path comes from inside the text");
  return 0;
}
