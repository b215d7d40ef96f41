/*
 * Starts a program in a forked child with standard input, output and error wired to pipes, or to
 * files when asked, and gathers its results. The parent feeds the input and drains both outputs in
 * a single poll loop, then waits for the child and turns how it ended into one status number.
 * CopyForEveryone places a copy of a program that any user may run.
 */
#include "run_program.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvane::test {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

// O_CLOEXEC shuts every pipe end at exec except those the child dup2s onto 0, 1 and 2, since dup2
// clears the flag on its target.
Pipe MakePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  return {fds[0], fds[1]};
}

// Built before fork, because allocating in the child is not async-signal-safe; the pointers stay
// valid while `strings` lives.
std::vector<char *> Pointers(const std::vector<std::string> &strings) {
  std::vector<char *> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string &s : strings) {
    pointers.push_back(const_cast<char *>(s.c_str()));
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void BecomeChild(const Launch &launch, const Pipe &in, const Pipe &out,
                              const Pipe &err, char *const *argv, char *const *envp) {
  int input = in.read;
  if (!launch.input_file.empty()) {
    input = ::open(launch.input_file.c_str(), O_RDONLY);
  }
  int output = out.write;
  if (!launch.output_file.empty()) {
    // Opened without O_CREAT or O_TRUNC, so the file must already exist and is written from its
    // start.
    output = ::open(launch.output_file.c_str(), O_WRONLY);
  }
  // The groups and gid are dropped before the uid, because after setuid the process may no longer
  // change them.
  if (launch.user >= 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(launch.user) != 0 || ::setuid(launch.user) != 0)) {
    ::_exit(kCannotStart);
  }
  if (input < 0 || output < 0 || ::chdir(launch.dir.c_str()) != 0 ||
      ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
      ::dup2(err.write, STDERR_FILENO) < 0) {
    ::_exit(kCannotStart);
  }
  ::execve(launch.path.c_str(), argv, envp);
  ::_exit(127);
}

// Writes what `fd` takes of the rest of `input`; false once all is written
// or the reader has gone away.
bool Feed(int fd, const std::string &input, std::size_t &sent) {
  // A failed write, such as EPIPE once the child has closed its input, ends the feeding.
  const ssize_t n = ::write(fd, input.data() + sent, input.size() - sent);
  if (n > 0) {
    sent += static_cast<std::size_t>(n);
  }
  return n >= 0 && sent < input.size();
}

// Appends what `fd` has; false at its end.
bool Collect(int fd, std::string &sink) {
  char buffer[4096];
  // A return of 0 (end of file) or an error ends the collecting.
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n > 0) {
    sink.append(buffer, static_cast<std::size_t>(n));
  }
  return n > 0;
}

// Feeds `input` and collects both outputs at once, so that neither side can
// fill a pipe and wait for the other.
void Exchange(const std::string &input, int to_child, int from_out, int from_err,
              Outcome &outcome) {
  std::size_t sent = 0;
  // With no input the write end is closed at once, so the child reads end of file immediately.
  if (input.empty()) {
    ::close(to_child);
    to_child = -1;
  } else {
    ::fcntl(to_child, F_SETFL, O_NONBLOCK);
  }
  // poll skips negative descriptors, so a closed stream stays in the array without being watched.
  std::array<pollfd, 3> fds{{{to_child, POLLOUT, 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}}};
  const auto ready = [&](std::size_t i) { return fds[i].fd >= 0 && fds[i].revents != 0; };
  const auto finish = [&](std::size_t i) {
    ::close(fds[i].fd);
    fds[i].fd = -1;
  };
  // Output streams close only at end of file, once the child and anything it started have closed
  // them.
  while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::runtime_error("poll failed");
    }
    if (ready(0) && !Feed(fds[0].fd, input, sent)) {
      finish(0);
    }
    if (ready(1) && !Collect(fds[1].fd, outcome.out)) {
      finish(1);
    }
    if (ready(2) && !Collect(fds[2].fd, outcome.err)) {
      finish(2);
    }
  }
}

} // namespace

Outcome RunProgram(const Launch &launch) {
  // A child that exits without reading its input must not take us with it.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<char *> argv = Pointers(launch.argv);
  const std::vector<char *> envp = Pointers(launch.env);
  const Pipe in = MakePipe();
  const Pipe out = MakePipe();
  const Pipe err = MakePipe();
  const pid_t pid = ::fork();
  if (pid < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid == 0) {
    BecomeChild(launch, in, out, err, argv.data(), envp.data());
  }
  ::close(in.read);
  ::close(out.write);
  ::close(err.write);
  Outcome outcome;
  // Exchange can end only because the parent has already closed its copies of the child's write
  // ends.
  Exchange(launch.input, in.write, out.read, err.read, outcome);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // For example, a child killed by SIGKILL (9) yields 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// copy_file throws if the copy already exists; both the folder and the copy are set to mode 0755.
std::string CopyForEveryone(const std::string &program, const std::filesystem::path &folder) {
  const std::filesystem::path copy = folder / std::filesystem::path(program).filename();
  std::filesystem::copy_file(program, copy);
  if (::chmod(folder.c_str(), 0755) != 0 || ::chmod(copy.c_str(), 0755) != 0) {
    throw std::runtime_error("cannot open up " + copy.string());
  }
  return copy;
}

} // namespace morvane::test
