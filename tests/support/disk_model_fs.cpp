/*
 * Mounts the disk_model_fs server over a backing folder inside a fresh temporary folder, waits
 * until the mount table lists it, and afterwards reads the figures the server writes as it exits.
 * The constructor records the first failure in why_not_ and returns, which is what mounted()
 * reports. server_ stays -1 unless a server is running. Unmount must stop the server before
 * reading the report, since the server writes the report only on exit.
 */
#include "disk_model_fs.h"

#include <csignal>

#include "fuse_server.h"
#include "test_support.h"

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace morvane::test {
namespace {

using namespace std::chrono_literals;

// Whether `path` is a mount point, from the mount table: a stat of it would
// reach the model and be charged.
bool Listed(const std::filesystem::path &path) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string field;
    // The fifth space-separated field of a mountinfo line is the mount point.
    for (int i = 0; i < 5; ++i) {
      fields >> field;
    }
    if (field == path.string()) {
      return true;
    }
  }
  return false;
}

} // namespace

DiskModelFs::DiskModelFs(const std::filesystem::path &backing, const Disk &disk)
    : dir_(std::make_unique<TempDir>()), mountpoint_(dir_->path() / "mnt"),
      report_(dir_->path() / "figures") {
  why_not_ = WhyNoFuse(MORVANE_DISK_MODEL_FS);
  if (!why_not_.empty()) {
    return;
  }
  // Made before canonical, which throws on a path that does not exist.
  std::filesystem::create_directory(mountpoint_);
  mountpoint_ = std::filesystem::canonical(mountpoint_); // as the mount table names it
  const std::string log = (dir_->path() / "disk_model_fs.log").string();
  std::ostringstream options;
  // With the default Disk this gives "seek_ms=8,mbps=150,report=<dir>/figures", with ",sleep"
  // appended only when sleep is set.
  options << "seek_ms=" << disk.seek_ms << ",mbps=" << disk.mbps << ",report=" << report_.string()
          << (disk.sleep ? ",sleep" : "");
  server_ = StartServer(
      {MORVANE_DISK_MODEL_FS, "-o", options.str(), backing.string(), mountpoint_.string()}, log);
  if (server_ < 0) {
    why_not_ = "cannot start disk_model_fs";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!Listed(mountpoint_)) {
    const bool ended = Ended(server_);
    // An ended server was already reaped by Ended, so only one still running, but unmounted after
    // 10 s, is stopped.
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (!ended) {
        StopServer(server_, mountpoint_);
      }
      server_ = -1;
      why_not_ = "FUSE cannot be mounted here: " + ReadLog(log);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

DiskModelFs::~DiskModelFs() {
  // server_ is -1 after a failed start or after Unmount, so the server is never stopped twice.
  if (server_ > 0) {
    StopServer(server_, mountpoint_);
  }
}

DiskFigures DiskModelFs::Unmount() {
  if (server_ > 0) {
    StopServer(server_, mountpoint_);
    server_ = -1;
  }
  std::ifstream in(report_);
  std::map<std::string, double> values;
  std::string name;
  double value = 0;
  while (in >> name >> value) {
    values[name] = value;
  }
  // Exactly five names are expected: seconds, seeks, reads, bytes and touches. A missing or
  // unreadable report yields fewer and throws.
  if (values.size() != 5) {
    throw std::runtime_error("disk_model_fs wrote no figures to " + report_.string());
  }
  return {values["seconds"], static_cast<std::uint64_t>(values["seeks"]),
          static_cast<std::uint64_t>(values["reads"]), static_cast<std::uint64_t>(values["bytes"]),
          static_cast<std::uint64_t>(values["touches"])};
}

// SIGSTOP halts the whole server, so requests to the mount block until SIGCONT.
void DiskModelFs::Freeze(bool frozen) const {
  if (server_ > 0) {
    ::kill(server_, frozen ? SIGSTOP : SIGCONT);
  }
}

} // namespace morvane::test
