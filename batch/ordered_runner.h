// Runs many jobs at once while their results still come out one at a time and
// in the order the jobs were given. Generic over the job: the workers a runner
// makes are handed its own job type, nothing else.
#pragma once

#include <algorithm>
#include <concepts>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace morvane::batch {

// Where a job's Run happens.
enum class Place {
  kWorker, // a worker's, on any thread
  // The submitting thread's, one at a time in submission order, for jobs
  // that must not overtake one another. With one thread, only once every job
  // before it is emitted, so that a Run that waits for ever holds back no
  // result before it.
  kInTurn,
  kNowhere, // nothing to run: the job is only emitted in its turn
};

// A job: where it runs, the slow part (Run, which a worker may do its own
// way), and the report of its result (Emit). Jobs are emitted one at a time,
// in the order they were submitted, on whichever thread finds the next one
// finished.
template <class J>
concept RunnerJob = requires(J &job, const J &constant) {
  { constant.place() } -> std::same_as<Place>;
  job.Run();
  job.Emit();
};

// What one thread does with the jobs it is given: runs them one at a time, or
// several side by side.
template <class J> class Worker {
public:
  Worker() = default;
  Worker(const Worker &) = delete;
  Worker &operator=(const Worker &) = delete;
  virtual ~Worker() = default;

  // How many more jobs it takes now; at least one while it holds none.
  virtual std::size_t Room() const = 0;
  // Takes `job`, which stays where it is until given back by `number`; up to
  // Room() of them may be taken in a row.
  virtual void Take(J &job, std::uint64_t number) = 0;
  // Works on the jobs it holds for a while and adds the numbers of those now
  // finished to `done`; each once. Called only while it holds some.
  virtual void Work(std::vector<std::uint64_t> &done) = 0;
};

template <RunnerJob J> class OrderedRunner {
public:
  using MakeWorker = std::function<std::unique_ptr<Worker<J>>()>;

  // Up to `threads` workers, each made by `make_worker` on its own thread and
  // given jobs as it has room, in submission order, no more than its share
  // of those waiting. With `threads` <= 1, one worker on the submitting
  // thread, which Submit and Drain run. An empty `make_worker` gives workers
  // that Run one job at a time. `window` jobs a thread at most are submitted
  // but not yet emitted.
  explicit OrderedRunner(unsigned threads, std::size_t window = 32, MakeWorker make_worker = {})
      : max_threads_(threads), alone_(threads <= 1), window_(window * std::max(threads, 1U)),
        make_worker_(std::move(make_worker)) {}
  OrderedRunner(const OrderedRunner &) = delete;
  OrderedRunner &operator=(const OrderedRunner &) = delete;
  ~OrderedRunner() {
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

  // Once `Window()` jobs are submitted but not yet emitted, waits until a
  // quarter of them are, so that what waits in memory stays bounded however
  // many jobs there are.
  void Submit(std::unique_ptr<J> job) {
    std::unique_lock lock(mutex_);
    if (job->place() == Place::kWorker && !alone_) {
      StartWorker();
    }
    if (alone_) {
      SubmitHere(std::move(job), lock);
      return;
    }
    if (jobs_.size() >= window_) {
      // Woken once a quarter of the window is free rather than for each job
      // emitted: fewer trips through the scheduler for every thread.
      progress_.wait(lock, [this] { return jobs_.size() <= LowWater(); });
    }
    const std::uint64_t number = Add(std::move(job));
    Entry &added = jobs_.back();
    if (added.job->place() == Place::kWorker) {
      queue_.push_back(number);
      lock.unlock();
      work_ready_.notify_one();
      return;
    }
    RunHere(added, lock);
  }

  // Returns once every job submitted so far has been emitted.
  void Drain() {
    std::unique_lock lock(mutex_);
    if (alone_) {
      while (!jobs_.empty() && Step(Here(), lock)) {
      }
      return;
    }
    progress_.wait(lock, [this] { return jobs_.empty() && !emitting_; });
  }

  std::size_t Window() const { return window_; }

private:
  struct Entry {
    std::unique_ptr<J> job;
    bool done = false;
  };

  // A worker and what it holds.
  struct Crew {
    std::unique_ptr<Worker<J>> worker;
    std::size_t held = 0;
    std::vector<std::uint64_t> taking; // scratch for Step
    std::vector<std::uint64_t> done;   // scratch for Work
  };

  class OneAtATime final : public Worker<J> {
  public:
    std::size_t Room() const override { return job_ == nullptr ? 1 : 0; }
    void Take(J &job, std::uint64_t number) override {
      job_ = &job;
      number_ = number;
    }
    void Work(std::vector<std::uint64_t> &done) override {
      job_->Run();
      job_ = nullptr;
      done.push_back(number_);
    }

  private:
    J *job_ = nullptr;
    std::uint64_t number_ = 0;
  };

  // A job's number is its place in the submission order: the front of jobs_
  // is number emitted_.
  std::uint64_t Add(std::unique_ptr<J> job) {
    jobs_.push_back({std::move(job), false});
    return emitted_ + jobs_.size() - 1;
  }
  Entry &At(std::uint64_t number) { return jobs_[number - emitted_]; }

  Crew MakeCrew() const {
    Crew crew;
    crew.worker = make_worker_ ? make_worker_() : std::make_unique<OneAtATime>();
    return crew;
  }

  // The submitting thread's worker, made when first needed.
  Crew &Here() {
    if (!here_) {
      here_ = MakeCrew();
    }
    return *here_;
  }

  // One thread: the submitter works whenever the window is full, and before
  // a job of its own.
  void SubmitHere(std::unique_ptr<J> job, std::unique_lock<std::mutex> &lock) {
    while (jobs_.size() >= window_ && Step(Here(), lock)) {
    }
    const std::uint64_t number = Add(std::move(job));
    switch (jobs_.back().job->place()) {
    case Place::kWorker:
      queue_.push_back(number);
      return;
    case Place::kInTurn:
      while (jobs_.size() > 1 && Step(Here(), lock)) {
      }
      break;
    case Place::kNowhere:
      break;
    }
    RunHere(At(number), lock);
  }

  // Runs a job that is not a worker's on this thread and emits what is ready.
  void RunHere(Entry &entry, std::unique_lock<std::mutex> &lock) {
    if (entry.job->place() == Place::kInTurn) {
      // The job stays where it is while unlocked: no one emits it before it
      // is done.
      lock.unlock();
      entry.job->Run();
      lock.lock();
    }
    entry.done = true;
    EmitReady(lock);
  }

  // Gives the crew's worker its share of the waiting jobs, lets it work once,
  // and emits what that finished. False when it had nothing to work on.
  bool Step(Crew &crew, std::unique_lock<std::mutex> &lock) {
    // A fair share, so that two big files go to two threads rather than to
    // the lanes of one: of every thread there is to be, not only of those
    // started yet, or the first to start takes all of the first jobs.
    const std::size_t crews = alone_ ? 1 : std::max<std::size_t>(max_threads_, 1);
    const std::size_t share = (queue_.size() + held_ + crews - 1) / crews;
    const std::size_t take =
        std::min({queue_.size(), share - std::min(share, crew.held), crew.worker->Room()});
    crew.taking.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
    std::vector<J *> jobs; // where they stay while unlocked
    for (const std::uint64_t number : crew.taking) {
      jobs.push_back(At(number).job.get());
    }
    crew.held += take;
    held_ += take;
    if (crew.held == 0) {
      return false;
    }
    lock.unlock();
    for (std::size_t i = 0; i < take; ++i) {
      crew.worker->Take(*jobs[i], crew.taking[i]);
    }
    crew.worker->Work(crew.done);
    lock.lock();
    for (const std::uint64_t number : crew.done) {
      At(number).done = true;
    }
    crew.held -= crew.done.size();
    held_ -= crew.done.size();
    crew.done.clear();
    EmitReady(lock);
    return true;
  }

  void StartWorker() {
    if (workers_.size() < max_threads_) {
      try {
        workers_.emplace_back(&OrderedRunner::WorkerLoop, this);
      } catch (const std::system_error &) {
        // Make do with those there are; with none, the submitter works.
        max_threads_ = static_cast<unsigned>(workers_.size());
        alone_ = workers_.empty();
      }
    }
  }

  void WorkerLoop() {
    Crew crew = MakeCrew(); // unlocked: it may set up buffers
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [&] { return stopping_ || crew.held != 0 || !queue_.empty(); });
      if (!Step(crew, lock) && stopping_) {
        return;
      }
    }
  }

  // Emits every finished job at the head of the line. One thread emits at a
  // time; a job that finishes while another thread emits is left to it. A
  // job whose Emit throws is gone all the same, and the next caller emits on.
  void EmitReady(std::unique_lock<std::mutex> &lock) {
    if (emitting_ || jobs_.empty() || !jobs_.front().done) {
      return; // nothing changes, so no one waiting need look
    }
    emitting_ = true;
    while (!jobs_.empty() && jobs_.front().done) {
      // Emitted in place: the job counts against the window until it is gone.
      J &job = *jobs_.front().job;
      lock.unlock();
      try {
        job.Emit();
      } catch (...) {
        lock.lock();
        PopEmitted();
        emitting_ = false;
        progress_.notify_all();
        throw;
      }
      lock.lock();
      PopEmitted();
    }
    emitting_ = false;
    if (jobs_.size() <= LowWater()) {
      progress_.notify_all();
    }
  }

  void PopEmitted() {
    jobs_.pop_front();
    ++emitted_;
  }

  std::size_t LowWater() const { return window_ - window_ / 4; }

  unsigned max_threads_;
  bool alone_; // no worker threads: the submitting thread works
  std::size_t window_;
  MakeWorker make_worker_;
  std::optional<Crew> here_; // the submitting thread's, when it works itself

  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable progress_; // room in the window, or emitting stopped
  std::deque<Entry> jobs_;           // submitted, not yet emitted, in order
  std::uint64_t emitted_ = 0;        // the number of jobs_.front()
  std::deque<std::uint64_t> queue_;  // waiting for a worker
  std::size_t held_ = 0;             // given to workers, not yet done
  bool emitting_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

} // namespace morvane::batch
