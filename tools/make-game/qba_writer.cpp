/*
 * Packs named entries into one archive and saves each archive that a game folder has collected.
 * The directory has a 12-byte row for each entry, found by name hash.
 */
#include "tools/make-game/qba_writer.hpp"

#include "vesk-core/fatal.hpp"
#include "vesk-formats/qba.hpp"

#include <limits>

namespace kelvo::mkgame {

core::ByteVec qba_write(std::span<const ArchiveEntry> entries) {
  std::size_t data_size = 0;
  for (const ArchiveEntry& e : entries) data_size += e.bytes.size();
  core::ByteWriter w(4 + 12 * entries.size() + data_size);
  w.u32(static_cast<std::uint32_t>(entries.size()));
  // Offsets count from the start of the data, not of the file: entries of 10 and 20 bytes get 0
  // and 10.
  std::uint64_t offset = 0;
  for (const ArchiveEntry& e : entries) {
    w.u32(formats::qba_name_hash(e.name))
        .u32(static_cast<std::uint32_t>(offset))
        .u32(static_cast<std::uint32_t>(e.bytes.size()));
    offset += e.bytes.size();
  }
  // The sum is kept in 64 bits so that a total past the 32-bit limit shows here.
  core::check_invariant(offset <= std::numeric_limits<std::uint32_t>::max(),
                        "archive data fits 32-bit offsets");
  for (const ArchiveEntry& e : entries) w.bytes(e.bytes);
  return w.take();
}

std::expected<void, std::string> write_archives(const GameFolder& folder) {
  for (const auto& [name, entries] : folder.archives()) {
    auto written = folder.write("data/" + name, qba_write(entries));
    if (!written) return written;
  }
  return {};
}

}  // namespace kelvo::mkgame
