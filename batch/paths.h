// How a checksum list's names relate to folders: how a listed name is
// opened, whether it may lead outside the list's folder, and how a path is
// named relative to a folder, for showing it and for writing it in a list
// that md5sum -c reads in that folder. Shared by the list window and the
// audit of a folder against its list.
#pragma once

#include <string>
#include <string_view>

namespace morvane::batch {

// `path` without the slashes at its end; "/" stays.
std::string WithoutTrailingSlashes(std::string_view path);
// "folder/" (or "/" for the root): what a path inside it starts with.
std::string FolderPrefix(std::string_view folder);

// The folder that holds `path`: everything before its last '/' ("/" for a
// name at the root, "." for a bare name).
std::string FolderOf(std::string_view path);

// A name read from a list in `folder`, as it is opened: joined to the folder
// unless it is absolute, and otherwise as written.
std::string ListedPath(std::string_view folder, std::string_view name);

// True when a listed name may lead outside its list's folder: it is
// absolute, or goes up through a ".." (up from a symbolic link, "a/.." is not
// the folder it started in, so any ".." counts).
bool LeadsOutside(std::string_view name);

// `path` as md5sum -c run in `folder` opens it: inside the folder, without
// it; else through "../" where both are absolute; else whole.
std::string RelativeName(std::string_view path, std::string_view folder);

} // namespace morvane::batch
