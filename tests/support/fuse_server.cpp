/*
 * Helpers shared by the FUSE test fixtures: checking that FUSE can be used, forking a server with
 * its output sent to a log, polling for its end, stopping it, and reading its log. A pid from
 * StartServer is meant for Ended and StopServer, both of which reap it through waitpid.
 */
#include "fuse_server.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::test {

using namespace std::chrono_literals;

std::string WhyNoFuse(const std::string &server) {
  if (server.empty()) {
    return "the FUSE file systems were not built: libfuse3 (libfuse3-dev) was missing when the "
           "tests were configured";
  }
  if (::access("/dev/fuse", R_OK | W_OK) != 0) {
    return "FUSE is not available here: no usable /dev/fuse";
  }
  return "";
}

pid_t StartServer(const std::vector<std::string> &argv, const std::string &log) {
  // execv takes non-const char pointers, so the strings are copied and pointed into; the list ends
  // with a null.
  std::vector<std::string> args = argv;
  std::vector<char *> pointers;
  pointers.reserve(args.size() + 1);
  for (auto &arg : args) {
    pointers.push_back(arg.data());
  }
  pointers.push_back(nullptr);

  // Taken before fork, so that the child can tell whether the parent ended before PR_SET_PDEATHSIG
  // took effect.
  const pid_t parent = ::getpid();
  const pid_t server = ::fork();
  if (server == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) {
      ::_exit(1);
    }
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execv(pointers[0], pointers.data());
    ::_exit(127);
  }
  // fork gives -1 on failure, which callers check.
  return server;
}

bool Ended(pid_t server) {
  // With WNOHANG waitpid returns 0 while the server runs; only its own pid means it ended and was
  // reaped.
  return ::waitpid(server, nullptr, WNOHANG) == server;
}

void StopServer(pid_t server, const std::filesystem::path &mountpoint) {
  ::kill(server, SIGTERM);
  ::kill(server, SIGCONT); // one that was frozen must run to end
  // A server gets 5 s to exit. After that it is killed, and since it cannot unmount itself then,
  // its mount is detached lazily.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!Ended(server)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(server, SIGKILL);
      ::waitpid(server, nullptr, 0);
      ::umount2(mountpoint.c_str(), MNT_DETACH);
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
}

std::string ReadLog(const std::string &log) {
  std::ifstream in(log);
  return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace morvane::test
