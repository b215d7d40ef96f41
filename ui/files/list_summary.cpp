// What a file list window says once its runs are over: md5sum's counts and
// warnings for lists (an audit's counts for audited ones), the files
// digested, or the verdict on two files; and what the exclusions left out.
#include "file_list_window.h"

#include "file_list_model.h"
#include "list_common.h"
#include "open_file.h"
#include "other_digests.h"

#include <QLabel>

#include <algorithm>

namespace {

using list_window::Counted;
using list_window::Native;
using list_window::Number;
using morvane::files::Verdict;

// The summary's colour for a good outcome, and kBad for a bad one; a summary with no verdict keeps
// the window's colour.
const QColor kGood(0x1b, 0x7f, 0x37);
const QColor kBad(0xc6, 0x28, 0x28);

// Two files, neither a folder: they get a verdict.
bool IsPair(const FileListSource &source) {
  const auto folder = [](const QString &path) { return morvane::read::IsFolder(Native(path)); };
  // Exactly two paths from a single Files source, neither a folder, make a pair; a folder among
  // them is digested as a tree instead.
  return source.kind == FileListSource::Kind::Files && source.paths.size() == 2 &&
         !folder(source.paths.at(0)) && !folder(source.paths.at(1));
}

} // namespace

bool FileListWindow::IsPair() const {
  // A second source of any kind rules out the pair verdict.
  return sources_.size() == 1 && ::IsPair(sources_.front());
}

void FileListWindow::Summarise() {
  const bool lists = std::any_of(sources_.begin(), sources_.end(), [](const FileListSource &s) {
    return s.kind == FileListSource::Kind::Lists;
  });
  // Order matters: an empty window gets the hint, and any list source takes precedence over a
  // pair.
  if (sources_.empty()) {
    ShowSummary(tr("Add files or a folder to digest them, or a checksum list to verify the files "
                   "it names. You can also drop them here."),
                std::nullopt);
  } else if (lists) {
    SummariseLists();
  } else if (IsPair() && model_->rowCount() == 2 && model_->Count(Verdict::Stopped) == 0) {
    SummarisePair();
  } else {
    SummariseFiles();
  }
}

// "The exclusions left out 3 files and 1 folder.", or nothing.
QString FileListWindow::Excluded() const {
  const QString files =
      Counted(excludedFiles_, tr("%1 file", "left out"), tr("%1 files", "left out"));
  const QString folders =
      Counted(excludedFolders_, tr("%1 folder", "left out"), tr("%1 folders", "left out"));
  // With both counts the sentence names both. For 3 files and no folders it reads "The exclusions
  // left out 3 files."
  if (excludedFiles_ != 0 && excludedFolders_ != 0) {
    return tr("The exclusions left out %1 and %2.").arg(files, folders);
  }
  if (excludedFiles_ != 0 || excludedFolders_ != 0) {
    return tr("The exclusions left out %1.").arg(excludedFiles_ != 0 ? files : folders);
  }
  return {};
}

void FileListWindow::SummariseFiles() {
  const std::size_t unreadable = model_->Count(Verdict::Unreadable);
  QString text = tr("%1 of %2 files digested.")
                     .arg(Number(model_->Count(Verdict::Digested)), Number(model_->Files()));
  if (unreadable != 0) {
    text += QLatin1Char(' ') + tr("%1 could not be read.").arg(Number(unreadable));
  }
  if (const QString excluded = Excluded(); !excluded.isEmpty()) {
    text += QLatin1Char(' ') + excluded;
  }
  if (stopped_) {
    text = tr("Stopped. ") + text;
  }
  // Red when something went unread or the run stopped; otherwise no verdict colour, since
  // digesting alone proves nothing good or bad.
  ShowSummary(text, unreadable == 0 && !stopped_ ? std::optional<bool>() : false);
}

void FileListWindow::SummarisePair() {
  // Both rows must have digests before comparing; the first one without a digest is named with its
  // error.
  for (int row = 0; row < 2; ++row) {
    if (!model_->HasDigest(row)) {
      const FileListModel::Entry &entry = model_->At(row);
      ShowSummary(tr("No verdict: %1 could not be read (%2).")
                      .arg(ShownName(entry.row.path), QString::fromLocal8Bit(entry.error)),
                  false);
      return;
    }
  }
  // Files are the same only if both digest and size match.
  const bool same =
      model_->At(0).digest == model_->At(1).digest && model_->At(0).size == model_->At(1).size;
  model_->SetPairVerdict(same);
  ShowSummary(same ? tr("The two files are identical.") : tr("The two files are different."), same);
}

// "3 OK, 1 FAILED": the files each way. An audit's five counts are always
// there, as morvane-md5sum --audit gives them.
QString FileListWindow::ListCounts(bool audited) const {
  // OK always comes first, even at 0.
  QStringList counts{tr("%1 OK").arg(Number(model_->Count(Verdict::Ok)))};
  if (audited) {
    counts += QStringList{tr("%1 changed").arg(Number(model_->Count(Verdict::Failed))),
                          tr("%1 missing").arg(Number(model_->Count(Verdict::Missing))),
                          tr("%1 moved").arg(Number(model_->Count(Verdict::Moved))),
                          tr("%1 new").arg(Number(model_->Count(Verdict::New)))};
  }
  const std::pair<Verdict, QString> others[] = {{Verdict::Failed, tr("%1 FAILED")},
                                                {Verdict::Missing, tr("%1 missing")},
                                                {Verdict::Unreadable, tr("%1 unreadable")},
                                                {Verdict::Stopped, tr("%1 not checked (stopped)")},
                                                {Verdict::Digested, tr("%1 other files digested")}};
  for (const auto &[outcome, words] : others) {
    // In an audit, Failed and Missing already appear as "changed" and "missing", so they are
    // skipped here rather than counted twice. An audit with 2 failed files gives "0 OK, 2 changed,
    // 0 missing, 0 moved, 0 new".
    const bool counted = audited && (outcome == Verdict::Failed || outcome == Verdict::Missing);
    if (model_->Count(outcome) != 0 && !counted) {
      counts.append(words.arg(Number(model_->Count(outcome))));
    }
  }
  return counts.join(QStringLiteral(", "));
}

void FileListWindow::SummariseLists() {
  const std::size_t files = model_->Files();
  const std::size_t ok = model_->Count(Verdict::Ok);
  const std::size_t failed = model_->Count(Verdict::Failed);
  const bool audited = Audited();
  // An audit's missing files are counted on the first line, and what it
  // could not read need not be listed.
  const std::size_t unread =
      model_->Count(Verdict::Unreadable) + (audited ? 0 : model_->Count(Verdict::Missing));
  const bool auditStopped =
      std::any_of(lists_.begin(), lists_.end(),
                  [](const morvane::files::ListReport &list) { return list.stopped; });
  QStringList lines;
  if (auditStopped) {
    lines.append(tr("Stopped before every file was seen: the counts are of those seen."));
  }
  // The counts line is left out only when no file was listed and no audit ran.
  if (files != 0 || audited) {
    lines.append(ListCounts(audited));
  }
  // Below, md5sum's own warnings. A list that names no file says so once; its
  // lines are not counted one by one, as md5sum does.
  std::uintmax_t misformatted = 0;
  bool listFailed = false;
  for (const morvane::files::ListReport &list : lists_) {
    const QString name = ShownName(list.path);
    // At most one of these lines per list. Improper lines are summed only from lists that had
    // entries, since a list without entries has already been reported whole.
    if (!list.error.empty()) {
      lines.append(QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(list.error)));
    } else if (!list.any_entry && list.other) {
      lines.append(
          tr("%1: This list holds %2 digests; Morvane MD5 verifies MD5 lists")
              .arg(name, QString::fromLatin1(morvane::batch::OtherDigestName(*list.other))));
    } else if (!list.any_entry) {
      lines.append(tr("%1: no properly formatted checksum lines found").arg(name));
    } else {
      misformatted += list.misformatted;
    }
    // counts is set only for audited lists.
    if (list.counts && list.counts->itself != 0) {
      lines.append(tr("%1 names itself, which no digest in it can match: that line is not "
                      "checked, and an update drops it")
                       .arg(name));
    }
    // A list that could not be read or held no entries keeps the summary from being green.
    listFailed = listFailed || !list.error.empty() || !list.any_entry;
  }
  QString improper = Counted(misformatted, tr("%1 line is improperly formatted"),
                             tr("%1 lines are improperly formatted"));
  const std::size_t shown = model_->Count(Verdict::Misformatted);
  // An audit lists none of them: its rows are files only.
  if (shown != 0 && shown < misformatted) {
    improper += tr(" (%1 of them listed)").arg(Number(shown));
  }
  const std::pair<std::uintmax_t, QString> warnings[] = {
      {misformatted, improper},
      {failed, Counted(failed, tr("%1 computed checksum did NOT match"),
                       tr("%1 computed checksums did NOT match"))},
      {unread,
       audited ? Counted(unread, tr("%1 file could not be read"), tr("%1 files could not be read"))
               : Counted(unread, tr("%1 listed file could not be read"),
                         tr("%1 listed files could not be read"))},
      {model_->Outside(), Counted(model_->Outside(), tr("%1 file lies outside its list's folder"),
                                  tr("%1 files lie outside their list's folder"))},
  };
  for (const auto &[n, words] : warnings) {
    if (n != 0) {
      lines.append(words);
    }
  }
  if (const QString excluded = Excluded(); !excluded.isEmpty()) {
    lines.append(excluded);
  }
  // Green needs at least one file, all of them OK, no improper line, no failed list and no stopped
  // audit; an empty list is never green.
  const bool allOk = files > 0 && ok == files && misformatted == 0 && !listFailed && !auditStopped;
  ShowSummary(lines.join(u'\n'), allOk);
}

void FileListWindow::ShowSummary(const QString &text, std::optional<bool> good) {
  QPalette look = palette();
  // The palette is taken fresh from the window each time, so a missing verdict drops any earlier
  // colour.
  if (good) {
    look.setColor(QPalette::WindowText, *good ? kGood : kBad);
  }
  summary_->setPalette(look);
  summary_->setText(text);
  summary_->setAccessibleDescription(text);
  summary_->show();
}
