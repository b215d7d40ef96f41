// The program's arguments: an optional file to digest at start, or several
// files, a folder or checksum lists (--check) for the file list window, which
// --files opens whatever it is given;
// --help and --version. Read before the window system is touched, so that --help and
// the errors work without a display.
#pragma once

#include "file_list_source.h"

#include <QString>
#include <QStringList>

#include <optional>

struct CommandLine {
  // Set when the program should only print `output` and end with this
  // status: 0 for --help and --version (output for stdout), 2 for a usage
  // error (output for stderr).
  std::optional<int> exitStatus;
  QString output;
  // The file to digest once the window is up, made absolute.
  std::optional<QString> file;
  // What the file list window holds when the program shows only that window:
  // two or more paths, a folder, --check's lists, or with --files any paths
  // at all, none included; made absolute.
  std::optional<FileListSource> list;
};

// `arguments` as QCoreApplication::arguments() gives them, the program's
// name first. A file:// address that names no entry as written is read as
// the main window's box reads it: percent-decoded, this machine's files only. Qt's own options for
// the window system (-platform, -display, -style and the like) are let through for QApplication to
// act on.
CommandLine ParseCommandLine(const QStringList &arguments, const QString &currentDir);
CommandLine ParseCommandLine(int argc, const char *const *argv);

// `path` relative to `currentDir` made absolute by joining the two, without
// folding "..": through a symbolic link, "a/../b" need not be "b".
QString AbsolutePath(const QString &path, const QString &currentDir);
