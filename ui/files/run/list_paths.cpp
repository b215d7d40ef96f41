/*
 * Helpers for naming files under a folder: the deepest folder several folders share, and a path
 * with a folder's prefix taken off.
 */
#include "list_paths.h"

#include <algorithm>

namespace morvane::files {
std::string CommonFolder(const std::vector<std::string> &folders) {
  if (folders.empty()) {
    return {};
  }
  std::string common = FolderPrefix(folders.front());
  for (const std::string &folder : folders) {
    const std::string prefix = FolderPrefix(folder);
    const auto [mismatch, ignored] =
        std::mismatch(common.begin(), common.end(), prefix.begin(), prefix.end());
    common.erase(mismatch, common.end());
    // Back to a whole name: "/data/photos" and "/data/photo-2" share "/data/".
    common.erase(common.rfind('/') + 1);
  }
  return WithoutTrailingSlashes(common);
}

std::string NameUnder(std::string_view path, std::string_view folder) {
  const std::string prefix = FolderPrefix(folder);
  // The path must be strictly longer than the prefix, so the folder itself comes back whole, not
  // empty.
  if (path.size() > prefix.size() && path.starts_with(prefix)) {
    return std::string(path.substr(prefix.size()));
  }
  return std::string(path);
}

} // namespace morvane::files
