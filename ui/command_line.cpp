#include "command_line.h"

#include "native_path.h"
#include "pasted_path.h"
#include "sysutils.h"

#include <QCommandLineParser>
#include <QDir>
#include <QUrl>

#ifndef MORVANE_VERSION
#error "MORVANE_VERSION must be set by the build"
#endif

namespace {

// Used in messages and in the version line in place of however the program was started.
const QString kProgram = QStringLiteral("MorvaneMD5Tool");

// Written out rather than QCommandLineParser::helpText(), which needs a
// QCoreApplication and names the program by however it was started.
const QString kHelp =
    QStringLiteral("Usage: MorvaneMD5Tool [options] [file...]\n"
                   "       MorvaneMD5Tool --check list...\n"
                   "       MorvaneMD5Tool --files [file...]\n"
                   "Shows the MD5 digest of a typed text or of a file; digests many files,\n"
                   "or verifies checksum lists, in a file list window.\n"
                   "\n"
                   "Options:\n"
                   "  -c, --check    Verifies the files each checksum list names.\n"
                   "  -f, --files    Opens the file list window, even for one file or none.\n"
                   "  -h, --help     Displays this help and exits.\n"
                   "  -v, --version  Displays the version and exits.\n"
                   "\n"
                   "Arguments:\n"
                   "  file           A file to digest as soon as the window is open. Two or\n"
                   "                 more, or a folder, open the file list window instead.\n"
                   "                 A file:// address names a file on this machine.\n");

// The options QGuiApplication, QApplication and the X11 platform take for
// themselves, by whether they take a value.
constexpr const char *kQtValueOptions[] = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "display", "name",
    "visual",      "geometry",           "title",         "icon",    "style",
    "stylesheet",  "qmljsdebugger"};
constexpr const char *kQtFlagOptions[] = {"reverse", "testability", "widgetcount", "nograb",
                                          "dograb"};

// Status 2, with text such as "MorvaneMD5Tool: <problem>" followed by a line pointing to --help.
CommandLine UsageError(const QString &problem) {
  CommandLine line;
  line.exitStatus = 2;
  line.output =
      QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(kProgram, problem);
  return line;
}

CommandLine Printed(const QString &output) {
  CommandLine line;
  line.exitStatus = 0;
  line.output = output;
  return line;
}

// An argument as a path: made absolute, or the file a file:// address
// names when the argument as written names nothing. Nothing for an address
// of another machine's file, or one with parts no file's address has.
std::optional<QString> ArgumentPath(const QString &argument, const QString &currentDir) {
  // Every argument is first made absolute as written.
  const QString path = AbsolutePath(argument, currentDir);
  // An argument not starting with "file:", or one that names an existing entry as written, stays a
  // plain path.
  if (!argument.startsWith(u"file:", Qt::CaseInsensitive) || EntryExists(path)) {
    return path;
  }
  return LocalPathOfUrl(QUrl(argument, QUrl::StrictMode));
}

} // namespace

CommandLine ParseCommandLine(const QStringList &arguments, const QString &currentDir) {
  QCommandLineParser parser;
  // Qt's own options are single words after one dash ("-platform xcb").
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption check(QStringList{QStringLiteral("c"), QStringLiteral("check")});
  const QCommandLineOption files(QStringList{QStringLiteral("f"), QStringLiteral("files")});
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  parser.addOptions({check, files, help, version});
  for (const char *name : kQtValueOptions) {
    // Declared as taking a value, so that in "-platform xcb" the "xcb" is not read as a file.
    parser.addOption({QString::fromLatin1(name), QString(), QStringLiteral("value")});
  }
  for (const char *name : kQtFlagOptions) {
    parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
  }

  // An unknown option or a missing value ends the parse with Qt's error text.
  if (!parser.parse(arguments)) {
    return UsageError(parser.errorText());
  }
  // --help is checked before --version and before any path, so neither a bad path nor --version
  // changes what it prints.
  if (parser.isSet(help)) {
    return Printed(kHelp);
  }
  if (parser.isSet(version)) {
    return Printed(QStringLiteral("%1 %2\n").arg(kProgram, QStringLiteral(MORVANE_VERSION)));
  }
  QStringList paths;
  for (const QString &argument : parser.positionalArguments()) {
    const std::optional<QString> path = ArgumentPath(argument, currentDir);
    // The first argument that names no local file ends the parse.
    if (!path) {
      return UsageError(
          QStringLiteral("%1: not the address of a file on this machine.").arg(argument));
    }
    paths.append(*path);
  }
  CommandLine line;
  // --check comes before --files and needs at least one list.
  if (parser.isSet(check)) {
    if (paths.isEmpty()) {
      return UsageError(QStringLiteral("--check needs at least one checksum list."));
    }
    line.list = FileListSource{FileListSource::Kind::Lists, paths};
  } else if (!parser.isSet(files) && paths.size() == 1 && !FolderExists(paths.constFirst())) {
    line.file = paths.constFirst();
  } else if (parser.isSet(files) || !paths.isEmpty()) {
    line.list = FileListSource{FileListSource::Kind::Files, paths};
  }
  // exitStatus stays unset, which means the program goes on to open its window.
  return line;
}

CommandLine ParseCommandLine(int argc, const char *const *argv) {
  QStringList arguments;
  // argv[0] is kept because the parser takes the first argument as the program's name.
  for (int i = 0; i < argc; ++i) {
    arguments.append(FromNativePath(argv[i])); // a name that is not UTF-8 stays itself
  }
  return ParseCommandLine(arguments, QDir::currentPath());
}

// An empty path stays empty. Leading "./" prefixes are all removed and ".." is kept: "././x" in
// "/home" gives "/home/x".
QString AbsolutePath(const QString &path, const QString &currentDir) {
  if (path.isEmpty() || QDir::isAbsolutePath(path)) {
    return path;
  }
  QString relative = path;
  while (relative.startsWith(u"./")) {
    relative.remove(0, 2);
  }
  // A slash is added only when the folder lacks a trailing one, so "/" and "x" give "/x".
  return currentDir.endsWith(u'/') ? currentDir + relative : currentDir + u'/' + relative;
}
