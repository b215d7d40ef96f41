// What the engine's file digests share, and the read loop the rest of the
// project reads pipes, standard input and unmappable files with.
#pragma once

#include "uMd5.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace morvane::digest {

// The path in double quotes, as every file message shows it.
std::string Quoted(const std::string &path);
// Throws Md5FileError "`what` "path": reason" with code() = `err`.
[[noreturn]] void ThrowSystem(const char *what, const std::string &path, int err);

// Told the bytes read so far; returning false stops the reading.
using ReadProgress = std::function<bool(std::uint64_t done)>;

// Feeds everything `fd` yields, from where it stands to its end, read in
// chunks; `name` is for error messages. With `progress`, it is told after
// about every `every` bytes read. Returns the bytes read, or nothing when
// `progress` stopped it. Throws Md5FileError "Cannot read" with the system's
// reason.
std::optional<std::uint64_t> UpdateFromReads(MD5_CTX &ctx, int fd, const std::string &name,
                                             const ReadProgress &progress = {},
                                             std::uint64_t every = std::uint64_t{2} << 20);

// How much of a file is digested between two calls to a progress callback.
// Often enough that a stop is honoured within a few hundredths of a second
// even on slow storage (2 MiB: 3 ms at the engine's speed, 60 ms from a USB 2
// disk), seldom enough that the calls and the fault guard set up around each
// slice cost nothing measurable. A whole number of blocks and a multiple of
// the huge pages the page cache may hold the file in.
inline constexpr std::size_t kSliceBytes = std::size_t{2} << 20;

} // namespace morvane::digest
