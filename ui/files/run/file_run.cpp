/*
 * Runs one digest run on two threads of its own besides the digester's. lister_ walks folders,
 * reads checksum lists or runs audits, and gathers rows in found_; these are flushed in batches
 * under mutex_ into fresh_rows_, with already known outcomes going to fresh_results_ and the other
 * paths to to_submit_. submitter_ waits on wake_ and hands those paths to the digester, whose
 * callbacks post results through Report. The window collects rows and results with Take and reads
 * GetProgress. progress_.listed ends submitting, and progress_.finished, signalled on end_of_run_,
 * ends the run.
 */
#include "file_run.h"

#include "check_list.h"
#include "list_paths.h"
#include "list_place.h"
#include "open_file.h"
#include "tree_walk.h"

#include <cstdio>
#include <memory>

namespace morvane::files {
namespace {

using batch::CheckListReader;
using batch::LineOrder;
using batch::TreeWalk;

// No name a file can be opened by comes near this, escaped or not; a longer
// line is never held whole (a list could be any file at all).
constexpr std::size_t kMaxListLine = std::size_t{64} << 10;
// Rows handed over at once: one lock and one wake-up for many files.
constexpr std::size_t kFlushRows = 64;

Row FileRow(std::string path) {
  Row row;
  row.path = std::move(path);
  return row;
}

// VerdictOf reads an outcome carrying only a reason as Unreadable.
Outcome Failed(std::string reason) {
  Outcome outcome;
  outcome.error = std::move(reason);
  return outcome;
}

} // namespace

// The order of checks decides. A list line is Misformatted even in a stopped run, and stopping
// outranks any other result. A row with an expected digest and no error is Ok when the digests are
// equal and Failed otherwise; a row with no expected digest is Digested.
Verdict VerdictOf(const Row &row, const Outcome &outcome) {
  if (row.line != 0) {
    return Verdict::Misformatted;
  }
  if (outcome.stopped) {
    return Verdict::Stopped;
  }
  if (!row.moved_to.empty()) {
    return Verdict::Moved;
  }
  if (outcome.missing) {
    return Verdict::Missing;
  }
  if (!outcome.error.empty()) {
    return Verdict::Unreadable;
  }
  if (row.unlisted) {
    return Verdict::New;
  }
  if (!row.expected) {
    return Verdict::Digested;
  }
  return outcome.digest == *row.expected ? Verdict::Ok : Verdict::Failed;
}

// The threads start in the body, after every member they use is built. Only list runs set
// ignore_missing.
FileRun::FileRun(RunSource source, unsigned jobs)
    : jobs_(jobs),
      digester_(jobs, read::ReadRules{.ignore_missing = source.kind == RunSource::Kind::Lists,
                                      .regular_only = true}) {
  lister_ = std::thread([this, source = std::move(source)] { List(source); });
  submitter_ = std::thread([this] { Submit(); });
}

// Stop first, so that both threads leave their loops and the joins can return.
FileRun::~FileRun() {
  Stop();
  lister_.join();
  submitter_.join();
}

void FileRun::Stop() {
  stop_ = true;
  digester_.Stop();
  // audit_mutex_ keeps AuditChecksums from clearing auditing_ while it is being stopped here.
  const std::lock_guard lock(audit_mutex_);
  if (auditing_ != nullptr) {
    auditing_->Stop();
  }
}

void FileRun::List(const RunSource &source) {
  LineOrder order; // md5sum keeps it from one list to the next
  for (const std::string &path : source.paths) {
    if (stop_) {
      break;
    }
    if (source.kind == RunSource::Kind::Lists && source.audit) {
      AuditChecksums(path, source.exclusions, order);
    } else if (source.kind == RunSource::Kind::Lists) {
      ListChecksums(path, order);
    } else {
      ListPath(path, source.exclusions);
    }
  }
  // The last partial batch goes out before listed is set, so Submit sees every path before it sees
  // the end of listing.
  Flush();
  const std::lock_guard lock(mutex_);
  progress_.listed = true;
  wake_.notify_one();
}

void FileRun::ListPath(const std::string &path, const batch::Exclusions &exclusions) {
  // Anything but a folder becomes a row with no outcome, and its reading decides what it is.
  if (!read::IsFolder(path)) {
    Found(FileRow(path)); // the reader says what it is
    return;
  }
  TreeWalk::Filter filter;
  // With no patterns the walk gets no filter at all.
  if (!exclusions.empty()) {
    filter = [&exclusions](std::string_view relative, bool folder) {
      return exclusions.Excludes(relative, folder);
    };
  }
  TreeWalk walk(path, std::move(filter));
  while (!stop_) {
    std::optional<TreeWalk::Found> found = walk.Next();
    if (!found) {
      break;
    }
    if (found->reason.empty()) {
      Found(FileRow(std::move(found->path)));
    } else {
      Found(FileRow(std::move(found->path)), Failed(std::move(found->reason)));
    }
  }
  // The walk's counts are added even when it stopped early.
  const std::lock_guard lock(mutex_);
  progress_.excluded_files += walk.FilesLeftOut();
  progress_.excluded_folders += walk.FoldersLeftOut();
}

void FileRun::ListChecksums(const std::string &list, LineOrder &order) {
  ListReport report;
  report.path = list;
  // A list that cannot be opened keeps its error in the report, which is still recorded.
  if (read::Stream stream = read::OpenRegularStream(list, report.error)) {
    CheckListReader reader(stream.get(), order, {.max_line = kMaxListLine});
    ReadList(reader, report);
  }
  // This list's rows reach fresh_rows_ before its report appears in lists_.
  Flush();
  const std::lock_guard lock(mutex_);
  lists_.push_back(std::move(report));
}

// The audit reads on threads of its own, and its results come with their
// rows: they go straight to the window's batches.
void FileRun::AuditChecksums(const std::string &list, const batch::Exclusions &exclusions,
                             LineOrder &order) {
  batch::AuditSetup setup;
  setup.list = list;
  setup.exclusions = exclusions;
  setup.jobs = jobs_;
  std::string error;
  std::shared_ptr<batch::Audit> audit = batch::Audit::Open(std::move(setup), error);
  // A list the audit cannot open is verified as a plain list instead.
  if (!audit) {
    ListChecksums(list, order);
    return;
  }
  {
    const std::lock_guard lock(audit_mutex_);
    auditing_ = audit.get();
  }
  // Stop may have run before auditing_ was set and so missed this audit; checking stop_ after
  // publishing it covers that gap.
  if (stop_) {
    audit->Stop(); // stopped before the audit could be
  }
  const std::string folder = FolderOf(list);
  ListPlace place(folder);
  // Run returns only when the audit is over, calling Audited for each result on the audit's own
  // threads.
  const batch::AuditCounts counts =
      audit->Run([&](const batch::AuditResult &result) { Audited(result, folder, place); });
  ListReport report;
  report.path = list;
  report.misformatted = counts.misformatted;
  report.any_entry = true;
  report.counts = counts;
  report.audit = audit;
  report.stopped = !audit->Finished();
  {
    const std::lock_guard lock(audit_mutex_);
    auditing_ = nullptr;
    // Added in the same lock that clears auditing_, so GetProgress neither counts these bytes
    // twice nor misses them.
    audited_bytes_ += audit->BytesRead();
  }
  audit->Release(); // kept for its update, which needs no threads
  const std::lock_guard lock(mutex_);
  progress_.excluded_files += counts.excluded_files;
  progress_.excluded_folders += counts.excluded_folders;
  lists_.push_back(std::move(report));
}

void FileRun::Audited(const batch::AuditResult &result, const std::string &folder,
                      ListPlace &place) {
  Row row = FileRow(result.path);
  if (result.expected) {
    row.expected = result.expected;
    row.listed = result.name;
  } else {
    row.unlisted = !result.folder;
  }
  // Only listed names can lead out of the folder: new files were found in it.
  row.outside = result.expected && !place.Inside(row.path, result.name);
  for (const std::string &name : result.moved_to) {
    row.moved_to.push_back(ListedPath(folder, name));
  }
  Outcome outcome;
  if (result.verdict == batch::AuditVerdict::kMissing) {
    outcome.missing = true;
  } else if (result.verdict == batch::AuditVerdict::kUnreadable) {
    outcome.error = result.reason;
  } else {
    // Absent values become a zero digest and size 0.
    outcome.digest = result.computed.value_or(Md5Digest{});
    outcome.size = result.size.value_or(0);
  }
  const std::lock_guard lock(mutex_);
  // Audit results bypass found_ and the submitter: each takes the next index under mutex_, so its
  // row and its result match.
  fresh_results_.push_back({progress_.found++, std::move(outcome)});
  fresh_rows_.push_back(std::move(row));
  ++progress_.done;
}

void FileRun::ReadList(CheckListReader &reader, ListReport &report) {
  const std::string folder = FolderOf(report.path);
  ListPlace place(folder);
  // Improperly formatted lines wait for the first line that names a file.
  std::vector<Row> held;
  while (!stop_) {
    std::optional<CheckListReader::Line> line = reader.Next();
    if (!line) {
      // End of lines and a read failure both end here; only a failure sets the error.
      if (reader.Failed()) {
        report.error = "read error";
      }
      break;
    }
    if (line->misformatted) {
      Misformatted(report, line->number, reader.Text(), held);
      continue;
    }
    // The first real entry releases the held improper lines. A list with no entry never shows
    // them: held is dropped on return.
    if (!report.any_entry) {
      for (Row &row : held) {
        Found(std::move(row), Outcome{});
      }
      held.clear();
      report.any_entry = true;
    }
    Row row = FileRow(ListedPath(folder, line->entry.name));
    row.expected = line->entry.digest;
    row.outside = !place.Inside(row.path, line->entry.name);
    row.listed = std::move(line->entry.name);
    Found(std::move(row));
  }
}

void FileRun::Misformatted(ListReport &report, std::uintmax_t number, std::string_view text,
                           std::vector<Row> &held) {
  if (!report.other) {
    report.other = batch::OtherDigestOfLine(text);
  }
  // Every improper line is counted, but only the first kMaxLineRows become rows; the
  // post-increment compares the count before this line.
  if (report.misformatted++ >= kMaxLineRows) {
    return;
  }
  Row row = FileRow(report.path);
  row.line = number;
  // Only the first kLineBytes of the line are kept.
  row.listed = text.substr(0, kLineBytes);
  if (report.any_entry) {
    Found(std::move(row), Outcome{});
  } else {
    held.push_back(std::move(row));
  }
}

void FileRun::Found(Row row, std::optional<Outcome> known) {
  found_.emplace_back(std::move(row), std::move(known));
  // Rows pass to the shared queues kFlushRows at a time.
  if (found_.size() >= kFlushRows) {
    Flush();
  }
}

void FileRun::Flush() {
  if (found_.empty()) {
    return;
  }
  const std::lock_guard lock(mutex_);
  for (auto &[row, known] : found_) {
    // Indexes follow flush order, matching each row's position in fresh_rows_.
    const std::size_t index = progress_.found++;
    if (known) {
      fresh_results_.push_back({index, std::move(*known)});
      ++progress_.done;
    } else {
      to_submit_.emplace_back(index, row.path);
    }
    fresh_rows_.push_back(std::move(row));
  }
  found_.clear();
  wake_.notify_one();
}

void FileRun::Submit() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Wakes when paths are queued or listing is done; with nothing queued after that, submitting
    // ends.
    wake_.wait(lock, [this] { return !to_submit_.empty() || progress_.listed; });
    if (to_submit_.empty()) {
      break;
    }
    std::deque<std::pair<std::size_t, std::string>> batch;
    // Swapped under the lock, then unlocked while submitting, so the lister can flush meanwhile.
    batch.swap(to_submit_);
    lock.unlock();
    for (auto &[row, path] : batch) {
      if (stop_) {
        // After a stop, each remaining path gets a Stopped outcome without being read, so that
        // every row still gets a result.
        Report(row, read::Stopped());
        continue;
      }
      // May wait while the digester's window is full; the lister goes on.
      digester_.Digest(std::move(path),
                       [this, row = row](const std::string & /*name*/, const Outcome &outcome) {
                         Report(row, outcome);
                       });
    }
    lock.lock();
  }
  lock.unlock();
  // Drain waits for the outstanding digests outside the lock, since their callbacks take mutex_ in
  // Report.
  digester_.Drain();
  lock.lock();
  progress_.finished = true;
  end_ = std::chrono::steady_clock::now();
  end_of_run_.notify_all();
}

void FileRun::Wait() const {
  std::unique_lock lock(mutex_);
  end_of_run_.wait(lock, [this] { return progress_.finished; });
}

double FileRun::Seconds() const {
  const std::lock_guard lock(mutex_);
  // While running, the time is measured up to now.
  const auto end = progress_.finished ? end_ : std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start_).count();
}

void FileRun::Report(std::size_t row, const Outcome &outcome) {
  const std::lock_guard lock(mutex_);
  fresh_results_.push_back({row, outcome});
  ++progress_.done;
}

std::pair<std::vector<Row>, std::vector<Result>> FileRun::Take() {
  const std::lock_guard lock(mutex_);
  // Each row and result is handed out once; the queues are left empty.
  return {std::exchange(fresh_rows_, {}), std::exchange(fresh_results_, {})};
}

FileRun::Progress FileRun::GetProgress() const {
  std::uint64_t audited = 0;
  {
    const std::lock_guard lock(audit_mutex_);
    // audit_mutex_ is released before mutex_ is taken, so the two locks are never held together
    // here.
    audited = audited_bytes_ + (auditing_ != nullptr ? auditing_->BytesRead() : 0);
  }
  const std::lock_guard lock(mutex_);
  Progress progress = progress_;
  progress.bytes_read = digester_.BytesRead() + audited;
  return progress;
}

std::vector<ListReport> FileRun::Lists() const {
  const std::lock_guard lock(mutex_);
  return lists_;
}

} // namespace morvane::files
