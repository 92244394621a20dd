#pragma once
// The GPU driver of the last start, remembered in the file "gpu-driver"
// beside config.toml: the next start points the Vulkan loader at that one
// driver manifest instead of loading every installed driver to find the
// device. The file is outside input that picks a library to load, so only a
// regular .json file lying in one of the loader's own manifest folders is
// taken from it; anything else is ignored and every driver is looked at.

#include "vesk-game/startup/cli.hpp"
#include "vesk-gpu/gpu.hpp"

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::game {

inline constexpr std::string_view GPU_DRIVER_FILE = "gpu-driver";

struct GpuDriverMemory {
  // The file beside config.toml; none without a config folder or when the
  // user chooses the drivers (VK_DRIVER_FILES or VK_ICD_FILENAMES).
  std::optional<std::filesystem::path> file;
  // The loader's standard manifest folders, the only ones a remembered
  // manifest may lie in.
  std::vector<std::filesystem::path> folders;
  // The manifest the file names, when it passed the checks.
  std::optional<std::filesystem::path> remembered;
};

// The folders the loader reads driver manifests from: vulkan/icd.d in the
// XDG config and data folders (the user's, then the system's, with their
// defaults) and in /etc.
std::vector<std::filesystem::path> driver_manifest_folders(const EnvLookup& env);

// The manifest a gpu-driver file's text names: one absolute, plain path
// (no ".", "..", ':' or control characters, one line) to a regular .json
// file directly inside one of `folders`; nothing otherwise.
std::optional<std::filesystem::path> accepted_manifest(std::string_view text,
                                                       std::span<const std::filesystem::path> folders);

// Reads the gpu-driver file beside `config` (when the environment leaves the
// choice of drivers to the program).
GpuDriverMemory gpu_driver_memory(const EnvLookup& env, const std::optional<std::filesystem::path>& config);

// The "library_path" string of a driver manifest's JSON text; nothing when it
// has none that can be read.
std::optional<std::string> manifest_library(std::string_view json);

// The manifest in `folders` whose library is `library` (the file as the
// loader loaded it); nothing when none names it.
std::optional<std::filesystem::path> manifest_of_library(std::string_view library,
                                                         std::span<const std::filesystem::path> folders);

// The device for the off-screen mode: through the remembered driver alone
// when there is one and it gives a device, else through every driver; in
// that case the driver in use is remembered for the next start.
std::expected<gpu::DeviceAndQueue, gpu::GpuError> open_headless_gpu(const GpuDriverMemory& memory);

// Stores the manifest of the device's driver in the file, when it has one
// and it differs from what the file holds; a failure only costs time later.
void remember_driver(const GpuDriverMemory& memory, const gpu::Device& device);

}  // namespace kelvo::game
