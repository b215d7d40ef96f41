// Storage that fails mid-file, for tests: failing_fs (failing_fs_main.cpp)
// mounted on a fresh temporary folder for the life of the object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/types.h>

namespace morvane::test {

class TempDir;

class FailingFs {
public:
  static constexpr std::uint64_t kSize = std::uint64_t{8} << 20;
  static constexpr std::uint64_t kFailFrom = std::uint64_t{4} << 20;

  // Starts failing_fs and waits (a few seconds at most) until it is mounted.
  // It is stopped as well when the thread that made this object ends, so that
  // a test that crashes leaves no mount behind.
  // Where FUSE cannot be used (no /dev/fuse, no right to mount), mounted() is
  // false and why_not() says why: tests skip then.
  FailingFs();
  // Stops it (SIGTERM: it unmounts and exits) and waits for it.
  ~FailingFs();
  FailingFs(const FailingFs &) = delete;
  FailingFs &operator=(const FailingFs &) = delete;

  bool mounted() const { return why_not_.empty(); }
  const std::string &why_not() const { return why_not_; }
  // The one file: kSize bytes, byte i is i % 251; reads that reach kFailFrom
  // or beyond fail with EIO.
  std::string file() const { return (mountpoint_ / "failing").string(); }

private:
  void Stop();

  std::unique_ptr<TempDir> dir_;
  std::filesystem::path mountpoint_;
  pid_t server_ = -1;
  std::string why_not_;
};

} // namespace morvane::test
