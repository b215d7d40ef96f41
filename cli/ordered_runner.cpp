#include "ordered_runner.h"

#include <system_error>
#include <utility>

namespace morvane::cli {
namespace {

// Enough results held back per thread that a slow file does not stall the
// others at once, and few enough that memory stays small.
constexpr std::size_t kSlotsPerThread = 32;

} // namespace

OrderedRunner::OrderedRunner(unsigned threads)
    : max_threads_(threads), window_(kSlotsPerThread * (threads == 0 ? 1 : threads)) {}

OrderedRunner::~OrderedRunner() {
  Drain();
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread &worker : workers_) {
    worker.join();
  }
}

void OrderedRunner::Submit(std::unique_ptr<Job> job) {
  if (max_threads_ <= 1) {
    job->Run();
    job->Emit();
    return;
  }
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return slots_.size() < window_; });
  Slot &slot = slots_.emplace_back(Slot{std::move(job)});
  if (slot.job->RunsOnSubmitter() || !StartWorker()) {
    RunOnSubmitter(slot, lock);
    return;
  }
  queue_.push_back(&slot);
  lock.unlock();
  work_ready_.notify_one();
}

void OrderedRunner::Drain() {
  std::unique_lock lock(mutex_);
  progress_.wait(lock, [this] { return slots_.empty() && !emitting_; });
}

void OrderedRunner::RunOnSubmitter(Slot &slot, std::unique_lock<std::mutex> &lock) {
  // The slot stays where it is while unlocked: a deque keeps its elements in
  // place when others are added or removed at the ends, and no one emits it
  // before it is done.
  lock.unlock();
  slot.job->Run();
  lock.lock();
  MarkDone(slot, lock);
}

// True when a worker is there for the next queued job.
bool OrderedRunner::StartWorker() {
  if (workers_.size() < max_threads_) {
    try {
      workers_.emplace_back(&OrderedRunner::WorkerLoop, this);
    } catch (const std::system_error &) {
      max_threads_ = static_cast<unsigned>(workers_.size()); // make do with those there are
    }
  }
  return !workers_.empty();
}

void OrderedRunner::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) {
      return;
    }
    Slot &slot = *queue_.front();
    queue_.pop_front();
    lock.unlock();
    slot.job->Run();
    lock.lock();
    MarkDone(slot, lock);
  }
}

// Emits every finished job at the head of the line. One thread emits at a
// time; a job that finishes while another thread emits is left to it.
void OrderedRunner::MarkDone(Slot &slot, std::unique_lock<std::mutex> &lock) {
  slot.done = true;
  if (emitting_) {
    return;
  }
  emitting_ = true;
  while (!slots_.empty() && slots_.front().done) {
    // Emitted in place: the slot counts against the window until it is gone.
    Job &job = *slots_.front().job;
    lock.unlock();
    job.Emit();
    lock.lock();
    slots_.pop_front();
    progress_.notify_all();
  }
  emitting_ = false;
  progress_.notify_all();
}

} // namespace morvane::cli
