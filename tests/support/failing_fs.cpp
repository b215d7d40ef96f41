/*
 * Mounts the failing_fs server on a fresh temporary folder, passing it kSize and kFailFrom, and
 * waits until its one file can be stat'ed. Any failure leaves a reason in why_not_. Stop, shared
 * by the failure path and the destructor, acts only while server_ is positive.
 */
#include "failing_fs.h"

#include "fuse_server.h"
#include "test_support.h"

#include <chrono>
#include <thread>

#include <sys/stat.h>

namespace morvane::test {

using namespace std::chrono_literals;

FailingFs::FailingFs() : dir_(std::make_unique<TempDir>()), mountpoint_(dir_->path() / "mnt") {
  why_not_ = WhyNoFuse(MORVANE_FAILING_FS);
  if (!why_not_.empty()) {
    return;
  }
  std::filesystem::create_directory(mountpoint_);
  const std::string log = (dir_->path() / "failing_fs.log").string();
  server_ = StartServer(
      {MORVANE_FAILING_FS, mountpoint_.string(), std::to_string(kSize), std::to_string(kFailFrom)},
      log);
  if (server_ < 0) {
    why_not_ = "cannot start failing_fs";
    return;
  }

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  struct stat st {};
  // The stat succeeds only once the mount is up, since the bare mnt folder is empty.
  while (::stat(file().c_str(), &st) != 0) {
    const bool ended = Ended(server_);
    if (ended || std::chrono::steady_clock::now() > deadline) {
      // Ended already reaped an ended server, so server_ is cleared to keep Stop from signalling
      // it; a server still running is stopped.
      if (ended) {
        server_ = -1;
      }
      Stop();
      why_not_ = "FUSE cannot be mounted here: " + ReadLog(log);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

FailingFs::~FailingFs() {
  Stop();
}

void FailingFs::Stop() {
  if (server_ <= 0) {
    return;
  }
  StopServer(server_, mountpoint_);
  server_ = -1;
}

} // namespace morvane::test
