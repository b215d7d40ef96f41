// The file list window on the files and folders given, quitting once every
// file is digested: what bench/list-bench times beside morvane-md5sum -r.
// Offscreen unless QT_QPA_PLATFORM says otherwise; the window is drawn all
// the same. LIST_BENCH_SORT=0..3 sorts the table by that column (name, size,
// digest, result) from the start, as a header click does, so that rows
// arrive in a sorted table.
#include "command_line.h"
#include "desktop.h"
#include "file_list_window.h"

#include <QApplication>
#include <QDir>
#include <QTableView>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[]) {
  if (argc < 2) {
    std::fputs("usage: list_window_bench FOLDER-OR-FILE...\n", stderr);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  FileListSource source;
  for (int i = 1; i < argc; ++i) {
    source.paths.append(AbsolutePath(QString::fromLocal8Bit(argv[i]), QDir::currentPath()));
  }
  // As the program does: the files are read while the window system starts.
  auto run = FileListWindow::StartRun(source);
  QApplication app(argc, argv);
  QtDesktop desktop;
  FileListWindow window(desktop, source, std::move(run));
  if (const QByteArray column = qgetenv("LIST_BENCH_SORT"); !column.isEmpty()) {
    window.findChild<QTableView *>(QStringLiteral("files"))
        ->sortByColumn(column.toInt(), Qt::AscendingOrder);
  }
  QObject::connect(&window, &FileListWindow::finished, &app, &QApplication::quit);
  window.show();
  return QApplication::exec();
}
