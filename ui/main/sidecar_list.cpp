/*
 * Looks for a checksum list beside a digested file that names it. FindListedDigest tries the fixed
 * candidate names first, then the folder's other *.md5 files, through one lambda that shares the
 * list of names already tried and the result. Each list is read by Lookup, line by line, with the
 * same reader md5sum -c style lists are checked with.
 */
#include "sidecar_list.h"

#include "check_list.h"
#include "names.h"
#include "open_file.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvane::batch::CheckListReader;

// What `list` says about `name`, read as md5sum -c reads it.
std::optional<ListedDigest> Lookup(std::string_view list, const std::string &name,
                                   const morvane::Md5Digest &shown) {
  // A list may name the file as "NAME" or "./NAME"; both count.
  const std::string dotted = "./" + name;
  morvane::batch::LineOrder order;
  CheckListReader reader(list, order);
  std::optional<ListedDigest> found;
  while (const std::optional<CheckListReader::Line> line = reader.Next()) {
    if (line->misformatted || (line->entry.name != name && line->entry.name != dotted)) {
      continue;
    }
    // The first naming line sets the result; a later line that differs from the shown digest
    // replaces it once, so a mismatch outweighs matches. Example: lines giving the shown digest,
    // then X, yield X with matches false.
    const bool same = line->entry.digest == shown;
    if (!found) {
      found = ListedDigest{{}, line->entry.digest, same};
    } else if (found->matches && !same) {
      found->digest = line->entry.digest;
      found->matches = false;
    }
  }
  return found;
}

// The other *.md5 in the folder, in byte order, among the first entries.
std::vector<std::string> OtherLists(const fs::path &folder, std::size_t maxEntries) {
  std::vector<std::string> lists;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // seen counts every entry, not only *.md5 ones, so maxEntries bounds the walk; an error ends it
  // with what was gathered.
  for (std::size_t seen = 0; !error && entries != fs::directory_iterator() && seen < maxEntries;
       entries.increment(error), ++seen) {
    std::string entry = entries->path().filename().string();
    // The size test passes over a file named just ".md5".
    if (entry.size() > 4 && entry.ends_with(".md5")) {
      lists.push_back(std::move(entry));
    }
  }
  std::sort(lists.begin(), lists.end());
  return lists;
}

} // namespace

std::optional<ListedDigest> FindListedDigest(const fs::path &file, std::string_view hex,
                                             const SidecarLimits &limits) {
  const std::string name = file.filename().string();
  const std::optional<morvane::Md5Digest> shown = morvane::batch::ParseDigestHex(hex);
  if (name.empty() || !shown) {
    return std::nullopt;
  }
  // A bare file name is looked for in the current folder.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::vector<std::string> tried;
  // Returns true once the lookup is over: a list named the file, or the
  // number of lists tried reached the limit.
  const auto tryList = [&](const std::string &candidate, std::optional<ListedDigest> &found) {
    // A list is never the file itself, nor read twice.
    if (candidate == name || std::find(tried.begin(), tried.end(), candidate) != tried.end()) {
      return false;
    }
    tried.push_back(candidate);
    if (const std::optional<std::string> list =
            morvane::read::ReadSmallFile(folder / candidate, limits.maxListBytes)) {
      found = Lookup(*list, name, *shown);
    }
    if (found) {
      found->list = candidate;
    }
    // Unreadable candidates still count toward maxLists.
    return found.has_value() || tried.size() >= limits.maxLists;
  };
  std::optional<ListedDigest> found;
  for (const std::string &candidate :
       {name + ".md5", name + ".md5sum", std::string("MD5SUMS"), std::string("md5sum.txt")}) {
    if (tryList(candidate, found)) {
      return found;
    }
  }
  for (const std::string &candidate : OtherLists(folder, limits.maxFolderEntries)) {
    if (tryList(candidate, found)) {
      return found;
    }
  }
  // Reached once the folder's lists run out below the limit, with nothing found.
  return found;
}
