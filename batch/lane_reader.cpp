#include "lane_reader.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace morvane::batch {

using digest::OpenForReading;
using digest::OpenMode;
using digest::UniqueFd;
using State = Md5Lanes::State;

ReadJob::ReadJob(std::string name, const ReadRules &rules, InputReport report)
    : name_(std::move(name)), rules_(rules), report_(std::move(report)) {}

namespace {

Input Stopped() {
  Input input;
  input.stopped = true;
  return input;
}

Input NotRegular() {
  Input input;
  input.error = kNotRegular;
  return input;
}

} // namespace

// A block more than a chunk: near a file's end a read asks for more than is
// left, and one that comes back short shows the end without another read.
LaneReader::LaneReader(std::size_t chunk, ReadControl *control)
    : chunk_(chunk), control_(control), lanes_(chunk + 64), files_(lanes_.size()) {
  free_.reserve(files_.size());
  for (std::size_t lane = files_.size(); lane-- > 0;) {
    free_.push_back(lane);
  }
}

std::size_t LaneReader::Lanes() {
  return Md5Lanes().size();
}

bool LaneReader::Stopping() const {
  return control_ != nullptr && control_->stop.load(std::memory_order_relaxed);
}

std::size_t LaneReader::Room() const {
  return whole_.empty() ? free_.size() : 0;
}

void LaneReader::Take(Job &job) {
  auto *read = dynamic_cast<ReadJob *>(&job);
  if (read != nullptr && Stopping()) {
    FinishWhole(*read, Stopped());
    return;
  }
  if (read == nullptr || read->place() != Job::Place::kWorker || free_.empty()) {
    whole_.push_back(&job);
    return;
  }
  // Looked at before it is opened: opening a FIFO waits for its writer.
  struct stat st {};
  if (::stat(read->name().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
    // Its open or first read fails at once; the read path says how, in
    // md5sum's words.
    read->Run();
    finished_.push_back(read);
  } else if (S_ISREG(st.st_mode)) {
    Start(*read);
  } else if (read->rules().regular_only) {
    FinishWhole(*read, NotRegular());
  } else {
    whole_.push_back(read);
  }
}

void LaneReader::FinishWhole(Job &job, Input input) {
  static_cast<ReadJob &>(job).Finish(std::move(input));
  finished_.push_back(&job);
}

void LaneReader::Start(ReadJob &job) {
  // Not blocking, in case the name is a FIFO by now: then, and for a file
  // that another program holds a lease on, the read path opens it as md5sum
  // would. The flag means nothing to a regular file's reads.
  UniqueFd fd = OpenForReading(job.name(), OpenMode::kNonBlocking);
  struct stat st {};
  if (!fd && errno != EWOULDBLOCK) {
    FinishWhole(job, Unreadable(errno, job.rules().ignore_missing));
    return;
  }
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (job.rules().regular_only) {
      FinishWhole(job, NotRegular());
    } else {
      whole_.push_back(&job);
    }
    return;
  }
  const std::size_t lane = free_.back();
  free_.pop_back();
  files_[lane] = File{&job, std::move(fd), static_cast<std::uint64_t>(st.st_size), 0};
  ReadChunk(lane);
}

void LaneReader::ReadChunk(std::size_t lane) {
  File &file = files_[lane];
  if (Stopping()) {
    lanes_.Drop(lane);
    Finish(lane, Stopped());
    return;
  }
  const std::span<std::uint8_t> buffer = lanes_.Buffer(lane);
  const std::uint64_t left = file.size - std::min(file.read, file.size);
  const std::size_t want = left >= buffer.size() ? chunk_ : buffer.size();
  ssize_t n = 0;
  do {
    n = ::read(file.fd.get(), buffer.data(), want);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    const int err = errno;
    lanes_.Drop(lane);
    Finish(lane, Unreadable(err));
    return;
  }
  const auto got = static_cast<std::size_t>(n);
  file.read += got;
  if (control_ != nullptr) {
    control_->bytes.fetch_add(got, std::memory_order_relaxed);
  }
  // A read that comes back short where the file ended when it was opened is
  // at its end: md5sum's next read would give nothing. A file whose size says
  // nothing of its contents (those under /proc say 0) is read until a read
  // gives nothing.
  const bool last = got == 0 || (got < want && file.read == file.size);
  lanes_.FeedBuffer(lane, got, last);
}

void LaneReader::Work(std::vector<Job *> &done) {
  if (!whole_.empty() && free_.size() == files_.size()) {
    Job *job = whole_.front();
    whole_.pop_front();
    if (Stopping() && dynamic_cast<ReadJob *>(job) != nullptr) {
      FinishWhole(*job, Stopped());
    } else {
      job->Run();
      finished_.push_back(job);
    }
  }
  lanes_.Run();
  for (std::size_t lane = 0; lane < files_.size(); ++lane) {
    if (files_[lane].job == nullptr) {
      continue;
    }
    switch (lanes_.state(lane)) {
    case State::Done: {
      Input input;
      input.digest = lanes_.Take(lane);
      input.size = files_[lane].read;
      Finish(lane, std::move(input));
      break;
    }
    case State::Hungry:
      ReadChunk(lane);
      break;
    default:
      break;
    }
  }
  done.insert(done.end(), finished_.begin(), finished_.end());
  finished_.clear();
}

void LaneReader::Finish(std::size_t lane, Input input) {
  File &file = files_[lane];
  file.job->Finish(std::move(input));
  finished_.push_back(file.job);
  file = File{}; // closes it
  free_.push_back(lane);
}

} // namespace morvane::batch
