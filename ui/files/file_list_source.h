// What a file list window holds: files and folders to digest, or checksum
// lists to verify. Kept apart so that the command line can name one before
// any window exists.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

struct FileListSource {
  enum class Kind {
    Files, // folders are walked
    Lists,
  };
  Kind kind = Kind::Files;
  QStringList paths; // absolute

  bool operator==(const FileListSource &) const = default;
};

// Whether a file's name is a checksum list's: *.md5, *.md5sum, MD5SUMS or
// md5sum.txt, as the MIME type the package installs has it.
bool IsChecksumListName(const QString &fileName);

// What a drop of `paths` brings: the checksum lists among them to verify,
// and the other files and folders to digest; each kind once, lists first.
std::vector<FileListSource> DroppedSources(const QStringList &paths);
