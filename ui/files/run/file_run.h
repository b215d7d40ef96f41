// Many files digested for a window: the folders and files it was given, or
// the files that checksum lists name, found on a thread of their own and
// digested by a Digester on others; or lists audited against their folders
// (batch/audit.h), the audit's results turned into rows. Whoever shows them
// polls: new rows and new results come in batches, never one signal per file.
#pragma once

#include "audit.h"
#include "check_line.h"
#include "check_list.h"
#include "digester.h"
#include "exclusions.h"
#include "other_digests.h"
#include "outcome.h"
#include "uMd5.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace morvane::files {

class ListPlace;
using read::Outcome;

struct RunSource {
  enum class Kind {
    Paths, // files and folders, folders walked as morvane-md5sum -r walks them
    Lists, // checksum lists, whose files are verified
  };
  Kind kind = Kind::Paths;
  std::vector<std::string> paths; // absolute
  // Lists: each is audited against its own folder, so that the files it does
  // not name are found too, new or moved there. A list the audit cannot take
  // is verified as without it, which says why.
  bool audit = false;
  // What the walks of folders leave out, an audit's included.
  batch::Exclusions exclusions{};
};

// One file found, one folder that could not be read, or one improperly
// formatted line of a list. Found without a stat of its own: on a tree of
// small files that would cost as much as the reads.
struct Row {
  std::string path; // as it is opened; for a line, the list's
  // Lists only.
  std::optional<Md5Digest> expected;
  bool outside = false; // the file lies outside its list's folder, where it really is
  // The name as the list writes it; for an improperly formatted line, the
  // line's first bytes.
  std::string listed;
  std::uintmax_t line = 0; // an improperly formatted line's number; 0 for a file
  // Audits only: a file the list does not name, and the places a listed
  // file that is gone now has, as they are opened.
  bool unlisted = false;
  std::vector<std::string> moved_to;
};

struct Result {
  std::size_t row = 0;
  Outcome outcome;
};

// What became of one checksum list as a whole.
struct ListReport {
  std::string path;
  std::string error; // could not be opened or read: strerror's text, or "read error"
  std::uintmax_t misformatted = 0;
  bool any_entry = false; // some line named a file
  // The first improperly formatted line that is another digest's (SHA-256
  // and the like).
  std::optional<batch::OtherDigest> other;
  // Audited: what the audit counted, and the audit, from which the list is
  // brought up to date once it has finished.
  std::optional<batch::AuditCounts> counts;
  std::shared_ptr<const batch::Audit> audit;
  // An audit stopped before it saw the whole folder: its counts are of what
  // it saw.
  bool stopped = false;
};

// A list's improperly formatted lines become rows, each with this many of
// its first bytes, up to this many rows a list; the rest are only counted. A
// list that names no file at all gets none: a tarball given as a list is one
// message, not thousands of rows of its bytes.
constexpr std::size_t kLineBytes = 320;
constexpr std::size_t kMaxLineRows = 1000;

// What a row's result means.
enum class Verdict {
  Pending,
  Digested, // Paths: a digest
  Ok,       // Lists: the listed digest
  Failed,   // Lists: another digest
  Missing,  // Lists: no such file
  Unreadable,
  Stopped,
  Misformatted, // Lists: an improperly formatted line
  Moved,        // Audits: gone from its listed place, its digest found elsewhere
  New,          // Audits: not in the list
};
constexpr std::size_t kVerdicts = 10;
Verdict VerdictOf(const Row &row, const Outcome &outcome);

class FileRun {
public:
  struct Progress {
    std::size_t found = 0; // rows so far
    bool listed = false;   // every row is found
    std::size_t done = 0;  // rows with a result
    std::uint64_t bytes_read = 0;
    bool finished = false; // every row found has its result; the threads are idle
    // What the exclusions left out of the walks so far: a folder counts once.
    std::uintmax_t excluded_files = 0;
    std::uintmax_t excluded_folders = 0;
  };

  // Starts at once: `jobs` threads digest, by the window's rules (nothing
  // but regular files opened; missing files reported as such in lists).
  FileRun(RunSource source, unsigned jobs);
  FileRun(const FileRun &) = delete;
  FileRun &operator=(const FileRun &) = delete;
  // Stops and waits for every thread: nothing runs on afterwards.
  ~FileRun();

  // From any thread: no more files are looked for or opened, and those not
  // yet read come back `stopped`, soon.
  void Stop();

  // The rows and results that came since the last call, rows first: a
  // result's row is always among the rows taken so far.
  std::pair<std::vector<Row>, std::vector<Result>> Take();
  Progress GetProgress() const;
  // Lists: one report each, once the rows are all found.
  std::vector<ListReport> Lists() const;
  // Seconds from the start to now, or to the end once finished.
  double Seconds() const;

  // Returns once the progress says finished.
  void Wait() const;

private:
  void List(const RunSource &source);
  void ListPath(const std::string &path, const batch::Exclusions &exclusions);
  void ListChecksums(const std::string &list, batch::LineOrder &order);
  void AuditChecksums(const std::string &list, const batch::Exclusions &exclusions,
                      batch::LineOrder &order);
  // One of an audit's results, a row with its result.
  void Audited(const batch::AuditResult &result, const std::string &folder, ListPlace &place);
  void ReadList(batch::CheckListReader &reader, ListReport &report);
  // An improperly formatted line: a row once the list has named a file, held
  // until then in `held`.
  void Misformatted(ListReport &report, std::uintmax_t number, std::string_view text,
                    std::vector<Row> &held);
  // Takes a found row; its result comes from reading it, or is `known`.
  void Found(Row row, std::optional<Outcome> known = std::nullopt);
  // Hands the rows found so far over, a batch at a time.
  void Flush();
  void Submit();
  void Report(std::size_t row, const Outcome &outcome);

  const unsigned jobs_;
  std::atomic<bool> stop_{false};
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point end_; // once finished

  // The lister's own, until Flush: rows, and the results of those that are
  // not to be read.
  std::vector<std::pair<Row, std::optional<Outcome>>> found_;

  mutable std::mutex mutex_;
  std::condition_variable wake_; // rows to submit, the end of the listing, or Stop
  mutable std::condition_variable end_of_run_;
  std::vector<Row> fresh_rows_;
  std::vector<Result> fresh_results_;
  std::deque<std::pair<std::size_t, std::string>> to_submit_;
  std::vector<ListReport> lists_;
  Progress progress_;

  // The audit running on the lister, which Stop stops too, and the bytes the
  // audits before it read. Apart from `mutex_`, which the audit's reports take.
  mutable std::mutex audit_mutex_;
  batch::Audit *auditing_ = nullptr;
  std::uint64_t audited_bytes_ = 0;

  batch::Digester digester_; // after what its reports use
  std::thread lister_;
  std::thread submitter_;
};

} // namespace morvane::files
