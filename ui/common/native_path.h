// Paths between Qt's text and the file system's bytes, without loss. A name
// whose bytes are not UTF-8 (a file from an old archive or another system's
// disk) has each such byte held as a lone surrogate, U+DC80 to U+DCFF, which
// goes back to the same byte: a file the window was given, dropped or walked
// is opened by the name it has. Qt's own conversion turns those bytes into
// U+FFFD, and the name into another file's.
#pragma once

#include <QString>

#include <string>
#include <string_view>

QString FromNativePath(std::string_view bytes);
std::string NativePath(const QString &path);

// The path for reading: a byte that is not UTF-8 shown as U+FFFD.
QString ShownPath(const QString &path);
