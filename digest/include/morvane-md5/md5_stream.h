// For callers that open files themselves, and read pipes, devices or
// standard input as well as files.
#pragma once

#include "uMd5.h"

#include <string>

namespace morvane {

// The digest of everything `fd` yields from where it stands to its end, read
// in chunks like any reader, which leaves the offset at the end. Reading
// rather than mapping: for a run of files, setting up a mapping per file can
// cost more than copying the bytes (bench/README.md). `name` is used in error
// messages only. Throws Md5FileError; its code() is the system's reason
// (EISDIR for a folder, for example). `fd` stays open.
Md5Digest Md5OfDescriptor(int fd, const std::string &name);

} // namespace morvane
