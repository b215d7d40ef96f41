// Opening what a run names, by the one regular-file rule (digest's
// OpenRegular), with md5sum's words for what cannot be opened.
#pragma once

#include "outcome.h"
#include "regular_file.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace morvane::read {

using digest::UniqueFd;

// Whether `path` names a folder (links followed).
bool IsFolder(const std::string &path);

// Why OpenRegular refused, as md5sum says it: "Is a directory" for a folder,
// kNotRegular for a FIFO, socket or device, else the system's reason (or
// `missing` for a name that does not exist, when `ignore_missing`).
Outcome Refusal(const digest::RegularFile &file, bool ignore_missing = false);

struct StreamCloser {
  void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, StreamCloser>;

// A regular file as a stream, for reading lines; null with `reason` set when
// it is not one or cannot be opened.
Stream OpenRegularStream(const std::string &path, std::string &reason);

// The whole of a regular file of at most `max_bytes`; nothing for anything
// else, or for a file that cannot be read whole.
std::optional<std::string> ReadSmallFile(const std::string &path, std::uintmax_t max_bytes);

} // namespace morvane::read
