/*
 * Replaces files as a whole and reads them back. New contents go to a hidden temporary file beside
 * the target, which is then renamed over it, so a reader finds either the old contents or the new.
 * Writers and the two clean-up functions share one naming pattern, by which leftovers of
 * interrupted writes are recognised. Errors are returned as values holding the path and the
 * system's reason.
 */
#include "vesk-core/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace kelvo {
inline namespace core {

std::string WriteError::text() const {
  return fmt::format("cannot write {}: {}", path.string(), reason);
}
std::string ReadError::text() const {
  return fmt::format("cannot read {}: {}", path.string(), reason);
}

namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

// Writes everything, retrying short writes and interruptions.
bool write_all(int fd, const std::uint8_t* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      // A signal may interrupt the call before anything was written. That is no failure, and the
      // same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

constexpr std::string_view TEMP_MARK = ".tmp-";
constexpr std::size_t TEMP_SUFFIX = 6;  // mkstemp's XXXXXX

// For save.dat this gives .save.dat.tmp-XXXXXX. The file must lie in the target's own folder,
// because rename does not work across file systems. An empty parent becomes "." so that the folder
// can also be listed.
std::filesystem::path temporary_pattern(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  return dir / fmt::format(".{}{}{}", target.filename().string(), TEMP_MARK, std::string(TEMP_SUFFIX, 'X'));
}

}  // namespace

bool is_write_temporary(std::string_view name) {
  // The shortest match has 1 + 5 + 6 + 1 = 13 characters: the dot, the mark, the suffix and at
  // least one character of the target's name.
  if (name.size() < 1 + TEMP_MARK.size() + TEMP_SUFFIX + 1 || name.front() != '.') return false;
  return name.substr(name.size() - TEMP_SUFFIX - TEMP_MARK.size(), TEMP_MARK.size()) == TEMP_MARK;
}

void remove_abandoned_temporaries(const std::filesystem::path& folder, std::chrono::seconds age) {
  namespace fs = std::filesystem;
  const fs::file_time_type before = fs::file_time_type::clock::now() - age;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Errors on a single entry have their own code. Using ec would end the loop at the first file
    // that could not be examined.
    std::error_code entry_ec;
    if (!is_write_temporary(it->path().filename().string()) ||
        it->symlink_status(entry_ec).type() != fs::file_type::regular)
      continue;
    const fs::file_time_type written = fs::last_write_time(it->path(), entry_ec);
    // A recent temporary may belong to a write still in progress, so it is left alone.
    if (entry_ec || written > before) continue;
    fs::remove(it->path(), entry_ec);
  }
}

void remove_stale_temporaries(const std::filesystem::path& target) {
  namespace fs = std::filesystem;
  const fs::path pattern = temporary_pattern(target);
  const std::string name = pattern.filename().string();
  const std::string_view prefix = std::string_view(name).substr(0, name.size() - TEMP_SUFFIX);
  std::error_code ec;
  fs::directory_iterator it(pattern.parent_path(), ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string n = it->path().filename().string();
    std::error_code type_ec;
    // The length must match as well as the prefix. For target a, the prefix .a.tmp- also begins
    // .a.tmp-b.tmp-XXXXXX, which belongs to the target a.tmp-b.
    if (n.size() != name.size() || !n.starts_with(prefix) ||
        it->symlink_status(type_ec).type() != fs::file_type::regular)
      continue;
    std::error_code remove_ec;
    fs::remove(it->path(), remove_ec);
  }
}

std::expected<void, WriteError> write_file_atomic(const std::filesystem::path& target, Bytes bytes,
                                                  Flush flush) {
  std::string tmpl = temporary_pattern(target).string();
  // mkstemp replaces the X characters in place, so from here on tmpl names the file that was
  // really created.
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return std::unexpected(WriteError{target, errno_text(errno)});
  // The error is taken before the clean-up calls can change errno.
  auto discard = [&](int err) {
    ::unlink(tmpl.c_str());
    return std::unexpected(WriteError{target, errno_text(err)});
  };
  auto fail = [&](int err) {
    ::close(fd);
    return discard(err);
  };
  if (!write_all(fd, bytes.data(), bytes.size())) return fail(errno);
  // The data must reach the disk before the rename, or a crash could leave the target's name on
  // incomplete contents.
  if (flush == Flush::Yes && ::fsync(fd) != 0) return fail(errno);
  // mkstemp creates 0600: keep the target's permissions, else the usual 0644.
  struct stat st {};
  ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  // Closing can still report a write error. The descriptor must not be closed a second time, hence
  // discard and not fail.
  if (::close(fd) != 0) return discard(errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) return discard(errno);
  remove_stale_temporaries(target);
  return {};
}

std::expected<ByteVec, ReadError> read_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // The last field tells a missing file from one that cannot be read.
  if (!f) return std::unexpected(ReadError{path, errno_text(errno), errno == ENOENT});
  ByteVec out;
  std::uint8_t buf[1 << 16];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    out.insert(out.end(), buf, buf + n);
    // A short count means either the end of the file or an error, and ferror below tells them
    // apart.
    if (n < sizeof buf) break;
  }
  bool bad = std::ferror(f) != 0;
  // errno is saved first because fclose may change it.
  int err = errno;
  std::fclose(f);
  if (bad) return std::unexpected(ReadError{path, errno_text(err)});
  return out;
}

std::expected<FileStart, ReadError> read_file_start(const std::filesystem::path& path, std::size_t count) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(ReadError{path, errno_text(errno), errno == ENOENT});
  FileStart out;
  struct stat st {};
  bool bad = ::fstat(::fileno(f), &st) != 0 || st.st_size < 0;
  if (!bad) {
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.bytes.resize(count);
    // The buffer shrinks to what was read, while size keeps the full length: asking for 16 bytes
    // of a 10-byte file gives 10 in both.
    out.bytes.resize(std::fread(out.bytes.data(), 1, count, f));
    bad = std::ferror(f) != 0;
  }
  const int err = errno;
  std::fclose(f);
  if (bad) return std::unexpected(ReadError{path, errno_text(err)});
  return out;
}

}  // namespace core
}  // namespace kelvo
