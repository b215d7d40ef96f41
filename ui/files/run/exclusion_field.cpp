/*
 * Splits the exclusion field into patterns at unescaped blanks, and adds each pattern to an
 * Exclusions set. A backslash keeps the following character inside the pattern.
 */
#include "exclusion_field.h"

namespace morvane::files {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

std::vector<std::string> SplitPatterns(std::string_view field) {
  std::vector<std::string> patterns;
  std::string pattern;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (IsBlank(c)) {
      if (!pattern.empty()) {
        patterns.push_back(std::move(pattern));
        pattern.clear();
      }
      continue;
    }
    pattern += c;
    // The escape stays: the pattern's own matching reads "\ " as a blank,
    // and "\*" as a star.
    if (c == '\\' && i + 1 < field.size()) {
      pattern += field[++i];
    }
  }
  if (!pattern.empty()) {
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

batch::Exclusions ExclusionsOf(std::string_view field) {
  batch::Exclusions exclusions;
  for (const std::string &pattern : SplitPatterns(field)) {
    exclusions.Add(pattern);
  }
  return exclusions;
}

} // namespace morvane::files
