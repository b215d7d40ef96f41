// Starting and stopping the server of a FUSE file system for a test.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace morvane::test {

// Why FUSE cannot be used at all here (no server built, no /dev/fuse), or
// empty. `server` is the built server's path, empty when libfuse3 was missing.
std::string WhyNoFuse(const std::string &server);

// Starts argv[0] with `argv`, its output going to `log`. It is stopped
// (SIGTERM) as well when the thread that started it ends, so that a test that
// crashes leaves no mount behind. -1 when it cannot be started.
pid_t StartServer(const std::vector<std::string> &argv, const std::string &log);

// Whether `server` has ended; reaps it then.
bool Ended(pid_t server);

// SIGTERM, which makes it unmount and exit, and waits for it; one that hangs
// is killed and its mount detached.
void StopServer(pid_t server, const std::filesystem::path &mountpoint);

// What a server that could not mount wrote, for a test's reason to skip.
std::string ReadLog(const std::string &log);

} // namespace morvane::test
