// What a file list window holds: files and folders to digest, or checksum
// lists to verify. Kept apart so that the command line can name one before
// any window exists.
#pragma once

#include <QStringList>

struct FileListSource {
  enum class Kind {
    Files, // folders are walked
    Lists,
  };
  Kind kind = Kind::Files;
  QStringList paths; // absolute

  bool operator==(const FileListSource &) const = default;
};
