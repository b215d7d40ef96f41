// The checksum list a download often comes with: after the window digests a
// file, the lists in its folder are read for a line that names it. No Qt, so
// that it runs on any thread.
#pragma once

#include "uMd5.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// What the first list that names the file says about it.
struct ListedDigest {
  std::string list;            // the list's file name, in the file's folder
  morvane::Md5Digest digest{}; // the digest it gives; the first that differs, if any does
  bool matches = {};           // every line naming the file gives the digest at hand
};

// A list is a small file, and only a few are read: the lookup must stay quick
// in a folder of thousands of downloads.
struct SidecarLimits {
  std::uintmax_t maxListBytes = std::uintmax_t{1} << 20;
  std::size_t maxLists = 16;           // candidates opened at most
  std::size_t maxFolderEntries = 4096; // looked at in the search for *.md5
};

// Reads, beside `file`, NAME.md5, NAME.md5sum, MD5SUMS, md5sum.txt and then
// the other *.md5 in byte order of their names, and stops at the first that
// names the file: as "NAME" or "./NAME", in any form md5sum -c reads. Only
// regular files no bigger than the limit are opened (a FIFO called MD5SUMS is
// passed over, never opened). `hex` is the digest the window showed, in
// either case. Nothing when no list names the file.
std::optional<ListedDigest> FindListedDigest(const std::filesystem::path &file,
                                             std::string_view hex,
                                             const SidecarLimits &limits = {});
