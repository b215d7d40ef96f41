/*
 * String helpers relating checksum-list names to folders, all working on '/'-separated text; only
 * RelativeName uses std::filesystem, and then only for lexical comparison.
 */
#include "paths.h"

#include <cstddef>
#include <filesystem>

namespace morvane::batch {
namespace {

bool IsAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

} // namespace

std::string WithoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) {
    path.remove_suffix(1);
  }
  return std::string(path);
}

std::string FolderPrefix(std::string_view folder) {
  std::string prefix = WithoutTrailingSlashes(folder);
  if (!prefix.ends_with('/')) {
    prefix += '/';
  }
  return prefix;
}

std::string FolderOf(std::string_view path) {
  const std::string whole = WithoutTrailingSlashes(path);
  const std::size_t slash = whole.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  // Keeping the slash before trimming lets a root-level name give "/": "/x" gives "/" and "a/b/"
  // gives "a".
  return WithoutTrailingSlashes(std::string_view(whole).substr(0, slash + 1));
}

std::string ListedPath(std::string_view folder, std::string_view name) {
  if (IsAbsolute(name)) {
    return std::string(name);
  }
  return FolderPrefix(folder) + std::string(name);
}

bool LeadsOutside(std::string_view name) {
  if (IsAbsolute(name)) {
    return true;
  }
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    // Each '/'-separated part is checked on its own, so "a/../b" leads outside while "..a" does
    // not; an empty name gives false.
    if (name.substr(0, slash) == "..") {
      return true;
    }
    if (slash == std::string_view::npos) {
      break;
    }
    name.remove_prefix(slash + 1);
  }
  return false;
}

std::string RelativeName(std::string_view path, std::string_view folder) {
  const std::string prefix = FolderPrefix(folder);
  // The path must be longer than the prefix, so the folder itself is never turned into an empty
  // name.
  if (path.size() > prefix.size() && path.starts_with(prefix)) {
    return std::string(path.substr(prefix.size()));
  }
  if (!IsAbsolute(path) || !IsAbsolute(folder)) {
    return std::string(path);
  }
  // Step by step, as the kernel walks it from `folder`: a ".." in the folder
  // cannot be undone by name, so such a folder gets the whole path.
  const std::filesystem::path base(WithoutTrailingSlashes(folder));
  for (const auto &part : base) {
    if (part == "..") {
      return std::string(path);
    }
  }
  // For "/a/c" in "/a/b" this gives "../c"; an empty result, where no lexical relation exists,
  // falls back to the whole path.
  const std::string relative = std::filesystem::path(path).lexically_relative(base).string();
  return relative.empty() ? std::string(path) : relative;
}

} // namespace morvane::batch
