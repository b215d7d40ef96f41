/*
 * Opens inputs through digest::OpenRegular and turns its refusals into Outcome values. It offers a
 * stream for reading lines, a whole-file read with a size limit, and a folder test.
 */
#include "open_file.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace morvane::read {

bool IsFolder(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Outcome Refusal(const digest::RegularFile &file, bool ignore_missing) {
  return file.error == 0 ? NotRegular() : Unreadable(file.error, ignore_missing);
}

Stream OpenRegularStream(const std::string &path, std::string &reason) {
  digest::RegularFile file = digest::OpenRegular(path);
  if (!file.fd) {
    reason = Refusal(file).error;
    return nullptr;
  }
  // On failure fdopen leaves the descriptor open, so it is released only after the null check:
  // releasing it earlier would leak it, and never releasing it would close it twice.
  Stream stream(::fdopen(file.fd.get(), "r"));
  if (!stream) {
    reason = Reason(errno);
    return nullptr;
  }
  file.fd.release(); // the stream's now
  return stream;
}

std::optional<std::string> ReadSmallFile(const std::string &path, std::uintmax_t max_bytes) {
  const digest::RegularFile file = digest::OpenRegular(path);
  if (!file.fd || static_cast<std::uintmax_t>(file.info.st_size) > max_bytes) {
    return std::nullopt;
  }
  // One byte more than max_bytes is allowed for, so a file that grew after the size check is
  // caught: with max 10 and a file now 11 bytes long, got reaches 11 and the file is refused.
  std::string contents(static_cast<std::size_t>(max_bytes) + 1, '\0');
  std::size_t got = 0;
  while (got < contents.size()) {
    const ssize_t n = ::read(file.fd.get(), contents.data() + got, contents.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) {
    return std::nullopt; // grew since it was looked at
  }
  contents.resize(got);
  return contents;
}

} // namespace morvane::read
