// Digest mode: one line per file named, or per file below a folder with -r.
#include "digester.h"
#include "md5sum_tool.h"
#include "names.h"
#include "open_file.h"
#include "tree_walk.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace morvane::cli {
namespace {

using batch::Digester;
using batch::DigestLine;
using batch::LineStyle;
using batch::QuoteForShell;
using batch::TreeWalk;

LineStyle StyleOf(const Options &o) {
  return {.tag = o.tag, .binary = o.binary, .zero = o.zero, .upper = o.upper};
}

bool IsFolder(const std::string &name) {
  return name != "-" && read::IsFolder(name);
}

class DigestRun {
public:
  DigestRun(const Options &options, const Console &console)
      : options_(options), console_(console), style_(StyleOf(options)),
        digester_(options.jobs, {}) {}

  int Run() {
    for (const std::string &name : options_.files) {
      if (options_.recursive && IsFolder(name)) {
        Walk(name);
      } else {
        Digest(name);
      }
    }
    digester_.Drain(); // the reports write to all_read_
    return all_read_ ? EXIT_SUCCESS : EXIT_FAILURE;
  }

private:
  void Digest(std::string name) {
    digester_.Digest(std::move(name),
                     [this](const std::string &given, const read::Outcome &outcome) {
                       if (outcome.error.empty()) {
                         console_.Print(DigestLine(outcome.digest, given, style_));
                       } else {
                         Fail(given, outcome.error);
                       }
                     });
  }

  // The files come one at a time as the digester takes them, so the walk
  // never runs far ahead of the output.
  void Walk(const std::string &root) {
    TreeWalk::Filter filter;
    if (!options_.exclusions.empty()) {
      filter = [this](std::string_view relative, bool folder) {
        return options_.exclusions.Excludes(relative, folder);
      };
    }
    TreeWalk walk(root, std::move(filter));
    while (std::optional<TreeWalk::Found> found = walk.Next()) {
      if (found->reason.empty()) {
        Digest(std::move(found->path));
      } else {
        digester_.Note([this, folder = std::move(*found)] { Fail(folder.path, folder.reason); });
      }
    }
  }

  // What md5sum says of a file it cannot read; the run then fails.
  void Fail(const std::string &name, const std::string &reason) {
    console_.Message(QuoteForShell(name) + ": " + reason);
    all_read_ = false;
  }

  const Options &options_;
  const Console &console_;
  const LineStyle style_;
  bool all_read_ = true;
  Digester digester_; // last: its reports use the members above
};

} // namespace

int DigestFiles(const Options &options, const Console &console) {
  return DigestRun(options, console).Run();
}

} // namespace morvane::cli
