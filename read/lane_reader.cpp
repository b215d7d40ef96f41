#include "lane_reader.h"

#include "open_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace morvane::read {

using State = Md5Lanes::State;

// What a request's tag says: its kind in the top bits, below them a lane or
// a lookup's number.
enum Kind : std::uint64_t { kLookup = 1, kOpen = 2, kRead = 3 };
constexpr int kKindShift = 60;
constexpr std::uint64_t Tag(Kind kind, std::uint64_t index) {
  return std::uint64_t{kind} << kKindShift | index;
}

// Files held for each lane: those in the lanes and the next ones being
// looked up, so that a lane that frees up finds one ready. Lookups wait on
// the kernel's workers.
constexpr std::size_t kAhead = 3;

// What the lanes' chunks may take of the core's cache: Zen 5 has 1 MiB of L2
// a core, and 16 KiB pieces into 64 lanes measured faster than 64 KiB ones
// (bench/README.md).
constexpr std::size_t kCacheBudget = std::size_t{1} << 20;

// The lanes Run goes on until: the requests of several go to the kernel in
// one call. A quarter of them measured best on the tree of small files, far
// ahead of one (bench/README.md).
std::size_t NeedingOf(std::size_t lanes) {
  return std::max<std::size_t>(1, lanes / 4);
}

// Waiting longer than this for each read, on average over a few of them,
// may be a disk head's pace: a cached read answers in microseconds and
// without a wait, a solid-state disk's in a fraction of a millisecond, a
// seek takes several. Or a busy machine slow to run the kernel's workers,
// which a read made on the reader's own thread tells apart (Probe).
constexpr auto kSlowRead = std::chrono::milliseconds(4);
constexpr std::uint64_t kPaceReads = 8;
// Where a probe reads a file in a lane: past what its reads and the kernel's
// read-ahead have fetched.
constexpr std::uint64_t kProbeAhead = std::uint64_t{4} << 20;
// At a slow pace, files larger than this are read a piece at a time, each
// piece one seek: 16 MiB take a disk about 0.1 s to read against 8 ms for the
// seek, and the pieces, two at the most for each reader, stay out of the
// way of the lanes' small buffers.
constexpr std::uint64_t kLargeFile = std::uint64_t{4} << 20;
constexpr std::size_t kPiece = std::size_t{16} << 20;
constexpr std::size_t kMaxPieces = 2;

// MORVANE_MD5_IO=calls: a system call a request even where io_uring works,
// to compare the two or to step around a kernel that mishandles it.
bool CallsForced() {
  const char *io = std::getenv("MORVANE_MD5_IO");
  return io != nullptr && std::string_view(io) == "calls";
}

// A block more than a chunk: near a file's end a read asks for more than is
// left, and one that comes back short where the file ended when it was
// looked up shows the end without another read.
LaneReader::LaneReader(std::size_t chunk, ReadControl *control, std::unique_ptr<FileIo> io)
    : chunk_(chunk), own_control_(control == nullptr ? std::make_unique<ReadControl>() : nullptr),
      control_(control != nullptr ? control : own_control_.get()), lanes_(chunk + 64),
      needing_(NeedingOf(lanes_.size())), io_(std::move(io)),
      io_kind_(io_ ? Io::kBatched : Io::kCalls), files_(lanes_.size()) {
  if (!io_) {
    io_ = MakeCallIo(static_cast<unsigned>(lanes_.size()));
  }
  free_.reserve(files_.size());
  for (std::size_t lane = files_.size(); lane-- > 0;) {
    free_.push_back(lane);
  }
  hungry_.reserve(files_.size());
}

LaneReader::LaneReader(std::size_t chunk, ReadControl *control, Io io)
    : LaneReader(chunk, control,
                 io == Io::kBatched && !CallsForced()
                     ? MakeRingIo(static_cast<unsigned>(Md5Lanes().size()))
                     : nullptr) {}

// The lanes' buffers outlive every request into them: io_ goes first.
LaneReader::~LaneReader() {
  io_.reset();
}

std::size_t LaneReader::Lanes() {
  return Md5Lanes().size();
}

bool LaneReader::Stopping() const {
  return control_->stop.load(std::memory_order_relaxed);
}

std::size_t LaneReader::Room() const {
  if (!whole_.empty()) {
    return 0;
  }
  const std::size_t held = lookups_.size() + (files_.size() - free_.size());
  return kAhead * files_.size() - std::min(kAhead * files_.size(), held);
}

void LaneReader::Take(Request &request, std::uint64_t tag) {
  const Held job{&request, tag};
  if (Stopping()) {
    FinishWhole(job, Stopped());
  } else if (IsStandardInput(request.name, request.rules)) {
    whole_.push_back(job);
  } else {
    lookups_.emplace_back().job = job;
  }
}

void LaneReader::FinishWhole(Held job, Outcome outcome) {
  job.request->outcome = std::move(outcome);
  finished_.push_back(job.tag);
}

// Nothing under way but lookups not yet asked for: an input read whole now
// holds back none taken before it.
bool LaneReader::Idle() const {
  return free_.size() == files_.size() && lookups_asked_ == 0 &&
         (lookups_.empty() || !lookups_.front().answered);
}

void LaneReader::Work(std::vector<std::uint64_t> &done) {
  if (!whole_.empty() && Idle()) {
    const Held next = whole_.front();
    whole_.pop_front();
    FinishWhole(next, ReadInput(next.request->name, next.request->rules, control_));
  }
  // Again while no lane has a chunk to digest, waiting for answers: files
  // looked up in one pass are opened and read in the next, so that a Work
  // that starts from nothing digests something.
  for (int pass = 0; pass < 3; ++pass) {
    if (io_broken_) {
      FallBackToCalls();
    }
    if (!slow_ && !probed_ && Probe()) {
      control_->slow.store(true, std::memory_order_relaxed);
    }
    if (!slow_ && control_->slow.load(std::memory_order_relaxed)) {
      EnterSlowPace();
    }
    if (Stopping()) {
      StopAll();
    }
    MakeRequests();
    if (!io_->Flush(pass != 0 && !lanes_.Busy(), answers_)) {
      io_broken_ = true;
    }
    TakeAnswers();
    Observe();
    if (lanes_.Busy()) {
      break;
    }
  }
  if (lanes_.Busy()) {
    for (const std::size_t lane : lanes_.Run(needing_)) {
      if (lanes_.state(lane) == State::Done) {
        Outcome outcome;
        outcome.digest = lanes_.Take(lane);
        outcome.size = files_[lane].read;
        Finish(lane, std::move(outcome));
      } else {
        hungry_.push_back(lane);
      }
    }
  }
  done.insert(done.end(), finished_.begin(), finished_.end());
  finished_.clear();
}

// Makes `needed` requests' room; answers that come meanwhile are taken in
// later.
void LaneReader::Ask(std::size_t needed) {
  for (bool wait = false; !io_broken_ && io_->Room() < needed; wait = true) {
    if (!io_->Flush(wait, answers_)) {
      io_broken_ = true;
    }
  }
}

// Every few reads answered: whether the time they kept the reader waiting
// shows storage at a disk head's pace, for the whole run.
void LaneReader::Observe() {
  if (slow_) {
    return;
  }
  waited_ += io_->TakeWaited();
  if (reads_answered_ < kPaceReads) {
    return;
  }
  if (waited_ > kSlowRead * reads_answered_ && Probe()) {
    control_->slow.store(true, std::memory_order_relaxed);
  }
  waited_ = {};
  reads_answered_ = 0;
}

// Reads a byte not read yet of two files, on this thread: from a disk head
// each takes a seek's milliseconds, from the page cache or a solid-state
// disk microseconds, however busy the machine is. True when both were slow.
// Made first as soon as two files are looked up, before their reads could
// alternate under a head; then whenever reads have waited long.
bool LaneReader::Probe() {
  std::vector<std::pair<const std::string *, std::uint64_t>> unread;
  for (const File &file : files_) {
    if (file.job.request != nullptr && file.read + kProbeAhead < file.size) {
      unread.emplace_back(&file.job.request->name, file.read + kProbeAhead);
    }
  }
  for (const Lookup &lookup : lookups_) {
    if (lookup.answered && lookup.job.request != nullptr && lookup.result == 0 &&
        S_ISREG(lookup.st.stx_mode) && lookup.st.stx_size != 0) {
      unread.emplace_back(&lookup.job.request->name, 0);
    }
  }
  constexpr std::size_t kProbes = 2;
  if (unread.size() < kProbes) {
    return false;
  }
  probed_ = true;
  for (std::size_t i = 0; i < kProbes; ++i) {
    const std::optional<std::chrono::nanoseconds> took =
        io_->TimedRead(*unread[i].first, unread[i].second);
    if (!took || *took <= kSlowRead) {
      return false;
    }
  }
  return true;
}

// From the ring, whose workers' requests would alternate under the head, to
// a system call a request; the files in the lanes start again, from the page
// cache for what was read already.
void LaneReader::EnterSlowPace() {
  slow_ = true;
  if (io_kind_ == Io::kBatched) {
    FallBackToCalls();
  }
}

// The piece a large file is read into at a slow pace: nothing, and the lane
// waits, while both of the reader's are in use.
std::span<std::uint8_t> LaneReader::PieceFor(std::size_t lane) {
  File &file = files_[lane];
  if (!file.piece) {
    if (!spare_pieces_.empty()) {
      file.piece = std::move(spare_pieces_.back());
      spare_pieces_.pop_back();
    } else if (pieces_ < kMaxPieces) {
      file.piece = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece + 64);
      ++pieces_;
    } else {
      return {};
    }
  }
  return {file.piece.get(), kPiece + 64};
}

// A lane waiting for a piece gets its turn once one is spare.
void LaneReader::Unpark() {
  if (!parked_.empty() && !spare_pieces_.empty()) {
    hungry_.push_back(parked_.front());
    parked_.erase(parked_.begin());
  }
}

// The ring took no more requests: what it was asked since its last answers is
// lost. Once it has let go of the lanes' buffers, the files in the lanes
// start again from their beginning, a system call a request, and lookups not
// yet answered are asked again. No result is any different for it.
void LaneReader::FallBackToCalls() {
  io_broken_ = false;
  io_.reset();
  io_ = MakeCallIo(static_cast<unsigned>(files_.size()));
  io_kind_ = Io::kCalls;
  answers_.clear();
  hungry_.clear();
  for (Lookup &lookup : lookups_) {
    if (lookup.asked && !lookup.answered) {
      lookup.asked = false;
    }
  }
  lookups_asked_ = 0;
  free_.clear();
  parked_.clear();
  for (std::size_t lane = files_.size(); lane-- > 0;) {
    File &file = files_[lane];
    lanes_.Drop(lane);
    if (file.job.request != nullptr) {
      control_->bytes.fetch_sub(file.read, std::memory_order_relaxed);
      Lookup &again = lookups_.emplace_front();
      --first_lookup_;
      again.job = file.job;
      again.asked = again.answered = true;
      again.st.stx_mode = S_IFREG;
      again.st.stx_size = file.size;
      again.st.stx_ino = file.inode;
      again.st.stx_dev_major = major(file.device);
      again.st.stx_dev_minor = minor(file.device);
    }
    ResetFile(lane);
    free_.push_back(lane);
  }
}

// The lane holds no file any more; its piece, if any, is spare.
void LaneReader::ResetFile(std::size_t lane) {
  File &file = files_[lane];
  if (file.piece) {
    spare_pieces_.push_back(std::move(file.piece));
  }
  file = File{};
  parked_.erase(std::remove(parked_.begin(), parked_.end(), lane), parked_.end());
  Unpark();
}

void LaneReader::TakeAnswers() {
  while (!answers_.empty()) {
    answering_.swap(answers_);
    for (const Completion &completion : answering_) {
      Answer(completion);
    }
    answering_.clear();
  }
}

// The requests due: the next chunk of every lane that asked, the first of
// files looked up as lanes free up, and lookups of those taken.
void LaneReader::MakeRequests() {
  // At a slow pace, one reader of the run at a time: a system call a request
  // answers as it is made.
  std::unique_lock<std::mutex> turn;
  if (slow_) {
    turn = std::unique_lock(control_->slow_turn);
  }
  for (const std::size_t lane : hungry_) {
    ReadNext(lane);
  }
  hungry_.clear();
  while (!lookups_.empty() &&
         (lookups_.front().answered || lookups_.front().job.request == nullptr)) {
    Lookup &front = lookups_.front();
    if (!front.answered && front.asked) {
      break; // stopped, but the kernel has yet to write its answer
    }
    if (front.job.request != nullptr && front.result == 0 && S_ISREG(front.st.stx_mode)) {
      if (free_.empty() || Stopping()) {
        break;
      }
      const std::size_t lane = free_.back();
      free_.pop_back();
      Open(lane, front);
    } else if (front.job.request != nullptr) {
      Looked(front);
    }
    lookups_.pop_front();
    ++first_lookup_;
  }
  // Looked up ahead of the lanes, as many as they hold. At a slow pace only
  // once few looked-up files are left, and then all at once: a run of
  // lookups in one folder costs one seek, lookups between reads one each.
  if (slow_ && LookedUpAhead() > files_.size() / 4) {
    return;
  }
  std::size_t number = first_lookup_;
  for (Lookup &lookup : lookups_) {
    if (lookups_asked_ >= (kAhead - 1) * files_.size()) {
      break;
    }
    if (!lookup.asked && lookup.job.request != nullptr) {
      Ask(1);
      lookup.asked = true;
      ++lookups_asked_;
      io_->Stat(lookup.job.request->name.c_str(), &lookup.st, Tag(kLookup, number));
    }
    ++number;
  }
}

// Files looked up and waiting for a lane.
std::size_t LaneReader::LookedUpAhead() const {
  return static_cast<std::size_t>(
      std::count_if(lookups_.begin(), lookups_.end(), [](const Lookup &lookup) {
        return lookup.answered && lookup.job.request != nullptr;
      }));
}

// Gives the lane the looked-up file and asks for its first chunk.
void LaneReader::Open(std::size_t lane, const Lookup &lookup) {
  File &file = files_[lane];
  file.job = lookup.job;
  file.size = lookup.st.stx_size;
  file.device = makedev(lookup.st.stx_dev_major, lookup.st.stx_dev_minor);
  file.inode = lookup.st.stx_ino;
  FirstRead(lane);
}

// Opens the lane's file and asks for its first chunk, in one go where the
// file system reads without waiting; else opened by the reader itself.
void LaneReader::FirstRead(std::size_t lane) {
  File &file = files_[lane];
  if (std::find(blocking_devices_.begin(), blocking_devices_.end(), file.device) !=
      blocking_devices_.end()) {
    if (OpenBlocking(lane)) {
      ReadNext(lane);
    }
    return;
  }
  std::span<std::uint8_t> into = lanes_.Buffer(lane);
  if (slow_ && file.size > kLargeFile) {
    into = PieceFor(lane);
    if (into.empty()) {
      parked_.push_back(lane);
      return;
    }
  }
  file.want = WantOf(file, into.size());
  file.asking = true;
  file.opened = true;
  Ask(2);
  io_->OpenAndRead(file.job.request->name.c_str(), static_cast<unsigned>(lane),
                   into.first(file.want), Tag(kOpen, lane), Tag(kRead, lane));
}

// The lane's file opened by the reader itself, for reads that wait: where a
// file system answers a read of a file opened not to wait with EAGAIN. Read
// on from where it was when it is still the same file, else from its start.
// False when it could not be opened, and the lane was finished for it.
bool LaneReader::OpenBlocking(std::size_t lane) {
  File &file = files_[lane];
  digest::RegularFile opened = digest::OpenRegular(file.job.request->name);
  if (!opened.fd) {
    lanes_.Drop(lane);
    Finish(lane, Refusal(opened, file.job.request->rules.ignore_missing));
    return false;
  }
  if (opened.info.st_dev != file.device || opened.info.st_ino != file.inode) {
    lanes_.Drop(lane);
    control_->bytes.fetch_sub(file.read, std::memory_order_relaxed);
    file.read = 0;
    file.size = static_cast<std::uint64_t>(opened.info.st_size);
    file.device = opened.info.st_dev;
    file.inode = opened.info.st_ino;
  }
  file.blocking = true;
  file.opened = true;
  io_->Adopt(static_cast<unsigned>(lane), std::move(opened.fd));
  return true;
}

void LaneReader::ReadNext(std::size_t lane) {
  File &file = files_[lane];
  if (file.job.request == nullptr) {
    return;
  }
  if (!file.opened) {
    FirstRead(lane); // it waited for a piece
    return;
  }
  std::span<std::uint8_t> into = lanes_.Buffer(lane);
  if (slow_ && file.size > kLargeFile) {
    into = PieceFor(lane);
    if (into.empty()) {
      parked_.push_back(lane);
      return;
    }
  }
  file.want = WantOf(file, into.size());
  file.asking = true;
  Ask(1);
  io_->Read(static_cast<unsigned>(lane), into.first(file.want), file.read, Tag(kRead, lane));
}

// A piece of the chunk, or the whole buffer once what is left fits a piece
// and a block: a read that comes back short then shows the end. The pieces
// are as large as keeps the chunks of all the lanes that hold a file within
// the core's own cache, so that the kernel digests what was just read before
// it is evicted;
// a few files, or one, are read a whole chunk at a time, in fewer calls.
std::size_t LaneReader::WantOf(const File &file, std::size_t buffer) const {
  const std::uint64_t left = file.size - std::min(file.read, file.size);
  if (file.piece) {
    return left >= kPiece + 64 ? kPiece : buffer;
  }
  const std::size_t busy = std::max<std::size_t>(1, files_.size() - free_.size());
  // Whole pages, so that no read starts within one.
  constexpr std::size_t kPage = 4096;
  const std::size_t piece = std::min(std::max(kCacheBudget / busy / kPage * kPage, kPage), chunk_);
  return left >= piece + 64 ? piece : buffer;
}

void LaneReader::Answer(const Completion &completion) {
  const std::uint64_t index = completion.tag & ((std::uint64_t{1} << kKindShift) - 1);
  switch (completion.tag >> kKindShift) {
  case kLookup: {
    Lookup &lookup = lookups_[index - first_lookup_];
    lookup.answered = true;
    lookup.result = completion.result;
    --lookups_asked_;
    break;
  }
  case kOpen:
    Opened(index, completion.result);
    break;
  case kRead:
    ReadInto(index, completion.result);
    break;
  default:
    break;
  }
}

// A lookup that gives the file no lane: md5sum's words for why it cannot be
// read, or the read path for what is not a regular file.
void LaneReader::Looked(Lookup &lookup) {
  const Held job = lookup.job;
  const ReadRules &rules = job.request->rules;
  if (lookup.result < 0) {
    FinishWhole(job, Unreadable(static_cast<int>(-lookup.result), rules.ignore_missing));
  } else if (S_ISDIR(lookup.st.stx_mode)) {
    FinishWhole(job, Unreadable(EISDIR)); // what reading a folder gives
  } else if (rules.regular_only) {
    FinishWhole(job, NotRegular());
  } else {
    whole_.push_back(job);
  }
}

void LaneReader::Opened(std::size_t lane, std::int64_t result) {
  File &file = files_[lane];
  if (result >= 0 || file.job.request == nullptr) {
    return; // its read answers next
  }
  const Held job = file.job;
  // Its linked read is cancelled, and answered: the lane is free after it.
  file.job = {};
  if (result == -EWOULDBLOCK) {
    // Another program holds a lease on it: the read path opens it as md5sum
    // would, once the lease is given up.
    whole_.push_back(job);
  } else {
    FinishWhole(job, Unreadable(static_cast<int>(-result), job.request->rules.ignore_missing));
  }
}

void LaneReader::ReadInto(std::size_t lane, std::int64_t result) {
  File &file = files_[lane];
  file.asking = false;
  if (file.job.request == nullptr) {
    // Its file was given back (stopped, or not opened): the lane is free now
    // that nothing will be written into it.
    lanes_.Drop(lane);
    ResetFile(lane);
    Ask(1);
    io_->Close(static_cast<unsigned>(lane));
    free_.push_back(lane);
    return;
  }
  if (Stopping()) {
    lanes_.Drop(lane);
    Finish(lane, Stopped());
    return;
  }
  if ((result == -EAGAIN || result == -EWOULDBLOCK) && !file.blocking) {
    // Its file system cannot read without waiting, which a file opened not
    // to wait (in case it was a FIFO by then) is then answered: so are the
    // other files of its device from now on.
    if (std::find(blocking_devices_.begin(), blocking_devices_.end(), file.device) ==
        blocking_devices_.end()) {
      blocking_devices_.push_back(file.device);
    }
    if (OpenBlocking(lane)) {
      ReadNext(lane);
    }
    return;
  }
  if (result < 0) {
    lanes_.Drop(lane);
    Finish(lane, Unreadable(static_cast<int>(-result)));
    return;
  }
  const auto got = static_cast<std::size_t>(result);
  ++reads_answered_;
  file.read += got;
  control_->bytes.fetch_add(got, std::memory_order_relaxed);
  // A read that comes back short where the file ended when it was looked up
  // is at its end: md5sum's next read would give nothing. A file whose size
  // says nothing of its contents (those under /proc say 0) is read until a
  // read gives nothing.
  const bool last = got == 0 || (got < file.want && file.read == file.size);
  if (file.piece) {
    lanes_.Feed(lane, std::span<const std::uint8_t>(file.piece.get(), got), last);
  } else {
    lanes_.FeedBuffer(lane, got, last);
  }
  if (lanes_.state(lane) == State::Hungry) {
    hungry_.push_back(lane); // an empty chunk that is not the end
  }
}

void LaneReader::Finish(std::size_t lane, Outcome outcome) {
  FinishWhole(files_[lane].job, std::move(outcome));
  ResetFile(lane);
  Ask(1);
  io_->Close(static_cast<unsigned>(lane));
  free_.push_back(lane);
}

// Everything taken comes back `stopped`, with nothing more read. A lane with
// a read under way stays taken until it is answered.
void LaneReader::StopAll() {
  for (Lookup &lookup : lookups_) {
    if (lookup.job.request != nullptr) {
      FinishWhole(lookup.job, Stopped());
      lookup.job = {};
    }
  }
  for (std::size_t lane = 0; lane < files_.size(); ++lane) {
    File &file = files_[lane];
    if (file.job.request == nullptr) {
      continue;
    }
    if (file.asking) {
      FinishWhole(file.job, Stopped());
      file.job = {};
    } else {
      lanes_.Drop(lane);
      Finish(lane, Stopped());
    }
  }
  hungry_.clear();
}

} // namespace morvane::read
