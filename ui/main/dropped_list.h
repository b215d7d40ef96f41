// A checksum list dropped on the main window, which digests it as any file,
// and offers to verify it: how many files it names, read as md5sum -c reads
// it. No Qt, so that it runs on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The files `list` names, counted over its properly formatted lines. Nothing
// when it is not a regular file or cannot be read; 0 when it names none (a
// list of other digests names none).
std::optional<std::size_t> ListedFileCount(const std::string &list);
