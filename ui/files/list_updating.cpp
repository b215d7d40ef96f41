// Audited checksum lists brought up to date from the window: what will
// change is shown first, then the lists are written off the window's thread
// by the same library code as morvane-md5sum --update.
#include "file_list_window.h"

#include "application.h"
#include "background.h"
#include "desktop.h"
#include "file_list_model.h"
#include "list_common.h"

#include <QLabel>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

using list_window::Counted;
using list_window::Number;
using morvane::files::ListUpdate;

QString BaseName(const std::string &path) {
  const QString shown = ShownName(path);
  return shown.mid(shown.lastIndexOf(u'/') + 1);
}

// "2 added, 1 renamed, 1 removed": what the update does to the lines, with
// changed files once they are accepted.
QString Changes(const morvane::batch::UpdatePlan &plan) {
  QStringList changes;
  const std::pair<std::uintmax_t, QString> counts[] = {
      {plan.added, QObject::tr("%1 added")},
      {plan.renamed, QObject::tr("%1 renamed")},
      {plan.removed, QObject::tr("%1 removed")},
      {plan.Updates() ? plan.changed : 0, QObject::tr("%1 changed")}};
  for (const auto &[n, words] : counts) {
    if (n != 0) {
      changes.append(words.arg(Number(n)));
    }
  }
  return changes.join(QStringLiteral(", "));
}

// One list's line of the question: what will change, and what will not.
QString Planned(const ListUpdate &update) {
  const morvane::batch::UpdatePlan &plan = update.plan;
  QString text = Changes(plan);
  if (text.isEmpty()) {
    text = QObject::tr("nothing added, renamed or removed");
  }
  if (plan.changed != 0) {
    text += QStringLiteral("; ") +
            Counted(plan.changed,
                    QObject::tr("%1 changed file keeps its old line unless changed files are "
                                "accepted"),
                    QObject::tr("%1 changed files keep their old lines unless changed files "
                                "are accepted"));
  }
  if (plan.unreadable != 0) {
    text += QStringLiteral("; ") +
            Counted(plan.unreadable,
                    QObject::tr("%1 file that could not be read is left as the list has it"),
                    QObject::tr("%1 files that could not be read are left as the list has them"));
  }
  return QObject::tr("%1: %2.").arg(ShownName(update.list), text);
}

} // namespace

// Planned without accepting changed files: what is shown is what happens
// unless the user ticks the box.
void FileListWindow::UpdateLists() {
  if (run_ || updateEnd_.isRunning() || !update_->isEnabled()) {
    return;
  }
  std::vector<ListUpdate> updates = morvane::files::PlanUpdates(lists_, {});
  if (updates.empty()) {
    return;
  }
  QStringList planned;
  bool changed = false;
  for (const ListUpdate &update : updates) {
    planned.append(Planned(update));
    changed = changed || update.plan.changed != 0;
  }
  QString text =
      updates.size() == 1
          ? tr("Bring %1 up to date with its folder?").arg(BaseName(updates[0].list))
          : tr("Bring these %1 lists up to date with their folders?").arg(Number(updates.size()));
  text += u'\n' + planned.join(u'\n');
  QList<Toggle> toggles;
  if (changed) {
    toggles.append({tr("Accept the changed files: give them their new digests"), false});
  }
  toggles.append({updates.size() == 1
                      ? tr("Keep a copy of the old list as %1~").arg(BaseName(updates[0].list))
                      : tr("Keep a copy of each old list, named as the list with ~ after it"),
                  true});
  const std::optional<int> answer =
      desktop_.AskWithToggles(this, ApplicationTitle(), text, {tr("Update")}, toggles);
  if (!answer) {
    return;
  }
  const morvane::batch::UpdateOptions options{.accept_changes = changed && toggles.at(0).checked,
                                              .keep_backup = toggles.constLast().checked};
  const bool writes = std::any_of(updates.begin(), updates.end(), [&](const ListUpdate &update) {
    return update.plan.Writes() || (options.accept_changes && update.plan.changed != 0);
  });
  if (!writes) {
    status_->setText(tr("Nothing was written: the changed files keep their old lines."));
    return;
  }
  status_->setText(tr("Updating\u2026"));
  // The task holds what it writes: closing the window meanwhile neither
  // stops a write half-way nor waits for it.
  updateEnd_.setFuture(
      QtConcurrent::run(BackgroundPool(), [updates = std::move(updates), options, files = files_] {
        return morvane::files::WriteUpdates(updates, options, *files);
      }));
  UpdateActions();
}

// A list written is no longer the one its audit read: it cannot be updated
// again from it.
void FileListWindow::UpdatesWritten() {
  const std::vector<ListUpdate> written = updateEnd_.result();
  QStringList said;
  QStringList errors;
  for (const ListUpdate &update : written) {
    if (!update.written.error.empty()) {
      errors.append(QString::fromLocal8Bit(update.written.error));
    }
    if (!update.written.done) {
      if (update.written.error.empty()) {
        said.append(tr("%1 was left as it was: its changed files keep their old lines.")
                        .arg(ShownName(update.list)));
      }
      continue;
    }
    for (morvane::files::ListReport &list : lists_) {
      if (list.audit == update.audit) {
        list.audit.reset();
      }
    }
    said.append(update.backup
                    ? tr("%1 updated: %2; the old list is kept as %3~.")
                          .arg(ShownName(update.list), Changes(update.plan), BaseName(update.list))
                    : tr("%1 updated: %2.").arg(ShownName(update.list), Changes(update.plan)));
  }
  status_->setText(said.join(u' '));
  UpdateActions();
  if (!errors.isEmpty()) {
    desktop_.ShowError(this, ApplicationTitle(), errors.join(u'\n'));
  }
  emit updated();
}
