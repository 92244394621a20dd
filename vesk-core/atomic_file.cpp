#include "vesk-core/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::expected<void, WriteError> write_file_atomic(const std::filesystem::path& target, Bytes bytes,
                                                  Flush flush) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string name = ".";
  name += target.filename().string();
  name += ".tmp-XXXXXX";
  std::string tmpl = (dir / name).string();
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
  if (flush == Flush::Yes && ::fsync(fd) != 0) return fail(errno);
  // mkstemp creates 0600: keep the target's permissions, else the usual 0644.
  struct stat st {};
  ::fchmod(fd, ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (::close(fd) != 0) return discard(errno);
  if (::rename(tmpl.c_str(), target.c_str()) != 0) return discard(errno);
  return {};
}

std::expected<ByteVec, ReadError> read_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(ReadError{path, errno_text(errno), errno == ENOENT});
  ByteVec out;
  std::uint8_t buf[1 << 16];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    out.insert(out.end(), buf, buf + n);
    if (n < sizeof buf) break;
  }
  bool bad = std::ferror(f) != 0;
  int err = errno;
  std::fclose(f);
  if (bad) return std::unexpected(ReadError{path, errno_text(err)});
  return out;
}

}  // namespace core
}  // namespace kelvo
