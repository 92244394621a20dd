#pragma once
// kelvo-mkgame: writes a complete synthetic game folder in the game's own
// formats. Every piece of content is invented here; each step below writes
// one kind of file through the project's writers.

#include "vesk-formats/bytes.hpp"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo::mkgame {

// The folder being written. Paths are relative to the game folder.
class GameFolder {
 public:
  explicit GameFolder(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }
  // Writes one file, creating its folder. Failures carry a display text.
  std::expected<void, std::string> write(std::string_view rel, formats::Bytes bytes) const;
  std::expected<void, std::string> write_text(std::string_view rel, std::string_view text) const;

 private:
  std::filesystem::path root_;
};

// Writes the whole synthetic game folder into `dir`.
std::expected<void, std::string> make_game(const std::filesystem::path& dir);

}  // namespace kelvo::mkgame
