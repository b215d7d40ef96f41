// What a file list window says once its runs are over: md5sum's counts and
// warnings for lists, the files digested, or the verdict on two files.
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

const QColor kGood(0x1b, 0x7f, 0x37);
const QColor kBad(0xc6, 0x28, 0x28);

// Two files, neither a folder: they get a verdict.
bool IsPair(const FileListSource &source) {
  const auto folder = [](const QString &path) { return morvane::read::IsFolder(Native(path)); };
  return source.kind == FileListSource::Kind::Files && source.paths.size() == 2 &&
         !folder(source.paths.at(0)) && !folder(source.paths.at(1));
}

} // namespace

bool FileListWindow::IsPair() const {
  return sources_.size() == 1 && ::IsPair(sources_.front());
}

void FileListWindow::Summarise() {
  const bool lists = std::any_of(sources_.begin(), sources_.end(), [](const FileListSource &s) {
    return s.kind == FileListSource::Kind::Lists;
  });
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

void FileListWindow::SummariseFiles() {
  const std::size_t unreadable = model_->Count(Verdict::Unreadable);
  QString text = tr("%1 of %2 files digested.")
                     .arg(Number(model_->Count(Verdict::Digested)), Number(model_->Files()));
  if (unreadable != 0) {
    text += QLatin1Char(' ') + tr("%1 could not be read.").arg(Number(unreadable));
  }
  if (stopped_) {
    text = tr("Stopped. ") + text;
  }
  ShowSummary(text, unreadable == 0 && !stopped_ ? std::optional<bool>() : false);
}

void FileListWindow::SummarisePair() {
  for (int row = 0; row < 2; ++row) {
    if (!model_->HasDigest(row)) {
      const FileListModel::Entry &entry = model_->At(row);
      ShowSummary(tr("No verdict: %1 could not be read (%2).")
                      .arg(ShownName(entry.row.path), QString::fromLocal8Bit(entry.error)),
                  false);
      return;
    }
  }
  const bool same =
      model_->At(0).digest == model_->At(1).digest && model_->At(0).size == model_->At(1).size;
  model_->SetPairVerdict(same);
  ShowSummary(same ? tr("The two files are identical.") : tr("The two files are different."), same);
}

void FileListWindow::SummariseLists() {
  const std::size_t files = model_->Files();
  const std::size_t ok = model_->Count(Verdict::Ok);
  const std::size_t failed = model_->Count(Verdict::Failed);
  const std::size_t unread = model_->Count(Verdict::Missing) + model_->Count(Verdict::Unreadable);
  QStringList lines;
  if (files != 0) {
    QStringList counts{tr("%1 OK").arg(Number(ok))};
    const std::pair<Verdict, QString> others[] = {
        {Verdict::Failed, tr("%1 FAILED")},
        {Verdict::Missing, tr("%1 missing")},
        {Verdict::Unreadable, tr("%1 unreadable")},
        {Verdict::Stopped, tr("%1 not checked (stopped)")},
        {Verdict::Digested, tr("%1 other files digested")}};
    for (const auto &[outcome, words] : others) {
      if (model_->Count(outcome) != 0) {
        counts.append(words.arg(Number(model_->Count(outcome))));
      }
    }
    lines.append(counts.join(QStringLiteral(", ")));
  }
  // Below, md5sum's own warnings. A list that names no file says so once; its
  // lines are not counted one by one, as md5sum does.
  std::uintmax_t misformatted = 0;
  bool listFailed = false;
  for (const morvane::files::ListReport &list : lists_) {
    const QString name = ShownName(list.path);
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
    listFailed = listFailed || !list.error.empty() || !list.any_entry;
  }
  QString improper = Counted(misformatted, tr("%1 line is improperly formatted"),
                             tr("%1 lines are improperly formatted"));
  const std::size_t shown = model_->Count(Verdict::Misformatted);
  if (shown < misformatted) {
    improper += tr(" (%1 of them listed)").arg(Number(shown));
  }
  const std::pair<std::uintmax_t, QString> warnings[] = {
      {misformatted, improper},
      {failed, Counted(failed, tr("%1 computed checksum did NOT match"),
                       tr("%1 computed checksums did NOT match"))},
      {unread, Counted(unread, tr("%1 listed file could not be read"),
                       tr("%1 listed files could not be read"))},
      {model_->Outside(), Counted(model_->Outside(), tr("%1 file lies outside its list's folder"),
                                  tr("%1 files lie outside their list's folder"))},
  };
  for (const auto &[n, words] : warnings) {
    if (n != 0) {
      lines.append(words);
    }
  }
  const bool allOk = files > 0 && ok == files && misformatted == 0 && !listFailed;
  ShowSummary(lines.join(u'\n'), allOk);
}

void FileListWindow::ShowSummary(const QString &text, std::optional<bool> good) {
  QPalette look = palette();
  if (good) {
    look.setColor(QPalette::WindowText, *good ? kGood : kBad);
  }
  summary_->setPalette(look);
  summary_->setText(text);
  summary_->setAccessibleDescription(text);
  summary_->show();
}
