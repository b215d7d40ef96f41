// The update of a list after an audit: the planned text in each form a list
// may take, and the write, which leaves the old list whole whatever call
// fails (injected through FileWrites).
#include "audit.h"
#include "names.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using morvane::batch::Audit;
using morvane::batch::AuditSetup;
using morvane::batch::DigestHex;
using morvane::batch::FileWrites;
using morvane::batch::Replaced;
using morvane::batch::UpdateOptions;
using morvane::batch::UpdatePlan;
using morvane::test::ReferenceMd5;
using morvane::test::TempDir;
namespace fs = std::filesystem;

// Lowercase hex of the reference MD5 of contents, or uppercase when upper is set, as in the
// BSD-tag form.
std::string Hex(const std::string &contents, bool upper = false) {
  return DigestHex(ReferenceMd5(contents), upper);
}

// Reads the whole file as bytes until the end of the stream; the result is empty when the file
// cannot be opened.
std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders, then writes contents exactly, replacing any earlier file.
void Put(const fs::path &path, const std::string &contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

// a.jpg, b.jpg, c.jpg and d.jpg, listed by `list`; then a.jpg changes, b.jpg
// moves to sub/b.jpg and is copied to x.jpg, c.jpg goes, n.txt comes.
class Changed {
public:
  // The list is written before the changes, so its digests describe the original four files.
  explicit Changed(const std::string &list) {
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
      // name[0] - 'a' + 'A' turns 'b' into 'B', so b.jpg holds B, and so on for each file.
      Put(dir_.path() / name, std::string(1, static_cast<char>(name[0] - 'a' + 'A')));
    }
    Put(list_, list);
    Put(dir_.path() / "a.jpg", "A2");
    // sub is created first because fs::rename does not create missing folders.
    fs::create_directory(dir_.path() / "sub");
    fs::rename(dir_.path() / "b.jpg", dir_.path() / "sub/b.jpg");
    Put(dir_.path() / "x.jpg", "B");
    fs::remove(dir_.path() / "c.jpg");
    Put(dir_.path() / "n.txt", "N");
  }

  // Opens the audit of list_ and runs it, ignoring the results, so tests can go straight to
  // PlanUpdate and WriteUpdate; it returns null, with a test failure, when the list cannot be
  // opened.
  std::unique_ptr<Audit> Audited() const {
    AuditSetup setup;
    setup.list = list_.string();
    std::string error;
    std::unique_ptr<Audit> audit = Audit::Open(setup, error);
    EXPECT_NE(audit, nullptr) << error;
    if (audit) {
      audit->Run([](const morvane::batch::AuditResult &) {});
    }
    return audit;
  }

  const fs::path &folder() const { return dir_.path(); }
  const fs::path &list() const { return list_; }

private:
  TempDir dir_;
  // This member is declared after dir_, so dir_ is already built when its path is taken here;
  // member order decides this.
  fs::path list_ = dir_.path() / "MD5SUMS";
};

// One list layout and what the update should write for it: comments, bad lines, line endings,
// digest case, separator and binary marks are kept as found.
struct Form {
  const char *id;
  std::string list;
  std::string updated;  // without --accept-changes
  std::string accepted; // with it: only a.jpg's line differs
};

// In every form c.jpg's line goes, b.jpg's line becomes sub/b.jpg with an x.jpg line after it, and
// n.txt is appended at the end.
std::vector<Form> Forms() {
  const std::string a = Hex("A");
  const std::string b = Hex("B");
  const std::string c = Hex("C");
  const std::string d = Hex("D");
  const std::string n = Hex("N");
  const std::string a2 = Hex("A2");
  const auto upper = [](const std::string &s) { return Hex(s, true); };
  // In the third form the single-space separator is kept, and the last line gains the newline it
  // lacked.
  return {
      {"Md5sumWithCommentAndBadLine",
       "# made in May\n" + a + "  a.jpg\n" + b + "  b.jpg\ngarbage\n" + c + "  c.jpg\n" + d +
           "  d.jpg\n",
       "# made in May\n" + a + "  a.jpg\n" + b + "  sub/b.jpg\n" + b + "  x.jpg\ngarbage\n" + d +
           "  d.jpg\n" + n + "  n.txt\n",
       "# made in May\n" + a2 + "  a.jpg\n" + b + "  sub/b.jpg\n" + b + "  x.jpg\ngarbage\n" + d +
           "  d.jpg\n" + n + "  n.txt\n"},
      {"BsdTagsCrlfUppercase",
       "MD5 (a.jpg) = " + upper("A") + "\r\nMD5 (b.jpg) = " + upper("B") +
           "\r\nMD5 (c.jpg) = " + upper("C") + "\r\nMD5 (d.jpg) = " + upper("D") + "\r\n",
       "MD5 (a.jpg) = " + upper("A") + "\r\nMD5 (sub/b.jpg) = " + upper("B") +
           "\r\nMD5 (x.jpg) = " + upper("B") + "\r\nMD5 (d.jpg) = " + upper("D") +
           "\r\nMD5 (n.txt) = " + upper("N") + "\r\n",
       "MD5 (a.jpg) = " + upper("A2") + "\r\nMD5 (sub/b.jpg) = " + upper("B") +
           "\r\nMD5 (x.jpg) = " + upper("B") + "\r\nMD5 (d.jpg) = " + upper("D") +
           "\r\nMD5 (n.txt) = " + upper("N") + "\r\n"},
      {"ReversedWithoutLastNewline",
       a + " a.jpg\n" + b + " b.jpg\n" + c + " c.jpg\n" + d + " d.jpg",
       a + " a.jpg\n" + b + " sub/b.jpg\n" + b + " x.jpg\n" + d + " d.jpg\n" + n + " n.txt\n",
       a2 + " a.jpg\n" + b + " sub/b.jpg\n" + b + " x.jpg\n" + d + " d.jpg\n" + n + " n.txt\n"},
      {"BinaryMarks", a + " *a.jpg\n" + b + " *b.jpg\n" + c + " *c.jpg\n" + d + " *d.jpg\n",
       a + " *a.jpg\n" + b + " *sub/b.jpg\n" + b + " *x.jpg\n" + d + " *d.jpg\n" + n + " *n.txt\n",
       a2 + " *a.jpg\n" + b + " *sub/b.jpg\n" + b + " *x.jpg\n" + d + " *d.jpg\n" + n +
           " *n.txt\n"},
  };
}

TEST(UpdatePlan, KeepsEachFormOfList) {
  for (const Form &form : Forms()) {
    SCOPED_TRACE(form.id);
    const Changed folder(form.list);
    const std::unique_ptr<Audit> audit = folder.Audited();
    ASSERT_NE(audit, nullptr);
    const UpdatePlan plan = audit->PlanUpdate({});
    EXPECT_EQ(plan.text, form.updated);
    EXPECT_EQ(plan.added, 2U); // x.jpg, n.txt
    EXPECT_EQ(plan.renamed, 1U);
    EXPECT_EQ(plan.removed, 1U);
    EXPECT_EQ(plan.changed, 1U);
    EXPECT_FALSE(plan.Complete()); // a.jpg keeps its old digest
    // Accepting changes alters only a.jpg's digest, which makes the plan Complete.
    const UpdatePlan accepted = audit->PlanUpdate({.accept_changes = true});
    EXPECT_EQ(accepted.text, form.accepted);
    EXPECT_TRUE(accepted.Complete());
  }
}

// A duplicate in the list and in the folder: each listed line takes one
// file, and lines left without one go.
TEST(UpdatePlan, MovesPairLinesWithFilesInOrder) {
  const std::string b = Hex("B");
  // Three lines share B's digest while only two files hold B: the lines pair in order with
  // sub/b.jpg and x.jpg, and the b-third.jpg line is removed.
  const Changed folder(b + "  b.jpg\n" + b + "  b-again.jpg\n" + b + "  b-third.jpg\n");
  const std::unique_ptr<Audit> audit = folder.Audited();
  ASSERT_NE(audit, nullptr);
  const UpdatePlan plan = audit->PlanUpdate({});
  // The paired lines stay where the list had them, and the files the list never named follow, here
  // in name order.
  EXPECT_EQ(plan.text, b + "  sub/b.jpg\n" + b + "  x.jpg\n" + Hex("A2") + "  a.jpg\n" + Hex("D") +
                           "  d.jpg\n" + Hex("N") + "  n.txt\n");
  EXPECT_EQ(plan.renamed, 2U);
  EXPECT_EQ(plan.removed, 1U);
}

// `morvane-md5sum -r . > MD5SUMS` lists MD5SUMS, made empty by the shell
// first: no digest in a list can be its own, so that line is never checked,
// and an update drops it rather than write a digest that is wrong at once.
TEST(UpdatePlan, DropsALineNamingTheListItself) {
  // The MD5SUMS line carries the digest of empty contents, as a list written by shell redirection
  // would.
  const std::string list = Hex("") + "  MD5SUMS\n" + Hex("D") + "  d.jpg\n";
  const Changed folder(list);
  AuditSetup setup;
  setup.list = folder.list().string();
  std::string error;
  const std::unique_ptr<Audit> audit = Audit::Open(setup, error);
  ASSERT_NE(audit, nullptr) << error;
  std::vector<std::string> names;
  const morvane::batch::AuditCounts counts =
      audit->Run([&](const morvane::batch::AuditResult &result) { names.push_back(result.name); });
  EXPECT_EQ(counts.itself, 1U);
  EXPECT_EQ(std::count(names.begin(), names.end(), "MD5SUMS"), 0);
  const UpdatePlan plan = audit->PlanUpdate({.accept_changes = true});
  EXPECT_EQ(plan.text.find("MD5SUMS"), std::string::npos) << plan.text;
  // The list never named c.jpg, so the single removal is the line naming the list itself.
  EXPECT_EQ(plan.removed, 1U);
}

// The sorted names directly inside folder, used to check that no temporary or extra file is left
// behind.
std::vector<std::string> FolderNames(const fs::path &folder) {
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The list is opened through a symlink: the write must replace the target MD5SUMS, keep its 0640
// mode, leave link.md5 a symlink, and with keep_backup leave the old text in MD5SUMS~.
TEST(UpdateWrite, ReplacesTheListKeepingItsPermissionsAndLink) {
  const Form form = Forms().front();
  const Changed folder(form.list);
  ASSERT_EQ(::chmod(folder.list().c_str(), 0640), 0);
  fs::create_symlink("MD5SUMS", folder.folder() / "link.md5");
  AuditSetup setup;
  setup.list = (folder.folder() / "link.md5").string();
  std::string error;
  const std::unique_ptr<Audit> audit = Audit::Open(setup, error);
  ASSERT_NE(audit, nullptr) << error;
  audit->Run([](const morvane::batch::AuditResult &) {});
  const UpdateOptions options{.keep_backup = true};
  FileWrites files;
  const Replaced written = audit->WriteUpdate(audit->PlanUpdate(options), options, files);
  EXPECT_TRUE(written.done);
  EXPECT_EQ(written.error, "");
  EXPECT_EQ(Contents(folder.list()), form.updated);
  EXPECT_EQ(Contents(folder.folder() / "MD5SUMS~"), form.list);
  EXPECT_TRUE(fs::is_symlink(folder.folder() / "link.md5"));
  struct stat info {};
  ASSERT_EQ(::stat(folder.list().c_str(), &info), 0);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  // Only the backup is left beside the list; no temporary file remains.
  EXPECT_EQ(FolderNames(folder.folder()),
            (std::vector<std::string>{"MD5SUMS", "MD5SUMS~", "a.jpg", "d.jpg", "link.md5", "n.txt",
                                      "sub", "x.jpg"}));
}

// Fails one of its calls with `err`; a Write fails on its second piece,
// half-way through the list.
class FailingWrites : public FileWrites {
public:
  FailingWrites(std::string call, int err) : call_(std::move(call)), err_(err) {}

  int CreateTemp(std::string &path, int &fd) override {
    return call_ == "CreateTemp" ? err_ : FileWrites::CreateTemp(path, fd);
  }
  int Write(int fd, std::string_view bytes) override {
    // Because && short-circuits, writes_ counts only when Write is the call to fail, so the first
    // piece goes through and the second fails.
    return call_ == "Write" && ++writes_ == 2 ? err_ : FileWrites::Write(fd, bytes);
  }
  int Sync(int fd) override { return call_ == "Sync" ? err_ : FileWrites::Sync(fd); }
  int Close(int fd) override {
    // The real Close runs first, so the descriptor is closed even when a failure is injected.
    const int closed = FileWrites::Close(fd);
    return call_ == "Close" ? err_ : closed;
  }
  int Rename(const std::string &from, const std::string &to) override {
    return call_ == "Rename" ? err_ : FileWrites::Rename(from, to);
  }
  int SyncFolder(const std::string &folder) override {
    return call_ == "SyncFolder" ? err_ : FileWrites::SyncFolder(folder);
  }

private:
  std::string call_;
  int err_;
  int writes_ = 0;
};

TEST(UpdateWrite, TheOldListStaysWholeWhateverCallFails) {
  // Longer than a piece, so that the write fails with part of it on disk.
  const std::string list = "# " + std::string(200000, 'x') + "\n" + Forms().front().list;
  const struct {
    const char *call;
    int err;
    bool replaced;
  } rows[] = {
      {"CreateTemp", EROFS, false}, {"Write", ENOSPC, false},
      {"Sync", EIO, false},         {"Close", EDQUOT, false},
      {"Rename", EXDEV, false},     {"SyncFolder", EIO, true}, // renamed, but said: it may not last
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.call);
    const Changed folder(list);
    const std::unique_ptr<Audit> audit = folder.Audited();
    ASSERT_NE(audit, nullptr);
    FailingWrites files(row.call, row.err);
    const UpdatePlan plan = audit->PlanUpdate({});
    const Replaced written = audit->WriteUpdate(plan, {}, files);
    // SyncFolder fails after the rename, so the new list is in place and done is true, yet the
    // error still reports the failure.
    EXPECT_EQ(written.done, row.replaced);
    EXPECT_NE(written.error.find(std::strerror(row.err)), std::string::npos) << written.error;
    // The list holds the new text only when it was replaced; in every other row it is byte for
    // byte the old one.
    EXPECT_EQ(Contents(folder.list()), row.replaced ? plan.text : list);
    // No temporary file survives any failure: the folder holds just what Changed left.
    EXPECT_EQ(FolderNames(folder.folder()),
              (std::vector<std::string>{"MD5SUMS", "a.jpg", "d.jpg", "n.txt", "sub", "x.jpg"}));
  }
}

TEST(UpdateWrite, RefusedWhenTheListChangedMeanwhile) {
  const Changed folder(Forms().front().list);
  const std::unique_ptr<Audit> audit = folder.Audited();
  ASSERT_NE(audit, nullptr);
  const UpdatePlan plan = audit->PlanUpdate({});
  // Rewriting the list after planning makes it differ from what was audited, so WriteUpdate
  // refuses and the hand edit stays.
  Put(folder.list(), "# edited by hand meanwhile\n");
  FileWrites files;
  const Replaced written = audit->WriteUpdate(plan, {}, files);
  EXPECT_FALSE(written.done);
  EXPECT_NE(written.error.find("changed while it was audited"), std::string::npos);
  EXPECT_EQ(Contents(folder.list()), "# edited by hand meanwhile\n");
}

} // namespace
