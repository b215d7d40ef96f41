// How file names are written: escaped inside digest lines, quoted for the
// shell inside messages, exactly as md5sum writes them.
#pragma once

#include <string>
#include <string_view>

namespace morvane::cli {

// A digest line must escape a name holding a backslash, newline or carriage
// return; such a line starts with a backslash.
bool NeedsEscape(std::string_view name);

// `name` with each backslash, newline and carriage return written as `\\`,
// `\n` and `\r`.
std::string EscapeName(std::string_view name);

// `name` as it would have to be typed at a POSIX shell: bare when that is
// safe, else in single quotes, with $'...' for what does not print in the
// current locale (e.g. 'a'$'\n''b'), or in double quotes when the only
// trouble is an apostrophe. A colon is quoted too, so that the `NAME: reason`
// of a message cannot be misread.
std::string QuoteForShell(std::string_view name);

} // namespace morvane::cli
