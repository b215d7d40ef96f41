// Replacing a file whole and atomically, through a seam: the calls it makes
// are the system's by default, and a test's own where it must fail on cue
// (a full disk half-way through, a folder that refuses a new file).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace morvane::batch {

// Each call returns 0, or the errno that says why it failed.
class FileWrites {
public:
  FileWrites() = default;
  FileWrites(const FileWrites &) = delete;
  FileWrites &operator=(const FileWrites &) = delete;
  virtual ~FileWrites() = default;

  // A new, empty file that only its owner may read and write: `path` is a
  // template ending in XXXXXX, which becomes its name.
  virtual int CreateTemp(std::string &path, int &fd);
  // All of `bytes`, after what was written before.
  virtual int Write(int fd, std::string_view bytes);
  // The file's owner and permissions made those of `like`; an owner that
  // cannot be given (by anyone but root) stays, which is no failure.
  virtual int Adopt(int fd, const struct stat &like);
  virtual int Sync(int fd);
  virtual int Close(int fd);
  virtual int Rename(const std::string &from, const std::string &to);
  virtual int SyncFolder(const std::string &folder);
  virtual int Remove(const std::string &path);
};

struct Replaced {
  bool done = false; // `path` holds the new bytes
  // Why not; or, when done, why the rename may not last (the folder could
  // not be synced). Empty when all went well.
  std::string error;
};

// Puts `bytes` in the place of `path`, with the owner and permissions of
// `like`: written to a new file in the same folder, synced, renamed over
// `path`, and the folder synced. Until the rename, `path` is untouched; a
// failure before it removes the new file. Just before the rename,
// `check_before` may refuse with a reason of its own.
Replaced ReplaceFile(FileWrites &files, const std::string &path, std::string_view bytes,
                     const struct stat &like,
                     const std::function<std::string()> &check_before = {});

} // namespace morvane::batch
