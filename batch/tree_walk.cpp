/*
 * Walks a folder tree depth first through a stack of listed folders. Enter opens one folder,
 * classifies and filters its entries, sorts them and pushes them; Next takes names off the top
 * folder, returning files and descending into folders. The root is entered on the first call to
 * Next, and the filter's counts grow as each folder is listed.
 */
#include "tree_walk.h"

#include "outcome.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace morvane::batch {
namespace {

using read::Reason;

enum class Kind { File, Folder, Skipped };

// Decides from the entry's type, falling back to a stat that does not follow links when the type
// is unknown; a link is followed to its target and counts as a file only when that target is
// regular, so links to folders are skipped.
Kind Classify(int dir_fd, const char *name, unsigned char type) {
  struct stat st {};
  if (type == DT_UNKNOWN) { // some file systems leave it to stat
    if (::fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return Kind::File; // gone or out of reach: the reader says why
    }
    type = IFTODT(st.st_mode);
  }
  switch (type) {
  case DT_REG:
    return Kind::File;
  case DT_DIR:
    return Kind::Folder;
  case DT_LNK:
    if (::fstatat(dir_fd, name, &st, 0) != 0) {
      return Kind::File; // dangling or a loop: reported as md5sum would
    }
    return S_ISREG(st.st_mode) ? Kind::File : Kind::Skipped;
  default:
    return Kind::Skipped;
  }
}

} // namespace

TreeWalk::TreeWalk(std::string root, Filter leave_out)
    : root_(std::move(root)), leave_out_(std::move(leave_out)) {}

bool TreeWalk::LeftOut(const Folder &folder, std::string_view name, bool is_folder) {
  if (!leave_out_) {
    return false;
  }
  // root_prefix_ is set when the root is entered, before any name is filtered, so cutting it off
  // leaves the name relative to the root: "root/sub/" plus "x" gives "sub/x".
  std::string relative = folder.prefix.substr(root_prefix_);
  relative += name;
  if (!leave_out_(relative, is_folder)) {
    return false;
  }
  ++(is_folder ? folders_left_out_ : files_left_out_);
  return true;
}

std::optional<std::string> TreeWalk::Enter(const std::string &path, bool root) {
  int fd = -1;
  do {
    // O_NOFOLLOW below the root keeps a link that has replaced a listed folder from being
    // followed.
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return Reason(errno);
  }
  DIR *dir = ::fdopendir(fd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(fd);
    return Reason(err);
  }
  Folder folder;
  folder.prefix = path.ends_with('/') ? path : path + '/';
  if (root) {
    root_prefix_ = folder.prefix.size();
  }
  int read_error = 0;
  for (;;) {
    // Cleared first because readdir returns null both at the end and on error; only errno tells
    // them apart.
    errno = 0;
    const dirent *entry = ::readdir(dir);
    if (entry == nullptr) {
      read_error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    const Kind kind = Classify(::dirfd(dir), entry->d_name, entry->d_type);
    if (kind == Kind::Skipped || LeftOut(folder, name, kind == Kind::Folder)) {
      continue;
    }
    std::string &kept = folder.names.emplace_back(name);
    if (kind == Kind::Folder) {
      // Sorted as its paths will be: "a/x" comes after "a-b" ('-' < '/').
      kept += '/';
    }
  }
  ::closedir(dir);
  // std::string compares as unsigned bytes, whatever the locale.
  std::sort(folder.names.begin(), folder.names.end());
  stack_.push_back(std::move(folder));
  if (read_error != 0) {
    return Reason(read_error); // what was listed before still gets walked
  }
  return std::nullopt;
}

std::optional<TreeWalk::Found> TreeWalk::Next() {
  if (root_) {
    std::string root = std::move(*root_);
    root_.reset();
    if (std::optional<std::string> reason = Enter(root, true)) {
      return Found{std::move(root), std::move(*reason)};
    }
  }
  while (!stack_.empty()) {
    // Fetched again on each pass, since Enter's push_back may reallocate stack_.
    Folder &top = stack_.back();
    if (top.next == top.names.size()) {
      stack_.pop_back();
      continue;
    }
    std::string path = top.prefix + std::move(top.names[top.next++]);
    if (!path.ends_with('/')) {
      return Found{std::move(path), {}};
    }
    path.pop_back();
    if (std::optional<std::string> reason = Enter(path, false)) {
      return Found{std::move(path), std::move(*reason)};
    }
  }
  return std::nullopt;
}

} // namespace morvane::batch
