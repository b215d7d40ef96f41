// Opening a file for reading, regular files only, and owning the descriptor:
// the one rule for every part of the project that opens a file named by
// someone else (the engine's file digests, the many-files reader, checksum
// lists, the window's lookups beside a file).
#pragma once

#include <string>

#include <sys/stat.h>

namespace morvane::digest {

// Owns one open descriptor (or none, -1) and closes it when it goes.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept;
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  ~UniqueFd();

  int get() const noexcept { return fd_; }
  explicit operator bool() const noexcept { return fd_ >= 0; }
  int release() noexcept;

private:
  int fd_ = -1;
};

// What OpenRegular found.
struct RegularFile {
  UniqueFd fd;         // open for reading, blocking reads; none on failure
  struct stat info {}; // of what was opened
  // On failure: the system's reason, EISDIR for a folder, or 0 for anything
  // else that is not a regular file (a FIFO, socket or device).
  int error = 0;
};

// Opens `path` (links followed) for reading only when it is a regular file.
// It is looked at before it is opened, so that a FIFO, socket or device is
// never opened (a FIFO's open waits for a writer; a tape's rewinds it); it is
// opened without waiting and looked at again, in case the name was swapped in
// between; then its reads are made blocking again, as any reader's, so that a
// file system without non-blocking reads never answers EAGAIN. Not inherited
// by child programs, never the controlling terminal, retried on EINTR. A file
// whose holder has a lease on it is opened once the lease is given up, as any
// reader would.
RegularFile OpenRegular(const std::string &path);

} // namespace morvane::digest
