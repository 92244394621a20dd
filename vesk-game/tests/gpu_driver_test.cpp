/*
 * Checks how the start of the game picks a Vulkan driver and remembers it between runs. The
 * environment gives the folders where manifests may lie; a path read from the small file beside
 * the config is accepted only inside those folders, and gpu_driver_memory joins both with the
 * user's own choices. In the other direction, the library a device really loaded is traced back to
 * the manifest that names it, and that path is kept for the next start. The last test runs this
 * whole circle on a real headless device; the others need only temporary files and made-up
 * environments.
 */
#include "vesk-game/startup/gpu_driver.hpp"

#include "vesk-game/startup/startup.hpp"

#include "env_lookup.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>

namespace kelvo::game {
namespace {

namespace fs = std::filesystem;
using testing::env_of;
using testing::read_text;
using testing::TempDir;

// The library text goes in unescaped, so it must hold no quotes or backslashes; the escape cases
// further down spell out their JSON by hand.
std::string manifest_json(std::string_view library) {
  return "{\n  \"ICD\": {\n    \"api_version\": \"1.3.0\",\n    \"library_path\": \"" + std::string(library) +
         "\"\n  },\n  \"file_format_version\": \"1.0.0\"\n}\n";
}

TEST(GpuDriver, ManifestFoldersFollowTheXdgFolders) {
  // HOME alone brings in the XDG defaults. The order counts too: configuration folders, then /etc,
  // then the data folders.
  EXPECT_EQ(driver_manifest_folders(env_of({{"HOME", "/h"}})),
            (std::vector<fs::path>{"/h/.config/vulkan/icd.d", "/etc/xdg/vulkan/icd.d", "/etc/vulkan/icd.d",
                                   "/h/.local/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d",
                                   "/usr/share/vulkan/icd.d"}));
  // Relative entries are dropped, as the loader would not find them either.
  EXPECT_EQ(driver_manifest_folders(env_of({{"XDG_CONFIG_HOME", "rel"},
                                            {"XDG_CONFIG_DIRS", "/c1:rel:/c2/"},
                                            {"XDG_DATA_HOME", "/d/"},
                                            {"XDG_DATA_DIRS", "/s/../t"}})),
            (std::vector<fs::path>{"/c1/vulkan/icd.d", "/c2/vulkan/icd.d", "/etc/vulkan/icd.d",
                                   "/d/vulkan/icd.d", "/t/vulkan/icd.d"}));
}

TEST(GpuDriver, OnlyARegularJsonFileInAManifestFolderIsAccepted) {
  TempDir t;
  const fs::path folder = t / "icd.d";
  const fs::path good = t.write("icd.d/good.json", manifest_json("/x/libgood.so"));
  t.write("icd.d/other.txt", "");
  t.write("elsewhere/evil.json", manifest_json("/tmp/libevil.so"));
  t.write("icd.d/a:b.json", "");
  fs::create_directories(folder / "dir.json");
  fs::create_symlink(t / "elsewhere/evil.json", folder / "link.json");
  const std::vector<fs::path> folders{folder};
  // Joined as text below, because an fs::path drops its left side when something starting with a
  // slash is appended to it.
  const std::string f = folder.native();
  // One newline at the end is allowed, as the file is written as the path plus "\n"; a second one
  // means the text is no longer a single path.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {good.native(), true},
      {good.native() + "\n", true},
      {good.native() + "\n\n", false},
      {good.native() + "\nmore", false},
      {"", false},
      {"icd.d/good.json", false},          // relative
      {f + "/../icd.d/good.json", false},  // not plain
      {f + "/./good.json", false},         //
      {f + "//good.json", false},          //
      {f + "/other.txt", false},           // not a manifest
      {f + "/missing.json", false},        //
      {f + "/dir.json", false},            // a folder
      {f + "/a:b.json", false},            // splits the loader's list
      {good.native() + ":" + (t / "elsewhere/evil.json").native(), false},
      {(t / "elsewhere/evil.json").native(), false},  // outside the folders
      {f + "/good.json\t", false},                    // a control character
      {std::string(f + "/good.json").insert(3, 1, '\0'), false},
  };
  for (const Case& c : cases) EXPECT_EQ(accepted_manifest(c.text, folders).has_value(), c.accepted) << c.text;
  // A link inside a folder is the folder owner's choice, as for the loader.
  EXPECT_EQ(accepted_manifest((folder / "link.json").native(), folders), folder / "link.json");
  // The same good file is refused once its folder is not in the list, so acceptance hangs on the
  // folders passed in.
  EXPECT_EQ(accepted_manifest(good.native(), std::vector<fs::path>{t / "elsewhere"}), std::nullopt);
}

TEST(GpuDriver, TheFileIsReadOnlyWhenTheUserLeavesTheDriversToUs) {
  TempDir t;
  const fs::path manifest = t.write("data/vulkan/icd.d/m.json", manifest_json("libm.so"));
  t.write("cfg/gpu-driver", manifest.native() + "\n");
  const std::optional<fs::path> config = t / "cfg/config.toml";
  std::map<std::string, std::string> vars{{"HOME", "/h"}, {"XDG_DATA_DIRS", (t / "data").native()}};
  const fs::path folder = manifest.parent_path();
  const fs::file_time_type written = fs::last_write_time(t / "cfg/gpu-driver");
  // Writing m.json has just stamped the folder, so its time is set back by hand; a folder newer
  // than the file would make the memory stale.
  fs::last_write_time(folder, written - std::chrono::seconds(10));

  GpuDriverMemory m = gpu_driver_memory(env_of(vars), config);
  EXPECT_EQ(m.file, t / "cfg/gpu-driver");
  EXPECT_EQ(m.remembered, manifest);

  // A driver installed or removed since the file was written: all are looked at again.
  fs::last_write_time(folder, written + std::chrono::seconds(10));
  EXPECT_EQ(gpu_driver_memory(env_of(vars), config).remembered, std::nullopt);
  // Set back again, or the cases below would give no remembered driver for the wrong reason.
  fs::last_write_time(folder, written - std::chrono::seconds(10));

  EXPECT_EQ(gpu_driver_memory(env_of(vars), std::nullopt).file, std::nullopt);
  // Either variable means the user has chosen, so both the file and the remembered path must stay
  // empty.
  for (const char* chosen : {"VK_DRIVER_FILES", "VK_ICD_FILENAMES"}) {
    auto with = vars;
    with[chosen] = "/somewhere.json";
    m = gpu_driver_memory(env_of(with), config);
    EXPECT_EQ(m.file, std::nullopt) << chosen;
    EXPECT_EQ(m.remembered, std::nullopt) << chosen;
  }
  // Outside the loader's folders the file is ignored.
  vars.erase("XDG_DATA_DIRS");
  // The path of the file is still given, so a driver found this time has a place to be remembered.
  m = gpu_driver_memory(env_of(vars), config);
  EXPECT_EQ(m.file, t / "cfg/gpu-driver");
  EXPECT_EQ(m.remembered, std::nullopt);
}

TEST(GpuDriver, ManifestLibraryPaths) {
  struct Case {
    std::string json;
    std::optional<std::string> library;
  } cases[] = {
      {manifest_json("/usr/lib/libvulkan_x.so"), "/usr/lib/libvulkan_x.so"},
      {R"({"ICD":{"library_path"  :	"a\/b\\c.so"}})", "a/b\\c.so"},
      {R"({"library_path": "libx.so", "library_path": "liby.so"})", "libx.so"},
      {R"({"library_path": "lib\u0078.so"})", std::nullopt},
      {R"({"library_path": ""})", std::nullopt},
      {R"({"library_path": "open)", std::nullopt},
      {R"({"library_path" "x.so"})", std::nullopt},
      {R"({"library_path": 5})", std::nullopt},
      {"{\"library_path\": \"a\nb\"}", std::nullopt},
      {R"({"ICD": {}})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(manifest_library(c.json), c.library) << c.json;
}

TEST(GpuDriver, TheManifestOfALoadedLibrary) {
  TempDir t;
  const fs::path a = t / "a", b = t / "b";
  const fs::path abs = t.write("a/1abs.json", manifest_json("/usr/lib/libvulkan_abs.so"));
  // A relative path with a slash counts from the manifest's own folder: a/../lib is lib beside a.
  // That library is never created, so the match must work for a missing file too.
  const fs::path rel = t.write("a/2rel.json", manifest_json("../lib/libvulkan_rel.so"));
  const fs::path bare = t.write("b/bare.json", manifest_json("libvulkan_bare.so"));
  t.write("b/bare.txt", manifest_json("libvulkan_txt.so"));
  const std::vector<fs::path> folders{a, b};
  EXPECT_EQ(manifest_of_library("/usr/lib/libvulkan_abs.so", folders), abs);
  EXPECT_EQ(manifest_of_library((t / "lib/libvulkan_rel.so").native(), folders), rel);
  // A manifest with a bare name matches on the file name alone, since the loader searches the
  // system's library folders for it.
  EXPECT_EQ(manifest_of_library("/usr/lib/x86_64-linux-gnu/libvulkan_bare.so", folders), bare);
  EXPECT_EQ(manifest_of_library("/usr/lib/libvulkan_txt.so", folders), std::nullopt);
  // An absolute path has to match as a whole; the same file name in another folder is not enough.
  EXPECT_EQ(manifest_of_library("/other/libvulkan_abs.so", folders), std::nullopt);
  EXPECT_EQ(manifest_of_library("", folders), std::nullopt);

  // A library mapped under a linked folder is the file the manifest names.
  const fs::path real = t.write("real/libvulkan_linked.so", "");
  fs::create_directory_symlink(t / "real", t / "linked");
  const fs::path linked = t.write("c/linked.json", manifest_json((t / "real/libvulkan_linked.so").native()));
  const std::vector<fs::path> with_link{t / "c"};
  EXPECT_EQ(manifest_of_library((t / "linked/libvulkan_linked.so").native(), with_link), linked);
  EXPECT_EQ(manifest_of_library(real.native(), with_link), linked);
}

// A remembered manifest whose driver gives no device falls back to every
// driver, and the driver then used is remembered; that one is used as it is.
TEST(GpuDriver, ABrokenRememberedDriverFallsBackAndIsReplaced) {
  if (std::getenv("VK_DRIVER_FILES") || std::getenv("VK_ICD_FILENAMES"))
    GTEST_SKIP() << "the drivers are chosen by the environment";
  TempDir t;
  GpuDriverMemory m;
  m.file = t / "gpu-driver";
  m.folders = driver_manifest_folders(process_env);
  // The real folders stay in the list so the fallback can find a working driver; the temporary one
  // makes the broken manifest an accepted one.
  m.folders.insert(m.folders.begin(), t / "icd.d");
  m.remembered = t.write("icd.d/broken.json", manifest_json((t / "libvulkan_none.so").native()));
  t.write("gpu-driver", m.remembered->native() + "\n");

  auto dq = open_headless_gpu(m);
  ASSERT_TRUE(dq) << dq.error().text();
  // A variable left behind would look like the user's own choice to a later gpu_driver_memory.
  EXPECT_EQ(std::getenv("VK_DRIVER_FILES"), nullptr);
  const std::optional<fs::path> used = manifest_of_library(dq->device.driver_library(), m.folders);
  ASSERT_TRUE(used) << dq->device.driver_library();
  EXPECT_EQ(read_text(*m.file), used->native() + "\n");

  // The next start takes the driver the file names, and leaves the file alone.
  GpuDriverMemory next = m;
  next.remembered = accepted_manifest(read_text(*m.file), m.folders);
  ASSERT_EQ(next.remembered, used);
  // With the file gone, any write during the second start would bring it back and show up in the
  // check below.
  fs::remove(*m.file);
  auto again = open_headless_gpu(next);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(manifest_of_library(again->device.driver_library(), m.folders), used);
  EXPECT_FALSE(fs::exists(*m.file));
  EXPECT_EQ(std::getenv("VK_DRIVER_FILES"), nullptr);
}

}  // namespace
}  // namespace kelvo::game
