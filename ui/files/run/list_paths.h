// Paths of the files a list window holds: how a name from a checksum list is
// opened, whether it may lead outside the list's folder, and how a path is
// named relative to a folder, for showing it and for writing it in a list
// that md5sum -c reads in that folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvane::files {

// `path` without the slashes at its end; "/" stays.
std::string WithoutTrailingSlashes(std::string_view path);

// The folder that holds `path`: everything before its last '/' ("/" for a
// name at the root, "." for a bare name).
std::string FolderOf(std::string_view path);

// The deepest folder that holds every one of `folders`, all absolute; the
// folder itself when there is one.
std::string CommonFolder(const std::vector<std::string> &folders);

// A name read from a list in `folder`, as it is opened: joined to the folder
// unless it is absolute, and otherwise as written.
std::string ListedPath(std::string_view folder, std::string_view name);

// True when a listed name may lead outside its list's folder: it is
// absolute, or goes up through a ".." (up from a symbolic link, "a/.." is not
// the folder it started in, so any ".." counts).
bool LeadsOutside(std::string_view name);

// `path` as shown below `folder`: without the folder when it lies inside it,
// else whole.
std::string NameUnder(std::string_view path, std::string_view folder);

// `path` as md5sum -c run in `folder` opens it: inside the folder, without
// it; else through "../" where both are absolute; else whole.
std::string RelativeName(std::string_view path, std::string_view folder);

} // namespace morvane::files
