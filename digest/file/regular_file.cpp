/*
 * Implements the descriptor owner and OpenRegular. OpenRegular checks the path by name before any
 * open, opens without blocking, checks the opened descriptor again, then makes reads blocking.
 * Each failure goes through Refused, which returns a RegularFile with no descriptor.
 */
#include "regular_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace morvane::digest {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
  // The previous descriptor moves into `old`, which closes it on return. On a self-move, release()
  // first sets fd_ to -1, and the exchange then puts the descriptor back, so `old` holds -1 and
  // nothing is closed.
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

namespace {

int Open(const std::string &path, int flags) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

RegularFile Refused(int error) {
  RegularFile file;
  file.error = error;
  return file;
}

RegularFile Refused(const struct stat &info) {
  // EISDIR marks a folder; 0 marks any other type that is not a regular file.
  return Refused(S_ISDIR(info.st_mode) ? EISDIR : 0);
}

} // namespace

RegularFile OpenRegular(const std::string &path) {
  RegularFile file;
  if (::stat(path.c_str(), &file.info) != 0) {
    return Refused(errno);
  }
  if (!S_ISREG(file.info.st_mode)) {
    return Refused(file.info);
  }
  file.fd = UniqueFd(Open(path, O_NONBLOCK));
  if (!file.fd && errno == EWOULDBLOCK) {
    // Only a lease answers an open so: a regular file, which any reader
    // waits for.
    file.fd = UniqueFd(Open(path, 0));
  }
  if (!file.fd) {
    return Refused(errno);
  }
  // This checks what was actually opened and overwrites the info taken by name.
  if (::fstat(file.fd.get(), &file.info) != 0) {
    return Refused(errno);
  }
  if (!S_ISREG(file.info.st_mode)) {
    return Refused(file.info);
  }
  // If either fcntl call fails, returning Refused drops `file`, whose destructor closes the
  // descriptor.
  const int flags = ::fcntl(file.fd.get(), F_GETFL);
  if (flags < 0 ||
      ((flags & O_NONBLOCK) != 0 && ::fcntl(file.fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)) {
    return Refused(errno);
  }
  return file;
}

} // namespace morvane::digest
