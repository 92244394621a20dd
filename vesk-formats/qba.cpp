/*
 * Resolves a name to bytes across a game folder's archives. Opening reads each file, parses its
 * directory into bounds-checked entries and stores buffer and directory together in a set. A
 * lookup then hashes the name once and scans the directories in the order they were added,
 * returning a view into the stored buffer. Views therefore last only as long as the set that holds
 * the buffers.
 */
#include "vesk-formats/qba.hpp"

#include "vesk-core/atomic_file.hpp"
#include "vesk-core/fatal.hpp"
#include "vesk-core/try.hpp"

#include <fmt/format.h>

#include <system_error>

namespace kelvo::formats {

std::uint32_t qba_name_hash(std::string_view name) {
  std::uint32_t h = 7;
  for (char ch : name) {
    auto c = static_cast<std::uint8_t>(ch);
    std::uint32_t folded = (c >= 0x61 && c <= 0x7A) || c >= 0xF0 ? c - 0x20u : c;
    // Since h starts at 7, "a" and "A" both fold to 65 and give 7 * 1103515246 + 65 + 12345 =
    // 3429651836 modulo 2^32.
    h = h * 1103515246u + folded + 12345u;  // wrapping: unsigned arithmetic
  }
  return h;
}

std::string QbaError::text() const {
  if (const auto* t = std::get_if<Truncated>(&value))
    return fmt::format("archive is truncated: need {} bytes, have {}", t->needed, t->len);
  const auto& e = std::get<EntryOutOfBounds>(value);
  // The width of 10 counts the 0x prefix, so hash 7 prints as 0x00000007.
  return fmt::format("entry {} (hash {:#010x}) spans {}..{}, past end of archive ({} bytes)", e.index, e.hash,
                     e.start, e.end, e.len);
}

std::expected<QbaArchive, QbaError> QbaArchive::parse(Bytes bytes) {
  const std::uint64_t len = bytes.size();
  auto count = load_le<std::uint32_t>(bytes, 0);
  if (!count) return std::unexpected(QbaError{QbaError::Truncated{4, len}});
  // Widened before multiplying, because 12 times a large count would wrap in 32 bits and slip past
  // the length check. Two entries give a base of 28.
  const std::uint64_t base = 4 + 12 * std::uint64_t{*count};
  if (len < base) return std::unexpected(QbaError{QbaError::Truncated{base, len}});

  QbaArchive archive;
  archive.bytes = bytes;
  archive.base = base;
  // The count is bounded by the file's real length here, so a corrupt header cannot trigger a huge
  // reservation.
  archive.entries.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t at = 4 + 12 * std::size_t{i};
    QbaEntry e{get_u32(bytes, at), get_u32(bytes, at + 4), get_u32(bytes, at + 8)};
    const std::uint64_t start = base + e.offset;
    const std::uint64_t end = start + e.size;
    // An entry may end exactly at the end of the file: with base 16, offset 4 and size 10 it spans
    // 20..30, which fits 30 bytes but not 29.
    if (end > len) return std::unexpected(QbaError{QbaError::EntryOutOfBounds{i, e.hash, start, end, len}});
    archive.entries.push_back(e);
  }
  return archive;
}

Bytes QbaArchive::entry_bytes(const QbaEntry& entry) const {
  return sub(bytes, static_cast<std::size_t>(base + entry.offset), entry.size);
}

std::optional<Bytes> qba_find(std::span<const QbaArchive> archives, std::string_view name) {
  const std::uint32_t h = qba_name_hash(name);
  for (const QbaArchive& archive : archives) {
    for (const QbaEntry& e : archive.entries) {
      // Only hashes are compared, so of two entries with equal hashes the earlier one wins.
      if (e.hash == h) return archive.entry_bytes(e);
    }
  }
  return std::nullopt;
}

std::string ArchiveOpenError::text() const {
  if (const auto* io = std::get_if<Io>(&value))
    return fmt::format("cannot read {}: {}", io->path.string(), io->source);
  const auto& q = std::get<Qba>(value);
  return fmt::format("{} is not a valid QBA: {}", q.path, q.source.text());
}

std::optional<Bytes> ArchiveSet::find(std::string_view name) const {
  return qba_find(archives_, name);
}

std::expected<void, QbaError> ArchiveSet::add(std::filesystem::path path, ByteVec bytes) {
  // Parsing comes before any member changes, so a rejected archive leaves the set as it was.
  KELVO_TRY(archive, QbaArchive::parse(bytes));
  // The parsed view points into the buffer, which keeps its address when
  // the vector is moved into files_.
  files_.push_back(std::move(bytes));
  check_invariant(archive.bytes.data() == files_.back().data(),
                  "archive bytes keep their address when moved");
  archives_.push_back(std::move(archive));
  paths_.push_back(std::move(path));
  return {};
}

std::expected<ArchiveSet, ArchiveOpenError> open_archive_set(const std::filesystem::path& game_dir) {
  ArchiveSet set;
  for (std::string_view name : ARCHIVE_NAMES) {
    const std::filesystem::path path = game_dir / "data" / name;
    const bool base = name == ARCHIVE_NAMES[std::size(ARCHIVE_NAMES) - 1];
    auto bytes = read_file(path);
    if (!bytes) {
      std::error_code ec;
      // symlink_status does not follow links, so a dangling link counts as present and is reported
      // as an error, not skipped.
      bool missing =
          std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::not_found;
      if (missing && !base) continue;
      return std::unexpected(ArchiveOpenError{ArchiveOpenError::Io{path, bytes.error().reason}});
    }
    auto added = set.add(path, std::move(*bytes));
    if (!added)
      return std::unexpected(ArchiveOpenError{ArchiveOpenError::Qba{std::string(name), added.error()}});
  }
  return set;
}

}  // namespace kelvo::formats
