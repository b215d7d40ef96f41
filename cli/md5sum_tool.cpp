#include "md5sum_tool.h"

#include "check_line.h"
#include "input.h"
#include "names.h"
#include "ordered_runner.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace morvane::cli {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Hex(const Md5Digest &digest, bool upper) {
  std::string hex = Md5DigestToHex(digest);
  if (!upper) {
    std::transform(hex.begin(), hex.end(), hex.begin(), Lower);
  }
  return hex;
}

// `hex  name`, `hex *name` or `MD5 (name) = hex`, escaped unless -z.
std::string DigestLine(const Md5Digest &digest, const std::string &name, const Options &o) {
  const bool escape = !o.zero && NeedsEscape(name);
  const std::string shown = escape ? EscapeName(name) : name;
  std::string line = escape ? "\\" : "";
  if (o.tag) {
    line += "MD5 (" + shown + ") = " + Hex(digest, o.upper);
  } else {
    line += Hex(digest, o.upper) + ' ' + (o.binary ? '*' : ' ') + shown;
  }
  line += o.zero ? '\0' : '\n';
  return line;
}

// The listed digits may be in either case.
bool SameDigest(const std::string &hex, const Md5Digest &digest) {
  const std::string actual = Hex(digest, false);
  return std::equal(hex.begin(), hex.end(), actual.begin(), actual.end(),
                    [](char listed, char computed) { return Lower(listed) == computed; });
}

class DigestJob final : public Job {
public:
  DigestJob(std::string name, const Options &options, const Console &console, bool &all_read)
      : name_(std::move(name)), options_(options), console_(console), all_read_(all_read) {}

  bool RunsOnSubmitter() const override { return name_ == "-"; }
  void Run() override { input_ = ReadInput(name_, false); }
  void Emit() override {
    if (!input_.error.empty()) {
      console_.Message(QuoteForShell(name_) + ": " + input_.error);
      all_read_ = false;
      return;
    }
    console_.Print(DigestLine(input_.digest, name_, options_));
  }

private:
  std::string name_;
  const Options &options_;
  const Console &console_;
  bool &all_read_;
  Input input_;
};

// What one list gave; written by its jobs as they are emitted.
struct Tally {
  std::uintmax_t misformatted = 0;
  std::uintmax_t unreadable = 0;
  std::uintmax_t mismatched = 0;
  bool matched = false;
};

class VerifyJob final : public Job {
public:
  VerifyJob(CheckLine line, const Options &options, const Console &console, Tally &tally)
      : line_(std::move(line)), options_(options), console_(console), tally_(tally) {}

  bool RunsOnSubmitter() const override { return line_.name == "-"; }
  void Run() override { input_ = ReadInput(line_.name, options_.ignore_missing); }
  void Emit() override {
    if (!input_.error.empty()) {
      // Said even with --status, as md5sum does.
      console_.Message(QuoteForShell(line_.name) + ": " + input_.error);
      ++tally_.unreadable;
      Report("FAILED open or read");
    } else if (!input_.missing) {
      const bool match = SameDigest(line_.hex, input_.digest);
      if (match) {
        tally_.matched = true;
      } else {
        ++tally_.mismatched;
      }
      if (!match || !options_.quiet) {
        Report(match ? "OK" : "FAILED");
      }
    }
  }

private:
  void Report(const char *verdict) const {
    if (options_.status) {
      return;
    }
    // Escaped only when a newline would split the line, which keeps the
    // usual output easy to read back.
    std::string text;
    if (line_.name.find('\n') != std::string::npos) {
      text = '\\';
      text += EscapeName(line_.name);
    } else {
      text = line_.name;
    }
    text += ": ";
    text += verdict;
    text += '\n';
    console_.Print(text);
  }

  CheckLine line_;
  const Options &options_;
  const Console &console_;
  Tally &tally_;
  Input input_;
};

class MalformedLineJob final : public Job {
public:
  MalformedLineJob(std::string where, const Options &options, const Console &console, Tally &tally)
      : where_(std::move(where)), options_(options), console_(console), tally_(tally) {}

  bool RunsOnSubmitter() const override { return true; } // nothing to read
  void Emit() override {
    ++tally_.misformatted;
    if (options_.warn) {
      console_.Message(where_ + ": improperly formatted MD5 checksum line");
    }
  }

private:
  std::string where_;
  const Options &options_;
  const Console &console_;
  Tally &tally_;
};

std::string Counted(std::uintmax_t n, const char *one, const char *many) {
  return "WARNING: " + std::to_string(n) + ' ' + (n == 1 ? one : many);
}

class ListChecker {
public:
  ListChecker(const Options &options, const Console &console)
      : options_(options), console_(console), runner_(options.jobs) {}

  bool Check(const std::string &list) {
    const bool from_stdin = list == "-";
    const std::string shown = QuoteForShell(from_stdin ? "standard input" : list);
    std::FILE *stream = from_stdin ? stdin : std::fopen(list.c_str(), "re");
    if (stream == nullptr) {
      console_.Message(QuoteForShell(list) + ": " + std::strerror(errno));
      return false;
    }
    Tally tally;
    const bool any_entry = SubmitLines(stream, from_stdin, shown, tally);
    const bool read_failed = std::ferror(stream) != 0;
    if (from_stdin) {
      std::clearerr(stream);
    } else {
      std::fclose(stream);
    }
    runner_.Drain(); // the jobs write to `tally`
    if (read_failed) {
      console_.Message(shown + ": read error");
      return false;
    }
    if (!any_entry) {
      console_.Message(shown + ": no properly formatted checksum lines found");
      return false;
    }
    Summarise(shown, tally);
    return tally.matched && tally.mismatched == 0 && tally.unreadable == 0 &&
           (!options_.strict || tally.misformatted == 0);
  }

private:
  // True when some line named a file to verify.
  bool SubmitLines(std::FILE *stream, bool from_stdin, const std::string &shown, Tally &tally) {
    bool any_entry = false;
    char *buffer = nullptr;
    std::size_t capacity = 0;
    std::uintmax_t number = 0;
    ssize_t length = 0;
    while ((length = ::getline(&buffer, &capacity, stream)) > 0) {
      ++number;
      std::string_view text(buffer, static_cast<std::size_t>(length));
      if (text.back() == '\n') {
        text.remove_suffix(1);
      }
      CheckLine line = ParseCheckLine(text);
      if (line.kind == CheckLine::Kind::Ignored) {
        continue;
      }
      // A list read from standard input cannot also name it.
      if (!order_.Admit(line) || (from_stdin && line.name == "-")) {
        runner_.Submit(std::make_unique<MalformedLineJob>(shown + ": " + std::to_string(number),
                                                          options_, console_, tally));
        continue;
      }
      any_entry = true;
      runner_.Submit(std::make_unique<VerifyJob>(std::move(line), options_, console_, tally));
    }
    std::free(buffer);
    return any_entry;
  }

  void Summarise(const std::string &shown, const Tally &tally) const {
    if (options_.status) {
      return;
    }
    if (tally.misformatted != 0) {
      console_.Message(Counted(tally.misformatted, "line is improperly formatted",
                               "lines are improperly formatted"));
    }
    if (tally.unreadable != 0) {
      console_.Message(Counted(tally.unreadable, "listed file could not be read",
                               "listed files could not be read"));
    }
    if (tally.mismatched != 0) {
      console_.Message(Counted(tally.mismatched, "computed checksum did NOT match",
                               "computed checksums did NOT match"));
    }
    if (options_.ignore_missing && !tally.matched) {
      console_.Message(shown + ": no file was verified");
    }
  }

  const Options &options_;
  const Console &console_;
  LineOrder order_; // md5sum keeps it from one list to the next
  OrderedRunner runner_;
};

} // namespace

int DigestFiles(const Options &options, const Console &console) {
  bool all_read = true;
  {
    OrderedRunner runner(options.jobs);
    for (const std::string &name : options.files) {
      runner.Submit(std::make_unique<DigestJob>(name, options, console, all_read));
    }
  } // every job emitted
  return all_read ? EXIT_SUCCESS : EXIT_FAILURE;
}

int CheckLists(const Options &options, const Console &console) {
  ListChecker checker(options, console);
  bool all_passed = true;
  for (const std::string &list : options.files) {
    all_passed = checker.Check(list) && all_passed;
  }
  return all_passed ? EXIT_SUCCESS : EXIT_FAILURE;
}

int RunTool(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  // Whole lines, written as soon as they are complete, as md5sum writes them.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const Console console(argc > 0 ? argv[0] : "morvane-md5sum", stdout, stderr);
  const CommandLine command_line = ParseCommandLine(argc, argv, console);
  int status = command_line.exit_status;
  if (command_line.options) {
    const Options &options = *command_line.options;
    status = options.check ? CheckLists(options, console) : DigestFiles(options, console);
  }
  return console.Close(status);
}

} // namespace morvane::cli
