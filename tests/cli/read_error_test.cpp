// morvane-md5sum on storage that fails mid-file: the reason it reports is the
// system's, as md5sum's is.
#include "failing_fs.h"
#include "run_program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using morvane::test::FailingFs;
using morvane::test::Launch;
using morvane::test::Outcome;
using morvane::test::RunProgram;
using morvane::test::TempDir;

// The program runs in the folder that holds the failing file, so it is named by its bare name, as
// the expected messages spell it; argv[0] is morvane-md5sum, so each message starts with that
// name.
TEST(ReadError, StorageFailingMidFileIsAnInputOutputError) {
  const FailingFs fs;
  // FailingFs may not mount on this system; the test is then skipped with its reason.
  if (!fs.mounted()) {
    GTEST_SKIP() << fs.why_not();
  }
  const std::string dir = std::filesystem::path(fs.file()).parent_path().string();
  const TempDir lists;
  // The list names the failing file, so -c reaches the same failing read and adds the warning
  // about one unread file.
  const std::string list =
      lists.Write("failing.md5", "d41d8cd98f00b204e9800998ecf8427e  failing\n").string();

  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"failing"}, "", "morvane-md5sum: failing: Input/output error\n"},
      {{"-c", list},
       "failing: FAILED open or read\n",
       "morvane-md5sum: failing: Input/output error\n"
       "morvane-md5sum: WARNING: 1 listed file could not be read\n"},
  };
  for (const auto &row : cases) {
    Launch launch;
    launch.path = MORVANE_MD5SUM;
    launch.argv = {"morvane-md5sum"};
    launch.argv.insert(launch.argv.end(), row.args.begin(), row.args.end());
    launch.dir = dir;
    launch.env = {"LC_ALL=C"};
    const Outcome outcome = RunProgram(launch);
    EXPECT_EQ(outcome.out, row.out) << row.args.front();
    EXPECT_EQ(outcome.err, row.err) << row.args.front();
    // Both cases must exit with status 1.
    EXPECT_EQ(outcome.status, 1) << row.args.front();
  }
}

} // namespace
