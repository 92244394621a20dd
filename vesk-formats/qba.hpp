#pragma once
// QBA archives: a directory of (name hash, offset, size) entries followed by
// a data area. Archives hold no names; an entry is found by the hash of its
// name, in the newest archive first.

#include "vesk-core/bytes.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::formats {

// The name hash: ASCII lower case (and bytes 0xF0..0xFF) fold by 0x20, so
// names match without regard to ASCII case. The empty name hashes to 7.
std::uint32_t qba_name_hash(std::string_view name);

struct QbaEntry {
  std::uint32_t hash = 0;
  std::uint32_t offset = 0;  // counted from the data base
  std::uint32_t size = 0;
  bool operator==(const QbaEntry&) const = default;
};

struct QbaError {
  struct Truncated {
    std::uint64_t needed = 0;
    std::uint64_t len = 0;
    bool operator==(const Truncated&) const = default;
  };
  struct EntryOutOfBounds {
    std::uint32_t index = 0;
    std::uint32_t hash = 0;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t len = 0;
    bool operator==(const EntryOutOfBounds&) const = default;
  };
  std::variant<Truncated, EntryOutOfBounds> value;

  std::string text() const;
  bool operator==(const QbaError&) const = default;
};

// A parsed directory over the archive's bytes. The bytes are not owned: the
// owner of the archive keeps them alive as long as the archive.
struct QbaArchive {
  std::vector<QbaEntry> entries;  // directory order
  Bytes bytes;                    // the whole file
  std::uint64_t base = 0;         // start of the data area, 4 + 12 N

  static std::expected<QbaArchive, QbaError> parse(Bytes bytes);
  // The bytes of one of this archive's entries (checked when parsed).
  Bytes entry_bytes(const QbaEntry& entry) const;
};

// The bytes of the first entry named `name` in the first archive that has
// one, or nothing. A view into that archive's bytes.
std::optional<Bytes> qba_find(std::span<const QbaArchive> archives, std::string_view name);

struct ArchiveOpenError {
  struct Io {
    std::filesystem::path path;  // full path of the archive file
    std::string source;          // the operating system's error text
  };
  struct Qba {
    std::string path;  // the archive's file name
    QbaError source;
  };
  std::variant<Io, Qba> value;

  std::string text() const;
};

// The archives of a game folder, in search order (newest patch first).
inline constexpr std::string_view ARCHIVE_NAMES[] = {"VESK_11CR.QBA", "VESK_09HM.QBA", "VESK_06.QBA",
                                                     "VESK.QBA"};

// The opened archives of a game folder: owns each file's bytes beside its
// parsed directory. Move-only; moving keeps every entry view valid, since
// the file buffers themselves never move.
class ArchiveSet {
 public:
  ArchiveSet() = default;
  ArchiveSet(ArchiveSet&&) noexcept = default;
  ArchiveSet& operator=(ArchiveSet&&) noexcept = default;
  ArchiveSet(const ArchiveSet&) = delete;
  ArchiveSet& operator=(const ArchiveSet&) = delete;

  // Entry bytes by name, newest archive first; a view into this set.
  std::optional<Bytes> find(std::string_view name) const;

  std::span<const QbaArchive> archives() const { return archives_; }
  std::span<const std::filesystem::path> paths() const { return paths_; }

  // Takes ownership of one more archive file, searched after those before.
  std::expected<void, QbaError> add(std::filesystem::path path, ByteVec bytes);

 private:
  std::vector<std::filesystem::path> paths_;
  std::vector<ByteVec> files_;
  std::vector<QbaArchive> archives_;
};

// Opens data/VESK_11CR.QBA, VESK_09HM.QBA, VESK_06.QBA and VESK.QBA of the
// game folder. Missing patch archives are left out; a missing VESK.QBA, a
// file that cannot be read or a directory that does not parse is an error.
std::expected<ArchiveSet, ArchiveOpenError> open_archive_set(const std::filesystem::path& game_dir);

}  // namespace kelvo::formats
