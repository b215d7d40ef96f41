/*
 * Digests a named file, or standard input for "-", through Md5OfDescriptor and returns an Input
 * holding the digest, an error reason, or the missing flag. Read failures become text rather than
 * exceptions, so callers only inspect the Input.
 */
#include "input.h"

#include "md5_stream.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace morvane::cli {
namespace {

std::string Reason(int err) {
  return std::error_code(err, std::generic_category()).message();
}

std::string Reason(const Md5FileError &error) {
  // Prefers the system's message when the failure carries an error code, else the exception's own
  // text.
  return error.code() ? error.code().message() : error.what();
}

class Descriptor {
public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { ::close(fd_); }
  int get() const { return fd_; }

private:
  int fd_;
};

Input ReadDescriptor(int fd, const std::string &name) {
  Input input;
  try {
    input.digest = Md5OfDescriptor(fd, name);
  } catch (const Md5FileError &error) {
    input.error = Reason(error);
  }
  return input;
}

} // namespace

Input ReadInput(const std::string &name, bool ignore_missing) {
  if (name == "-") {
    return ReadDescriptor(STDIN_FILENO, "-");
  }
  int fd = -1;
  // Retries an open that a signal interrupted; any other failure leaves errno for the checks
  // below.
  do {
    // Blocking, like any reader: a FIFO waits here for its writer.
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Input input;
    // Only ENOENT with ignore_missing counts as missing; any other failure, and ENOENT without it,
    // gives its reason.
    if (errno == ENOENT && ignore_missing) {
      input.missing = true;
    } else {
      input.error = Reason(errno);
    }
    return input;
  }
  const Descriptor file(fd);
  return ReadDescriptor(file.get(), name);
}

} // namespace morvane::cli
