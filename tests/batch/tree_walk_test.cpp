// The walk behind -r, on its own: what it lists, and that it lists a folder
// only when its turn comes. Output order and messages are compared with
// md5sum in compare_test.cpp.
#include "test_support.h"
#include "tree_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

namespace {

using morvane::batch::TreeWalk;
using morvane::test::TempDir;
namespace fs = std::filesystem;

std::vector<std::string> Rest(TreeWalk &walk) {
  std::vector<std::string> found;
  while (auto next = walk.Next()) {
    found.push_back(next->reason.empty() ? next->path : next->path + ": " + next->reason);
  }
  return found;
}

// A walk that listed the whole tree up front would miss a file added to a
// folder it has not reached yet, and would still list one removed from it.
TEST(TreeWalk, ListsAFolderOnlyWhenItsTurnComes) {
  const TempDir dir;
  fs::create_directories(dir.path() / "b");
  fs::create_directories(dir.path() / "c");
  dir.Write("a", "");
  dir.Write("b/gone", "");
  const std::string root = (dir.path() / "").string();
  TreeWalk walk(root);
  ASSERT_EQ(walk.Next()->path, root + "a");
  fs::remove(dir.path() / "b/gone");
  dir.Write("b/new", "");
  fs::remove(dir.path() / "c");
  EXPECT_EQ(Rest(walk),
            (std::vector<std::string>{root + "b/new", root + "c: No such file or directory"}));
}

TEST(TreeWalk, RootThatCannotBeOpened) {
  const TempDir dir;
  const std::string file = dir.Write("file", "").string();
  TreeWalk walk(file);
  EXPECT_EQ(Rest(walk), std::vector<std::string>{file + ": Not a directory"});
}

// A walk that kept each level's folder open would run out of descriptors
// here; the paths stay short enough to open.
TEST(TreeWalk, DeepTreeWithFewDescriptors) {
  const TempDir dir;
  fs::path deep = dir.path();
  for (int i = 0; i < 500; ++i) {
    deep /= "d";
  }
  fs::create_directories(deep);
  dir.Write((deep / "leaf").lexically_relative(dir.path()).string(), "x");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit few = before;
  few.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  TreeWalk walk(dir.path().string());
  const std::vector<std::string> found = Rest(walk);
  ::setrlimit(RLIMIT_NOFILE, &before);
  EXPECT_EQ(found, std::vector<std::string>{(deep / "leaf").string()});
}

// A folder left out is never entered, and the filter sees paths relative to
// the root, whatever it was called.
TEST(TreeWalk, FilterLeavesOutFilesAndWholeFolders) {
  const TempDir dir;
  fs::create_directories(dir.path() / "keep/skip");
  for (const char *name : {"a", "a.tmp", "keep/b", "keep/skip/c", "keep/skip/d.tmp"}) {
    dir.Write(name, "");
  }
  const std::string root = (dir.path() / "").string() + "/";
  std::vector<std::string> seen;
  TreeWalk walk(root, [&](std::string_view relative, bool folder) {
    seen.push_back(std::string(relative) + (folder ? "/" : ""));
    return relative.ends_with(".tmp") || (folder && relative.ends_with("skip"));
  });
  EXPECT_EQ(Rest(walk), (std::vector<std::string>{root + "a", root + "keep/b"}));
  std::sort(seen.begin(), seen.end()); // asked in the folder's own order
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "a.tmp", "keep/", "keep/b", "keep/skip/"}));
  EXPECT_EQ(walk.FilesLeftOut(), 1U);
  EXPECT_EQ(walk.FoldersLeftOut(), 1U);
}

} // namespace
