// The program's entry: one window, open until it is closed. The main window,
// or, given many files, a folder, checksum lists or --files, the file list
// window alone.
#include "application.h"
#include "command_line.h"
#include "desktop.h"
#include "file_list_window.h"
#include "frm_Main.h"

#include <QApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>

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
  // Qt takes its own options (-display, -style...) from whatever it is given:
  // past "--" there are only files, whatever their names look like.
  int qtArgc = static_cast<int>(
      std::find_if(argv, argv + argc, [](const char *arg) { return std::strcmp(arg, "--") == 0; }) -
      argv);
  QApplication app(qtArgc, argv);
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
