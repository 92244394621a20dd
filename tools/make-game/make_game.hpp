#pragma once
// kelvo-mkgame: writes a complete synthetic game folder in the game's own
// formats. Every piece of content is invented here; each step below writes
// one kind of file through the project's writers.

#include "vesk-core/bytes.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::mkgame {

// One named entry of an archive, in the order it was added.
struct ArchiveEntry {
  std::string name;
  core::ByteVec bytes;
};

// The folder being written. Paths are relative to the game folder. Steps
// that put files into archives add entries; the archives themselves are
// written once, after every step has run.
class GameFolder {
 public:
  explicit GameFolder(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }
  // Writes one file, creating its folder. Failures carry a display text.
  std::expected<void, std::string> write(std::string_view rel, core::Bytes bytes) const;
  std::expected<void, std::string> write_text(std::string_view rel, std::string_view text) const;

  // Adds an entry to the archive `archive` (a file name in `data/`, for
  // example "VESK.QBA").
  void add_entry(const std::string& archive, std::string name, core::ByteVec bytes) {
    archives_[archive].push_back({std::move(name), std::move(bytes)});
  }
  const std::map<std::string, std::vector<ArchiveEntry>>& archives() const { return archives_; }
  // Drops every archive entry of that name.
  void remove_entries(std::string_view name) {
    for (auto& [archive, entries] : archives_)
      std::erase_if(entries, [name](const ArchiveEntry& e) { return e.name == name; });
  }

 private:
  std::filesystem::path root_;
  std::map<std::string, std::vector<ArchiveEntry>> archives_;
};

struct MakeGameOptions {
  // The editor's nine tool-group panel sheets and bpmisc.imb; a folder
  // without them shows the editor's plain side panels.
  bool editor_panel_pictures = true;
};

// Writes the whole synthetic game folder into `dir`.
std::expected<void, std::string> make_game(const std::filesystem::path& dir,
                                           const MakeGameOptions& options = {});

}  // namespace kelvo::mkgame
