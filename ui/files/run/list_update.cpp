/*
 * Works in two passes over finished audits: PlanUpdates plans each one to show its counts, and
 * WriteUpdates plans again with the chosen options and writes only the plans that change a list.
 */
#include "list_update.h"

#include <utility>

namespace morvane::files {

bool Updatable(const ListReport &report) {
  if (!report.audit || !report.audit->Finished() || !report.counts) {
    return false;
  }
  const batch::AuditCounts &counts = *report.counts;
  // Changed files count here even when a plan may not write them, because accepting them would
  // change the list.
  return counts.added + counts.moved + counts.missing + counts.itself + counts.changed != 0;
}

std::vector<ListUpdate> PlanUpdates(const std::vector<ListReport> &lists,
                                    const batch::UpdateOptions &options) {
  std::vector<ListUpdate> updates;
  for (const ListReport &report : lists) {
    if (!Updatable(report)) {
      continue;
    }
    batch::UpdatePlan plan = report.audit->PlanUpdate(options);
    plan.text = {}; // planned again when written: only its counts are shown
    // A plan that writes nothing is still kept when changed is nonzero, so the window can offer to
    // accept those files.
    if (plan.Writes() || plan.changed != 0) {
      updates.push_back({report.path, report.audit, std::move(plan), {}});
    }
  }
  return updates;
}

std::vector<ListUpdate> WriteUpdates(std::vector<ListUpdate> updates,
                                     const batch::UpdateOptions &options,
                                     batch::FileWrites &files) {
  for (ListUpdate &update : updates) {
    update.plan = update.audit->PlanUpdate(options);
    if (update.plan.Writes()) {
      update.written = update.audit->WriteUpdate(update.plan, options, files);
      // This is set only when the write succeeded and a backup was asked for.
      update.backup = update.written.done && options.keep_backup;
    }
    update.plan.text = {}; // the window keeps the counts only
  }
  return updates;
}

} // namespace morvane::files
