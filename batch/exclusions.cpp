/*
 * Compiles each pattern into its '/'-separated parts and matches them part by part against a path
 * split the same way. A "**" part may take up any number of path parts, and every other part is
 * matched by fnmatch.
 */
#include "exclusions.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include <fnmatch.h>

namespace morvane::batch {
namespace {

constexpr std::string_view kAnyFolders = "**";

std::vector<std::string> Split(std::string_view path) {
  // Empty parts are dropped, so "/a//b/" splits as {a, b}: leading, doubled and trailing slashes
  // count for nothing here.
  std::vector<std::string> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) {
      parts.emplace_back(part);
    }
    if (slash == std::string_view::npos) {
      break;
    }
    path.remove_prefix(slash + 1);
  }
  return parts;
}

bool Matches(std::span<const std::string> pattern, std::span<const std::string> path) {
  if (pattern.empty()) {
    return path.empty();
  }
  if (pattern.front() == kAnyFolders) {
    if (pattern.size() == 1) {
      return !path.empty();
    }
    // Tries each number of path parts for "**" to take, starting with none.
    for (std::size_t skip = 0; skip <= path.size(); ++skip) {
      if (Matches(pattern.subspan(1), path.subspan(skip))) {
        return true;
      }
    }
    return false;
  }
  // No FNM_PERIOD: a leading dot is a character like any other.
  return !path.empty() && ::fnmatch(pattern.front().c_str(), path.front().c_str(), 0) == 0 &&
         Matches(pattern.subspan(1), path.subspan(1));
}

} // namespace

void Exclusions::Add(std::string_view pattern) {
  Pattern compiled;
  compiled.folders_only = pattern.ends_with('/');
  // A pattern is anchored when some '/' comes before its last character that is not a '/'. "a/b"
  // and "/x" are anchored; "*.tmp" and "build/" are not.
  const bool anchored = pattern.find('/') < pattern.find_last_not_of('/');
  for (std::string &part : Split(pattern)) {
    // Several "**" in a row match what one does, only more slowly.
    if (part != kAnyFolders || compiled.parts.empty() || compiled.parts.back() != kAnyFolders) {
      compiled.parts.push_back(std::move(part));
    }
  }
  if (compiled.parts.empty()) {
    return;
  }
  // An unanchored pattern gets a leading "**". "*.tmp" becomes {**, *.tmp}, which matches at the
  // top level as well as in any folder below.
  if (!anchored && compiled.parts.front() != kAnyFolders) {
    compiled.parts.insert(compiled.parts.begin(), std::string(kAnyFolders));
  }
  patterns_.push_back(std::move(compiled));
}

void Exclusions::AddLines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (!line.empty() && line.front() != '#') {
      Add(line);
    }
  }
}

bool Exclusions::Excludes(std::string_view relative, bool folder) const {
  if (patterns_.empty()) {
    return false;
  }
  const std::vector<std::string> path = Split(relative);
  return std::ranges::any_of(patterns_, [&](const Pattern &pattern) {
    // A folders-only pattern never matches a file.
    return (folder || !pattern.folders_only) && Matches(pattern.parts, path);
  });
}

} // namespace morvane::batch
