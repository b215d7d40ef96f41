// Runs a program the way a shell would and captures what it writes.
#pragma once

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
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1; // exit status, or 128 + the signal that ended it
};

Outcome RunProgram(const Launch &launch);

} // namespace morvane::test
