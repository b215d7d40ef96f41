// morvane-md5sum --audit and --update as a user sees them: the lines and
// counts printed, the exit status, the updated list read back by the
// system's md5sum -c, an update that cannot be written, --exclude with -r
// against md5sum, and --report.
#include "run_program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using morvane::test::CopyForEveryone;
using morvane::test::kNobody;
using morvane::test::Launch;
using morvane::test::Outcome;
using morvane::test::RunProgram;
using morvane::test::TempDir;
namespace fs = std::filesystem;

// Runs the program in dir with only LC_ALL=C and a short PATH as its environment, so both programs
// print the same C-locale messages and quoting. argv[0] is the file name alone; user is handed to
// RunProgram unchanged, -1 unless a test passes kNobody.
Outcome Launched(const std::string &program, const fs::path &dir,
                 const std::vector<std::string> &args, int user = -1) {
  Launch launch;
  launch.path = program;
  launch.argv = {fs::path(program).filename()};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.dir = dir;
  launch.env = {"LC_ALL=C", "PATH=/usr/bin:/bin"};
  launch.user = user;
  return RunProgram(launch);
}

// Ours and Md5sum differ only in the program path they pass.
Outcome Ours(const fs::path &dir, const std::vector<std::string> &args) {
  return Launched(MORVANE_MD5SUM, dir, args);
}

Outcome Md5sum(const fs::path &dir, const std::vector<std::string> &args) {
  return Launched(SYSTEM_MD5SUM, dir, args);
}

// Read in binary, so carriage returns and NULs in lists and reports come back unchanged.
std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Parent folders are made first, so names such as "sub/deep.raw" can be written in one call;
// truncation makes a rewrite replace the old contents.
void Put(const fs::path &path, const std::string &contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// Sorted, because directory_iterator gives no fixed order; used to show that nothing besides the
// list and the files was left in the folder.
std::vector<std::string> FolderNames(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The list that md5sum itself made of `names`, in `dir`.
void ListWithMd5sum(const fs::path &dir, const std::vector<std::string> &names) {
  // The list's text is md5sum's own standard output, so every test starts from lines md5sum wrote,
  // escapes included.
  const Outcome made = Md5sum(dir, names);
  ASSERT_EQ(made.status, 0) << made.err;
  Put(dir / "MD5SUMS", made.out);
}

// An update makes a list that md5sum -c passes, odd names and all; without
// --accept-changes the changed file keeps its line, and md5sum says so too.
TEST(Update, Md5sumCheckPassesOnTheResult) {
  const TempDir dir;
  const fs::path &d = dir.path();
  const std::vector<std::string> names = {"plain.txt", "with space.jpg", "back\\slash", "new\nline",
                                          "cr\rname",  "h\xc3\xa9llo",   "sub/deep.raw"};
  for (const std::string &name : names) {
    Put(d / name, "contents of " + name);
  }
  ListWithMd5sum(d, names);
  // Each step makes one kind of change: a changed file, a file moved into sub, a removed file, and
  // two new files, one whose name holds a tab and ends in a backslash, one hidden.
  Put(d / "plain.txt", "changed");
  fs::rename(d / "with space.jpg", d / "sub/with space.jpg");
  fs::remove(d / "back\\slash");
  Put(d / "tab\tname\\", "new");
  Put(d / "sub/.hidden", "hidden files are files");

  const Outcome kept = Ours(d, {"--update", "MD5SUMS"});
  EXPECT_EQ(kept.status, 1) << kept.err;
  EXPECT_NE(kept.err.find("MD5SUMS: 1 file that changed keeps its old line"), std::string::npos)
      << kept.err;
  // --quiet prints only failures, and plain.txt is the only one, so the moved, removed and new
  // entries were already written correctly by the update that kept the old line.
  const Outcome failed = Md5sum(d, {"-c", "--quiet", "MD5SUMS"});
  EXPECT_EQ(failed.out, "plain.txt: FAILED\n");
  EXPECT_EQ(failed.status, 1);

  const Outcome accepted = Ours(d, {"--update", "--accept-changes", "MD5SUMS"});
  EXPECT_EQ(accepted.status, 0) << accepted.err;
  // After the first update the list holds eight lines, the old plain.txt line among them, so the
  // second run counts 7 OK and 1 changed, with no moves or new files left.
  EXPECT_EQ(accepted.err, "morvane-md5sum: MD5SUMS: 7 OK, 1 changed, 0 missing, 0 moved, 0 new\n"
                          "morvane-md5sum: MD5SUMS: updated: 1 changed\n");
  // --strict makes md5sum fail on any line it cannot parse, so every escaped name must be written
  // in a form it reads.
  const Outcome passed = Md5sum(d, {"-c", "--strict", "MD5SUMS"});
  EXPECT_EQ(passed.status, 0) << passed.out << passed.err;
  // Without --verbose an audit of an up-to-date list prints nothing.
  const Outcome clean = Ours(d, {"--audit", "MD5SUMS"});
  EXPECT_EQ(clean.out, "");
  EXPECT_EQ(clean.status, 0);
}

// Every kind of line, in the order promised: what the walk finds, then the
// listed files it did not, then the new files left.
TEST(Audit, LinesCountsAndStatus) {
  const TempDir dir;
  const fs::path &d = dir.path();
  for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
    Put(d / name, name);
  }
  ListWithMd5sum(d, {"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
  // A hand-written line for "fifo" is appended, so the list names a file that will be a named
  // pipe.
  Put(d / "MD5SUMS", Contents(d / "MD5SUMS") + "d41d8cd98f00b204e9800998ecf8427e  fifo\n");
  Put(d / "a.jpg", "changed");
  fs::create_directory(d / "sub");
  fs::rename(d / "b.jpg", d / "sub/b.jpg");
  fs::remove(d / "c.jpg");
  Put(d / "new\nfile", "new");
  // A named pipe is not a regular file: the audit reports it on standard error, counts it
  // unreadable and prints a FAILED open or read line for it.
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);

  // The name with a newline is escaped with a leading backslash, as md5sum escapes it; d.jpg,
  // still unchanged, gets no line without --verbose.
  const std::string lines = "a.jpg: FAILED\n"
                            "\\new\\nfile: new\n"
                            "b.jpg -> sub/b.jpg: moved\n"
                            "c.jpg: missing\n"
                            "fifo: FAILED open or read\n";
  const std::string err = "morvane-md5sum: fifo: not a regular file\n"
                          "morvane-md5sum: MD5SUMS: 1 OK, 1 changed, 1 missing, 1 moved, 1 new, "
                          "1 unreadable\n";
  const Outcome audit = Ours(d, {"--audit", "MD5SUMS"});
  EXPECT_EQ(audit.out, lines);
  EXPECT_EQ(audit.err, err);
  EXPECT_EQ(audit.status, 1);
  const Outcome verbose = Ours(d, {"--audit=MD5SUMS", "-j", "1", "--verbose", "."});
  // With --verbose, OK lines are printed too; substr from the first backslash drops "a.jpg:
  // FAILED\n" so that "d.jpg: OK" can be spliced in after it.
  EXPECT_EQ(verbose.out, "a.jpg: FAILED\nd.jpg: OK\n" + lines.substr(lines.find('\\')));
  EXPECT_EQ(verbose.status, 1);
}

TEST(Audit, UsageAndListErrors) {
  const TempDir dir;
  const fs::path &d = dir.path();
  Put(d / "plain", "plain");
  ListWithMd5sum(d, {"plain"});
  // The length 10 is needed because the literal holds a NUL that would otherwise end the string;
  // the binary content holds no checksum line, so --update must refuse it.
  Put(d / "photo.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF", 10));
  const std::string try_help = "Try 'morvane-md5sum --help' for more information.\n";
  // Errors about --audit and --update themselves exit with status 2, while --verbose, --exclude or
  // --report without the mode they need exit with 1.
  const struct {
    std::vector<std::string> args;
    std::string err;
    int status;
  } rows[] = {
      {{"--audit", "MD5SUMS", "--exclude=*.jpg"},
       "morvane-md5sum: MD5SUMS: 1 OK, 0 changed, 0 missing, 0 moved, 0 new; 1 file excluded\n",
       0},
      // Options between --audit and its list are read as options.
      {{"--audit", "-j", "1", "--exclude=*.jpg", "MD5SUMS"},
       "morvane-md5sum: MD5SUMS: 1 OK, 0 changed, 0 missing, 0 moved, 0 new; 1 file excluded\n",
       0},
      {{"--audit", "--exclude=*.jpg"},
       "morvane-md5sum: option '--audit' requires an argument\n" + try_help,
       2},
      {{"--audit"}, "morvane-md5sum: option '--audit' requires an argument\n" + try_help, 2},
      {{"--audit", "absent"}, "morvane-md5sum: absent: No such file or directory\n", 2},
      {{"--audit", "MD5SUMS", "absent"}, "morvane-md5sum: absent: No such file or directory\n", 2},
      {{"--update", "photo.jpg"},
       "morvane-md5sum: photo.jpg: no properly formatted checksum lines found\n",
       2},
      {{"--audit", "MD5SUMS", ".", "plain"},
       "morvane-md5sum: extra operand 'plain'\n" + try_help,
       2},
      {{"-c", "--audit", "MD5SUMS"},
       "morvane-md5sum: --audit and --update cannot be combined with --check\n" + try_help,
       2},
      {{"--accept-changes", "--audit", "MD5SUMS"},
       "morvane-md5sum: the --accept-changes option is meaningful only with --update\n" + try_help,
       2},
      {{"--update=MD5SUMS", "--audit=MD5SUMS"},
       "morvane-md5sum: only one --audit or --update may be given\n" + try_help,
       2},
      {{"--bogus", "--audit=MD5SUMS"},
       "morvane-md5sum: unrecognized option '--bogus'\n" + try_help,
       2},
      {{"--verbose", "plain"},
       "morvane-md5sum: the --verbose option is meaningful only with --audit or --update\n" +
           try_help,
       1},
      {{"--exclude=*.tmp", "plain"},
       "morvane-md5sum: the --exclude options are meaningful only with --recursive, --audit or "
       "--update\n" +
           try_help,
       1},
      {{"-r", "--exclude-from", "absent", "."},
       "morvane-md5sum: absent: No such file or directory\n" + try_help,
       1},
      {{"--report=r.csv", "plain"},
       "morvane-md5sum: the --report option is meaningful only with --check, --audit or "
       "--update\n" +
           try_help,
       1},
  };
  const std::string photo = Contents(d / "photo.jpg");
  for (const auto &row : rows) {
    const Outcome outcome = Ours(d, row.args);
    EXPECT_EQ(outcome.err, row.err) << row.args.front();
    EXPECT_EQ(outcome.status, row.status) << row.args.front();
  }
  // The refused --update left the file it was given unchanged, byte for byte.
  EXPECT_EQ(Contents(d / "photo.jpg"), photo);
}

// Rights do not stop root: then the program runs as nobody.
TEST(Update, AReadOnlyFolderLeavesTheListAsItWas) {
  const TempDir bin;
  const TempDir dir;
  const fs::path &d = dir.path();
  Put(d / "a", "a");
  ListWithMd5sum(d, {"a"});
  Put(d / "b", "b");
  const std::string list = Contents(d / "MD5SUMS");
  std::string program = MORVANE_MD5SUM;
  int user = -1;
  // Folder rights do not stop root, so a copy of the program placed where everyone can reach it is
  // run as nobody.
  if (::geteuid() == 0) {
    program = CopyForEveryone(MORVANE_MD5SUM, bin.path());
    user = kNobody;
  }
  // A folder of mode 0555 allows nothing to be created, renamed or removed in it.
  ASSERT_EQ(::chmod(d.c_str(), 0555), 0);
  const Outcome outcome = Launched(program, d, {"--update", "MD5SUMS"}, user);
  ::chmod(d.c_str(), 0755);
  // kCannotStart means nobody could not reach the folder, so the test cannot run here.
  if (outcome.status == morvane::test::kCannotStart) {
    GTEST_SKIP() << "nobody cannot enter " << d << ": set TMPDIR to a folder open to all";
  }
  // The audit still prints its lines and counts before the write fails, and the failed write makes
  // the status 2.
  EXPECT_EQ(outcome.out, "b: new\n");
  EXPECT_EQ(outcome.err, "morvane-md5sum: MD5SUMS: 1 OK, 0 changed, 0 missing, 0 moved, 1 new\n"
                         "morvane-md5sum: MD5SUMS: not updated: Permission denied\n");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(Contents(d / "MD5SUMS"), list);
  // The folder holds only what it held before, so the failed update left no extra file behind.
  EXPECT_EQ(FolderNames(d), (std::vector<std::string>{"MD5SUMS", "a", "b"}));
}

// -r with exclusions writes what md5sum writes for the files left.
TEST(Recursive, ExcludedFilesAndFoldersAreLeftOut) {
  const TempDir dir;
  const fs::path &d = dir.path();
  for (const char *name : {"w/a.txt", "w/a.tmp", "w/.hidden", "w/skip/x", "w/sub/skip/y",
                           "w/sub/z.tmp", "w/sub/keep"}) {
    Put(d / name, name);
  }
  Put(d / "excludes", "# build leftovers\n*.tmp\n");
  const Outcome ours = Ours(d, {"-r", "--exclude", "**/skip/", "--exclude-from", "excludes", "w"});
  // The three names go to md5sum in the order the walk is expected to print them, '.' sorting
  // before 'a'.
  const Outcome expected = Md5sum(d, {"w/.hidden", "w/a.txt", "w/sub/keep"});
  EXPECT_EQ(ours.out, expected.out);
  EXPECT_EQ(ours.err, "");
  EXPECT_EQ(ours.status, 0);
}

TEST(Report, CsvRowsForCheckAndAudit) {
  const TempDir dir;
  const fs::path &d = dir.path();
  Put(d / "a,b", "abc");
  Put(d / "c", "c");
  Put(d / "d", "d");
  ListWithMd5sum(d, {"a,b", "c", "d"});
  Put(d / "c", "changed");
  fs::rename(d / "d", d / "e");
  const TempDir elsewhere;
  const std::string check = (elsewhere.path() / "check.csv").string();
  const std::string header = "name,size,expected,computed,result\r\n";
  // These rows are shared by both reports: "a,b" is quoted because of its comma and has size 3,
  // while c has size 7, the length of "changed".
  const std::string rows = "\"a,b\",3,900150983cd24fb0d6963f7d28e17f72,"
                           "900150983cd24fb0d6963f7d28e17f72,OK\r\n"
                           "c,7,4a8a08f09d37b73795649038408b5f33,"
                           "8977dfac2f8e04cb96e66882235f5aba,FAILED\r\n";
  // The report goes to another folder; d's row has empty size and computed fields and carries the
  // error text as its result.
  EXPECT_EQ(Ours(d, {"-c", "--report", check, "MD5SUMS"}).status, 1);
  EXPECT_EQ(Contents(check),
            header + rows + "d,,8277e0910d750195b448797616e091ad,,No such file or directory\r\n");
  // Written inside the folder audited, the report is no new file of it.
  const Outcome audit = Ours(d, {"--audit", "MD5SUMS", "--report=audit.csv"});
  EXPECT_EQ(audit.out, "c: FAILED\nd -> e: moved\n");
  EXPECT_EQ(audit.status, 1);
  // The moved row is named "d -> e"; its expected and computed digests match, and its size is that
  // of e.
  EXPECT_EQ(
      Contents(d / "audit.csv"),
      header + rows +
          "d -> e,1,8277e0910d750195b448797616e091ad,8277e0910d750195b448797616e091ad,moved\r\n");
}

} // namespace
