// Runs a program the way a shell would and captures what it writes.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace morvane::test {

struct Launch {
  std::string path;              // the executable
  std::vector<std::string> argv; // argv[0] first
  std::string dir;               // working directory
  std::vector<std::string> env;  // the whole environment, "NAME=value"
  std::string input;             // fed through a pipe as standard input...
  std::string input_file;        // ...unless this file is to be standard input
  std::string output_file;       // standard output, instead of a pipe to us
  int user = -1;                 // run as this user and group id (needs root); -1: as we are
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1; // exit status, or 128 + the signal that ended it
};

// The status of a child that could not be set up as asked (no such folder,
// no permission to change user), before the program ran.
inline constexpr int kCannotStart = 126;

Outcome RunProgram(const Launch &launch);

// A user with no rights of its own, for tests of what rights forbid: they do
// not stop root.
inline constexpr int kNobody = 65534;

// A copy of `program` that every user may run, in `folder`, which is opened
// up to every user: the build tree may lie where nobody cannot enter, such
// as a clone in root's home or in a folder made by mktemp -d.
std::string CopyForEveryone(const std::string &program, const std::filesystem::path &folder);

} // namespace morvane::test
