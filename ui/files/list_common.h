// What the file list window's sources share: paths between Qt and the file
// system's bytes, and numbers as the window writes them.
#pragma once

#include "native_path.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <string>

namespace list_window {

inline std::string Native(const QString &path) {
  return NativePath(path);
}

inline QString FromNative(const std::string &path) {
  return FromNativePath(path);
}

inline QString Number(std::uintmax_t n) {
  return QLocale().toString(static_cast<qulonglong>(n));
}

// "1 file", "2 files": `one` and `many` hold the number as %1.
inline QString Counted(std::uintmax_t n, const QString &one, const QString &many) {
  return (n == 1 ? one : many).arg(Number(n));
}

} // namespace list_window
