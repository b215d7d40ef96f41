#include "input.h"

#include "file_descriptor.h"
#include "md5_stream.h"

#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace morvane::batch {
namespace {

using morvane::digest::OpenForReading;
using morvane::digest::OpenMode;
using morvane::digest::UniqueFd;

std::string Reason(int err) {
  return std::error_code(err, std::generic_category()).message();
}

std::string Reason(const Md5FileError &error) {
  return error.code() ? error.code().message() : error.what();
}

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
  // Blocking, like any reader: a FIFO waits here for its writer.
  const UniqueFd file = OpenForReading(name, OpenMode::kBlocking);
  if (!file) {
    return Unreadable(errno, ignore_missing);
  }
  return ReadDescriptor(file.get(), name);
}

Input Unreadable(int err, bool ignore_missing) {
  Input input;
  if (err == ENOENT && ignore_missing) {
    input.missing = true;
  } else {
    input.error = Reason(err);
  }
  return input;
}

} // namespace morvane::batch
