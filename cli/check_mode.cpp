// Check mode: reads checksum lists and verifies the files they name.
#include "check_line.h"
#include "check_list.h"
#include "digester.h"
#include "md5sum_tool.h"
#include "names.h"
#include "report_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace morvane::cli {
namespace {

using batch::Digester;
using batch::LineOrder;
using batch::QuoteForShell;
using batch::VerdictLine;
using read::Outcome;

std::string Counted(std::uintmax_t n, const char *one, const char *many) {
  return "WARNING: " + std::to_string(n) + ' ' + (n == 1 ? one : many);
}

// What one list gave; written by the reports as they are made.
struct Tally {
  std::uintmax_t misformatted = 0;
  std::uintmax_t unreadable = 0;
  std::uintmax_t mismatched = 0;
  bool matched = false;
};

class ListChecker {
public:
  ListChecker(const Options &options, const Console &console, ReportFile &report)
      : options_(options), console_(console), report_(report),
        digester_(options.jobs, {.ignore_missing = options.ignore_missing}) {}

  // Reads the list and hands its files to the digester; what they give, and
  // then what the list as a whole gave, is said in its turn. Lists are not
  // waited for one by one: the files of the next are read while those of
  // the last are still being digested, as if they were one list.
  void Check(const std::string &list) {
    const bool from_stdin = list == "-";
    const std::string shown = QuoteForShell(from_stdin ? "standard input" : list);
    std::FILE *stream = from_stdin ? stdin : std::fopen(list.c_str(), "re");
    if (stream == nullptr) {
      digester_.Note([this, message = QuoteForShell(list) + ": " + std::strerror(errno)] {
        console_.Message(message);
        all_passed_ = false;
      });
      return;
    }
    digester_.Note([this] { tally_ = Tally{}; });
    const bool any_entry = SubmitLines(stream, from_stdin, shown);
    const bool read_failed = std::ferror(stream) != 0;
    if (from_stdin) {
      std::clearerr(stream);
    } else {
      std::fclose(stream);
    }
    digester_.Note([this, shown, any_entry, read_failed] {
      all_passed_ = Conclude(shown, any_entry, read_failed) && all_passed_;
    });
  }

  // True when every list passed, once all are said.
  bool Finish() {
    digester_.Drain(); // the reports write to tally_ and all_passed_
    return all_passed_;
  }

private:
  // True when some line named a file to verify.
  bool SubmitLines(std::FILE *stream, bool from_stdin, const std::string &shown) {
    bool any_entry = false;
    batch::CheckListReader reader(stream, order_);
    while (std::optional<batch::CheckListReader::Line> line = reader.Next()) {
      // A list read from standard input cannot also name it.
      if (line->misformatted || (from_stdin && line->entry.name == "-")) {
        digester_.Note(
            [this, where = shown + ": " + std::to_string(line->number)] { Misformatted(where); });
        continue;
      }
      any_entry = true;
      digester_.Digest(
          std::move(line->entry.name),
          [this, listed = line->entry.digest](const std::string &name, const Outcome &outcome) {
            Verify(name, listed, outcome);
          });
    }
    return any_entry;
  }

  void Misformatted(const std::string &where) {
    ++tally_.misformatted;
    if (options_.warn) {
      console_.Message(where + ": improperly formatted MD5 checksum line");
    }
  }

  void Verify(const std::string &name, const Md5Digest &listed, const Outcome &outcome) {
    AddRow(name, listed, outcome);
    if (!outcome.error.empty()) {
      // Said even with --status, as md5sum does.
      console_.Message(QuoteForShell(name) + ": " + outcome.error);
      ++tally_.unreadable;
      Report(name, "FAILED open or read");
    } else if (!outcome.missing) {
      const bool match = listed == outcome.digest;
      if (match) {
        tally_.matched = true;
      } else {
        ++tally_.mismatched;
      }
      if (!match || !options_.quiet) {
        Report(name, match ? "OK" : "FAILED");
      }
    }
  }

  void AddRow(const std::string &name, const Md5Digest &listed, const Outcome &outcome) const {
    batch::ReportRow row{name, std::nullopt, listed, std::nullopt, outcome.error};
    if (outcome.missing) {
      row.result = "missing";
    } else if (outcome.Read()) {
      row.size = outcome.size;
      row.computed = outcome.digest;
      row.result = outcome.digest == listed ? "OK" : "FAILED";
    }
    report_.Add(row);
  }

  void Report(const std::string &name, const char *verdict) const {
    if (!options_.status) {
      console_.Print(VerdictLine(name, verdict));
    }
  }

  // The list's own verdict, after its files': true when it passed.
  bool Conclude(const std::string &shown, bool any_entry, bool read_failed) const {
    if (read_failed) {
      console_.Message(shown + ": read error");
      return false;
    }
    if (!any_entry) {
      console_.Message(shown + ": no properly formatted checksum lines found");
      return false;
    }
    Summarise(shown);
    return tally_.matched && tally_.mismatched == 0 && tally_.unreadable == 0 &&
           (!options_.strict || tally_.misformatted == 0);
  }

  void Summarise(const std::string &shown) const {
    if (options_.status) {
      return;
    }
    if (tally_.misformatted != 0) {
      console_.Message(Counted(tally_.misformatted, "line is improperly formatted",
                               "lines are improperly formatted"));
    }
    if (tally_.unreadable != 0) {
      console_.Message(Counted(tally_.unreadable, "listed file could not be read",
                               "listed files could not be read"));
    }
    if (tally_.mismatched != 0) {
      console_.Message(Counted(tally_.mismatched, "computed checksum did NOT match",
                               "computed checksums did NOT match"));
    }
    if (options_.ignore_missing && !tally_.matched) {
      console_.Message(shown + ": no file was verified");
    }
  }

  const Options &options_;
  const Console &console_;
  ReportFile &report_;
  LineOrder order_;        // md5sum keeps it from one list to the next
  Tally tally_;            // of the list whose reports are being made
  bool all_passed_ = true; // of the lists said so far
  Digester digester_;      // last: its reports use the members above
};

} // namespace

int CheckLists(const Options &options, const Console &console) {
  ReportFile report;
  if (!report.Open(options.report, console)) {
    return EXIT_FAILURE;
  }
  bool all_passed = true;
  {
    ListChecker checker(options, console, report);
    for (const std::string &list : options.files) {
      checker.Check(list);
    }
    all_passed = checker.Finish();
  }
  return report.Close(console) && all_passed ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace morvane::cli
