/*
 * Runs one pass over files on two threads of its own. The lister turns paths, walked folders or
 * lines of checksum lists into rows, and the submitter hands those rows to a Digester, whose
 * reports come back as results. Rows are indexed in the order they are found, and each result
 * carries its row's index. Everything shared sits under mutex_, and Take hands new rows and
 * results to the caller.
 */
#include "file_run.h"

#include "check_list.h"
#include "file_descriptor.h"
#include "list_paths.h"
#include "tree_walk.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <sys/stat.h>

namespace morvane::batch {
namespace {

// No name a file can be opened by comes near this, escaped or not; a longer
// line is never held whole (a list could be any file at all).
constexpr std::size_t kMaxListLine = std::size_t{64} << 10;
// Rows handed over at once: one lock and one wake-up for many files.
constexpr std::size_t kFlushRows = 64;

std::string Reason(int err) {
  return std::error_code(err, std::generic_category()).message();
}

Row FileRow(std::string path) {
  Row row;
  row.path = std::move(path);
  return row;
}

Input Stopped() {
  Input input;
  input.stopped = true;
  return input;
}

Input Failed(std::string reason) {
  Input input;
  input.error = std::move(reason);
  return input;
}

bool IsFolder(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct FileCloser {
  void operator()(std::FILE *stream) const { std::fclose(stream); }
};
using Stream = std::unique_ptr<std::FILE, FileCloser>;

// A list is opened as the files it names are: only when it is a regular
// file, so that a FIFO or a device given as one cannot hang the run.
Stream OpenList(const std::string &path, std::string &error) {
  // A folder is refused before opening. The non-blocking open keeps a FIFO from stalling the open,
  // and the regular-file test is made on the opened descriptor, so the file that is read is the
  // one that was checked.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = Reason(errno);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    error = Reason(EISDIR);
    return nullptr;
  }
  digest::UniqueFd fd = digest::OpenForReading(path, digest::OpenMode::kNonBlocking);
  if (!fd) {
    error = Reason(errno);
    return nullptr;
  }
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = kNotRegular;
    return nullptr;
  }
  Stream stream(::fdopen(fd.get(), "r"));
  if (!stream) {
    error = Reason(errno);
    return nullptr;
  }
  fd.release(); // the stream's now
  return stream;
}

} // namespace

// The first case that applies decides: a stop before a missing file, and a missing file before a
// read error. With no expected digest, the file was only digested.
Outcome OutcomeOf(const Row &row, const Input &input) {
  if (input.stopped) {
    return Outcome::Stopped;
  }
  if (input.missing) {
    return Outcome::Missing;
  }
  if (!input.error.empty()) {
    return Outcome::Unreadable;
  }
  if (!row.expected) {
    return Outcome::Digested;
  }
  return input.digest == *row.expected ? Outcome::Ok : Outcome::Failed;
}

// The threads start in the body, after digester_ is built, since both of them use it.
FileRun::FileRun(RunSource source, unsigned jobs)
    : digester_(jobs, ReadRules{.ignore_missing = source.kind == RunSource::Kind::Lists,
                                .regular_only = true}) {
  lister_ = std::thread([this, source = std::move(source)] { List(source); });
  submitter_ = std::thread([this] { Submit(); });
}

FileRun::~FileRun() {
  Stop();
  lister_.join();
  submitter_.join();
}

void FileRun::Stop() {
  stop_ = true;
  digester_.Stop();
}

void FileRun::List(const RunSource &source) {
  LineOrder order; // md5sum keeps it from one list to the next
  for (const std::string &path : source.paths) {
    if (stop_) {
      break;
    }
    if (source.kind == RunSource::Kind::Lists) {
      ListChecksums(path, order);
    } else {
      ListPath(path);
    }
  }
  // Buffered rows go out before `listed` is set, so Submit cannot finish while some were never
  // queued.
  Flush();
  const std::lock_guard lock(mutex_);
  progress_.listed = true;
  wake_.notify_one();
}

void FileRun::ListPath(const std::string &path) {
  if (!IsFolder(path)) {
    Found(FileRow(path)); // the reader says what it is
    return;
  }
  TreeWalk walk(path);
  while (!stop_) {
    std::optional<TreeWalk::Found> found = walk.Next();
    if (!found) {
      break;
    }
    if (found->reason.empty()) {
      Found(FileRow(std::move(found->path)));
    } else {
      // A walk error becomes a row whose result is already known, so it is never digested.
      Found(FileRow(std::move(found->path)), Failed(std::move(found->reason)));
    }
  }
}

void FileRun::ListChecksums(const std::string &list, LineOrder &order) {
  ListReport report;
  report.path = list;
  if (Stream stream = OpenList(list, report.error)) {
    const std::string folder = FolderOf(list);
    CheckListReader reader(stream.get(), order, kMaxListLine);
    while (!stop_) {
      std::optional<CheckListReader::Line> line = reader.Next();
      if (!line) {
        // Next returns nothing both at the end and after a failed read; the stream's error flag
        // tells the two apart.
        if (std::ferror(stream.get()) != 0) {
          report.error = "read error";
        }
        break;
      }
      std::optional<Md5Digest> expected;
      if (!line->misformatted) {
        expected = ParseDigestHex(line->entry.hex);
      }
      // A line that is misformatted, or whose digest does not parse, is only counted and gives no
      // row.
      if (!expected) {
        ++report.misformatted;
        continue;
      }
      report.any_entry = true;
      Row row = FileRow(ListedPath(folder, line->entry.name));
      row.expected = expected;
      row.outside = LeadsOutside(line->entry.name);
      Found(std::move(row));
    }
  }
  // The list's report is added after all its rows were handed over, and also when the list could
  // not be opened.
  Flush();
  const std::lock_guard lock(mutex_);
  lists_.push_back(std::move(report));
}

void FileRun::Found(Row row, std::optional<Input> known) {
  found_.emplace_back(std::move(row), std::move(known));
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
    // Indexes follow the order of found, so a row's index is its place among all the rows the
    // caller takes.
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
    // Wakes when rows are queued or listing is over; the loop ends only when the queue is empty
    // and listing is done.
    wake_.wait(lock, [this] { return !to_submit_.empty() || progress_.listed; });
    if (to_submit_.empty()) {
      break;
    }
    std::deque<std::pair<std::size_t, std::string>> batch;
    batch.swap(to_submit_);
    // The lock is released while submitting, since Digest may wait and reports take mutex_
    // themselves; meanwhile the lister can queue more rows.
    lock.unlock();
    for (auto &[row, path] : batch) {
      if (stop_) {
        // After a stop, the rows left are reported stopped without being read.
        Report(row, Stopped());
        continue;
      }
      // May wait while the digester's window is full; the lister goes on.
      digester_.Digest(std::move(path),
                       [this, row = row](const std::string & /*name*/, const Input &input) {
                         Report(row, input);
                       });
    }
    lock.lock();
  }
  lock.unlock();
  // Drain also runs unlocked, because the reports it waits for need mutex_.
  digester_.Drain();
  lock.lock();
  progress_.finished = true;
  end_ = std::chrono::steady_clock::now();
  const std::function<void()> finished = std::move(finished_);
  lock.unlock();
  if (finished) {
    finished();
  }
}

void FileRun::OnFinished(std::function<void()> finished) {
  std::unique_lock lock(mutex_);
  // Before the run finishes, the callback is kept for the submitter thread to call, and a later
  // call replaces an earlier one. After the run finishes, it is called at once on this thread.
  if (!progress_.finished) {
    finished_ = std::move(finished);
    return;
  }
  lock.unlock();
  finished();
}

double FileRun::Seconds() const {
  const std::lock_guard lock(mutex_);
  const auto end = progress_.finished ? end_ : std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start_).count();
}

void FileRun::Report(std::size_t row, const Input &input) {
  const std::lock_guard lock(mutex_);
  fresh_results_.push_back({row, input});
  ++progress_.done;
}

std::pair<std::vector<Row>, std::vector<Result>> FileRun::Take() {
  const std::lock_guard lock(mutex_);
  // Each row and result is handed over once; the next Take gets only newer ones.
  return {std::exchange(fresh_rows_, {}), std::exchange(fresh_results_, {})};
}

FileRun::Progress FileRun::GetProgress() const {
  const std::lock_guard lock(mutex_);
  Progress progress = progress_;
  progress.bytes_read = digester_.BytesRead();
  return progress;
}

std::vector<ListReport> FileRun::Lists() const {
  const std::lock_guard lock(mutex_);
  return lists_;
}

} // namespace morvane::batch
