// Digests several files at once while their results still come out one at a
// time and in the order the files were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane::cli {

class Job {
public:
  Job() = default;
  Job(const Job &) = delete;
  Job &operator=(const Job &) = delete;
  virtual ~Job() = default;

  // Work that must run on the submitting thread, in submission order (reading
  // standard input: each "-" takes what the ones before it left).
  virtual bool RunsOnSubmitter() const { return false; }
  // The slow part, on any thread.
  virtual void Run() {}
  // Reports the result. Jobs are emitted one at a time, in the order they
  // were submitted, on whichever thread finds the next one finished.
  virtual void Emit() = 0;
};

class OrderedRunner {
public:
  // With `threads` <= 1 every job runs and is emitted inside Submit.
  explicit OrderedRunner(unsigned threads);
  OrderedRunner(const OrderedRunner &) = delete;
  OrderedRunner &operator=(const OrderedRunner &) = delete;
  ~OrderedRunner();

  // Waits while `Window()` jobs are submitted but not yet emitted, so that
  // what waits in memory stays bounded however many files there are.
  void Submit(std::unique_ptr<Job> job);
  // Returns once every job submitted so far has been emitted.
  void Drain();

  std::size_t Window() const { return window_; }

private:
  struct Slot {
    std::unique_ptr<Job> job;
    bool done = false;
  };

  void RunOnSubmitter(Slot &slot, std::unique_lock<std::mutex> &lock);
  bool StartWorker();
  void WorkerLoop();
  void MarkDone(Slot &slot, std::unique_lock<std::mutex> &lock);

  unsigned max_threads_;
  std::size_t window_;

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable progress_; // a slot emitted, or emitting stopped
  std::deque<Slot> slots_;           // submitted, not yet emitted, in order
  std::deque<Slot *> queue_;         // waiting for a worker
  bool emitting_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

} // namespace morvane::cli
