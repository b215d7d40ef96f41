// Audit and update mode: a folder checked against its checksum list, and the
// list brought up to date (batch/audit.h does both; this prints).
#include "audit.h"
#include "md5sum_tool.h"
#include "names.h"
#include "report_file.h"

#include <cstdlib>
#include <string>

namespace morvane::cli {
namespace {

using batch::Audit;
using batch::AuditCounts;
using batch::AuditResult;
using batch::AuditVerdict;
using batch::QuoteForShell;
using batch::VerdictLine;

// The exit status when the audit or the update could not be done at all.
constexpr int kTrouble = 2;

// Joins a count and a fixed label with no plural form, as in "1 OK" or "3 missing"; it suits
// labels that read the same for any count.
std::string Counted(std::uintmax_t n, const char *what) {
  return std::to_string(n) + ' ' + what;
}

// Chooses singular only for exactly one: 1 gives "1 file", while 0 and 2 give "0 files" and "2
// files".
std::string Files(std::uintmax_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

// A changed file reads FAILED, as in check mode. kUnreadable, and any value outside the listed
// cases, falls out of the switch to "FAILED open or read".
const char *ResultWord(AuditVerdict verdict) {
  switch (verdict) {
  case AuditVerdict::kOk:
    return "OK";
  case AuditVerdict::kChanged:
    return "FAILED";
  case AuditVerdict::kMissing:
    return "missing";
  case AuditVerdict::kMoved:
    return "moved";
  case AuditVerdict::kNew:
    return "new";
  case AuditVerdict::kUnreadable:
    break;
  }
  return "FAILED open or read";
}

// Owns the report file for one audit. Run opens it before anything is audited and closes it last,
// so a failed close can still turn the exit status into kTrouble.
class AuditRun {
public:
  AuditRun(const Options &options, const Console &console)
      : options_(options), console_(console), shown_(QuoteForShell(*options.audit)) {}

  // Returns kTrouble (2) when the report or the list cannot be opened, or the report cannot be
  // closed. Otherwise it returns 0 if the counts are clean and 1 if not. With --update, the
  // update's own status replaces the audit's.
  int Run() {
    if (!report_.Open(options_.report, console_)) {
      return kTrouble;
    }
    batch::AuditSetup setup;
    setup.list = *options_.audit;
    setup.folder = options_.files.empty() ? std::string() : options_.files.front();
    setup.exclusions = options_.exclusions;
    setup.jobs = options_.jobs;
    if (options_.report) {
      setup.own_files.push_back(*options_.report);
    }
    std::string error;
    const std::unique_ptr<Audit> audit = Audit::Open(std::move(setup), error);
    if (!audit) {
      console_.Message(error);
      return kTrouble;
    }
    // Each result is shown as soon as the audit yields it; the summary waits for the final counts.
    const AuditCounts counts = audit->Run([this](const AuditResult &result) { Show(result); });
    Summarise(counts);
    int status = counts.Clean() ? EXIT_SUCCESS : EXIT_FAILURE;
    if (options_.update) {
      status = Update(*audit);
    }
    return report_.Close(console_) ? status : kTrouble;
  }

private:
  // An unreadable file gets a message on standard error as well as its line. A folder result
  // becomes a report row only, holding its name and reason. A moved file gets one "old -> new"
  // line for each place it was found.
  void Show(const AuditResult &result) {
    if (result.verdict == AuditVerdict::kUnreadable) {
      console_.Message(QuoteForShell(result.name) + ": " + result.reason);
    }
    if (result.folder) { // said, as -r says it; no file to give a line
      report_.Add({result.name, std::nullopt, std::nullopt, std::nullopt, result.reason});
    } else if (result.verdict == AuditVerdict::kMoved) {
      for (const std::string &to : result.moved_to) {
        Line(result, result.name + " -> " + to);
      }
    } else {
      Line(result, result.name);
    }
  }

  // OK results are printed only with verbose, but every result goes to the report. For an
  // unreadable file, the report's result column holds the reason instead of the verdict word.
  void Line(const AuditResult &result, const std::string &name) {
    const char *word = ResultWord(result.verdict);
    if (result.verdict != AuditVerdict::kOk || options_.verbose) {
      console_.Print(VerdictLine(name, word));
    }
    const bool unreadable = result.verdict == AuditVerdict::kUnreadable;
    report_.Add({name, result.size, result.expected, result.computed,
                 unreadable ? result.reason : std::string(word)});
  }

  void Summarise(const AuditCounts &counts) const {
    if (counts.itself != 0) {
      console_.Message("WARNING: " + shown_ +
                       " names itself, which no digest in it can match: that line is not "
                       "checked, and an update drops it");
    }
    if (counts.misformatted != 0) {
      console_.Message("WARNING: " + std::to_string(counts.misformatted) +
                       (counts.misformatted == 1 ? " line is improperly formatted"
                                                 : " lines are improperly formatted"));
    }
    // For example: "list: 10 OK, 1 changed, 0 missing, 0 moved, 2 new". The unreadable and
    // excluded parts are added only when nonzero, as in "; 1 file excluded and 2 folders
    // excluded".
    std::string line = shown_ + ": " + Counted(counts.ok, "OK") + ", " +
                       Counted(counts.changed, "changed") + ", " +
                       Counted(counts.missing, "missing") + ", " + Counted(counts.moved, "moved") +
                       ", " + Counted(counts.added, "new");
    if (counts.unreadable != 0) {
      line += ", " + Counted(counts.unreadable, "unreadable");
    }
    if (counts.excluded_files != 0) {
      line += "; " + Files(counts.excluded_files) + " excluded";
    }
    if (counts.excluded_folders != 0) {
      line +=
          (counts.excluded_files != 0 ? " and " : "; ") +
          Counted(counts.excluded_folders, counts.excluded_folders == 1 ? "folder" : "folders") +
          " excluded";
    }
    console_.Message(line);
  }

  // A write failure returns kTrouble. Otherwise the status comes from plan.Complete(), not from
  // the audit's counts.
  int Update(const Audit &audit) const {
    const batch::UpdateOptions update{.accept_changes = options_.accept_changes};
    const batch::UpdatePlan plan = audit.PlanUpdate(update);
    if (plan.Writes()) {
      batch::FileWrites files;
      const batch::Replaced written = audit.WriteUpdate(plan, update, files);
      if (!written.error.empty()) {
        console_.Message(written.error);
        return kTrouble;
      }
      console_.Message(shown_ + ": updated: " + Changes(plan));
    } else if (plan.Complete()) {
      console_.Message(shown_ + ": up to date");
    }
    // Changed files that were not accepted keep their old digests, and this hint names the option
    // that would replace them.
    if (plan.changed != 0 && !plan.changes_accepted) {
      console_.Message(shown_ + ": " + Files(plan.changed) +
                       (plan.changed == 1
                            ? " that changed keeps its old line; --accept-changes gives it its "
                              "new digest"
                            : " that changed keep their old lines; --accept-changes gives them "
                              "their new digests"));
    }
    return plan.Complete() ? EXIT_SUCCESS : EXIT_FAILURE;
  }

  // Joins only the nonzero counts with commas: 2 added and 1 renamed give "2 added, 1 renamed".
  // Changed files are counted only when the plan updates digests.
  static std::string Changes(const batch::UpdatePlan &plan) {
    std::string changes;
    const auto add = [&](std::uintmax_t n, const char *what) {
      if (n != 0) {
        changes += (changes.empty() ? "" : ", ") + Counted(n, what);
      }
    };
    add(plan.added, "added");
    add(plan.renamed, "renamed");
    add(plan.removed, "removed");
    add(plan.Updates() ? plan.changed : 0, "changed");
    return changes;
  }

  const Options &options_;
  const Console &console_;
  // Quoted once, at construction, and reused by every message.
  const std::string shown_; // the list, as messages name it
  ReportFile report_;
};

} // namespace

// The AuditRun lives only for this call.
int AuditList(const Options &options, const Console &console) {
  return AuditRun(options, console).Run();
}

} // namespace morvane::cli
