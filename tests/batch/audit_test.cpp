// The audit of a folder against its checksum list: a table of folder states
// against one list, each result as the tool would word it. Writing the
// update is tested in audit_update_test.cpp, and the tool's output in
// tests/cli/audit_test.cpp.
#include "audit.h"
#include "names.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using morvane::batch::Audit;
using morvane::batch::AuditCounts;
using morvane::batch::AuditResult;
using morvane::batch::AuditSetup;
using morvane::batch::AuditVerdict;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;
namespace fs = std::filesystem;

// What the list names, made before each case changes the folder.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"a.jpg", "A"},     {"b.jpg", "B"},       {"sub/c.jpg", "C"},      {"with space.txt", "S"},
    {"new\nline", "N"}, {"back\\slash", "K"}, {"sub/deep/d.raw", "D"}, {".hidden/e.txt", "E"},
};

// Builds a checksum list of one DigestLine per file, each digest being the reference MD5 of its
// contents; prefix lets a list in a subfolder name files through "../".
std::string ListOf(const std::vector<std::pair<std::string, std::string>> &files,
                   const std::string &prefix = "") {
  std::string list;
  for (const auto &[name, contents] : files) {
    list += morvane::batch::DigestLine(ReferenceMd5(contents), prefix + name, {});
  }
  return list;
}

// Joins names with ", ", as in a moved verdict that names every place the file was found:
// {"moved.jpg", "x/copy.jpg"} gives "moved.jpg, x/copy.jpg".
std::string Joined(const std::vector<std::string> &names) {
  std::string joined;
  for (const std::string &name : names) {
    joined += (joined.empty() ? "" : ", ") + name;
  }
  return joined;
}

// A result as `name: verdict`, the way the tool words it.
std::string Worded(const AuditResult &result) {
  // kUnreadable, like any verdict not cased, falls out of the switch and is worded with its
  // reason.
  switch (result.verdict) {
  case AuditVerdict::kOk:
    return result.name + ": OK";
  case AuditVerdict::kChanged:
    return result.name + ": FAILED";
  case AuditVerdict::kMissing:
    return result.name + ": missing";
  case AuditVerdict::kMoved:
    return result.name + " -> " + Joined(result.moved_to) + ": moved";
  case AuditVerdict::kNew:
    return result.name + ": new";
  case AuditVerdict::kUnreadable:
    break;
  }
  return result.name + ": " + result.reason;
}

struct Audited {
  std::vector<std::string> not_ok; // sorted
  AuditCounts counts;
};

// Opens and runs an audit and keeps only the results that are not OK, worded and then sorted, so
// comparisons do not depend on the order results arrive in; a failure to open is a test failure
// and returns empty results.
Audited AuditOf(AuditSetup setup) {
  std::string error;
  const std::unique_ptr<Audit> audit = Audit::Open(std::move(setup), error);
  Audited audited;
  if (!audit) {
    ADD_FAILURE() << error;
    return audited;
  }
  audited.counts = audit->Run([&](const AuditResult &result) {
    if (result.verdict != AuditVerdict::kOk) {
      audited.not_ok.push_back(Worded(result));
    }
  });
  EXPECT_TRUE(audit->Finished());
  std::sort(audited.not_ok.begin(), audited.not_ok.end());
  return audited;
}

void Put(const fs::path &path, const std::string &contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// b.jpg is both renamed and copied elsewhere, so two places hold B's digest and the expected moved
// verdict names both.
void MoveAndCopy(const fs::path &r) {
  Put(r / "x/copy.jpg", "B");
  fs::rename(r / "b.jpg", r / "moved.jpg");
}

// One folder state: change runs after the files and list exist, not_ok is the sorted worded non-OK
// results, ok defaults to every listed file, and excluded counts excluded files and folders
// together.
struct Case {
  const char *id;
  std::function<void(const fs::path &root)> change;
  std::vector<std::string> not_ok; // sorted
  std::uintmax_t ok = kFiles.size();
  std::vector<std::string> exclude = {};
  std::uintmax_t excluded = 0; // files and folders
};

const Case kCases[] = {
    {"Unchanged", [](const fs::path &) {}, {}},
    {"Changed", [](const fs::path &r) { Put(r / "a.jpg", "A2"); }, {"a.jpg: FAILED"}, 7},
    {"Missing", [](const fs::path &r) { fs::remove(r / "b.jpg"); }, {"b.jpg: missing"}, 7},
    {"Moved",
     [](const fs::path &r) { fs::rename(r / "b.jpg", r / "sub/b.jpg"); },
     {"b.jpg -> sub/b.jpg: moved"},
     7},
    {"MovedAndDuplicated", MoveAndCopy, {"b.jpg -> moved.jpg, x/copy.jpg: moved"}, 7},
    {"New", [](const fs::path &r) { Put(r / "sub/n.txt", "new"); }, {"sub/n.txt: new"}},
    // Equal to what a changed file held before: the changed file is still
    // there, so nothing moved.
    {"NewEqualToAChangedOne",
     [](const fs::path &r) {
       // Both copies come out new: copy-of-new-a.jpg matches no listed digest, and
       // copy-of-old-a.jpg matches only a line whose file is still there.
       Put(r / "a.jpg", "A2");
       Put(r / "copy-of-old-a.jpg", "A");
       Put(r / "copy-of-new-a.jpg", "A2");
     },
     {"a.jpg: FAILED", "copy-of-new-a.jpg: new", "copy-of-old-a.jpg: new"},
     7},
    {"OddNames",
     [](const fs::path &r) {
       // Names with a newline, backslash, space and tab. Of 8 listed files, the moved, missing and
       // changed ones leave 5 OK, and the new name ends in a backslash.
       fs::rename(r / "new\nline", r / "sub/new\nline 2");
       fs::remove(r / "back\\slash");
       Put(r / "with space.txt", "S2");
       Put(r / "tab\there\\", "T");
     },
     {"back\\slash: missing", "new\nline -> sub/new\nline 2: moved", "tab\there\\: new",
      "with space.txt: FAILED"},
     5},
    {"HiddenFilesAreFiles",
     [](const fs::path &r) { Put(r / ".hidden/.f", "F"); },
     {".hidden/.f: new"}},
    // Exclusions decide what is new, never what is checked.
    {"ExcludedNewFiles",
     [](const fs::path &r) {
       // x.tmp and sub/cache/ give the 2 excluded; the a.jpg pattern still leaves the listed a.jpg
       // checked, failing and uncounted as excluded.
       Put(r / "x.tmp", "tmp");
       Put(r / "sub/cache/y", "cached");
       Put(r / "sub/z.jpg", "Z");
       Put(r / "a.jpg", "A2");
     },
     {"a.jpg: FAILED", "sub/z.jpg: new"},
     7,
     {"*.tmp", "**/cache/", "a.jpg"},
     2},
    {"ExcludedFolderWithListedFiles",
     [](const fs::path &r) { Put(r / "sub/deep/new.raw", "new"); },
     {},
     kFiles.size(),
     {"deep/"},
     1},
    {"ChecksumListsAreNotNew",
     [](const fs::path &r) {
       // None of these is expected as new: a backup with a trailing tilde, a SHA256 list, and .md5
       // and .MD5 files are all taken as checksum lists.
       Put(r / "MD5SUMS~", "old");
       Put(r / "sub/SHA256SUMS", "x");
       Put(r / "sub/album.md5", "y");
       Put(r / "sub/photo.MD5", "z");
     },
     {}},
    {"NotARegularFile",
     [](const fs::path &r) {
       // b.jpg becomes a FIFO, which the audit reports in kNotRegular's words instead of reading
       // it.
       fs::remove(r / "b.jpg");
       ASSERT_EQ(::mkfifo((r / "b.jpg").c_str(), 0600), 0);
     },
     {"b.jpg: not a regular file"},
     7},
};

// Prints the case id, so that gtest names a failing parameter by it.
std::ostream &operator<<(std::ostream &os, const Case &c) {
  return os << c.id;
}

class FolderStates : public testing::TestWithParam<Case> {};

TEST_P(FolderStates, AgainstOneList) {
  const Case &c = GetParam();
  const TempDir dir;
  for (const auto &[name, contents] : kFiles) {
    Put(dir.path() / name, contents);
  }
  // The list is written after the files but before change, so each case alters a folder that
  // matched its list.
  dir.Write("MD5SUMS", ListOf(kFiles));
  c.change(dir.path());
  AuditSetup setup;
  setup.list = (dir.path() / "MD5SUMS").string();
  for (const std::string &pattern : c.exclude) {
    setup.exclusions.Add(pattern);
  }
  setup.jobs = 2;
  const Audited audited = AuditOf(std::move(setup));
  EXPECT_EQ(audited.not_ok, c.not_ok);
  EXPECT_EQ(audited.counts.ok, c.ok);
  EXPECT_EQ(audited.counts.excluded_files + audited.counts.excluded_folders, c.excluded);
  // Clean is expected to hold exactly when no result was other than OK.
  EXPECT_EQ(audited.counts.Clean(), c.not_ok.empty());
}

INSTANTIATE_TEST_SUITE_P(Audit, FolderStates, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case> &info) { return info.param.id; });

// A list kept in a subfolder names its files through "../". By default the
// walk covers the list's own folder, so "../" files are checked but nothing
// beside them is new; with the parent walked, what is there is named from
// the list's folder.
TEST(Audit, ListInASubfolderNamingParentFiles) {
  const TempDir dir;
  for (const auto &[name, contents] : kFiles) {
    Put(dir.path() / name, contents);
  }
  Put(dir.path() / "sums/MD5SUMS", ListOf(kFiles, "../"));
  fs::rename(dir.path() / "b.jpg", dir.path() / "sub/b.jpg");
  Put(dir.path() / "n.txt", "new");
  Put(dir.path() / "sums/notes.txt", "notes");
  AuditSetup own;
  own.list = (dir.path() / "sums/MD5SUMS").string();
  // Walking only sums/: b.jpg's line is missing, since sub/b.jpg lies outside the walk, and n.txt
  // goes unseen.
  const Audited alone = AuditOf(own);
  EXPECT_EQ(alone.not_ok, (std::vector<std::string>{"../b.jpg: missing", "notes.txt: new"}));
  AuditSetup parent = own;
  // The parent is given as sums/.., and the files found are still named from the list's folder,
  // with "../" before them.
  parent.folder = dir.path().string() + "/sums/..";
  const Audited whole = AuditOf(parent);
  EXPECT_EQ(whole.not_ok, (std::vector<std::string>{"../b.jpg -> ../sub/b.jpg: moved",
                                                    "../n.txt: new", "notes.txt: new"}));
  EXPECT_EQ(whole.counts.ok, kFiles.size() - 1);
}

// Two lists run together name a file twice, perhaps spelt differently: each
// line gets its own result from the one read.
TEST(Audit, AFileListedTwice) {
  const TempDir dir;
  Put(dir.path() / "sub/a.jpg", "A");
  // Three lines for one file: the two spellings carrying A's digest pass, the line with "old"'s
  // digest fails, and nothing is added as new.
  dir.Write("MD5SUMS", ListOf({{"sub/a.jpg", "A"}, {"./sub//a.jpg", "A"}, {"sub/a.jpg", "old"}}));
  AuditSetup setup;
  setup.list = (dir.path() / "MD5SUMS").string();
  const Audited audited = AuditOf(setup);
  EXPECT_EQ(audited.not_ok, std::vector<std::string>{"sub/a.jpg: FAILED"});
  EXPECT_EQ(audited.counts.ok, 2U);
  EXPECT_EQ(audited.counts.added, 0U);
}

TEST(Audit, ListsThatCannotBeAudited) {
  const TempDir dir;
  // Contents with no checksum line in them, so opening this as a list fails.
  dir.Write("photo.jpg", std::string("\xff\xd8\xff\xe0 not a list", 15));
  dir.Write("empty", "");
  const struct {
    std::string list;
    std::string folder;
    std::string error; // empty: it opens
  } rows[] = {
      {"photo.jpg", "", "photo.jpg: no properly formatted checksum lines found"},
      {"absent", "", "absent: No such file or directory"},
      {".", "", ".: Is a directory"},
      {"empty", "", ""}, // every file is new
      {"empty", "absent", "absent: No such file or directory"},
      {"empty", "photo.jpg", "photo.jpg: Not a directory"},
  };
  for (const auto &row : rows) {
    AuditSetup setup;
    setup.list = (dir.path() / row.list).string();
    // An empty folder leaves setup.folder empty, so the walk covers the list's own folder.
    setup.folder = row.folder.empty() ? "" : (dir.path() / row.folder).string();
    std::string error;
    const std::unique_ptr<Audit> audit = Audit::Open(setup, error);
    EXPECT_EQ(audit == nullptr, !row.error.empty()) << row.list;
    if (audit == nullptr) {
      // Only the end of the message is compared, because it begins with the directory part of the
      // path.
      EXPECT_TRUE(error.ends_with(row.error)) << error;
    }
  }
}

} // namespace
