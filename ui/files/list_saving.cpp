/*
 * Turns a file list window's rows into what leaves it: md5sum lines saved to a file, a CSV report,
 * and clipboard copies. CsvExport owns a stdio stream and hands each row, as its verdict words, to
 * a CsvReport writing into that stream. ExportReport makes one, writes every row already settled,
 * and keeps it in report_ while a run goes on, so that Report can append rows as results arrive.
 * EndReport drops it and says whether every write succeeded. Save asks about stopped runs and
 * names outside the list's folder before writing. Copies go through CopyBytes, which falls back to
 * raw bytes when the text is not valid UTF-8.
 */
#include "list_saving.h"

#include "application.h"
#include "desktop.h"
#include "file_list_model.h"
#include "file_list_window.h"
#include "list_common.h"
#include "list_paths.h"
#include "names.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTableView>

#include <cerrno>
#include <cstring>

namespace {

using list_window::Counted;
using list_window::FromNative;
using list_window::Native;
using list_window::Number;
using morvane::files::Verdict;

// The result as the report gives it: md5sum's words, and the whole reason a
// file could not be read.
std::string ResultWords(const FileListModel::Entry &entry) {
  std::string words;
  switch (entry.verdict) {
  case Verdict::Ok:
    words = "OK";
    break;
  case Verdict::Failed:
    words = "FAILED";
    break;
  case Verdict::Missing:
    words = "missing";
    break;
  // The entry's own error text stands as the result, so the report carries the reason instead of a
  // fixed word.
  case Verdict::Unreadable:
    words = entry.error;
    break;
  case Verdict::Stopped:
    words = "stopped";
    break;
  case Verdict::Moved:
    words = "moved";
    break;
  case Verdict::New:
    words = "new";
    break;
  // Any other verdict, such as Digested, leaves the words empty.
  default:
    break;
  }
  // With the comma only after other words: an Ok row outside gives "OK, outside the list's
  // folder", and a row with empty words gives just "outside the list's folder".
  if (entry.row.outside) {
    words += words.empty() ? "outside the list's folder" : ", outside the list's folder";
  }
  return words;
}

} // namespace

// report_ writes into the same stream the export holds; the export closes that stream in its
// destructor.
CsvExport::CsvExport(QString path, std::FILE *file)
    : path_(std::move(path)), file_(file), report_(file) {}

std::unique_ptr<CsvExport> CsvExport::Create(const QString &path, QString &error) {
  // "b" keeps the bytes as written; "e" asks glibc for close-on-exec, so programs started later do
  // not inherit the stream.
  std::FILE *file = std::fopen(Native(path).c_str(), "wbe");
  if (file == nullptr) {
    // errno is read right after fopen fails, before another call could change it.
    error = QString::fromLocal8Bit(std::strerror(errno));
    return nullptr;
  }
  // Built with new, since make_unique cannot reach the private constructor.
  return std::unique_ptr<CsvExport>(new CsvExport(path, file));
}

CsvExport::~CsvExport() {
  std::fclose(file_);
}

void CsvExport::Add(const FileListModel &model, int row) {
  const FileListModel::Entry &entry = model.At(row);
  morvane::batch::ReportRow out;
  // As the run names the file: a list's name as the list writes it.
  out.name = entry.row.listed.empty() ? std::string(entry.Name()) : entry.row.listed;
  out.expected = entry.row.expected;
  // Size and computed digest are filled only for an entry that shows one; otherwise those columns
  // keep ReportRow's defaults.
  if (entry.ShowsDigest()) {
    out.size = entry.size;
    out.computed = entry.digest;
  }
  out.result = ResultWords(entry);
  // Every verdict but Moved gives exactly one report row.
  if (entry.verdict != Verdict::Moved) {
    report_.Add(out);
    return;
  }
  // A row for each new place, as morvane-md5sum --report writes them.
  const std::string listed = out.name;
  // Listed "a.txt" found at two new places gives two rows, "a.txt -> x/a.txt" and "a.txt ->
  // y/a.txt", both with result "moved". An empty moved_to writes no row.
  for (const std::string &place : entry.row.moved_to) {
    out.name = listed + " -> " + model.NameOf(place);
    report_.Add(out);
  }
}

// A list saved in one folder verifies there: names relative to it. Where
// some would need "../", the user is told first, and may have them relative
// to the folder shown at the top instead. A stopped run's list lacks files:
// that is asked first too.
void FileListWindow::Save() {
  // Nothing happens during a run or while the button is disabled.
  if (run_ || !save_->isEnabled()) {
    return;
  }
  // Counted before any question, so the question and the final status give the same number.
  const std::size_t digests = model_->Digests();
  if (stopped_ || model_->Count(Verdict::Stopped) != 0) {
    // The verdicts that carry a digest. For 10 files with 7 of them digested, the question says "3
    // of the 10 files".
    const std::size_t withDigest = model_->Count(Verdict::Digested) + model_->Count(Verdict::Ok) +
                                   model_->Count(Verdict::Failed) + model_->Count(Verdict::New) +
                                   model_->Count(Verdict::Moved);
    const std::size_t missing = model_->Files() - withDigest;
    // No answer, as on cancel, leaves the list unsaved.
    if (!desktop_.Ask(this, ApplicationTitle(),
                      tr("The run was stopped: %1 of the %2 files have no digest and will be "
                         "missing from the list.")
                          .arg(Number(missing), Number(model_->Files())),
                      {tr("Save the %1 digests").arg(Number(digests))})) {
      return;
    }
  }
  SaveFileRequest request;
  request.caption = tr("Save the digests as a checksum list");
  request.filter = tr("Checksum lists (*.md5 *.md5sum MD5SUMS md5sum.txt);;All files (*)");
  request.path = saveFolder_ + QStringLiteral("/MD5SUMS");
  const std::optional<QString> path = desktop_.SaveFile(this, request);
  if (!path) {
    return;
  }
  // Names are made relative to this folder unless the user picks the shown folder below.
  const std::string listFolder = morvane::files::FolderOf(Native(*path));
  std::string folder = listFolder;
  if (const std::size_t outside = model_->OutsideOf(listFolder); outside != 0) {
    // The second choice is offered only when the shown folder differs from the list's folder;
    // otherwise it would repeat the first.
    const bool elsewhere = Native(saveFolder_) != listFolder;
    QString text = tr("%1 of the files lie outside %2, where the list is saved: their names in "
                      "it will start with \"../\" or be whole paths.")
                       .arg(Number(outside), FromNative(listFolder));
    QStringList choices{tr("Save with \"../\" names")};
    if (elsewhere) {
      text += u'\n' + tr("Names relative to %1 instead verify only when md5sum -c runs there.")
                          .arg(saveFolder_);
      choices.append(tr("Names relative to %1").arg(saveFolder_));
    }
    const std::optional<int> answer = desktop_.Ask(this, ApplicationTitle(), text, choices);
    if (!answer) {
      return;
    }
    // Index 1 exists only when the second choice was offered; index 0 keeps the list's folder.
    if (*answer == 1) {
      folder = Native(saveFolder_);
    }
  }
  // Every row in model order, not just the selected ones.
  QList<int> rows;
  rows.reserve(model_->rowCount());
  for (int row = 0; row < model_->rowCount(); ++row) {
    rows.append(row);
  }
  // Written whole or not at all: a list cut short would fail later, far from here.
  QSaveFile file(*path);
  // Failure at any step (open, a write returning -1, or commit) shows QSaveFile's error string,
  // and the target file is not replaced.
  if (!file.open(QIODevice::WriteOnly) || file.write(model_->Md5sumLines(rows, folder)) < 0 ||
      !file.commit()) {
    desktop_.ShowError(this, ApplicationTitle(),
                       tr("Cannot save \"%1\": %2.").arg(*path, file.errorString()));
    return;
  }
  // The shown folder follows the list, so that the next save and copies
  // verify beside it too.
  saveFolder_ = FromNative(folder);
  saveFolderLabel_->setText(saveFolder_);
  saveFolderChosen_ = true;
  // The list's own folder is remembered, even when the names are relative to the shown folder.
  RememberFolder(FromNative(listFolder));
  status_->setText(
      tr("Saved %1: %2 digests, names relative to %3.").arg(*path, Number(digests), saveFolder_));
}

void FileListWindow::ExportReport() {
  // Only one report is written at a time.
  if (report_) {
    return;
  }
  SaveFileRequest request;
  request.caption = tr("Export a report");
  request.filter = tr("CSV reports (*.csv);;All files (*)");
  request.path = saveFolder_ + QStringLiteral("/report.csv");
  const std::optional<QString> path = desktop_.SaveFile(this, request);
  if (!path) {
    return;
  }
  QString error;
  report_ = CsvExport::Create(*path, error);
  if (!report_) {
    desktop_.ShowError(this, ApplicationTitle(), tr("Cannot write \"%1\": %2.").arg(*path, error));
    return;
  }
  RememberFolder(FromNative(morvane::files::FolderOf(Native(*path))));
  // Rows that already have results are written first. Pending rows are not read yet, and
  // Misformatted rows are list lines rather than files.
  for (int row = 0; row < model_->rowCount(); ++row) {
    const Verdict verdict = model_->At(row).verdict;
    if (verdict != Verdict::Pending && verdict != Verdict::Misformatted) {
      report_->Add(*model_, row);
    }
  }
  // The export stays open for Report only while a run goes on and every write so far has
  // succeeded; otherwise it is closed now.
  if (run_ && report_->Good()) {
    status_->setText(tr("Writing the report to %1 as files are read.").arg(*path));
  } else {
    EndReport();
  }
  // Actions depend on whether report_ is set.
  UpdateActions();
}

// The rows that have just got their results.
void FileListWindow::Report(const std::vector<morvane::files::Result> &results) {
  if (!report_) {
    return;
  }
  for (const morvane::files::Result &result : results) {
    // result.row counts within the current run; runFirst_ gives the model row. With runFirst_ 40,
    // result 3 is row 43.
    const int row = static_cast<int>(runFirst_ + result.row);
    if (model_->At(row).verdict != Verdict::Misformatted) {
      report_->Add(*model_, row);
    }
  }
  // The first failed write ends the report at once, keeping what was written.
  if (!report_->Good()) {
    EndReport();
    UpdateActions();
  }
}

void FileListWindow::EndReport() {
  if (!report_) {
    return;
  }
  // Read before reset, which destroys the export and closes its file.
  const bool good = report_->Good();
  const QString path = report_->Path();
  report_.reset();
  status_->setText(good ? tr("Report written to %1.").arg(path)
                        : tr("Could not write all of the report to %1.").arg(path));
}

void FileListWindow::CopyBytes(const QByteArray &bytes, const QString &copied) {
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString text = utf8.decode(bytes);
  auto *contents = new QMimeData;
  // Valid UTF-8 goes on the clipboard as plain text.
  if (!utf8.hasError()) {
    contents->setText(text);
    status_->setText(copied);
  } else {
    // md5sum's bytes as they are, for whatever takes the copy as bytes (a
    // terminal, xclip); text would carry U+FFFD in their place.
    contents->setData(QStringLiteral("text/plain"), bytes);
    contents->setData(QStringLiteral("application/octet-stream"), bytes);
    status_->setText(copied + u' ' +
                     tr("Some names are not valid UTF-8: they are copied as their bytes, which a "
                        "program that reads the copy as text may change. Save writes them "
                        "exactly."));
  }
  // The clipboard takes ownership of contents.
  QGuiApplication::clipboard()->setMimeData(contents);
}

void FileListWindow::CopyLines() {
  const QList<int> rows = SelectedRows();
  // Names are relative to the shown folder, the same as Save's default.
  const QByteArray lines = model_->Md5sumLines(rows, Native(saveFolder_));
  if (!lines.isEmpty()) {
    // The number of newlines gives the count the message shows.
    CopyBytes(lines, Counted(lines.count('\n'), tr("Copied %1 md5sum line."),
                             tr("Copied %1 md5sum lines.")));
  }
}

void FileListWindow::CopyDigest(bool upper) {
  const QList<int> rows = SelectedRows();
  // Only a single selected row that shows a digest is copied; otherwise the clipboard and status
  // stay as they were.
  if (rows.size() == 1 && model_->At(rows.constFirst()).ShowsDigest()) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(
        morvane::batch::DigestHex(model_->At(rows.constFirst()).digest, upper)));
  }
}

void FileListWindow::CopyPath() {
  QByteArray paths;
  for (const int row : SelectedRows()) {
    // Newlines go only between paths, so their count is one less than the paths: 3 paths give 2
    // newlines and "Copied 3 paths."
    if (!paths.isEmpty()) {
      paths += '\n';
    }
    // The path's bytes as stored, with no decoding.
    paths += QByteArray::fromStdString(model_->At(row).row.path);
  }
  if (!paths.isEmpty()) {
    CopyBytes(paths, Counted(paths.count('\n') + 1, tr("Copied %1 path."), tr("Copied %1 paths.")));
  }
}

void FileListWindow::ShowInFolder() {
  const QList<int> rows = SelectedRows();
  // Acts only on exactly one selected row.
  if (rows.size() != 1) {
    return;
  }
  const QString path = FromNative(model_->At(rows.constFirst()).row.path);
  if (!desktop_.ShowInFolder(path)) {
    status_->setText(tr("No file manager could be started to show %1.").arg(path));
  }
}
