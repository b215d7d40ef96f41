#include "input.h"

#include "file_descriptor.h"

#include <cerrno>
#include <cstddef>
#include <span>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace morvane::batch {
namespace {

using morvane::digest::OpenForReading;
using morvane::digest::OpenMode;
using morvane::digest::UniqueFd;

std::string Reason(int err) {
  return std::error_code(err, std::generic_category()).message();
}

// Everything `fd` yields from where it stands, read as any reader would.
Input ReadDescriptor(int fd) {
  // Large enough that system calls cost next to nothing beside the digest,
  // small enough to stay in the CPU's cache from the copy to the digest.
  constexpr std::size_t kChunk = std::size_t{128} << 10;
  thread_local std::vector<std::byte> chunk(kChunk);
  Md5 md5;
  Input input;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n == 0) {
      break;
    }
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Unreadable(errno);
    }
    md5.Update(std::span(chunk).first(static_cast<std::size_t>(n)));
    input.size += static_cast<std::uint64_t>(n);
  }
  input.digest = md5.Final();
  return input;
}

Input NotRegular() {
  Input input;
  input.error = kNotRegular;
  return input;
}

// Opens nothing but a regular file; a FIFO's open would wait for its writer.
Input ReadRegular(const std::string &name, const ReadRules &rules) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    return Unreadable(errno, rules.ignore_missing);
  }
  if (S_ISDIR(st.st_mode)) {
    return Unreadable(EISDIR); // md5sum's words for a folder
  }
  if (!S_ISREG(st.st_mode)) {
    return NotRegular();
  }
  // Not blocking, in case the name became a FIFO since.
  const UniqueFd file = OpenForReading(name, OpenMode::kNonBlocking);
  if (!file) {
    return Unreadable(errno, rules.ignore_missing);
  }
  if (::fstat(file.get(), &st) != 0) {
    return Unreadable(errno);
  }
  if (!S_ISREG(st.st_mode)) {
    return NotRegular();
  }
  return ReadDescriptor(file.get());
}

} // namespace

Input ReadInput(const std::string &name, const ReadRules &rules) {
  if (rules.regular_only) {
    return ReadRegular(name, rules);
  }
  if (name == "-") {
    return ReadDescriptor(STDIN_FILENO);
  }
  // Blocking, like any reader: a FIFO waits here for its writer.
  const UniqueFd file = OpenForReading(name, OpenMode::kBlocking);
  if (!file) {
    return Unreadable(errno, rules.ignore_missing);
  }
  return ReadDescriptor(file.get());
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
