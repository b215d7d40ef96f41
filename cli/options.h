// The command line: md5sum's options, plus -j/--jobs, -r/--recursive,
// --upper, the audit and update of a list (--audit, --update and theirs),
// --exclude and --report.
#pragma once

#include "console.h"
#include "exclusions.h"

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
  // --audit or --update: the list; `files` then holds the folder, if given.
  std::optional<std::string> audit;
  bool update = false;
  bool accept_changes = false;
  bool verbose = false; // --audit and --update: OK files too
  batch::Exclusions exclusions;
  std::optional<std::string> report; // --report: a CSV file
  std::vector<std::string> files;    // "-" (standard input) when none was given
};

// The exit status of a usage error: md5sum's 1, or 2 where --audit or
// --update keeps 1 for differences found.
inline constexpr int kUsageError = 1;
inline constexpr int kAuditUsageError = 2;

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
