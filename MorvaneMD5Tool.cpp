// The program's entry: one window, open until it is closed. The main window,
// or, given many files, a folder, checksum lists or --files, the file list
// window alone.
#include "application.h"
#include "command_line.h"
#include "desktop.h"
#include "file_list_window.h"
#include "frm_Main.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[]) {
  // Before QApplication, which needs a display: --help and the errors do not.
  const CommandLine line = ParseCommandLine(argc, argv);
  if (line.exitStatus) {
    std::fputs(line.output.toLocal8Bit().constData(), *line.exitStatus == 0 ? stdout : stderr);
    return *line.exitStatus;
  }
  // The files are read while the window system starts up.
  auto run =
      line.list && !line.list->paths.isEmpty() ? FileListWindow::StartRun(*line.list) : nullptr;
  QApplication app(argc, argv);
  InitializeApplication();
  QtDesktop desktop;
  if (line.list) {
    FileListWindow list(desktop, *line.list, std::move(run));
    list.show();
    return QApplication::exec();
  }
  TfrmMain frmMain(desktop);
  frmMain.show();
  if (line.file) {
    frmMain.TakeFile(*line.file);
  }
  return QApplication::exec();
}
