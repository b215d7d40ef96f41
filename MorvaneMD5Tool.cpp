// The program's entry: one window, open until it is closed.
#include "application.h"
#include "desktop.h"
#include "frm_Main.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  InitializeApplication();
  QtDesktop desktop;
  TfrmMain frmMain(desktop);
  frmMain.show();
  return QApplication::exec();
}
