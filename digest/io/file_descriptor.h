// Opening a file for reading and owning the descriptor: the one place for the
// engine, the many-files library and the tools that open files themselves.
#pragma once

#include <string>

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

enum class OpenMode {
  kBlocking,    // like any reader: a FIFO waits for its writer
  kNonBlocking, // returns at once, so that a FIFO with no writer can be turned away
};

// open(2) for reading only, not inherited by child programs, never becoming
// the controlling terminal, and tried again when a signal interrupts it. On
// failure the result holds no descriptor and errno says why.
UniqueFd OpenForReading(const std::string &path, OpenMode mode);

} // namespace morvane::digest
