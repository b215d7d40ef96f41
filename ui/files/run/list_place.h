// Whether the files a checksum list names lie inside the list's folder,
// judged where they really are: through "..", and through symbolic links,
// as the kernel opens them. An absolute name that leads into the folder is
// inside; a link in the folder that leads out of it is not.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace morvane::files {

class ListPlace {
public:
  // `folder`: the list's own, as its names are joined to it.
  explicit ListPlace(std::string_view folder);

  // `path`: a listed name as it is opened (ListedPath); `name`: as the list
  // writes it. Resolved folders are remembered: a list names many files in
  // few folders.
  bool Inside(const std::string &path, std::string_view name);

private:
  std::string root_; // the folder, resolved; empty when it cannot be
  std::unordered_map<std::string, std::string> folders_; // as written -> resolved
};

} // namespace morvane::files
