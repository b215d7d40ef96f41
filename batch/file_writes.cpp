/*
 * Replaces a file whole, through overridable system calls. ReplaceFile creates a dot-named
 * temporary beside the target, writes it, gives it the target's owner and mode, syncs and closes
 * it, renames it over the target, and then syncs the folder. It checks each FileWrites result in
 * turn and stops at the first errno, which read::Reason turns into the reported text.
 */
#include "file_writes.h"

#include "outcome.h"
#include "paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace morvane::batch {
namespace {

// Written a piece at a time, so that a failure shows where it happens.
constexpr std::size_t kPiece = std::size_t{1} << 16;

int Failed(int result) {
  // Most calls here return 0 or -1, so a nonzero result is turned into the errno it left, matching
  // the class's convention.
  return result == 0 ? 0 : errno;
}

} // namespace

int FileWrites::CreateTemp(std::string &path, int &fd) {
  fd = ::mkostemp(path.data(), O_CLOEXEC);
  // mkostemp rewrites the trailing XXXXXX of `path` in place, so the caller learns the temporary's
  // real name through it.
  return fd < 0 ? errno : 0;
}

int FileWrites::Write(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return errno;
    }
    // A short write leaves the rest in `bytes` for the next pass, and one cut short by a signal is
    // simply tried again.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int FileWrites::Adopt(int fd, const struct stat &like) {
  struct stat own {};
  if (::fstat(fd, &own) != 0) {
    return errno;
  }
  // fchown runs only when the owner or group differ, and EPERM, which an unprivileged caller gets,
  // is let pass.
  if ((own.st_uid != like.st_uid || own.st_gid != like.st_gid) &&
      ::fchown(fd, like.st_uid, like.st_gid) != 0 && errno != EPERM) {
    return errno;
  }
  // After the owner: giving a file away clears its set-user-ID bits.
  return Failed(::fchmod(fd, like.st_mode & 07777));
}

int FileWrites::Sync(int fd) {
  return Failed(::fsync(fd));
}

int FileWrites::Close(int fd) {
  // Closed even when it fails (Linux), so never retried.
  return Failed(::close(fd));
}

int FileWrites::Rename(const std::string &from, const std::string &to) {
  return Failed(std::rename(from.c_str(), to.c_str()));
}

int FileWrites::SyncFolder(const std::string &folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return errno;
  }
  const int result = Failed(::fsync(fd));
  ::close(fd);
  return result;
}

int FileWrites::Remove(const std::string &path) {
  return Failed(::unlink(path.c_str()));
}

Replaced ReplaceFile(FileWrites &files, const std::string &path, std::string_view bytes,
                     const struct stat &like, const std::function<std::string()> &check_before) {
  const std::string folder = FolderOf(path);
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so "notes" stays "notes", while
  // "/d/notes" gives "notes".
  const std::string name = path.substr(path.rfind('/') + 1);
  std::string temp = ListedPath(folder, "." + name + ".XXXXXX");
  int fd = -1;
  if (const int err = files.CreateTemp(temp, fd)) {
    return {false, read::Reason(err)};
  }
  int err = 0;
  // With kPiece at 65536, 150000 bytes go as 65536, 65536 and 18928, and the first error ends the
  // loop.
  for (std::size_t at = 0; err == 0 && at < bytes.size(); at += kPiece) {
    err = files.Write(fd, bytes.substr(at, std::min(kPiece, bytes.size() - at)));
  }
  if (err == 0) {
    err = files.Adopt(fd, like);
  }
  if (err == 0) {
    err = files.Sync(fd);
  }
  const int closed = files.Close(fd);
  // The first error wins, so a close failure counts only when every earlier step succeeded.
  err = err != 0 ? err : closed;
  // check_before runs only when given and only after the file is complete and closed, and a
  // non-empty answer stops the rename.
  std::string refusal = err == 0 && check_before ? check_before() : std::string();
  if (err == 0 && refusal.empty()) {
    err = files.Rename(temp, path);
  }
  if (err != 0 || !refusal.empty()) {
    // The temporary goes on any failure or refusal, and a refusal's own text outranks the errno.
    files.Remove(temp);
    return {false, refusal.empty() ? read::Reason(err) : refusal};
  }
  // The rename is only sure to last once the folder is synced too.
  const int synced = files.SyncFolder(folder);
  // Done stays true even when the folder sync fails, because the rename has happened.
  return {true, synced == 0 ? std::string() : read::Reason(synced)};
}

} // namespace morvane::batch
