// Checksum lists brought up to date from the window after their audits, by
// the same library code as morvane-md5sum --update: planned first, to show
// what will change, then planned again with the user's choices and written,
// off the window's thread.
#pragma once

#include "audit.h"
#include "file_run.h"
#include "file_writes.h"

#include <memory>
#include <string>
#include <vector>

namespace morvane::files {

struct ListUpdate {
  std::string list;
  std::shared_ptr<const batch::Audit> audit;
  batch::UpdatePlan plan; // its counts; the text is made as it is written
  batch::Replaced written;
  bool backup = false; // the old list was kept as LIST~
};

// The audit of `report` finished, and an update would change its list,
// perhaps only once changed files are accepted.
bool Updatable(const ListReport &report);

// The updates the audits in `lists` allow, planned with `options`: those
// that change their lists, and those that would once changed files are
// accepted. Their counts only, without the text.
std::vector<ListUpdate> PlanUpdates(const std::vector<ListReport> &lists,
                                    const batch::UpdateOptions &options);

// Each planned again with `options`, and written through `files` when the
// plan changes the list; the others are left as they are, `written` empty.
std::vector<ListUpdate> WriteUpdates(std::vector<ListUpdate> updates,
                                     const batch::UpdateOptions &options, batch::FileWrites &files);

} // namespace morvane::files
