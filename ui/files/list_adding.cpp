// How files, folders and checksum lists come into a file list window after
// it opened: its Add buttons, and drops.
#include "file_list_window.h"

#include "desktop.h"
#include "pasted_path.h"
#include "sysutils.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

// The two exact names match only in this case, while the suffixes match in any case; a name must
// be longer than its suffix, so a file called just ".md5" or ".md5sum" is not taken for a list.
bool IsChecksumListName(const QString &fileName) {
  return fileName == u"MD5SUMS" || fileName == u"md5sum.txt" ||
         (fileName.size() > 4 && fileName.endsWith(u".md5", Qt::CaseInsensitive)) ||
         (fileName.size() > 7 && fileName.endsWith(u".md5sum", Qt::CaseInsensitive));
}

// Splits dropped paths into at most two sources, lists before files, each keeping the paths'
// order. A path named like a list that fails FileExists goes with the files, and a group left
// empty is dropped, so no paths give no sources.
std::vector<FileListSource> DroppedSources(const QStringList &paths) {
  FileListSource lists{FileListSource::Kind::Lists, {}};
  FileListSource files{FileListSource::Kind::Files, {}};
  for (const QString &path : paths) {
    const bool list = FileExists(path) && IsChecksumListName(QFileInfo(path).fileName());
    (list ? lists : files).paths.append(path);
  }
  std::vector<FileListSource> sources;
  // Through pointers, so each group is moved into the result rather than copied; lists come first,
  // so they are added, and run, ahead of the files.
  for (FileListSource *source : {&lists, &files}) {
    if (!source->paths.isEmpty()) {
      sources.push_back(std::move(*source));
    }
  }
  return sources;
}

void FileListWindow::AddFiles() {
  OpenFilesRequest request;
  request.caption = tr("Add files to digest");
  request.filter = tr("All files (*)");
  request.history = RecentFolders();
  // value(0), not first(), so an empty history is no error.
  request.folder = request.history.value(0);
  const QStringList files = desktop_.OpenFiles(this, request);
  if (!files.isEmpty()) {
    // Only the first chosen file's folder is remembered, as the next dialog's starting place.
    RememberFolder(QFileInfo(files.constFirst()).absolutePath());
    Add({FileListSource::Kind::Files, files});
  }
}

void FileListWindow::AddFolder() {
  const QStringList recent = RecentFolders();
  if (const std::optional<QString> folder =
          desktop_.ChooseFolder(this, tr("Add a folder to digest"), recent.value(0))) {
    RememberFolder(*folder);
    Add({FileListSource::Kind::Files, {*folder}});
  }
}

void FileListWindow::AddLists() {
  OpenFilesRequest request;
  request.caption = tr("Verify checksum lists");
  request.filter = tr("Checksum lists (*.md5 *.md5sum MD5SUMS md5sum.txt);;All files (*)");
  request.history = RecentFolders();
  request.folder = request.history.value(0);
  const QStringList lists = desktop_.OpenFiles(this, request);
  if (!lists.isEmpty()) {
    RememberFolder(QFileInfo(lists.constFirst()).absolutePath());
    Add({FileListSource::Kind::Lists, lists});
  }
}

// Local entries only, copied: a source offered a move must not delete them.
void FileListWindow::dragEnterEvent(QDragEnterEvent *event) {
  // Entering and moving share one test, so a drag is refused or accepted the same way wherever it
  // is over the window.
  dragMoveEvent(event);
}

void FileListWindow::dragMoveEvent(QDragMoveEvent *event) {
  // Refused when LocalEntries gives no paths, or when the source does not offer a copy.
  if (!LocalEntries(event->mimeData()->urls()) || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return;
  }
  // A copy even where the source proposed a move.
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

// Checksum lists dropped are verified; anything else is digested.
void FileListWindow::dropEvent(QDropEvent *event) {
  const std::optional<QStringList> paths = LocalEntries(event->mimeData()->urls());
  if (!paths || !(event->possibleActions() & Qt::CopyAction)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  // Each source is queued by Add, so a drop during a run waits for it to end.
  for (const FileListSource &source : DroppedSources(*paths)) {
    Add(source);
  }
}
