#include "application.h"

#include "sysutils.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>

namespace {

// Debian's fonts-wine ships a free Tahoma, in a folder fontconfig does not
// index; without it the window falls back to the closest sans.
constexpr const char *kTahomaFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

} // namespace

void InitializeApplication() {
  for (const char *file : kTahomaFiles) {
    QFontDatabase::addApplicationFont(QString::fromLatin1(file)); // -1 when missing
  }
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/morvane/morvane-md5.svg")));
  // Wayland compositors find the window's desktop entry, and with it the
  // icon and name a taskbar shows, by this name alone.
  QGuiApplication::setDesktopFileName(QStringLiteral(MORVANE_APP_ID));
}

QString ApplicationTitle() {
  return TitleFromExecutable(QCoreApplication::applicationFilePath());
}
