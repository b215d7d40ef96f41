#include "command_line.h"

#include <QCommandLineParser>
#include <QDir>

#ifndef MORVANE_VERSION
#error "MORVANE_VERSION must be set by the build"
#endif

namespace {

const QString kProgram = QStringLiteral("MorvaneMD5Tool");

// Written out rather than QCommandLineParser::helpText(), which needs a
// QCoreApplication and names the program by however it was started.
const QString kHelp = QStringLiteral(
    "Usage: MorvaneMD5Tool [options] [file]\n"
    "Shows the MD5 digest of a typed text or of a file.\n"
    "\n"
    "Options:\n"
    "  -h, --help     Displays this help and exits.\n"
    "  -v, --version  Displays the version and exits.\n"
    "\n"
    "Arguments:\n"
    "  file           A file to digest as soon as the window is open.\n");

// The options QGuiApplication, QApplication and the X11 platform take for
// themselves, by whether they take a value.
constexpr const char *kQtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
    "qwindowicon", "qwindowtitle", "session", "display", "name", "visual", "geometry",
    "title", "icon", "style", "stylesheet", "qmljsdebugger"};
constexpr const char *kQtFlagOptions[] = {"reverse", "testability", "widgetcount", "nograb",
                                          "dograb"};

CommandLine UsageError(const QString &problem) {
  return {2,
          QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(kProgram, problem),
          std::nullopt};
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments, const QString &currentDir) {
  QCommandLineParser parser;
  // Qt's own options are single words after one dash ("-platform xcb").
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  parser.addOptions({help, version});
  for (const char *name : kQtValueOptions) {
    parser.addOption({QString::fromLatin1(name), QString(), QStringLiteral("value")});
  }
  for (const char *name : kQtFlagOptions) {
    parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
  }

  if (!parser.parse(arguments)) {
    return UsageError(parser.errorText());
  }
  if (parser.isSet(help)) {
    return {0, kHelp, std::nullopt};
  }
  if (parser.isSet(version)) {
    return {0, QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(MORVANE_VERSION)),
            std::nullopt};
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    return UsageError(QStringLiteral("one file at most, %1 were given.").arg(files.size()));
  }
  if (files.isEmpty()) {
    return {};
  }
  return {std::nullopt, QString(), AbsolutePath(files.constFirst(), currentDir)};
}

CommandLine ParseCommandLine(int argc, const char *const *argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.append(QString::fromLocal8Bit(argv[i]));
  }
  return ParseCommandLine(arguments, QDir::currentPath());
}

QString AbsolutePath(const QString &path, const QString &currentDir) {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) {
    return path;
  }
  QString relative = path;
  while (relative.startsWith(u"./")) {
    relative.remove(0, 2);
  }
  return currentDir.endsWith(u'/') ? currentDir + relative : currentDir + u'/' + relative;
}
