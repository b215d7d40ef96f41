#include "list_place.h"

#include "list_paths.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

namespace morvane::files {
namespace {

bool IsLink(const std::string &path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// The existing part resolved, the rest as written with "." and ".." folded:
// what the path leads to, whether or not the file is there. Empty when it
// cannot be resolved.
std::string Resolved(const std::string &path) {
  std::error_code error;
  std::string resolved = std::filesystem::weakly_canonical(path, error).string();
  return error ? std::string() : WithoutTrailingSlashes(resolved);
}

} // namespace

ListPlace::ListPlace(std::string_view folder) : root_(Resolved(std::string(folder))) {}

bool ListPlace::Inside(const std::string &path, std::string_view name) {
  if (root_.empty()) {
    return !LeadsOutside(name); // the folder itself cannot be resolved: by the name alone
  }
  const std::size_t slash = path.rfind('/');
  const std::string base = path.substr(slash + 1);
  std::string where;
  if (slash == std::string::npos || base.empty() || base == "." || base == "..") {
    where = Resolved(path);
  } else {
    const std::string folder = path.substr(0, slash);
    auto found = folders_.find(folder);
    if (found == folders_.end()) {
      found = folders_.emplace(folder, Resolved(folder.empty() ? "/" : folder)).first;
    }
    if (found->second.empty()) {
      return !LeadsOutside(name);
    }
    where = found->second == "/" ? "/" + base : found->second + '/' + base;
    if (IsLink(where)) {
      where = Resolved(where);
    }
  }
  if (where.empty()) {
    return !LeadsOutside(name); // cannot be resolved: by the name alone
  }
  if (where == root_) {
    return true;
  }
  return where.starts_with(root_ == "/" ? root_ : root_ + '/');
}

} // namespace morvane::files
