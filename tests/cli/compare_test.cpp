// morvane-md5sum against the system's md5sum, byte for byte: standard output,
// standard error (with the program's name swapped) and exit status, one job
// at a time and two at once, on a small tree of awkward names. md5sum cannot
// walk folders: for -r it is handed the files the walk should find, in order.
#include "run_program.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using morvane::test::CopyForEveryone;
using morvane::test::kNobody;
using morvane::test::Launch;
using morvane::test::Outcome;
using morvane::test::RandomBytes;
using morvane::test::RunProgram;
using morvane::test::TempDir;

struct Case {
  const char *id;
  std::vector<std::string> args;
  std::string input = {};      // standard input through a pipe...
  std::string input_file = {}; // ...or this fixture file as standard input
  const char *locale = "C";
  const char *output_file = "";              // standard output, instead of a pipe
  std::vector<std::string> md5sum_args = {}; // md5sum's, when they differ from ours
  int user = -1;                             // both run as this user
  std::string ours = MORVANE_MD5SUM;         // our program, or a copy of it
};

std::ostream &operator<<(std::ostream &os, const Case &c) {
  return os << c.id;
}

// The tree every case runs in; built once.
class Tree {
public:
  Tree() {
    Write("plain", "abc");
    Write("with space", "hello world\n");
    Write("back\\slash", "b");
    Write("new\nline", "n");
    Write("cr\rname", "r");
    Write("h\xc3\xa9llo", "utf-8");
    Write("empty", "");
    const std::vector<std::uint8_t> big = RandomBytes(3 << 20, 5);
    Write("big", std::string(big.begin(), big.end()));
    std::filesystem::create_directory(dir_.path() / "dir");
    MakeWalkedTree(big);

    // Lists made by md5sum itself, as users make them.
    const std::string made = System({"plain", "with space", "back\\slash", "new\nline", "empty"});
    Write("ok.md5", made);
    std::string failed = made;
    failed[0] = failed[0] == '0' ? '1' : '0';
    Write("failed.md5", failed);
    Write("missing.md5", made + "d41d8cd98f00b204e9800998ecf8427e  absent\n");
    Write("only-missing.md5", "d41d8cd98f00b204e9800998ecf8427e  absent\n");
    Write("improper.md5", "garbage\n" + made + "0123 short\nMD5 (plain) = nothex\n");
    Write("formats.md5", "# a comment\n\n" + System({"--tag", "plain", "new\nline"}) +
                             "MD5(empty)= d41d8cd98f00b204e9800998ecf8427e\n"
                             "900150983CD24FB0D6963F7D28E17F72 *plain\r\n"
                             "5eb63bbbe01eeed093cb22bb8f5acdc3  with space\r\n");
    Write("reversed.md5", "900150983cd24fb0d6963f7d28e17f72 plain\n"
                          "d41d8cd98f00b204e9800998ecf8427e  empty\n");
    Write("comments.md5", "# nothing to check\n\n");
    Write("names-stdin.md5", "d41d8cd98f00b204e9800998ecf8427e  -\n" + made);
  }

  const std::filesystem::path &path() const { return dir_.path(); }

private:
  void Write(const std::string &name, const std::string &contents) const {
    dir_.Write(name, contents);
  }
  void MakeWalkedTree(const std::vector<std::uint8_t> &big) const;
  std::string System(const std::vector<std::string> &args) const;

  TempDir dir_;
};

// For -r: nested folders, names that need escapes, links of every kind and a
// FIFO. "Z" is big, so that the files after it finish first with -j 2.
void Tree::MakeWalkedTree(const std::vector<std::uint8_t> &big) const {
  namespace fs = std::filesystem;
  const fs::path walk = dir_.path() / "walk";
  fs::create_directories(walk / "a/deeper");
  fs::create_directories(walk / "empty");
  Write("walk/Z", std::string(big.begin(), big.end()));
  for (const char *name : {"a-b", "a/x", "a/deeper/z", "back\\slash", "new\nline", "cr\rname",
                           "h\xc3\xa9llo", "\xff"}) {
    Write(std::string("walk/") + name, name);
  }
  fs::create_symlink("a-b", walk / "link");
  fs::create_directory_symlink("a", walk / "dirlink");
  fs::create_directory_symlink(".", walk / "loop");
  fs::create_directory_symlink("..", walk / "up");
  fs::create_symlink("self", walk / "self");
  fs::create_symlink("nowhere", walk / "dangling");
  if (::mkfifo((walk / "fifo").c_str(), 0600) != 0) {
    throw std::runtime_error("cannot make a FIFO");
  }

  // Folders that cannot be read or searched, once a test takes the rights away.
  fs::create_directories(dir_.path() / "guarded/locked");
  fs::create_directories(dir_.path() / "guarded/listable");
  for (const char *name : {"a", "z", "locked/hidden", "listable/f"}) {
    Write(std::string("guarded/") + name, name);
  }
}

// What the walk of "walk" finds, in order: links to folders, the FIFO and the
// empty folder give nothing; the dangling link and the looping one are
// reported as md5sum reports them.
const std::vector<std::string> kWalked = {"Z",           "a-b",       "a/deeper/z", "a/x",
                                          "back\\slash", "cr\rname",  "dangling",   "h\xc3\xa9llo",
                                          "link",        "new\nline", "self",       "\xff"};

std::vector<std::string> Under(const std::string &folder, const std::vector<std::string> &names) {
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const std::string &name : names) {
    paths.push_back(folder + name);
  }
  return paths;
}

std::vector<std::string> Environment(const char *locale) {
  return {std::string("LC_ALL=") + locale, "PATH=/usr/bin:/bin"};
}

Outcome Run(const std::string &program, const std::string &name,
            const std::vector<std::string> &args, const std::string &dir, const Case &c) {
  Launch launch{program, {name}, dir, Environment(c.locale), c.input, "", c.output_file, c.user};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  if (!c.input_file.empty()) {
    launch.input_file = dir + "/" + c.input_file;
  }
  return RunProgram(launch);
}

std::string Tree::System(const std::vector<std::string> &args) const {
  return Run(SYSTEM_MD5SUM, "md5sum", args, dir_.path(), Case{"", {}}).out;
}

Outcome RunSystem(const Tree &tree, const Case &c) {
  return Run(SYSTEM_MD5SUM, "md5sum", c.md5sum_args.empty() ? c.args : c.md5sum_args, tree.path(),
             c);
}

// Ours, with its name in messages written as md5sum's.
Outcome RunOurs(const Tree &tree, const Case &c, const std::vector<std::string> &extra) {
  std::vector<std::string> args = extra;
  args.insert(args.end(), c.args.begin(), c.args.end());
  Outcome outcome = Run(c.ours, "morvane-md5sum", args, tree.path(), c);
  const std::string ours = "morvane-md5sum";
  for (std::size_t at = 0; (at = outcome.err.find(ours, at)) != std::string::npos;) {
    outcome.err.replace(at, ours.size(), "md5sum");
  }
  return outcome;
}

class Compare : public testing::TestWithParam<Case> {
protected:
  static void SetUpTestSuite() { tree_ = std::make_unique<Tree>(); }
  static void TearDownTestSuite() { tree_.reset(); }

  // Ours with one job and with two, each against what md5sum gave.
  static void ExpectSameAs(const Outcome &expected, const Case &c) {
    for (const char *jobs : {"1", "2"}) {
      SCOPED_TRACE(std::string("-j ") + jobs);
      const Outcome actual = RunOurs(*tree_, c, {"-j", jobs});
      EXPECT_EQ(actual.out, expected.out);
      EXPECT_EQ(actual.err, expected.err);
      EXPECT_EQ(actual.status, expected.status);
    }
  }

  static std::unique_ptr<Tree> tree_;
};

std::unique_ptr<Tree> Compare::tree_;

TEST_P(Compare, SameBytesAndStatusAsMd5sum) {
  const Case &c = GetParam();
  ExpectSameAs(RunSystem(*tree_, c), c);
}

std::vector<std::string> Repeated(const std::vector<std::string> &names, int times) {
  std::vector<std::string> all;
  for (int i = 0; i < times; ++i) {
    all.insert(all.end(), names.begin(), names.end());
  }
  return all;
}

const std::vector<std::string> kNames = {"plain",    "with space",   "back\\slash", "new\nline",
                                         "cr\rname", "h\xc3\xa9llo", "empty"};

std::vector<std::string> With(std::vector<std::string> first,
                              const std::vector<std::string> &rest) {
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

const Case kDigestCases[] = {
    {"PlainAndUtf8Names", {"plain", "with space", "h\xc3\xa9llo", "empty"}},
    {"EscapedNames", {"back\\slash", "new\nline", "cr\rname"}},
    {"Tag", With({"--tag"}, kNames)},
    {"Zero", With({"-z"}, kNames)},
    {"Binary", With({"-b"}, kNames)},
    {"TagZero", With({"--tag", "-z"}, kNames)},
    {"FolderAndMissingAmongFiles",
     {"plain", "dir", "absent", "absent file", "absent\nline", "absent:colon", "it's absent",
      "h\xc3\xa9-absent", "plain"}},
    {"MissingUtf8NameInUtf8Locale", {"h\xc3\xa9-absent", "plain"}, "", "", "C.UTF-8"},
    {"NoFileMeansStandardInput", {}, "piped text"},
    {"StandardInputTwice", {"-", "plain", "-"}, "piped text"},
    {"StandardInputFileTwice", {"-", "-"}, "", "plain"},
    {"StandardInputFolder", {"-"}, "", "dir"},
    {"PipeAndDeviceByName", {"/dev/stdin", "/dev/null"}, "through a pipe"},
    // A large file first: later ones finish sooner, yet print after it.
    {"ManyFiles", With({"big"}, Repeated(kNames, 30))},
    {"WriteErrorIsReported", {"plain", "absent"}, "", "", "C", "/dev/full"},
    {"TagWithText", {"--tag", "-t", "plain"}},
    {"ZeroWhenChecking", {"-c", "-z", "ok.md5"}},
    {"StatusWithoutCheck", {"--status", "plain"}},
    {"UnknownOption", {"--bogus"}},
    {"AmbiguousOption", {"--s"}},
};

const Case kCheckCases[] = {
    {"AllOk", {"-c", "ok.md5"}},
    {"OneFailed", {"-c", "failed.md5"}},
    {"Missing", {"-c", "missing.md5"}},
    {"MissingIgnored", {"-c", "--ignore-missing", "missing.md5"}},
    {"NothingVerified", {"-c", "--ignore-missing", "only-missing.md5"}},
    {"Improper", {"-c", "improper.md5"}},
    {"ImproperWarned", {"-c", "-w", "improper.md5"}},
    {"ImproperStrict", {"-c", "--strict", "improper.md5"}},
    {"StatusFailed", {"-c", "--status", "failed.md5"}},
    {"StatusMissing", {"-c", "--status", "missing.md5"}},
    {"StatusOk", {"-c", "--status", "ok.md5"}},
    {"QuietFailed", {"-c", "--quiet", "failed.md5"}},
    {"QuietOk", {"-c", "--quiet", "ok.md5"}},
    {"LastOfWarnAndStatusWins", {"-c", "-w", "--status", "improper.md5"}},
    {"BsdOpensslUppercaseCrlf", {"-c", "formats.md5"}},
    {"ReversedThenUntagged", {"-c", "-w", "reversed.md5"}},
    {"SeveralLists", {"-c", "comments.md5", "failed.md5", "ok.md5"}},
    {"ListIsFolderOrMissing", {"-c", "dir", "absent"}},
    {"ListFromStandardInput", {"-c"}, "", "ok.md5"},
    {"ListFromStandardInputNamesIt", {"-c", "-w", "-"}, "", "names-stdin.md5"},
    {"ListNamesStandardInput", {"-c", "names-stdin.md5"}, ""},
    {"TagWhenChecking", {"-c", "--tag", "ok.md5"}},
    {"BinaryWhenChecking", {"-c", "-b", "ok.md5"}},
};

const Case kRecursiveCases[] = {
    {.id = "Walk", .args = {"-r", "walk"}, .md5sum_args = Under("walk/", kWalked)},
    // Paths are joined as given, as find joins them.
    {.id = "TrailingSlashes", .args = {"-r", "walk//"}, .md5sum_args = Under("walk//", kWalked)},
    {.id = "LinkToAFolderNamedIsFollowed",
     .args = {"--recursive", "walk/dirlink"},
     .md5sum_args = Under("walk/dirlink/", {"deeper/z", "x"})},
    {.id = "AmongOtherArguments",
     .args = {"-r", "plain", "-", "walk/a", "absent", "dir", "walk/a-b"},
     .input = "piped text",
     .md5sum_args = {"plain", "-", "walk/a/deeper/z", "walk/a/x", "absent", "walk/a-b"}},
    {.id = "TagZero",
     .args = {"-r", "--tag", "-z", "walk"},
     .md5sum_args = With({"--tag", "-z"}, Under("walk/", kWalked))},
};

std::string CaseName(const testing::TestParamInfo<Case> &info) {
  return info.param.id;
}

INSTANTIATE_TEST_SUITE_P(Digest, Compare, testing::ValuesIn(kDigestCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Check, Compare, testing::ValuesIn(kCheckCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Recursive, Compare, testing::ValuesIn(kRecursiveCases), CaseName);

// What md5sum lacks: --upper, -j's own errors, -r on folders it cannot read,
// --help and --version.
class OwnOptions : public Compare {};

std::string UpperHex(std::string text) {
  // Every run of 32 lowercase hex digits is a digest: no fixture name has one.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hex = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    run = hex ? run + 1 : 0;
    if (run == 32) {
      for (std::size_t j = i - 31; j <= i; ++j) {
        text[j] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[j])));
      }
    }
  }
  return text;
}

TEST_F(OwnOptions, UpperWritesTheSameLinesInUppercase) {
  for (const auto &args : {kNames, With({"--tag"}, kNames)}) {
    const Case c{"", args};
    const Outcome expected = RunSystem(*tree_, c);
    const Outcome actual = RunOurs(*tree_, c, {"--upper"});
    EXPECT_EQ(actual.out, UpperHex(expected.out));
    EXPECT_EQ(actual.status, 0);
  }
}

TEST_F(OwnOptions, UsageErrors) {
  const struct {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{"-j", "0"}, "invalid number of jobs: '0'"},
      {{"--jobs=x"}, "invalid number of jobs: 'x'"},
      {{"-j", "1025", "plain"}, "invalid number of jobs: '1025'"},
      {{"-j"}, "option requires an argument -- 'j'"},
      {{"-c", "--upper", "ok.md5"}, "the --upper option is meaningless when verifying checksums"},
      {{"-c", "-r", "ok.md5"}, "the --recursive option is meaningless when verifying checksums"},
  };
  for (const auto &[args, message] : cases) {
    const Outcome outcome = RunOurs(*tree_, Case{"", args}, {});
    EXPECT_EQ(outcome.err,
              std::string("md5sum: ") + message + "\nTry 'md5sum --help' for more information.\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.status, 1);
  }
}

// A folder that cannot be read is reported as md5sum reports a file it cannot
// read, in its place, and the rest is still walked. Rights do not stop root,
// so then both programs run as nobody.
TEST_F(OwnOptions, RecursiveUnreadableFolders) {
  const std::filesystem::path root = tree_->path();
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root / "guarded/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((root / "guarded/listable").c_str(), 0444), 0); // listed, not entered
  Case c{.id = "", .args = {"-r", "guarded", "guarded/locked"}};
  c.md5sum_args = {"guarded/a", "guarded/listable/f", "guarded/locked", "guarded/z",
                   "guarded/locked"};
  const TempDir bin;
  if (::geteuid() == 0) {
    c.user = kNobody;
    c.ours = CopyForEveryone(MORVANE_MD5SUM, bin.path());
    const Outcome runs =
        RunProgram({c.ours, {"morvane-md5sum", "--version"}, "/", {}, "", "", "", kNobody});
    if (runs.status != 0) {
      GTEST_SKIP() << "nobody (uid " << kNobody << ") cannot run the copy of morvane-md5sum in "
                   << bin.path() << " (exit status " << runs.status
                   << "): a folder above it is closed to other users; set TMPDIR to one that "
                      "is not";
    }
  }
  const Outcome expected = RunSystem(*tree_, c);
  if (expected.status == morvane::test::kCannotStart) {
    GTEST_SKIP() << "user " << c.user << " cannot enter the test's folder " << root
                 << ": a folder above it is closed to other users; set TMPDIR to one that is not";
  }
  EXPECT_NE(expected.err.find("guarded/locked: Permission denied"), std::string::npos);
  ExpectSameAs(expected, c);
  for (const char *folder : {"guarded/locked", "guarded/listable"}) {
    ::chmod((root / folder).c_str(), 0755); // so that the tree can be removed
  }
}

TEST_F(OwnOptions, HelpAndVersion) {
  const Outcome help = RunOurs(*tree_, Case{"", {"--help"}}, {});
  EXPECT_EQ(help.out.rfind("Usage: morvane-md5sum [OPTION]... [FILE]...\n", 0), 0u);
  EXPECT_NE(help.out.find("--jobs=N"), std::string::npos);
  EXPECT_NE(help.out.find("--upper"), std::string::npos);
  EXPECT_NE(help.out.find("  -r, --recursive  "), std::string::npos);
  EXPECT_EQ(help.status, 0);
  const Outcome version = RunOurs(*tree_, Case{"", {"--version"}}, {});
  EXPECT_EQ(version.out.rfind("morvane-md5sum (Morvane MD5) ", 0), 0u);
  EXPECT_EQ(version.status, 0);
}

} // namespace
