// For callers that open files themselves, such as the command-line tool,
// which also reads pipes, devices and standard input.
#pragma once

#include "uMd5.h"

#include <string>

// The digest of everything `fd` yields from its current position: a regular
// file through one read-only mapping of the whole file, anything else by
// reading until end of file. `name` is used in error messages only. Throws
// Md5FileError; its code() is the system's reason (EISDIR for a folder, for
// example) when there is one. `fd` stays open.
Md5Digest Md5OfDescriptor(int fd, const std::string &name);
