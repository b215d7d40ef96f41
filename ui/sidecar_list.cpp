#include "sidecar_list.h"

#include "check_line.h"
#include "file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using morvane::batch::CheckLine;

bool SameDigest(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    return lower(x) == lower(y);
  });
}

bool IsRegularFile(const struct stat &info, std::uintmax_t maxBytes) {
  return S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= maxBytes;
}

// The whole file, when it is a regular file within the limit. Checked before
// opening, so that nothing else is ever opened (opening a tape or a serial
// line has effects), and again on what was opened, in case the name was
// swapped for something else in between.
std::optional<std::string> ReadSmallFile(const fs::path &path, std::uintmax_t maxBytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !IsRegularFile(info, maxBytes)) {
    return std::nullopt;
  }
  const morvane::digest::UniqueFd fd =
      morvane::digest::OpenForReading(path.string(), morvane::digest::OpenMode::kNonBlocking);
  if (!fd || ::fstat(fd.get(), &info) != 0 || !IsRegularFile(info, maxBytes)) {
    return std::nullopt;
  }
  std::string contents(static_cast<std::size_t>(maxBytes) + 1, '\0');
  std::size_t got = 0;
  while (got < contents.size()) {
    const ssize_t n = ::read(fd.get(), contents.data() + got, contents.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > maxBytes) {
    return std::nullopt; // grew since it was looked at
  }
  contents.resize(got);
  return contents;
}

// What `list` says about `name`, read as md5sum -c reads it.
std::optional<ListedDigest> Lookup(std::string_view list, const std::string &name,
                                   std::string_view hex) {
  const std::string dotted = "./" + name;
  morvane::batch::LineOrder order;
  std::optional<ListedDigest> found;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find('\n', start);
    if (end == std::string_view::npos) {
      end = list.size();
    }
    CheckLine line = morvane::batch::ParseCheckLine(list.substr(start, end - start));
    start = end + 1;
    if (!order.Admit(line) || (line.name != name && line.name != dotted)) {
      continue;
    }
    const bool same = SameDigest(line.hex, hex);
    if (!found) {
      found = ListedDigest{{}, line.hex, same};
    } else if (found->matches && !same) {
      found->hex = line.hex;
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
  for (std::size_t seen = 0; !error && entries != fs::directory_iterator() && seen < maxEntries;
       entries.increment(error), ++seen) {
    std::string entry = entries->path().filename().string();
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
  if (name.empty()) {
    return std::nullopt;
  }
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
            ReadSmallFile(folder / candidate, limits.maxListBytes)) {
      found = Lookup(*list, name, hex);
    }
    if (found) {
      found->list = candidate;
    }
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
  return found;
}
