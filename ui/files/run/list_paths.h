// Paths of the files a list window holds. How a listed name is opened and
// named relative to a folder is batch/'s (paths.h), shared with the audit of
// a folder against its list; what only the window needs is here.
#pragma once

#include "paths.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvane::files {

using batch::FolderOf;
using batch::FolderPrefix;
using batch::LeadsOutside;
using batch::ListedPath;
using batch::RelativeName;
using batch::WithoutTrailingSlashes;

// The deepest folder that holds every one of `folders`, all absolute; the
// folder itself when there is one.
std::string CommonFolder(const std::vector<std::string> &folders);

// `path` as shown below `folder`: without the folder when it lies inside it,
// else whole.
std::string NameUnder(std::string_view path, std::string_view folder);

} // namespace morvane::files
