#include "vesk-game/startup/gpu_driver.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-render/offscreen.hpp"

#include <algorithm>
#include <system_error>

namespace kelvo::game {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view MANIFEST_SUBFOLDER = "vulkan/icd.d";
constexpr std::size_t MAX_TEXT = 4096;       // a gpu-driver file holds one path
constexpr std::size_t MAX_MANIFEST = 65536;  // a manifest is a few lines

// A file's text when it holds at most `limit` bytes.
std::optional<std::string> read_small_file(const fs::path& path, std::size_t limit) {
  const auto start = core::read_file_start(path, limit + 1);
  if (!start || start->bytes.size() > limit) return std::nullopt;
  return std::string(start->bytes.begin(), start->bytes.end());
}

// The entries of a colon-separated list that are absolute folders.
void add_list(std::vector<fs::path>& out, std::string_view list) {
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const fs::path dir(std::string(list.substr(0, colon)));
    if (dir.is_absolute()) out.push_back(dir.lexically_normal() / MANIFEST_SUBFOLDER);
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
}

// An XDG variable's value when set and not empty, else its default.
std::string xdg(const EnvLookup& env, const char* name, std::string fallback) {
  std::optional<std::string> v = env(name);
  return v && !v->empty() ? *v : std::move(fallback);
}

bool plain_text(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ':'; });
}

// A JSON string's contents from just after its opening quote; the simple
// escapes are undone, \u escapes refused (no library path needs them).
std::optional<std::string> json_string(std::string_view rest) {
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '"') return out;
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++i == rest.size()) return std::nullopt;
    switch (rest[i]) {
      case '"':
      case '\\':
      case '/':
        out.push_back(rest[i]);
        break;
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

// Whether a manifest's library (as written in it) is the loaded `library`:
// an absolute path names it itself, a relative one with a slash from the
// manifest's folder, and a bare name is found by the library search, so only
// the file names can be compared.
// A path names the library when it is the same file: a library already mapped
// under another path (/lib for /usr/lib on a merged system) is the one the
// loader gets for the manifest's path.
bool same_library(const fs::path& a, const fs::path& b) {
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

bool names_library(std::string_view written, const fs::path& folder, const fs::path& library) {
  const fs::path w{std::string(written)};
  if (w.is_absolute()) return same_library(w, library);
  if (written.find('/') != std::string_view::npos) return same_library(folder / w, library);
  return w == library.filename();
}

// Whether a manifest folder changed (a driver installed or removed) since
// the file was written: the new driver may give the better device, so every
// driver is looked at again. A folder that is not there holds no driver.
bool folders_changed_since(const fs::path& file, std::span<const fs::path> folders) {
  std::error_code ec;
  const fs::file_time_type written = fs::last_write_time(file, ec);
  if (ec) return true;
  return std::any_of(folders.begin(), folders.end(), [&](const fs::path& f) {
    std::error_code e;
    const fs::file_time_type t = fs::last_write_time(f, e);
    return !e && t >= written;
  });
}

}  // namespace

std::vector<fs::path> driver_manifest_folders(const EnvLookup& env) {
  std::vector<fs::path> out;
  const std::optional<std::string> home = env("HOME");
  const bool has_home = home && !home->empty();
  add_list(out, xdg(env, "XDG_CONFIG_HOME", has_home ? *home + "/.config" : std::string()));
  add_list(out, xdg(env, "XDG_CONFIG_DIRS", "/etc/xdg"));
  add_list(out, "/etc");
  add_list(out, xdg(env, "XDG_DATA_HOME", has_home ? *home + "/.local/share" : std::string()));
  add_list(out, xdg(env, "XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  return out;
}

std::optional<fs::path> accepted_manifest(std::string_view text, std::span<const fs::path> folders) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty() || !plain_text(text)) return std::nullopt;
  const fs::path path{std::string(text)};
  if (!path.is_absolute() || path.lexically_normal().native() != path.native() || path.extension() != ".json")
    return std::nullopt;
  if (std::none_of(folders.begin(), folders.end(),
                   [&](const fs::path& f) { return path.parent_path() == f; }))
    return std::nullopt;
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec)) || ec) return std::nullopt;
  return path;
}

GpuDriverMemory gpu_driver_memory(const EnvLookup& env, const std::optional<fs::path>& config) {
  GpuDriverMemory memory;
  if (!config || env("VK_DRIVER_FILES") || env("VK_ICD_FILENAMES")) return memory;
  memory.file = config->parent_path() / GPU_DRIVER_FILE;
  memory.folders = driver_manifest_folders(env);
  if (std::optional<std::string> text = read_small_file(*memory.file, MAX_TEXT);
      text && !folders_changed_since(*memory.file, memory.folders))
    memory.remembered = accepted_manifest(*text, memory.folders);
  return memory;
}

std::optional<std::string> manifest_library(std::string_view json) {
  constexpr std::string_view KEY = "\"library_path\"";
  const std::size_t at = json.find(KEY);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = json.substr(at + KEY.size());
  const auto skip_space = [&rest] {
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\n' || rest[0] == '\r'))
      rest.remove_prefix(1);
  };
  skip_space();
  if (!rest.starts_with(':')) return std::nullopt;
  rest.remove_prefix(1);
  skip_space();
  if (!rest.starts_with('"')) return std::nullopt;
  std::optional<std::string> library = json_string(rest.substr(1));
  if (!library || library->empty()) return std::nullopt;
  return library;
}

std::optional<fs::path> manifest_of_library(std::string_view library, std::span<const fs::path> folders) {
  if (library.empty()) return std::nullopt;
  const fs::path loaded{std::string(library)};
  for (const fs::path& folder : folders) {
    std::vector<fs::path> manifests;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if (it->path().extension() == ".json") manifests.push_back(it->path());
    std::sort(manifests.begin(), manifests.end());
    for (const fs::path& m : manifests) {
      if (!accepted_manifest(m.native(), folders)) continue;
      const std::optional<std::string> text = read_small_file(m, MAX_MANIFEST);
      if (!text) continue;
      if (std::optional<std::string> written = manifest_library(*text);
          written && names_library(*written, folder, loaded))
        return m;
    }
  }
  return std::nullopt;
}

void remember_driver(const GpuDriverMemory& memory, const gpu::Device& device) {
  if (!memory.file) return;
  const std::optional<fs::path> manifest = manifest_of_library(device.driver_library(), memory.folders);
  if (!manifest || manifest == memory.remembered) return;
  std::error_code ec;
  if (!fs::is_directory(memory.file->parent_path(), ec)) return;
  const std::string text = manifest->native() + "\n";
  (void)core::write_file_atomic(*memory.file,
                                core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                                core::Flush::No);
}

std::expected<gpu::DeviceAndQueue, gpu::GpuError> open_headless_gpu(const GpuDriverMemory& memory) {
  if (memory.remembered) {
    gpu::InstanceDesc one;
    one.driver_manifest = memory.remembered->native();
    if (auto dq = render::headless_gpu(one)) return dq;
  }
  auto dq = render::headless_gpu();
  if (dq) remember_driver(memory, dq->device);
  return dq;
}

}  // namespace kelvo::game
