// A folder as a spinning disk would serve it, for tests: disk_model_fs
// (disk_model_fs_main.cpp, which tells how it charges) mounted on a fresh
// temporary folder, and what it charged once it is unmounted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/types.h>

namespace morvane::test {

class TempDir;

struct DiskFigures {
  double seconds = 0; // model time charged
  std::uint64_t seeks = 0;
  std::uint64_t reads = 0;
  std::uint64_t bytes = 0;
  std::uint64_t touches = 0; // metadata requests
};

struct Disk {
  double seek_ms = 8;
  double mbps = 150;  // 10^6 bytes a second
  bool sleep = false; // take the time charged, not only count it
};

class DiskModelFs {
public:
  // Shows `backing` read-only at root() once it is mounted (a few seconds at
  // most). Where FUSE cannot be used, mounted() is false and why_not() says
  // why: tests skip then. Stopped as well when the thread that made this
  // object ends.
  explicit DiskModelFs(const std::filesystem::path &backing, const Disk &disk = {});
  ~DiskModelFs();
  DiskModelFs(const DiskModelFs &) = delete;
  DiskModelFs &operator=(const DiskModelFs &) = delete;

  bool mounted() const { return why_not_.empty(); }
  const std::string &why_not() const { return why_not_; }
  const std::filesystem::path &root() const { return mountpoint_; }

  // Unmounts it and returns what it charged, every request since it was
  // mounted; throws when it wrote no figures.
  DiskFigures Unmount();

  // Stops answering (a pulled disk, a hung share: every request waits), or
  // answers again, the requests that waited first.
  void Freeze(bool frozen) const;

private:
  std::unique_ptr<TempDir> dir_;
  std::filesystem::path mountpoint_;
  std::filesystem::path report_;
  pid_t server_ = -1;
  std::string why_not_;
};

} // namespace morvane::test
