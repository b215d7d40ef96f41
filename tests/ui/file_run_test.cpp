// What the list window runs on, without Qt: checksum lists verified with
// names relative to their own folders, or audited against them and brought
// up to date, folders walked, exclusions typed in the window, a run stopped;
// and the path rules that name rows and saved lists.
#include "exclusion_field.h"
#include "file_run.h"
#include "list_paths.h"
#include "list_update.h"
#include "names.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using morvane::files::FileRun;
using morvane::files::ListReport;
using morvane::files::Row;
using morvane::files::RunSource;
using morvane::files::Verdict;
using morvane::read::Outcome;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;
namespace fs = std::filesystem;

std::string Hex(std::string_view contents, bool upper = false) {
  return morvane::batch::DigestHex(ReferenceMd5(contents), upper);
}

std::string Contents(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Done {
  std::vector<Row> rows;
  std::vector<Outcome> inputs;
  std::vector<ListReport> lists;
};

// Polls as the window does until every row has its result.
Done RunToEnd(FileRun &run) {
  Done done;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  for (;;) {
    const bool finished = run.GetProgress().finished;
    auto [rows, results] = run.Take();
    for (Row &row : rows) {
      done.rows.push_back(std::move(row));
    }
    done.inputs.resize(done.rows.size());
    for (auto &result : results) {
      EXPECT_LT(result.row, done.rows.size()) << "a result before its row";
      done.inputs.at(result.row) = result.outcome;
    }
    if (finished) {
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the run did not finish";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done.lists = run.Lists();
  return done;
}

// Stops the run once it has read something, which must end it soon.
Done StopOnceReading(FileRun &run) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (run.GetProgress().bytes_read == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto stopped = std::chrono::steady_clock::now();
  run.Stop();
  Done done = RunToEnd(run);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(10));
  return done;
}

Done RunAll(RunSource::Kind kind, std::vector<std::string> paths, unsigned jobs = 2) {
  FileRun run(RunSource{kind, std::move(paths)}, jobs);
  return RunToEnd(run);
}

// Every outcome a list's line can have, verified in one run. The list lies
// in list/; the files beside it, and one above it.
TEST(FileRun, VerifiesAListRelativeToItsOwnFolder) {
  const TempDir dir;
  fs::create_directories(dir.path() / "list/sub");
  const std::string abc = "abc";
  const std::string a = dir.Write("list/a.txt", abc).string();
  dir.Write("list/b.txt", "xyz");
  dir.Write("list/new\nline", abc);
  dir.Write("list/ lead", abc);
  dir.Write("outside.txt", abc);
  ASSERT_EQ(::mkfifo((dir.path() / "list/fifo").c_str(), 0600), 0);
  fs::create_symlink("../outside.txt", dir.path() / "list/link");
  fs::create_symlink("..", dir.path() / "list/up");

  // Inside or outside by where the file really is, whatever the name says.
  const struct {
    const char *id;
    std::string line;
    Verdict outcome;
    bool outside;
    std::string error;
  } rows[] = {
      {"Ok", Hex(abc) + "  a.txt", Verdict::Ok, false, ""},
      {"BsdTagUppercase", "MD5 (a.txt) = " + Hex(abc, true), Verdict::Ok, false, ""},
      {"OpenSsl", "MD5(a.txt)= " + Hex(abc), Verdict::Ok, false, ""},
      {"Failed", Hex(abc) + "  b.txt", Verdict::Failed, false, ""},
      {"Missing", Hex(abc) + "  gone.txt", Verdict::Missing, false, ""},
      {"Folder", Hex(abc) + "  sub", Verdict::Unreadable, false, "Is a directory"},
      {"FifoNeverOpened", Hex(abc) + "  fifo", Verdict::Unreadable, false, "not a regular file"},
      {"EscapedNewline", std::string(1, '\\').append(Hex(abc)).append("  new\\nline"), Verdict::Ok,
       false, ""},
      {"LeadingBlank", Hex(abc) + "   lead", Verdict::Ok, false, ""},
      {"Malformed", "not a checksum line", Verdict::Misformatted, false, ""},
      {"UpAndOut", Hex(abc) + "  ../outside.txt", Verdict::Ok, true, ""},
      {"DownAndUpStaysInside", Hex(abc) + "  sub/../a.txt", Verdict::Ok, false, ""},
      {"AbsoluteInside", Hex(abc) + "  " + a, Verdict::Ok, false, ""},
      {"AbsoluteOutside", Hex(abc) + "  " + (dir.path() / "outside.txt").string(), Verdict::Ok,
       true, ""},
      {"LinkLeadingOut", Hex(abc) + "  link", Verdict::Ok, true, ""},
      {"ThroughALinkedFolder", Hex(abc) + "  up/outside.txt", Verdict::Ok, true, ""},
      {"MissingThroughALinkedFolder", Hex(abc) + "  up/gone.txt", Verdict::Missing, true, ""},
      {"DeviceNeverOpened", Hex("") + "  /dev/zero", Verdict::Unreadable, true,
       "not a regular file"},
  };
  std::string list = "# a comment, passed over\n";
  for (const auto &row : rows) {
    list += row.line + '\n';
  }
  const std::string listPath = dir.Write("list/MD5SUMS", list).string();

  const Done done = RunAll(RunSource::Kind::Lists, {listPath});
  std::size_t at = 0;
  for (const auto &row : rows) {
    ASSERT_LT(at, done.rows.size()) << row.id;
    EXPECT_EQ(VerdictOf(done.rows[at], done.inputs[at]), row.outcome) << row.id;
    EXPECT_EQ(done.rows[at].outside, row.outside) << row.id;
    EXPECT_EQ(done.inputs[at].error, row.error) << row.id;
    ++at;
  }
  EXPECT_EQ(at, done.rows.size());
  EXPECT_EQ(done.rows.at(0).path, (dir.path() / "list/a.txt").string());
  EXPECT_EQ(done.rows.at(0).listed, "a.txt");
  const Row &malformed = done.rows.at(9);
  EXPECT_EQ(malformed.path, listPath);
  EXPECT_EQ(malformed.line, 11U); // after the comment
  EXPECT_EQ(malformed.listed, "not a checksum line");
  ASSERT_EQ(done.lists.size(), 1U);
  EXPECT_EQ(done.lists[0].misformatted, 1U);
  EXPECT_TRUE(done.lists[0].any_entry);
  EXPECT_EQ(done.lists[0].error, "");
}

// Improperly formatted lines are rows of their own, in the list's order,
// once the list has named a file; a list that names none (a tarball, another
// digest's list) gets no rows, only its report.
TEST(FileRun, ImproperlyFormattedLines) {
  const TempDir dir;
  dir.Write("a", "a");
  const std::string entry = Hex("a") + "  a\n";
  std::string many;
  for (std::size_t i = 0; i < morvane::files::kMaxLineRows + 5; ++i) {
    many += "junk\n";
  }
  const struct {
    const char *id;
    std::string list;
    std::size_t rows; // improperly formatted lines shown as rows
    std::uintmax_t misformatted;
    bool entry;
    std::optional<morvane::batch::OtherDigest> other;
  } cases[] = {
      {"BeforeAndAfterAnEntry", "x\n" + entry + "y\n", 2, 2, true, std::nullopt},
      {"NotAListAtAll",
       std::string("\x7f"
                   "ELF\x02\x01\n\0\0\x03\n",
                   11) +
           "more",
       0, 3, false, std::nullopt},
      {"Sha256Sums", std::string(64, 'a') + "  a\n" + std::string(64, 'b') + "  b\n", 0, 2, false,
       morvane::batch::OtherDigest::Sha256},
      {"ManyLines", entry + many, morvane::files::kMaxLineRows, morvane::files::kMaxLineRows + 5,
       true, std::nullopt},
  };
  for (const auto &row : cases) {
    const std::string list = dir.Write(std::string("list-") + row.id, row.list).string();
    const Done done = RunAll(RunSource::Kind::Lists, {list});
    std::size_t lines = 0;
    std::uintmax_t last = 0;
    for (std::size_t i = 0; i < done.rows.size(); ++i) {
      if (VerdictOf(done.rows[i], done.inputs[i]) == Verdict::Misformatted) {
        ++lines;
        EXPECT_GT(done.rows[i].line, last) << row.id;
        last = done.rows[i].line;
      }
    }
    EXPECT_EQ(lines, row.rows) << row.id;
    ASSERT_EQ(done.lists.size(), 1U) << row.id;
    EXPECT_EQ(done.lists[0].misformatted, row.misformatted) << row.id;
    EXPECT_EQ(done.lists[0].any_entry, row.entry) << row.id;
    EXPECT_EQ(done.lists[0].other, row.other) << row.id;
  }
}

// Several lists: each name is read in its own list's folder, and a list
// that is no regular file is never opened.
TEST(FileRun, ListsThatCannotBeRead) {
  const TempDir dir;
  fs::create_directories(dir.path() / "one");
  fs::create_directories(dir.path() / "folder");
  dir.Write("one/x", "x");
  const std::string one = dir.Write("one/MD5SUMS", Hex("x") + "  x\n").string();
  const std::string empty = dir.Write("empty.md5", "# nothing\n").string();
  const std::string longLine = dir.Write("long.md5", Hex("x") + "  " + std::string(100'000, 'n') +
                                                         "\n" + Hex("x") + "  one/x\n")
                                   .string();
  const std::string fifo = (dir.path() / "fifo.md5").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir.path() / "folder").string();
  const std::string absent = (dir.path() / "absent.md5").string();

  const Done done = RunAll(RunSource::Kind::Lists, {one, empty, longLine, fifo, folder, absent});
  ASSERT_EQ(done.rows.size(), 3U);
  EXPECT_EQ(VerdictOf(done.rows[0], done.inputs[0]), Verdict::Ok);
  EXPECT_EQ(VerdictOf(done.rows[1], done.inputs[1]), Verdict::Misformatted);
  EXPECT_EQ(done.rows[1].listed.size(), morvane::files::kLineBytes); // never held whole
  EXPECT_EQ(done.rows[2].path, (dir.path() / "one/x").string());
  EXPECT_EQ(VerdictOf(done.rows[2], done.inputs[2]), Verdict::Ok);

  std::map<std::string, ListReport> reports;
  for (const ListReport &report : done.lists) {
    reports[report.path] = report;
  }
  EXPECT_FALSE(reports[empty].any_entry);
  EXPECT_EQ(reports[empty].error, "");
  EXPECT_EQ(reports[longLine].misformatted, 1U);
  EXPECT_EQ(reports[fifo].error, "not a regular file");
  EXPECT_EQ(reports[folder].error, "Is a directory");
  EXPECT_EQ(reports[absent].error, "No such file or directory");
}

// Folders come out as morvane-md5sum -r lists them, files as given, and a
// name that is missing gets md5sum's reason.
TEST(FileRun, WalksFoldersAndTakesFiles) {
  const TempDir dir;
  fs::create_directories(dir.path() / "tree/b");
  const std::string tree = (dir.path() / "tree").string();
  dir.Write("tree/b/1", "one");
  dir.Write("tree/a-2", "two");
  dir.Write("tree/c", "three");
  ASSERT_EQ(::mkfifo((dir.path() / "tree/fifo").c_str(), 0600), 0); // passed over
  const std::string loose = dir.Write("loose", "four").string();
  const std::string absent = (dir.path() / "absent").string();

  const Done done = RunAll(RunSource::Kind::Paths, {tree, loose, absent});
  std::vector<std::string> paths;
  for (const Row &row : done.rows) {
    paths.push_back(row.path);
  }
  EXPECT_EQ(paths,
            (std::vector<std::string>{tree + "/a-2", tree + "/b/1", tree + "/c", loose, absent}));
  const std::string contents[] = {"two", "one", "three", "four"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(VerdictOf(done.rows[i], done.inputs[i]), Verdict::Digested) << paths[i];
    EXPECT_EQ(done.inputs[i].digest, ReferenceMd5(contents[i])) << paths[i];
    EXPECT_EQ(done.inputs[i].size, contents[i].size()) << paths[i];
  }
  EXPECT_EQ(done.inputs[4].error, "No such file or directory");
}

// A stop mid-file: the file comes back stopped, soon, and every row found has
// a result.
TEST(FileRun, StopsMidFile) {
  const TempDir dir;
  const fs::path big = dir.Write("big", "");
  fs::resize_file(big, std::uintmax_t{1} << 40); // sparse: reads as fast as memory
  const std::string small = dir.Write("small", "s").string();
  FileRun run(RunSource{RunSource::Kind::Paths, {big.string(), small}}, 2);
  const Done done = StopOnceReading(run);
  ASSERT_EQ(done.rows.size(), 2U);
  EXPECT_TRUE(done.inputs[0].stopped);
}

// A list audited against its folder: listed files judged as when the list
// is verified, files it does not name as new, or as where a gone one went;
// what the exclusions leave out is counted and never new. Its update is the
// library's, planned and written from the report.
TEST(FileRun, AuditsAListAgainstItsFolder) {
  const TempDir dir;
  fs::create_directories(dir.path() / "f/sub");
  fs::create_directories(dir.path() / "f/cache");
  dir.Write("f/same", "same");
  dir.Write("f/changed", "now");
  dir.Write("f/sub/moved", "moved");
  dir.Write("f/new", "new");
  dir.Write("f/x.tmp", "tmp");
  dir.Write("f/cache/c", "c");
  const std::string list =
      dir.Write("f/MD5SUMS", Hex("same") + "  same\n" + Hex("was") + "  changed\n" + Hex("gone") +
                                 "  gone\n" + Hex("moved") + "  moved\n")
          .string();
  RunSource source{RunSource::Kind::Lists, {list}};
  source.audit = true;
  source.exclusions = morvane::files::ExclusionsOf("*.tmp cache/");
  FileRun run(std::move(source), 2);
  const Done done = RunToEnd(run);

  const std::string f = (dir.path() / "f").string();
  std::map<std::string, std::pair<Row, Outcome>> rows;
  for (std::size_t i = 0; i < done.rows.size(); ++i) {
    rows[done.rows[i].path] = {done.rows[i], done.inputs[i]};
  }
  ASSERT_EQ(rows.size(), 5U);
  const struct {
    std::string name;
    Verdict verdict;
    std::string digested; // what the digest shown is of
  } expected[] = {
      {"same", Verdict::Ok, "same"},  {"changed", Verdict::Failed, "now"},
      {"gone", Verdict::Missing, ""}, {"moved", Verdict::Moved, "moved"},
      {"new", Verdict::New, "new"},
  };
  for (const auto &file : expected) {
    const auto &[row, outcome] = rows[f + '/' + file.name];
    EXPECT_EQ(VerdictOf(row, outcome), file.verdict) << file.name;
    EXPECT_FALSE(row.outside) << file.name;
    if (!file.digested.empty()) {
      EXPECT_EQ(outcome.digest, ReferenceMd5(file.digested)) << file.name;
    }
  }
  EXPECT_EQ(rows[f + "/moved"].first.moved_to, std::vector<std::string>{f + "/sub/moved"});
  const FileRun::Progress progress = run.GetProgress();
  EXPECT_EQ(progress.excluded_files, 1U);
  EXPECT_EQ(progress.excluded_folders, 1U);

  ASSERT_EQ(done.lists.size(), 1U);
  ASSERT_TRUE(done.lists[0].counts.has_value());
  EXPECT_FALSE(done.lists[0].stopped);
  EXPECT_TRUE(morvane::files::Updatable(done.lists[0]));
  std::vector<morvane::files::ListUpdate> updates = morvane::files::PlanUpdates(done.lists, {});
  ASSERT_EQ(updates.size(), 1U);
  EXPECT_EQ(updates[0].plan.added, 1U);
  EXPECT_EQ(updates[0].plan.renamed, 1U);
  EXPECT_EQ(updates[0].plan.removed, 1U);
  EXPECT_EQ(updates[0].plan.changed, 1U);
  morvane::batch::FileWrites files;
  updates = morvane::files::WriteUpdates(std::move(updates), {.accept_changes = true}, files);
  EXPECT_TRUE(updates[0].written.done) << updates[0].written.error;
  EXPECT_FALSE(updates[0].backup);
  EXPECT_EQ(Contents(dir.path() / "f/MD5SUMS"), Hex("same") + "  same\n" + Hex("now") +
                                                    "  changed\n" + Hex("moved") + "  sub/moved\n" +
                                                    Hex("new") + "  new\n");
  EXPECT_FALSE(fs::exists(dir.path() / "f/MD5SUMS~"));
}

// An audit stopped mid-file ends soon, and offers no update: it did not see
// the whole folder.
TEST(FileRun, StopsAnAudit) {
  const TempDir dir;
  const fs::path big = dir.Write("big", "");
  fs::resize_file(big, std::uintmax_t{1} << 40);
  const std::string list = dir.Write("MD5SUMS", Hex("s") + "  small\n").string();
  dir.Write("small", "s");
  RunSource source{RunSource::Kind::Lists, {list}};
  source.audit = true;
  FileRun run(std::move(source), 2);
  const Done done = StopOnceReading(run);
  ASSERT_EQ(done.lists.size(), 1U);
  EXPECT_TRUE(done.lists[0].stopped);
  EXPECT_FALSE(morvane::files::Updatable(done.lists[0]));
  EXPECT_TRUE(morvane::files::PlanUpdates(done.lists, {}).empty());
}

// The threads of the process, as the kernel counts them.
std::size_t Threads() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

// A finished audit is kept for its update, without its readers: a window
// that audited a thousand lists must not hold two threads and their buffers
// for each.
TEST(FileRun, FinishedAuditsKeepNoReaders) {
  const TempDir dir;
  constexpr int kLists = 40;
  std::vector<std::string> lists;
  for (int i = 0; i < kLists; ++i) {
    const std::string folder = std::to_string(i);
    fs::create_directories(dir.path() / folder);
    dir.Write(folder + "/a", "a");
    dir.Write(folder + "/b", "b"); // new: each list can be brought up to date
    lists.push_back(dir.Write(folder + "/MD5SUMS", Hex("a") + "  a\n").string());
  }
  const std::size_t before = Threads();
  RunSource source{RunSource::Kind::Lists, std::move(lists)};
  source.audit = true;
  FileRun run(std::move(source), 2);
  const Done done = RunToEnd(run);
  ASSERT_EQ(done.lists.size(), static_cast<std::size_t>(kLists));
  EXPECT_LT(Threads(), before + 8); // the run's own, not the audits'
  const std::vector<morvane::files::ListUpdate> updates =
      morvane::files::PlanUpdates(done.lists, {});
  ASSERT_EQ(updates.size(), static_cast<std::size_t>(kLists));
  EXPECT_EQ(updates[0].plan.added, 1U);
}

// A folder's walk leaves out what the exclusions match, and counts it.
TEST(FileRun, WalksLeaveOutWhatIsExcluded) {
  const TempDir dir;
  fs::create_directories(dir.path() / "tree/.git/objects");
  dir.Write("tree/keep", "k");
  dir.Write("tree/a.tmp", "t");
  dir.Write("tree/.git/objects/o", "o");
  dir.Write("tree/.git/HEAD", "h");
  RunSource source{RunSource::Kind::Paths, {(dir.path() / "tree").string()}};
  source.exclusions = morvane::files::ExclusionsOf("*.tmp\t.git/");
  FileRun run(std::move(source), 2);
  const Done done = RunToEnd(run);
  ASSERT_EQ(done.rows.size(), 1U);
  EXPECT_EQ(done.rows[0].path, (dir.path() / "tree/keep").string());
  EXPECT_EQ(run.GetProgress().excluded_files, 1U);
  EXPECT_EQ(run.GetProgress().excluded_folders, 1U);
}

// The field's patterns: split at blanks, a blank escaped with "\" kept in
// its pattern, which then matches it.
TEST(ExclusionField, SplitsAtBlanks) {
  const struct {
    std::string field;
    std::vector<std::string> patterns;
  } cases[] = {
      {"", {}},
      {" \t ", {}},
      {"*.tmp  .git/\tcache/**", {"*.tmp", ".git/", "cache/**"}},
      {"my\\ photos/ *.jpg", {"my\\ photos/", "*.jpg"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const auto &row : cases) {
    EXPECT_EQ(morvane::files::SplitPatterns(row.field), row.patterns) << row.field;
  }
  const morvane::batch::Exclusions exclusions = morvane::files::ExclusionsOf("my\\ photos/ *.jpg");
  EXPECT_TRUE(exclusions.Excludes("my photos", true));
  EXPECT_FALSE(exclusions.Excludes("my", true));
  EXPECT_TRUE(exclusions.Excludes("sub/a.jpg", false));
}

TEST(ListPaths, Rules) {
  using morvane::files::CommonFolder;
  using morvane::files::FolderOf;
  using morvane::files::LeadsOutside;
  using morvane::files::NameUnder;
  using morvane::files::RelativeName;

  for (const char *inside : {"a", "a/b", "..a", "a..", "a/...", "./a", "a/./b"}) {
    EXPECT_FALSE(LeadsOutside(inside)) << inside;
  }
  for (const char *outside : {"/a", "..", "../a", "a/../b", "a/..", "a//../b"}) {
    EXPECT_TRUE(LeadsOutside(outside)) << outside;
  }

  EXPECT_EQ(FolderOf("/d/MD5SUMS"), "/d");
  EXPECT_EQ(FolderOf("/MD5SUMS"), "/");
  EXPECT_EQ(FolderOf("/d/sub/"), "/d");
  EXPECT_EQ(CommonFolder({"/data/photos", "/data/photo-2/x"}), "/data");
  EXPECT_EQ(CommonFolder({"/data/photos/", "/data/photos"}), "/data/photos");
  EXPECT_EQ(CommonFolder({"/a", "/b"}), "/");

  const struct {
    std::string path, folder, relative, shown;
  } names[] = {
      {"/d/a/x", "/d/a", "x", "x"},
      {"/d/a/x", "/d/a/", "x", "x"},
      {"/d/a/sub/x", "/d/a", "sub/x", "sub/x"},
      {"/d/b/x", "/d/a", "../b/x", "/d/b/x"},
      {"/x", "/", "x", "x"},
      {"/d/a/x", "/d/a/../c", "/d/a/x", "/d/a/x"}, // a ".." in the folder: whole
      {"/d/ab", "/d/a", "../ab", "/d/ab"},
  };
  for (const auto &row : names) {
    EXPECT_EQ(RelativeName(row.path, row.folder), row.relative) << row.path << " in " << row.folder;
    EXPECT_EQ(NameUnder(row.path, row.folder), row.shown) << row.path << " in " << row.folder;
  }
}

} // namespace
