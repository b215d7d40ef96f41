// Exclusion patterns: what --exclude leaves out of a walk, one table of
// pattern, path and whether it is left out.
#include "exclusions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using morvane::batch::Exclusions;

struct Row {
  const char *pattern;
  const char *path;
  bool folder;
  bool excluded;
};

const Row kRows[] = {
    // No '/': the last part, at any depth; '*' takes a leading dot too.
    {"*.tmp", "a.tmp", false, true},
    {"*.tmp", "sub/deep/x.tmp", false, true},
    {"*.tmp", ".hidden.tmp", false, true},
    {"*.tmp", "a.tmpx", false, false},
    {".*", ".git", true, true},
    {".*", "sub/.env", false, true},
    {".*", "visible", false, false},
    // A trailing '/': folders only.
    {"**/cache/", "cache", true, true},
    {"**/cache/", "a/b/cache", true, true},
    {"**/cache/", "a/cache", false, false},
    {"**/cache/", "a/cachex", true, false},
    {"build/", "src/build", true, true},
    {"build/", "build", false, false},
    // A '/' inside: the whole relative path; '**' is any number of folders.
    {"a/**/b", "a/b", false, true},
    {"a/**/b", "a/x/y/b", true, true},
    {"a/**/b", "x/a/b", false, false},
    {"a/**/b", "a/b/c", false, false},
    {"a/**", "a/x/y", false, true},
    {"a/**", "a", false, false},
    {"docs/*.md", "docs/a.md", false, true},
    {"docs/*.md", "docs/sub/a.md", false, false},
    {"/top.txt", "top.txt", false, true},
    {"/top.txt", "sub/top.txt", false, false},
    // The shell's classes and escapes; names with blanks and odd bytes.
    {"[ab]?.txt", "a1.txt", false, true},
    {"[ab]?.txt", "c1.txt", false, false},
    {"\\*", "*", false, true},
    {"\\*", "x", false, false},
    {"with space*", "d/with space.txt", false, true},
    {"*\xff", "x\xff", false, true},
    {"", "anything", false, false},
};

TEST(Exclusions, Table) {
  for (const Row &row : kRows) {
    Exclusions exclusions;
    exclusions.Add(row.pattern);
    EXPECT_EQ(exclusions.Excludes(row.path, row.folder), row.excluded)
        << "pattern '" << row.pattern << "', path '" << row.path << "'"
        << (row.folder ? " (folder)" : "");
  }
}

TEST(Exclusions, LinesOfAFile) {
  Exclusions exclusions;
  exclusions.AddLines("# editors\n\n*~\r\n*.swp\nbuild/");
  EXPECT_TRUE(exclusions.Excludes("notes.txt~", false));
  EXPECT_TRUE(exclusions.Excludes("a/.notes.swp", false));
  EXPECT_TRUE(exclusions.Excludes("build", true)); // a last line with no '\n' counts
  EXPECT_FALSE(exclusions.Excludes("# editors", false));
  EXPECT_FALSE(exclusions.Excludes("notes.txt", false));
}

} // namespace
