/*
 * Turns argv into Options with getopt_long, taking md5sum's options plus this tool's, then runs
 * md5sum's conflict checks before the tool's own and fills in defaults. ParseCommandLine returns
 * either Options or an exit status to leave with, once help, version or a usage error has been
 * printed. The usage status is settled before parsing, by scanning argv for --audit or --update,
 * so an error met before those options still exits 2. --audit and --update share one list field;
 * when getopt takes the option after them as the list, TakeList rewinds so the list comes from the
 * first operand.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>

#include "names.h"
#include "outcome.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#ifndef MORVANE_VERSION
// Builds can define MORVANE_VERSION; otherwise --version prints this text.
#define MORVANE_VERSION "unknown"
#endif

namespace morvane::cli {
namespace {

enum LongOnly : int {
  // Long-only codes start above CHAR_MAX so they can never equal a short option character that
  // getopt_long returns.
  kIgnoreMissing = CHAR_MAX + 1,
  kQuiet,
  kStatus,
  kStrict,
  kTag,
  kUpper,
  kHelp,
  kVersion,
  kAudit,
  kUpdate,
  kAcceptChanges,
  kVerbose,
  kExclude,
  kExcludeFrom,
  kReport,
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
    {"audit", required_argument, nullptr, kAudit},
    {"update", required_argument, nullptr, kUpdate},
    {"accept-changes", no_argument, nullptr, kAcceptChanges},
    {"verbose", no_argument, nullptr, kVerbose},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-from", required_argument, nullptr, kExcludeFrom},
    {"report", required_argument, nullptr, kReport},
    {nullptr, 0, nullptr, 0},
};

void PrintHelp(const Console &console) {
  console.Print("Usage: " + console.program() + " [OPTION]... [FILE]...\n");
  console.Print("  or:  " + console.program() + " [OPTION]... --audit=LIST [FOLDER]\n");
  console.Print("  or:  " + console.program() + " [OPTION]... --update=LIST [FOLDER]\n");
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

Keeping a list (names relative to the list's folder; FOLDER, by default that
folder, is walked as -r walks it):
      --audit=LIST      check FOLDER against LIST: print each file that is
                          not OK (FAILED, missing, moved or new)
      --update=LIST     audit, then rewrite LIST to describe FOLDER as it is
      --accept-changes  with --update, give changed files their new digest
      --verbose         with --audit or --update, print OK files too

With -r, --audit or --update:
      --exclude=PATTERN  leave out files and folders matching PATTERN
      --exclude-from=FILE  leave out what the patterns in FILE match, one a line

With -c, --audit or --update:
      --report=FILE     also write each file's result to FILE as CSV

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

An audit reads each file once and prints 'NAME: FAILED', 'NAME: missing',
'OLD -> NEW: moved' (a listed file gone, and an unlisted one with its
digest) and 'NAME: new', then the counts on standard error. Checksum lists
in FOLDER (*SUMS, md5sum.txt, *.md5, *.sha256 and the like) are never new.
An update keeps the lines of OK files as they are, renames moved files in
place, drops missing ones, appends new ones, and keeps the list's format,
line ends and permissions; it writes a new file and renames it over LIST.
A changed file keeps its old line unless --accept-changes is given.
A PATTERN is matched against paths relative to the folder walked: '*', '?'
and '[...]' as in the shell, but '*' matches a leading dot too; '**' matches
any number of folders; a PATTERN without '/' matches a name at any depth; a
trailing '/' matches folders only. With --audit and --update it decides
what counts as new: listed files are always checked.

Exit status is 0 when all went well, 1 when a file or folder could not be
read, a checksum did not match, or (with --strict) a line was improperly
formatted. With --audit and --update: 0 when every listed file is OK and
nothing is new, missing, moved or unreadable (--update: when the list now
describes FOLDER), 1 otherwise, 2 when the command line, the list or its
update failed.
)");
}

void PrintVersion(const Console &console) {
  console.Print("morvane-md5sum (Morvane MD5) " MORVANE_VERSION "\n");
}

// md5sum's checks, in md5sum's order: the first that fails is reported.
const char *Conflict(const Options &o, int binary) {
  // binary is -1 when neither -b, -t nor --tag was given, so only an explicit --text clashes with
  // --tag; --tag itself sets binary to 1.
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
  // --tag sets binary to 1, so --tag with -c is caught by the --tag check above before this one.
  if (binary >= 0 && o.check) {
    return "the --binary and --text options are meaningless when verifying checksums";
  }
  if (o.recursive && o.check) {
    return "the --recursive option is meaningless when verifying checksums";
  }
  // Without -c these options are refused in every mode, including --audit and --update, where
  // check is also false.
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

// Ours, once md5sum's checks passed.
const char *OwnConflict(const Options &o, int binary, bool excluding) {
  // o.audit holds the list for --update as well, so these checks cover both modes.
  if (o.audit) {
    if (o.check) {
      return "--audit and --update cannot be combined with --check";
    }
    if (o.recursive) {
      return "the --recursive option is meaningless with --audit or --update";
    }
    if (o.tag || o.zero || o.upper || binary >= 0) {
      return "the --tag, --zero, --upper, --binary and --text options are meaningless with "
             "--audit or --update";
    }
  }
  if (o.accept_changes && !o.update) {
    return "the --accept-changes option is meaningful only with --update";
  }
  if (o.verbose && !o.audit) {
    return "the --verbose option is meaningful only with --audit or --update";
  }
  // excluding records that --exclude or --exclude-from was given, even when it added no pattern.
  if (excluding && !o.recursive && !o.audit) {
    return "the --exclude options are meaningful only with --recursive, --audit or --update";
  }
  if (o.report && !o.check && !o.audit) {
    return "the --report option is meaningful only with --check, --audit or --update";
  }
  return nullptr;
}

// Whether `arg` is `option` or an abbreviation of it at least `shortest`
// long, with or without "=value".
bool Abbreviates(std::string_view arg, std::string_view option, std::size_t shortest) {
  // Drops any "=value" before comparing; e.g. "--aud=x" becomes "--aud", 5 characters, at least 4
  // and a prefix of "--audit", so it matches, while "--a" is too short.
  arg = arg.substr(0, arg.find('='));
  return arg.size() >= shortest && option.starts_with(arg);
}

// A usage error exits 2 once the command line asks for an audit or an
// update, wherever on it; 1, as md5sum's, otherwise.
int UsageStatus(int argc, char **argv) {
  // Stops at "--", since what follows are operands: "a --upd=L" gives 2, but "-- --audit" gives 1.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (Abbreviates(argv[i], "--audit", 4) || Abbreviates(argv[i], "--update", 5)) {
      return kAuditUsageError;
    }
  }
  return kUsageError;
}

// The whole of `path`, which may be a pipe (--exclude-from <(...)); 0 or
// the errno that stopped it.
int ReadWhole(const char *path, std::string &text) {
  // Opening read-only blocks on a FIFO until a writer appears, and reading until read returns 0
  // takes a pipe's whole output.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    // An interrupted read is retried; n is -1 then, so the append below adds nothing.
    if (n < 0 && errno != EINTR) {
      const int err = errno;
      ::close(fd);
      return err;
    }
    text.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  }
  ::close(fd);
  return 0;
}

// A file that cannot be read is a usage error naming the shell-quoted path; otherwise the whole
// text, even empty, goes to AddLines.
bool AddExclusionsFrom(const char *file, batch::Exclusions &exclusions, const Console &console) {
  std::string text;
  if (const int err = ReadWhole(file, text)) {
    console.UsageError(batch::QuoteForShell(file) + ": " + read::Reason(err));
    return false;
  }
  exclusions.AddLines(text);
  return true;
}

// --status, --warn and --quiet each cancel the other two.
void SetVerbosity(Options &o, bool status, bool warn, bool quiet) {
  // The last of the three given wins: --status --quiet leaves only quiet set.
  o.status = status;
  o.warn = warn;
  o.quiet = quiet;
}

} // namespace

std::optional<unsigned> ParseJobs(std::string_view text) {
  unsigned value = 0;
  const char *end = text.data() + text.size();
  // from_chars takes no sign or spaces and reports out-of-range values as an error, and stop !=
  // end rejects trailing text: "8" gives 8, while "8x", "0", "1025" and "" give nothing.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 1 || value > kMaxJobs) {
    return std::nullopt;
  }
  return value;
}

unsigned DefaultJobs() {
  // sysconf returns -1 when the count is unknown, which falls back to one thread; larger counts
  // are capped at kMaxJobs.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1) {
    return 1;
  }
  return online > static_cast<long>(kMaxJobs) ? kMaxJobs : static_cast<unsigned>(online);
}

// The list of --audit or --update, from getopt's `optarg`. In
// "--update --accept-changes LIST" getopt took the next option for the list:
// it is read again as the option it is, and the list is then the first
// operand (true), as people write it. "--update=-x" names a list.
bool TakeList(Options &o, char **argv) {
  // A list given as its own argument makes optarg point at argv[optind - 1] itself; if it begins
  // with '-', stepping optind back makes getopt read it again as an option. With "--update=-x",
  // optarg points inside the same argument, so the pointers differ and "-x" is the list.
  if (optarg == argv[optind - 1] && optarg[0] == '-') {
    --optind;
    return true;
  }
  o.audit = optarg;
  return false;
}

// Once getopt is done, the list TakeList left to the operands: the first.
bool TakeListFromOperands(Options &o, int argc, char **argv, const Console &console) {
  // Called after getopt's loop, so argv[optind] is the first operand getopt left; none at all is
  // reported as getopt would report a missing argument.
  if (optind == argc) {
    console.UsageError(std::string("option '--") + (o.update ? "update" : "audit") +
                       "' requires an argument");
    return false;
  }
  o.audit = argv[optind++];
  return true;
}

CommandLine ParseCommandLine(int argc, char **argv, const Console &console) {
  Options o;
  int binary = -1; // not given; 0 text, 1 binary
  bool excluding = false;
  // Computed before parsing so that every usage error below returns the same status, even one met
  // before --audit is reached.
  const int usage_status = UsageStatus(argc, argv);
  std::optional<unsigned> jobs;
  // With glibc's getopt, optind 0 also resets its internal scanning state, not only the position.
  optind = 0; // start afresh, whatever parsed before
  bool list_from_operands = false;
  int opt = 0;
  // The short option string has no leading ':', so getopt prints its own message for an unknown
  // option or a missing argument, which the default case relies on.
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
      // --tag implies binary; "--tag -t" sets binary back to 0 and Conflict then refuses the pair,
      // while "-t --tag" passes.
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
        return {std::nullopt, usage_status};
      }
      break;
    case kAudit:
    case kUpdate:
      // A pending list_from_operands counts as a list already given, since that operand is only
      // taken after the loop.
      if (o.audit || list_from_operands) {
        console.UsageError("only one --audit or --update may be given");
        return {std::nullopt, usage_status};
      }
      o.update = opt == kUpdate;
      list_from_operands = TakeList(o, argv);
      break;
    case kAcceptChanges:
      o.accept_changes = true;
      break;
    case kVerbose:
      o.verbose = true;
      break;
    case kExclude:
      excluding = true;
      o.exclusions.Add(optarg);
      break;
    case kExcludeFrom:
      excluding = true;
      if (!AddExclusionsFrom(optarg, o.exclusions, console)) {
        return {std::nullopt, usage_status};
      }
      break;
    case kReport:
      o.report = optarg;
      break;
    case kHelp:
      PrintHelp(console);
      return {std::nullopt, 0};
    case kVersion:
      PrintVersion(console);
      return {std::nullopt, 0};
    default: // getopt has said what was wrong
      console.TryHelp();
      return {std::nullopt, usage_status};
    }
  }
  if (list_from_operands && !TakeListFromOperands(o, argc, argv, console)) {
    return {std::nullopt, usage_status};
  }
  // md5sum's checks run first, so when both sets would object, md5sum's message is the one shown.
  const char *conflict = Conflict(o, binary);
  if (conflict == nullptr) {
    conflict = OwnConflict(o, binary, excluding);
  }
  if (conflict != nullptr) {
    console.UsageError(conflict);
    return {std::nullopt, usage_status};
  }
  // Only -b or --tag marks names with '*'; -t and the default both write ' '.
  o.binary = binary == 1;
  o.jobs = jobs ? *jobs : DefaultJobs();
  o.files.assign(argv + optind, argv + argc);
  // With a list, the only operand allowed is the folder: "--audit L a b" reports 'b' as extra.
  if (o.audit && o.files.size() > 1) {
    console.UsageError("extra operand '" + o.files[1] + "'");
    return {std::nullopt, usage_status};
  }
  // With no operands, digesting and -c read standard input; an audit keeps files empty, meaning no
  // folder was given.
  if (o.files.empty() && !o.audit) {
    o.files.emplace_back("-");
  }
  return {std::move(o), 0};
}

} // namespace morvane::cli
