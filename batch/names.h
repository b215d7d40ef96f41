// How file names are written, exactly as md5sum writes them: inside the lines
// of standard output (escaped where md5sum escapes them) and inside messages
// (quoted for the shell). Both kinds of output line are made here, so that
// their two escaping rules sit side by side.
#pragma once

#include "uMd5.h"

#include <optional>
#include <string>
#include <string_view>

namespace morvane::batch {

// `name` with each backslash, newline and carriage return written as `\\`,
// `\n` and `\r`.
std::string EscapeName(std::string_view name);

// The options that shape a digest line.
struct LineStyle {
  bool tag = false;    // `MD5 (name) = hex` instead of `hex  name`
  bool binary = false; // '*' before the name instead of ' '
  bool zero = false;   // ends with NUL instead of a newline; the name stays unescaped
  bool upper = false;  // uppercase hexadecimal digits
};

// `hex  name`, `hex *name` or `MD5 (name) = hex`, with its line end. Unless
// `zero`, a name holding a backslash, newline or carriage return is escaped
// and the line then starts with a backslash, so that it reads back whole.
std::string DigestLine(const Md5Digest &digest, std::string_view name, const LineStyle &style);

// `name: verdict` and a newline, as check mode reports a listed file. Escaped
// only when a newline would split the line: md5sum leaves a backslash or a
// carriage return as it is here.
std::string VerdictLine(std::string_view name, std::string_view verdict);

// md5sum's lowercase digits, or uppercase ones.
std::string DigestHex(const Md5Digest &digest, bool upper);
// 32 hexadecimal digits in either case as a digest; nothing for anything else.
std::optional<Md5Digest> ParseDigestHex(std::string_view hex);

// `name` as it would have to be typed at a POSIX shell: bare when that is
// safe, else in single quotes, with $'...' for what does not print in the
// current locale (e.g. 'a'$'\n''b'), or in double quotes when the only
// trouble is an apostrophe. A colon is quoted too, so that the `NAME: reason`
// of a message cannot be misread.
std::string QuoteForShell(std::string_view name);

} // namespace morvane::batch
