#pragma once
// Every file the program writes goes through here: the bytes go to a
// temporary file in the target's folder, are flushed to disk, and the
// temporary file is renamed over the target, so a failed write never leaves a
// half-written target behind.

#include "vesk-core/bytes.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kelvo {
inline namespace core {

struct WriteError {
  std::filesystem::path path;
  std::string reason;
  std::string text() const;  // "cannot write {path}: {reason}"
};

// Whether the bytes reach the disk before the rename. Unflushed, a crash
// can leave the target empty or old (never half-written through the
// rename); it spares a journal commit, for files whose loss is harmless.
enum class Flush : std::uint8_t { Yes, No };

// The temporary file is ".NAME.tmp-XXXXXX" beside the target. A write that
// succeeds also removes what earlier writes of the same target left behind
// when they were killed half-way.
std::expected<void, WriteError> write_file_atomic(const std::filesystem::path& target, Bytes bytes,
                                                  Flush flush = Flush::Yes);

// Whether a file name is one of the temporary files of a write, of any target.
bool is_write_temporary(std::string_view file_name);
// Removes the temporary files that killed writes of the target left in its
// folder; what cannot be removed stays, silently.
void remove_stale_temporaries(const std::filesystem::path& target);
// Removes the write temporaries of any target in the folder that nothing has
// touched for `age`: what killed writes left, not a write under way in
// another program.
void remove_abandoned_temporaries(const std::filesystem::path& folder, std::chrono::seconds age);

struct ReadError {
  std::filesystem::path path;
  std::string reason;
  bool missing = false;      // there is no such file
  std::string text() const;  // "cannot read {path}: {reason}"
};

// Reads a whole file into memory.
std::expected<ByteVec, ReadError> read_file(const std::filesystem::path& path);

// The first bytes of a file (at most `count`; fewer when it is shorter) and
// its size as the file system gives it: for what needs only a file's head.
struct FileStart {
  ByteVec bytes;
  std::uint64_t size = 0;
};
std::expected<FileStart, ReadError> read_file_start(const std::filesystem::path& path, std::size_t count);

}  // namespace core
}  // namespace kelvo
