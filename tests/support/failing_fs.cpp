#include "failing_fs.h"

#include "test_support.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::test {
namespace {

using namespace std::chrono_literals;

// Waits up to `limit` for `child` to end; true when it has.
bool Reaped(pid_t child, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    if (::waitpid(child, nullptr, WNOHANG) == child) {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

} // namespace

FailingFs::FailingFs() : dir_(std::make_unique<TempDir>()), mountpoint_(dir_->path() / "mnt") {
  if (std::string_view(MORVANE_FAILING_FS).empty()) {
    why_not_ = "failing_fs was not built: libfuse3 (libfuse3-dev) was missing when the tests were "
               "configured";
    return;
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    why_not_ = "FUSE is not available here: no usable /dev/fuse";
    return;
  }
  std::filesystem::create_directory(mountpoint_);
  const std::string log = (dir_->path() / "failing_fs.log").string();
  std::vector<std::string> args = {MORVANE_FAILING_FS, mountpoint_.string(), std::to_string(kSize),
                                   std::to_string(kFailFrom)};
  std::vector<char *> argv;
  argv.reserve(args.size() + 1);
  for (auto &arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  const pid_t parent = ::getpid();
  server_ = ::fork();
  if (server_ == 0) {
    // Ends with the test, even one that crashes, so no mount is left behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
      ::_exit(1);
    }
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (server_ < 0) {
    why_not_ = "cannot start failing_fs";
    return;
  }

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  struct stat st {};
  while (::stat(file().c_str(), &st) != 0) {
    const bool ended = ::waitpid(server_, nullptr, WNOHANG) == server_;
    if (ended || std::chrono::steady_clock::now() > deadline) {
      if (ended) {
        server_ = -1;
      }
      Stop();
      std::ifstream in(log);
      why_not_ =
          "FUSE cannot be mounted here: " + std::string(std::istreambuf_iterator<char>(in), {});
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
  ::kill(server_, SIGTERM);
  if (!Reaped(server_, 5000ms)) {
    ::kill(server_, SIGKILL);
    ::waitpid(server_, nullptr, 0);
    ::umount2(mountpoint_.c_str(), MNT_DETACH);
  }
  server_ = -1;
}

} // namespace morvane::test
