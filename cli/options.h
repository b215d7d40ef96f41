// The command line: md5sum's options, plus -j/--jobs, -r/--recursive and
// --upper.
#pragma once

#include "console.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::cli {

struct Options {
  bool check = false;
  bool binary = false; // '*' before names instead of ' '
  bool tag = false;
  bool zero = false;
  bool ignore_missing = false;
  bool quiet = false;
  bool status = false;
  bool strict = false;
  bool warn = false;
  bool upper = false;
  bool recursive = false; // walk the folders among `files`
  unsigned jobs = 1;
  std::vector<std::string> files; // "-" (standard input) when none was given
};

// Either options to run with, or the exit status to leave with at once (after
// --help, --version or a usage error, which have been written already).
struct CommandLine {
  std::optional<Options> options;
  int exit_status = 0;
};

CommandLine ParseCommandLine(int argc, char **argv, const Console &console);

// A -j value: a whole number from 1 to kMaxJobs.
inline constexpr unsigned kMaxJobs = 1024;
std::optional<unsigned> ParseJobs(std::string_view text);

// One per online processor.
unsigned DefaultJobs();

} // namespace morvane::cli
