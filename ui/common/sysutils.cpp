#include "sysutils.h"

#include "native_path.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// UTF-8 never uses the byte "/" inside a longer character, so the last "/"
// of the text is always a real delimiter.
qsizetype NameStart(const QString &path) {
  return path.lastIndexOf(u'/') + 1;
}

// No file name holds a NUL byte; a system call would stop at it and look at a
// different name.
bool Usable(const QByteArray &name) {
  return !name.isEmpty() && !name.contains('\0');
}

} // namespace

QString ExtractFilePath(const QString &path) {
  return path.left(NameStart(path));
}

QString ExtractFileName(const QString &path) {
  return path.mid(NameStart(path));
}

bool FileExists(const QString &path) {
  const QByteArray name = QByteArray::fromStdString(NativePath(path));
  struct stat st {};
  return Usable(name) && ::stat(name.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool EntryExists(const QString &path) {
  const QByteArray name = QByteArray::fromStdString(NativePath(path));
  struct stat st {};
  return Usable(name) && ::lstat(name.constData(), &st) == 0;
}

bool FolderExists(const QString &path) {
  const QByteArray name = QByteArray::fromStdString(NativePath(path));
  struct stat st {};
  return Usable(name) && ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString TitleFromExecutable(const QString &path) {
  const QString stem = ExtractFileName(path).section(u'.', 0, 0);
  return stem.left(1) + stem.mid(1).toLower();
}

QString WithFullStop(const QString &message) {
  return message.isEmpty() || message.endsWith(u'.') ? message : message + u'.';
}
