#pragma once
// The engine's saves: per save three files with one stem in the saves
// folder (the game's .GAM, the .toml side file, the .png picture), written,
// listed newest first, numbered and rotated as autosaves, and deleted.

#include "vesk-core/atomic_file.hpp"
#include "vesk-core/bytes.hpp"
#include "vesk-game/startup/config.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::game {

// A failure: a chain of messages, outermost first (a path, then the reason).
struct SaveError {
  std::vector<std::string> chain;
  std::string text() const;  // the chain joined by ": "
};

// A save's picture: width x height RGB triples, rows from the top.
struct Thumbnail {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  core::ByteVec rgb;
  bool operator==(const Thumbnail&) const = default;
};

// A save picture is at most 112 pixels a side; a file claiming far more is
// refused before it is decoded.
inline constexpr std::uint32_t MAX_THUMBNAIL_SIDE = 4096;

struct SaveFileEntry {
  std::optional<SaveMeta> side_meta;  // only a side file that names this .GAM
  std::filesystem::path path;         // the .GAM file
  std::string stem;                   // for display; never used to reach the files
  std::uint64_t modified = 0;         // seconds since 1970, 0 when unknown or earlier
};

// Writes stem.GAM, stem.png (or removes a stale one) and last stem.toml,
// which is `meta` with the checksums of the two others; the path of the
// .GAM file.
std::expected<std::filesystem::path, SaveError> write_save_files(const std::filesystem::path& folder,
                                                                 std::string_view stem, core::Bytes save,
                                                                 const SaveMeta& meta,
                                                                 const std::optional<Thumbnail>& thumbnail);
// Replaces a file through a temporary file (flushed unless asked not to) and a rename.
std::expected<void, SaveError> write_via_tmp(const std::filesystem::path& target, core::Bytes bytes,
                                             core::Flush flush = core::Flush::Yes);
std::filesystem::path thumbnail_path(const std::filesystem::path& folder, std::string_view stem);

// The character itself when it may stand in a file name, else '_'.
char32_t filename_char_filter(char32_t c);
// A typed name as a file stem; never empty.
std::string save_file_stem(std::string_view typed);
// The number in "autosave-N", or none.
std::optional<std::uint32_t> autosave_number(std::string_view stem);
std::optional<std::pair<std::uint32_t, SaveFileEntry>> autosave_entry_filter(SaveFileEntry entry);

// The folder's saves, newest first.
std::vector<SaveFileEntry> list_saves_dir(const std::filesystem::path& folder);
// Writes the next autosave, then deletes the oldest beyond `keep` (at least
// one is kept); the path of the new .GAM file.
std::expected<std::filesystem::path, SaveError> write_autosave(const std::filesystem::path& folder,
                                                               std::uint32_t keep, core::Bytes save,
                                                               const SaveMeta& meta,
                                                               const std::optional<Thumbnail>& thumbnail);
// Deletes the .GAM file (its failure is the result), then the side file and
// the picture.
std::expected<void, SaveError> remove_save_files(const SaveFileEntry& entry);
// The side file beside a .GAM when it names the checksum the .GAM holds.
std::optional<SaveMeta> read_matching_side_meta(const std::filesystem::path& game,
                                                std::optional<std::uint32_t> checksum);
// The picture beside a save, when it is an 8-bit RGB PNG and, when a
// checksum is given, the file has it.
std::optional<Thumbnail> read_thumbnail(const std::filesystem::path& path,
                                        std::optional<std::uint32_t> checksum = std::nullopt);
// "2026-03-07 09:05" (UTC); empty for 0.
std::string saved_at_text(std::uint64_t seconds);

}  // namespace kelvo::game
