// A folder checked against the checksum list that describes it, in one pass:
// which listed files still match, which changed, which are gone or were
// moved, and which files are new since the list was made; then, if asked,
// the list brought up to date. What morvane-md5sum --audit and --update and
// the list window's "files not in the list" share.
//
// Names in the list are relative to the list's own folder, as md5sum -c run
// there reads them; the folder walked (by default that same folder) is
// walked as -r walks it. Every file is read once: the files the walk finds,
// and then, one attempt each, the listed files it did not find.
#pragma once

#include "check_list.h"
#include "digester.h"
#include "exclusions.h"
#include "file_writes.h"
#include "uMd5.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

namespace morvane::batch {

// Whether a file of this name is a checksum list (MD5SUMS, SHA256SUMS,
// md5sum.txt, *.md5, *.sha1 and the like, or a backup of one, NAME~): the
// files a list lives in are never new.
bool IsChecksumListName(std::string_view name);

enum class AuditVerdict {
  kOk,         // listed, present, the same digest
  kChanged,    // listed, present, another digest
  kMissing,    // listed, gone, and no unlisted file has its digest
  kMoved,      // listed, gone, and unlisted files have its digest
  kNew,        // not listed, and no moved file's new place
  kUnreadable, // a file that could not be read, or a folder that could not be walked
};

// One file's result.
struct AuditResult {
  AuditVerdict verdict = AuditVerdict::kOk;
  // As the list names it; a new file as the updated list would name it
  // (relative to the list's folder). Unescaped.
  std::string name;
  std::string path; // as it was opened or walked
  // kMoved: the names of the unlisted files that have its digest, in walk
  // order; the first takes the line in an update.
  std::vector<std::string> moved_to;
  std::optional<Md5Digest> expected; // the list's
  std::optional<Md5Digest> computed; // kMoved: of its new place
  std::optional<std::uint64_t> size; // bytes digested
  std::string reason;                // kUnreadable: md5sum's words
  bool folder = false;               // kUnreadable: a folder the walk could not read
};

struct AuditCounts {
  std::uintmax_t ok = 0;
  std::uintmax_t changed = 0;
  std::uintmax_t missing = 0;
  std::uintmax_t moved = 0;
  std::uintmax_t added = 0; // new files
  std::uintmax_t unreadable = 0;
  std::uintmax_t misformatted = 0; // lines of the list, which an update keeps as they are
  // Lines naming the list itself (made by `morvane-md5sum -r . > MD5SUMS`):
  // no digest written in a list can be its own, so they are not checked,
  // and an update drops them.
  std::uintmax_t itself = 0;
  // What the exclusions left out of the walk: a folder counts once.
  std::uintmax_t excluded_files = 0;
  std::uintmax_t excluded_folders = 0;

  // Every listed file matched and nothing is new, gone or unreadable.
  bool Clean() const {
    return changed == 0 && missing == 0 && moved == 0 && added == 0 && unreadable == 0;
  }
};

struct AuditSetup {
  std::string list;
  std::string folder; // the tree walked; empty for the list's own folder
  Exclusions exclusions;
  ListRules rules;
  unsigned jobs = 1;
  // Files the run writes itself while it walks (a report): never new.
  std::vector<std::string> own_files;
};

struct UpdateOptions {
  // A changed file's line gets its new digest; without it the line stays as
  // it was, so that an update never quietly blesses a corrupted file.
  bool accept_changes = false;
  // The old list is kept beside the new one as LIST~.
  bool keep_backup = false;
};

// What an update will do to the list, to show before it is written.
struct UpdatePlan {
  std::uintmax_t added = 0;   // lines for new files, and for a moved file's extra copies
  std::uintmax_t renamed = 0; // moved files' lines, given their new name in place
  std::uintmax_t removed = 0; // missing files' lines
  std::uintmax_t changed = 0; // changed files: updated when accepted, else left as listed
  bool changes_accepted = false;
  // Files the list cannot be made to describe: listed ones that could not be
  // read keep their lines, unlisted ones are left out.
  std::uintmax_t unreadable = 0;
  std::string text; // the whole list as it will be written

  bool Writes() const { return added != 0 || renamed != 0 || removed != 0 || Updates(); }
  bool Updates() const { return changes_accepted && changed != 0; }
  // The written list will describe the folder as it is.
  bool Complete() const { return (changed == 0 || changes_accepted) && unreadable == 0; }
};

class Audit {
public:
  using Report = std::function<void(const AuditResult &result)>;

  // Reads the whole list (a regular file). Null, with `error` set to the
  // reason in md5sum's words, when it cannot be read, holds lines but none
  // properly formatted (it is then no checksum list: an update must not
  // write into it), or the folder cannot be found. An empty list is a list.
  static std::unique_ptr<Audit> Open(AuditSetup setup, std::string &error);
  Audit(const Audit &) = delete;
  Audit &operator=(const Audit &) = delete;
  ~Audit();

  // Walks and reads, and reports each file as soon as its result is known,
  // one at a time: first the files the walk finds, in walk order (listed
  // ones, unreadable ones, and new ones whose digest nothing listed has);
  // then the listed files the walk did not find, in list order; then the
  // new files left, in walk order. Once only.
  AuditCounts Run(const Report &report);
  // From any thread: the run ends soon, unfinished.
  void Stop();
  // Run went to its end without a Stop.
  bool Finished() const { return finished_; }
  // From any thread, while Run runs.
  std::uint64_t BytesRead() const { return digester_ ? digester_->BytesRead() : bytes_read_; }
  // Once Run has returned and nothing calls Stop or BytesRead any more: the
  // reading threads and their buffers go, which the plan and the write never
  // need. Whoever keeps many finished audits for their updates calls it.
  void Release();

  // The list as it should now be, after a finished Run: OK lines kept byte
  // for byte and in their order, moved files renamed in place, missing
  // files' lines dropped, changed ones updated only when accepted, new files
  // appended in walk order; in the list's own form of line and line end.
  UpdatePlan PlanUpdate(const UpdateOptions &options) const;
  // Writes the plan over the list (links to it followed), keeping its owner
  // and permissions (file_writes.h): a new file in the same folder, synced,
  // renamed over the old one, and the folder synced; the backup first, the
  // same way, when asked. Refused when the list changed since it was read.
  // The list stays as it was on any failure; the error says so, with the
  // list's name.
  Replaced WriteUpdate(const UpdatePlan &plan, const UpdateOptions &options,
                       FileWrites &files) const;

  // One listed file, a line of the list.
  struct Listed;
  // A file the walk found that the list does not name.
  struct Unlisted;

private:
  Audit(AuditSetup setup, std::string text, const struct stat &info);

  // Opening: where the list and the walked folder are, and the list's lines.
  bool Locate(std::string &error);
  bool Index(std::string &error);
  std::string_view Keep(std::string_view line, const std::string &name);
  std::string KeyOfListed(std::string_view name) const;
  std::string KeyOfWalked(std::string_view relative) const;
  std::string NameOfWalked(const std::string &path) const;
  bool Named(std::string_view key) const;
  std::vector<std::uint32_t> AllNamed(std::string_view key) const;
  bool DigestListed(const Md5Digest &digest) const;
  bool IsOwnFile(std::string_view relative) const;
  bool LeftOut(std::string_view relative, bool folder) const;

  // Running: the walk, the listed files it missed, the new files left.
  void Walk();
  void Found(std::string path);
  void SeeListed(const std::vector<std::uint32_t> &lines, const std::string &path,
                 const read::Outcome &outcome);
  void SeeUnlisted(const std::string &path, const read::Outcome &outcome);
  void CheckUnseen();
  void SeeUnseen(std::uint32_t at, const std::string &path, const read::Outcome &outcome);
  void ReportNew();
  void Compare(std::uint32_t at, const std::string &path, const read::Outcome &outcome);
  void EmitNew(const Unlisted &file);
  void EmitUnreadable(AuditResult result, std::string reason);
  void Emit(const AuditResult &result);

  // Updating (audit_update.cpp).
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> AssignMoves() const;
  void PlanLine(std::uint32_t at, std::string_view line, const UpdateOptions &options,
                const std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> &moves,
                UpdatePlan &plan) const;
  std::string Unchanged(const std::string &target) const;

  AuditSetup setup_;
  const std::string text_;       // the list's bytes; most names point into it
  struct stat info_ {};          // the list's, as it was read
  std::string list_folder_;      // as listed names are opened: the list's folder as given
  std::string list_folder_real_; // without links or dots
  std::string root_;             // the walked folder, as given
  std::string root_real_;
  std::size_t root_prefix_ = 0; // what the walk puts before a relative path
  std::string root_base_;       // the walked folder named from the list's: "", "sub", "../x"
  bool root_inside_ = true;     // it is the list's folder or lies inside it
  // The list and the run's own files, named from the walked folder, those
  // inside it.
  std::vector<std::string> own_relative_;

  std::vector<Listed> listed_;          // in list order
  std::deque<std::string> owned_names_; // names that do not stand as they are in text_
  std::vector<std::uint32_t> by_name_;  // listed_ by key, a flat table (audit.cpp)
  std::vector<std::uint32_t> by_digest_;
  std::vector<Unlisted> unlisted_; // in walk order
  // Unlisted files that have a listed digest, by DigestKey.
  std::unordered_multimap<std::uint64_t, std::uint32_t> candidates_;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> moved_to_; // listed -> unlisted
  std::unordered_map<std::uint32_t, Md5Digest> changed_to_; // listed -> its digest now

  LineOrder order_;
  bool reversed_order_ = false; // the list's lines are md5 -r's: a blank or star is the name's
  AuditCounts counts_;
  const Report *report_ = nullptr;
  std::atomic<bool> stop_{false};
  bool ran_ = false;
  bool finished_ = false;
  std::uint64_t bytes_read_ = 0;     // once released
  std::optional<Digester> digester_; // last: its reports use the members above
};

} // namespace morvane::batch
