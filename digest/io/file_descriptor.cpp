/*
 * Implements UniqueFd and OpenForReading, which builds the open flags from the mode and wraps
 * whatever open returns.
 */
#include "file_descriptor.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace morvane::digest {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
  UniqueFd old(std::exchange(fd_, other.release()));
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) {
    // No retry on EINTR: Linux has released the descriptor either way.
    ::close(fd_);
  }
}

int UniqueFd::release() noexcept {
  return std::exchange(fd_, -1);
}

UniqueFd OpenForReading(const std::string &path, OpenMode mode) {
  int flags = O_RDONLY | O_NOCTTY | O_CLOEXEC;
  if (mode == OpenMode::kNonBlocking) {
    flags |= O_NONBLOCK;
  }
  int fd = -1;
  // The open is retried only on EINTR. A failed open gives UniqueFd(-1), and errno is left as the
  // last open set it.
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return UniqueFd(fd);
}

} // namespace morvane::digest
