#include "file_io.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#if MORVANE_HAVE_IO_URING
#include <liburing.h>
#endif

namespace morvane::read {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<std::chrono::nanoseconds> TimeOneRead(const std::string &path, std::uint64_t offset) {
  const Clock::time_point start = Clock::now();
  const digest::RegularFile file = digest::OpenRegular(path);
  std::uint8_t byte = 0;
  if (!file.fd || ::pread(file.fd.get(), &byte, 1, static_cast<off_t>(offset)) < 0) {
    return std::nullopt;
  }
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
}

// Adds up how long requests kept their caller waiting.
class WaitClock {
public:
  void Start() { start_ = Clock::now(); }
  void Stop() { waited_ += Clock::now() - start_; }
  std::chrono::nanoseconds Take() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::exchange(waited_, {}));
  }

private:
  Clock::time_point start_;
  Clock::duration waited_{};
};

constexpr unsigned kStatMask = STATX_TYPE | STATX_SIZE;
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::int64_t Result(ssize_t n) {
  return n < 0 ? -errno : n;
}

class CallIo final : public FileIo {
public:
  explicit CallIo(unsigned slots) : fds_(slots, -1) {}
  ~CallIo() override {
    for (const int fd : fds_) {
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }

  std::size_t Room() const override { return SIZE_MAX; }
  std::size_t Pending() const override { return 0; }

  void Stat(const char *path, struct statx *out, std::uint64_t tag) override {
    waits_.Start();
    answers_.push_back({tag, Result(::statx(AT_FDCWD, path, 0, kStatMask, out))});
    waits_.Stop();
  }
  void OpenAndRead(const char *path, unsigned slot, std::span<std::uint8_t> buffer,
                   std::uint64_t open_tag, std::uint64_t read_tag) override {
    Close(slot);
    int fd = -1;
    waits_.Start();
    do {
      fd = ::open(path, kOpenFlags);
    } while (fd < 0 && errno == EINTR);
    answers_.push_back({open_tag, Result(fd)});
    waits_.Stop();
    if (fd < 0) {
      answers_.push_back({read_tag, -ECANCELED});
      return;
    }
    fds_[slot] = fd;
    Read(slot, buffer, 0, read_tag);
  }
  void Read(unsigned slot, std::span<std::uint8_t> buffer, std::uint64_t offset,
            std::uint64_t tag) override {
    ssize_t n = 0;
    waits_.Start();
    do {
      n = ::pread(fds_[slot], buffer.data(), buffer.size(), static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    answers_.push_back({tag, Result(n)});
    waits_.Stop();
  }
  void Close(unsigned slot) override {
    if (fds_[slot] >= 0) {
      ::close(std::exchange(fds_[slot], -1));
    }
  }
  void Adopt(unsigned slot, digest::UniqueFd file) override {
    Close(slot);
    fds_[slot] = file.release();
  }
  bool Flush(bool /*wait*/, std::vector<Completion> &done) override {
    done.insert(done.end(), answers_.begin(), answers_.end());
    answers_.clear();
    return true;
  }
  std::chrono::nanoseconds TakeWaited() override { return waits_.Take(); }
  std::optional<std::chrono::nanoseconds> TimedRead(const std::string &path,
                                                    std::uint64_t offset) override {
    return TimeOneRead(path, offset);
  }

private:
  std::vector<int> fds_;
  std::vector<Completion> answers_;
  WaitClock waits_;
};

#if MORVANE_HAVE_IO_URING

// Answers nobody waits for: closing a slot.
constexpr std::uint64_t kUnanswered = ~std::uint64_t{0};

// How often a submission the kernel has no room for yet is tried again, after
// taking in the answers that free room, before the ring is given up.
constexpr int kSubmitTries = 64;

class RingIo final : public FileIo {
public:
  RingIo() = default;
  ~RingIo() override {
    if (!ready_) {
      return;
    }
    // The kernel may still write into the caller's buffers: cancel what it
    // has not done and wait for every answer before they go. A ring that no
    // longer takes requests cannot be told to cancel; what it took ends on
    // its own.
    std::vector<Completion> ignored;
    if (!broken_ && Flush(false, ignored) && pending_ != 0) {
      io_uring_sqe *sqe = Next();
      io_uring_prep_cancel64(sqe, 0, IORING_ASYNC_CANCEL_ANY);
      sqe->user_data = kUnanswered;
      while (pending_ + queued_ != 0 && Flush(true, ignored)) {
        ignored.clear();
      }
    }
    while (pending_ != 0 && Reap(true, ignored) >= 0) {
      ignored.clear();
    }
    io_uring_queue_exit(&ring_); // closes the slots' files
  }

  bool Start(unsigned slots) {
    // For each slot: a read, an open, a close, and lookups of two files
    // ahead; and room to spare.
    const unsigned entries = std::max(16U, 8 * slots);
    io_uring_params params{};
    // Answers from the kernel's workers are gathered on the next call, with
    // no interrupt meanwhile. (Not single-issuer: a reader may be driven from
    // one thread and then another, as a window's may.)
    params.flags = IORING_SETUP_COOP_TASKRUN;
    if (io_uring_queue_init_params(entries, &ring_, &params) != 0) {
      params = {};
      if (io_uring_queue_init_params(entries, &ring_, &params) != 0) {
        return false;
      }
    }
    ready_ = true;
    capacity_ = params.sq_entries;
    return io_uring_register_files_sparse(&ring_, slots) == 0;
  }

  std::size_t Room() const override {
    if (broken_) {
      return SIZE_MAX; // taken and dropped: the caller is about to go on without it
    }
    return capacity_ - std::min<std::size_t>(capacity_, pending_ + queued_);
  }
  std::size_t Pending() const override { return pending_ + queued_; }

  void Stat(const char *path, struct statx *out, std::uint64_t tag) override {
    if (io_uring_sqe *sqe = Next()) {
      io_uring_prep_statx(sqe, AT_FDCWD, path, 0, kStatMask, out);
      sqe->user_data = tag;
    }
  }
  void OpenAndRead(const char *path, unsigned slot, std::span<std::uint8_t> buffer,
                   std::uint64_t open_tag, std::uint64_t read_tag) override {
    io_uring_sqe *open = Next();
    if (open == nullptr) {
      return;
    }
    // A slot is no descriptor: there is nothing to close on exec.
    io_uring_prep_openat_direct(open, AT_FDCWD, path, kOpenFlags & ~O_CLOEXEC, 0, slot);
    open->user_data = open_tag;
    open->flags |= IOSQE_IO_LINK;
    Read(slot, buffer, 0, read_tag);
  }
  void Read(unsigned slot, std::span<std::uint8_t> buffer, std::uint64_t offset,
            std::uint64_t tag) override {
    if (io_uring_sqe *sqe = Next()) {
      io_uring_prep_read(sqe, static_cast<int>(slot), buffer.data(),
                         static_cast<unsigned>(buffer.size()), offset);
      sqe->flags |= IOSQE_FIXED_FILE;
      sqe->user_data = tag;
    }
  }
  void Close(unsigned slot) override {
    if (io_uring_sqe *sqe = Next()) {
      io_uring_prep_close_direct(sqe, slot);
      sqe->user_data = kUnanswered;
    }
  }
  void Adopt(unsigned slot, digest::UniqueFd file) override {
    // The ring takes its own reference to the file; ours goes with `file`.
    int fd = file.get();
    io_uring_register_files_update(&ring_, slot, &fd, 1);
  }

  bool Flush(bool wait, std::vector<Completion> &done) override {
    if (broken_) {
      return false;
    }
    const bool waiting = wait && Pending() != 0 && io_uring_cq_ready(&ring_) == 0;
    if (waiting) {
      waits_.Start();
    }
    for (int tries = 0;; ++tries) {
      // Getting events each time: answers that came back from the kernel's
      // workers are posted only then.
      const int submitted = wait && Pending() != 0 ? io_uring_submit_and_wait(&ring_, 1)
                                                   : io_uring_submit_and_get_events(&ring_);
      if (submitted >= 0) {
        queued_ -= std::min<std::size_t>(queued_, static_cast<std::size_t>(submitted));
        pending_ += static_cast<std::size_t>(submitted);
        break;
      }
      if (submitted == -EINTR) {
        continue;
      }
      // No room for the answers, or for the kernel's own bookkeeping, yet:
      // take in what is there and try again; then wait for an answer.
      if ((submitted == -EBUSY || submitted == -EAGAIN) && tries < kSubmitTries) {
        if (Reap(tries != 0 && pending_ != 0, done) > 0 || tries == 0) {
          continue;
        }
      }
      broken_ = true;
      return false;
    }
    if (waiting) {
      waits_.Stop();
    }
    return Reap(false, done) >= 0;
  }
  std::chrono::nanoseconds TakeWaited() override { return waits_.Take(); }
  std::optional<std::chrono::nanoseconds> TimedRead(const std::string &path,
                                                    std::uint64_t offset) override {
    return TimeOneRead(path, offset);
  }

private:
  // Room is the caller's to keep; nothing when the ring has none even so.
  io_uring_sqe *Next() {
    if (broken_) {
      return nullptr;
    }
    io_uring_sqe *sqe = io_uring_get_sqe(&ring_);
    if (sqe != nullptr) {
      ++queued_;
    }
    return sqe;
  }

  // Takes in the answers there are, after waiting for one with `wait`; how
  // many, or a negative errno when waiting failed.
  int Reap(bool wait, std::vector<Completion> &done) {
    io_uring_cqe *cqe = nullptr;
    if (wait) {
      const int waited = io_uring_wait_cqe(&ring_, &cqe);
      if (waited < 0 && waited != -EINTR) {
        return waited;
      }
    }
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_for_each_cqe(&ring_, head, cqe) {
      ++seen;
      if (cqe->user_data != kUnanswered) {
        done.push_back({cqe->user_data, cqe->res});
      }
    }
    io_uring_cq_advance(&ring_, seen);
    pending_ -= std::min<std::size_t>(pending_, seen);
    return static_cast<int>(seen);
  }

  WaitClock waits_;
  io_uring ring_{};
  bool ready_ = false;
  bool broken_ = false; // it took no more requests: its work is given up
  std::size_t capacity_ = 0;
  std::size_t queued_ = 0;  // made, not yet submitted
  std::size_t pending_ = 0; // submitted, not yet answered
};

#endif

} // namespace

std::unique_ptr<FileIo> MakeRingIo([[maybe_unused]] unsigned slots) {
#if MORVANE_HAVE_IO_URING
  auto ring = std::make_unique<RingIo>();
  if (ring->Start(slots)) {
    return ring;
  }
#endif
  return nullptr;
}

std::unique_ptr<FileIo> MakeCallIo(unsigned slots) {
  return std::make_unique<CallIo>(slots);
}

} // namespace morvane::read
