// The list window's exclusions, typed in one field: the patterns of
// morvane-md5sum --exclude (batch/exclusions.h), separated by blanks, as a
// shell would split them. A blank inside a pattern is written "\ ", which
// the pattern then matches as a blank.
#pragma once

#include "exclusions.h"

#include <string>
#include <string_view>
#include <vector>

namespace morvane::files {

// The patterns in `field`, each as the user wrote it, escapes included.
std::vector<std::string> SplitPatterns(std::string_view field);

batch::Exclusions ExclusionsOf(std::string_view field);

} // namespace morvane::files
