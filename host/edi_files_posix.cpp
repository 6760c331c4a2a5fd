// The POSIX side of the files next to the executable: the desktop's opener shows a folder, and a
// file is written with open, write and fsync, then renamed over the old one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "edi_files.h"
#include "platform.h"

namespace kordel {

namespace {

std::string errnoText() { return std::generic_category().message(errno); }

// Writes all bytes, going on after a short write or a signal.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;  // no progress and no reason given
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

void showFolder(const std::filesystem::path& dir) { openWithSystem(dir.string()); }

std::string writeNewFile(const std::filesystem::path& path, std::string_view bytes, const WriteFault& fault) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errnoText();
  const auto half = bytes.size() / 2;
  std::string error;
  if (!writeAll(fd, bytes.substr(0, half))) error = errnoText();
  if (error.empty() && fault) error = fault();
  if (error.empty() && !writeAll(fd, bytes.substr(half))) error = errnoText();
  if (error.empty() && ::fsync(fd) != 0) error = errnoText();
  if (::close(fd) != 0 && error.empty()) error = errnoText();
  return error;
}

std::string replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return errnoText();
  // The new name reaches the disk with the folder's own entry.
  const int dir = ::open(to.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace kordel
