// Digests several files at once while their results still come out one at a
// time and in the order the files were given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace morvane::batch {

class Job {
public:
  // Where a job's Run happens.
  enum class Place {
    kWorker, // a worker's, on any thread
    // The submitting thread's, in submission order (reading standard input:
    // each "-" takes what the ones before it left). With one thread, only
    // once every job before it is emitted, so that a read that waits for
    // ever holds back no result that md5sum would have given.
    kSubmitter,
    kNowhere, // nothing to run: the job is only emitted in its turn
  };

  Job() = default;
  Job(const Job &) = delete;
  Job &operator=(const Job &) = delete;
  virtual ~Job() = default;

  virtual Place place() const { return Place::kWorker; }
  // The slow part.
  virtual void Run() {}
  // Reports the result. Jobs are emitted one at a time, in the order they
  // were submitted, on whichever thread finds the next one finished.
  virtual void Emit() = 0;

private:
  friend class OrderedRunner;
  bool done_ = false;
};

// What one thread does with the jobs it is given: runs them one at a time, or
// several side by side.
class Worker {
public:
  Worker() = default;
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;
  virtual ~Worker() = default;

  // How many more jobs it takes now; at least one while it holds none.
  virtual std::size_t Room() const = 0;
  // Takes a job; up to Room() of them may be taken in a row.
  virtual void Take(Job &job) = 0;
  // Works on the jobs it holds for a while and adds those now finished to
  // `done`; each is added once. Called only while it holds some.
  virtual void Work(std::vector<Job *> &done) = 0;
};

class OrderedRunner {
public:
  using MakeWorker = std::function<std::unique_ptr<Worker>()>;

  // Up to `threads` workers, each made by `make_worker` on its own thread and
  // given jobs as it has room, in submission order, no more than its share
  // of those waiting. With `threads` <= 1, one worker on the submitting
  // thread, which Submit and Drain run. An empty `make_worker` gives workers
  // that run one job at a time. `window` jobs a thread at most are submitted
  // but not yet emitted.
  explicit OrderedRunner(unsigned threads, std::size_t window = 32, MakeWorker make_worker = {});
  OrderedRunner(const OrderedRunner &) = delete;
  OrderedRunner &operator=(const OrderedRunner &) = delete;
  ~OrderedRunner();

  // Once `Window()` jobs are submitted but not yet emitted, waits until a
  // quarter of them are, so that what waits in memory stays bounded however
  // many files there are.
  void Submit(std::unique_ptr<Job> job);
  // Returns once every job submitted so far has been emitted.
  void Drain();

  std::size_t Window() const { return window_; }

private:
  // A worker and what it holds.
  struct Crew {
    std::unique_ptr<Worker> worker;
    std::size_t held = 0;
    std::vector<Job *> taking; // scratch for Step
    std::vector<Job *> done;   // scratch for Work
  };

  Crew MakeCrew() const;
  Crew &Here();
  void SubmitHere(std::unique_ptr<Job> job, std::unique_lock<std::mutex> &lock);
  void RunHere(Job &job, std::unique_lock<std::mutex> &lock);
  bool Step(Crew &crew, std::unique_lock<std::mutex> &lock);
  void StartWorker();
  void WorkerLoop();
  void EmitReady(std::unique_lock<std::mutex> &lock);
  std::size_t LowWater() const { return window_ - window_ / 4; }

  unsigned max_threads_;
  bool alone_; // no worker threads: the submitting thread works
  std::size_t window_;
  MakeWorker make_worker_;
  std::optional<Crew> here_; // the submitting thread's, when it works itself

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable progress_;      // room in the window, or emitting stopped
  std::deque<std::unique_ptr<Job>> jobs_; // submitted, not yet emitted, in order
  std::deque<Job *> queue_;               // waiting for a worker
  std::size_t held_ = 0;                  // given to workers, not yet done
  bool emitting_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

} // namespace morvane::batch
