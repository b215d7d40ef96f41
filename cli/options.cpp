#include "options.h"

#include <charconv>
#include <climits>

#include <getopt.h>
#include <unistd.h>

#ifndef MORVANE_VERSION
#define MORVANE_VERSION "unknown"
#endif

namespace morvane::cli {
namespace {

enum LongOnly : int {
  kIgnoreMissing = CHAR_MAX + 1,
  kQuiet,
  kStatus,
  kStrict,
  kTag,
  kUpper,
  kHelp,
  kVersion,
};

// md5sum's options in md5sum's order, which getopt follows when it lists
// the candidates for an ambiguous abbreviation such as --s.
const option kLongOptions[] = {
    {"check", no_argument, nullptr, 'c'},
    {"ignore-missing", no_argument, nullptr, kIgnoreMissing},
    {"quiet", no_argument, nullptr, kQuiet},
    {"status", no_argument, nullptr, kStatus},
    {"warn", no_argument, nullptr, 'w'},
    {"strict", no_argument, nullptr, kStrict},
    {"tag", no_argument, nullptr, kTag},
    {"zero", no_argument, nullptr, 'z'},
    {"binary", no_argument, nullptr, 'b'},
    {"text", no_argument, nullptr, 't'},
    {"jobs", required_argument, nullptr, 'j'},
    {"recursive", no_argument, nullptr, 'r'},
    {"upper", no_argument, nullptr, kUpper},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

void PrintHelp(const Console &console) {
  console.Print("Usage: " + console.program() + " [OPTION]... [FILE]...\n");
  console.Print(R"(Print or check MD5 (128-bit) checksums, several files at once.

With no FILE, or when FILE is -, read standard input.
Mandatory arguments to long options are mandatory for short options too.
  -b, --binary          mark files as read in binary mode ('*' before the name)
  -c, --check           read checksums from the FILEs and check them
  -j, --jobs=N          digest with N threads, each reading many files at once
                          (default: one thread per CPU)
  -r, --recursive       digest every file below the folders among the FILEs
      --tag             write BSD-style lines: MD5 (FILE) = DIGEST
  -t, --text            mark files as read in text mode (the default)
      --upper           write digests in uppercase hexadecimal
  -z, --zero            end each output line with NUL, not newline,
                          and leave file names unescaped

Only when checking:
      --ignore-missing  skip listed files that do not exist, without failing
      --quiet           print nothing for files that verify
      --status          print nothing at all; the exit status tells
      --strict          fail on improperly formatted checksum lines
  -w, --warn            warn about each improperly formatted checksum line

      --help            display this help and exit
      --version         output version information and exit

Digests follow RFC 1321. Binary and text mode read the same bytes here.
Results come out in the order of the FILEs, however many are read at once.
With -r, the files below a FOLDER come out named from it as given, in the
bytewise order of their paths: as 'find FOLDER -xtype f | LC_ALL=C sort'
lists them. Symbolic links to files are digested as files, and a link that
leads nowhere is reported as a file that cannot be read; links to folders
inside are not followed, and FIFOs, sockets and devices are passed over.
A checksum list may hold this tool's lines, BSD-style lines and OpenSSL's.
Exit status is 0 when all went well, 1 when a file or folder could not be
read, a checksum did not match, or (with --strict) a line was improperly
formatted.
)");
}

void PrintVersion(const Console &console) {
  console.Print("morvane-md5sum (Morvane MD5) " MORVANE_VERSION "\n");
}

// md5sum's checks, in md5sum's order: the first that fails is reported.
const char *Conflict(const Options &o, int binary) {
  if (o.tag && binary == 0) {
    return "--tag does not support --text mode";
  }
  if (o.zero && o.check) {
    return "the --zero option is not supported when verifying checksums";
  }
  if (o.tag && o.check) {
    return "the --tag option is meaningless when verifying checksums";
  }
  if (o.upper && o.check) {
    return "the --upper option is meaningless when verifying checksums";
  }
  if (binary >= 0 && o.check) {
    return "the --binary and --text options are meaningless when verifying checksums";
  }
  if (o.recursive && o.check) {
    return "the --recursive option is meaningless when verifying checksums";
  }
  if (!o.check) {
    if (o.ignore_missing) {
      return "the --ignore-missing option is meaningful only when verifying checksums";
    }
    if (o.status) {
      return "the --status option is meaningful only when verifying checksums";
    }
    if (o.warn) {
      return "the --warn option is meaningful only when verifying checksums";
    }
    if (o.quiet) {
      return "the --quiet option is meaningful only when verifying checksums";
    }
    if (o.strict) {
      return "the --strict option is meaningful only when verifying checksums";
    }
  }
  return nullptr;
}

// --status, --warn and --quiet each cancel the other two.
void SetVerbosity(Options &o, bool status, bool warn, bool quiet) {
  o.status = status;
  o.warn = warn;
  o.quiet = quiet;
}

} // namespace

std::optional<unsigned> ParseJobs(std::string_view text) {
  unsigned value = 0;
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 1 || value > kMaxJobs) {
    return std::nullopt;
  }
  return value;
}

unsigned DefaultJobs() {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1) {
    return 1;
  }
  return online > static_cast<long>(kMaxJobs) ? kMaxJobs : static_cast<unsigned>(online);
}

CommandLine ParseCommandLine(int argc, char **argv, const Console &console) {
  Options o;
  int binary = -1; // not given; 0 text, 1 binary
  std::optional<unsigned> jobs;
  optind = 0; // start afresh, whatever parsed before
  int opt = 0;
  while ((opt = ::getopt_long(argc, argv, "bcj:rtwz", kLongOptions, nullptr)) != -1) {
    switch (opt) {
    case 'b':
      binary = 1;
      break;
    case 't':
      binary = 0;
      break;
    case 'c':
      o.check = true;
      break;
    case 'r':
      o.recursive = true;
      break;
    case 'z':
      o.zero = true;
      break;
    case kTag:
      o.tag = true;
      binary = 1;
      break;
    case kIgnoreMissing:
      o.ignore_missing = true;
      break;
    case kStrict:
      o.strict = true;
      break;
    case kStatus:
      SetVerbosity(o, true, false, false);
      break;
    case 'w':
      SetVerbosity(o, false, true, false);
      break;
    case kQuiet:
      SetVerbosity(o, false, false, true);
      break;
    case kUpper:
      o.upper = true;
      break;
    case 'j':
      jobs = ParseJobs(optarg);
      if (!jobs) {
        console.UsageError(std::string("invalid number of jobs: '") + optarg + "'");
        return {std::nullopt, 1};
      }
      break;
    case kHelp:
      PrintHelp(console);
      return {std::nullopt, 0};
    case kVersion:
      PrintVersion(console);
      return {std::nullopt, 0};
    default: // getopt has said what was wrong
      console.TryHelp();
      return {std::nullopt, 1};
    }
  }
  if (const char *conflict = Conflict(o, binary)) {
    console.UsageError(conflict);
    return {std::nullopt, 1};
  }
  o.binary = binary == 1;
  o.jobs = jobs ? *jobs : DefaultJobs();
  o.files.assign(argv + optind, argv + argc);
  if (o.files.empty()) {
    o.files.emplace_back("-");
  }
  return {std::move(o), 0};
}

} // namespace morvane::cli
