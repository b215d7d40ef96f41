#include "ordered_runner.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace morvane::batch {
namespace {

class OneAtATime final : public Worker {
public:
  std::size_t Room() const override { return job_ == nullptr ? 1 : 0; }
  void Take(Job &job) override { job_ = &job; }
  void Work(std::vector<Job *> &done) override {
    job_->Run();
    done.push_back(std::exchange(job_, nullptr));
  }

private:
  Job *job_ = nullptr;
};

} // namespace

OrderedRunner::OrderedRunner(unsigned threads, std::size_t window, MakeWorker make_worker)
    : max_threads_(threads), alone_(threads <= 1), window_(window * std::max(threads, 1U)),
      make_worker_(std::move(make_worker)) {}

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
  std::unique_lock lock(mutex_);
  if (job->place() == Job::Place::kWorker && !alone_) {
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
  Job &added = *jobs_.emplace_back(std::move(job));
  if (added.place() == Job::Place::kWorker) {
    queue_.push_back(&added);
    lock.unlock();
    work_ready_.notify_one();
    return;
  }
  RunHere(added, lock);
}

void OrderedRunner::Drain() {
  std::unique_lock lock(mutex_);
  if (alone_) {
    while (!jobs_.empty() && Step(Here(), lock)) {
    }
    return;
  }
  progress_.wait(lock, [this] { return jobs_.empty() && !emitting_; });
}

OrderedRunner::Crew OrderedRunner::MakeCrew() const {
  Crew crew;
  crew.worker = make_worker_ ? make_worker_() : std::make_unique<OneAtATime>();
  return crew;
}

// The submitting thread's worker, made when first needed.
OrderedRunner::Crew &OrderedRunner::Here() {
  if (!here_) {
    here_ = MakeCrew();
  }
  return *here_;
}

// One thread: the submitter works whenever the window is full, and before a
// job of its own.
void OrderedRunner::SubmitHere(std::unique_ptr<Job> job, std::unique_lock<std::mutex> &lock) {
  while (jobs_.size() >= window_ && Step(Here(), lock)) {
  }
  Job &added = *jobs_.emplace_back(std::move(job));
  switch (added.place()) {
  case Job::Place::kWorker:
    queue_.push_back(&added);
    return;
  case Job::Place::kSubmitter:
    while (jobs_.size() > 1 && Step(Here(), lock)) {
    }
    break;
  case Job::Place::kNowhere:
    break;
  }
  RunHere(added, lock);
}

// Runs a job that is not a worker's on this thread and emits what is ready.
void OrderedRunner::RunHere(Job &job, std::unique_lock<std::mutex> &lock) {
  if (job.place() == Job::Place::kSubmitter) {
    // The job stays where it is while unlocked: no one emits it before it is
    // done.
    lock.unlock();
    job.Run();
    lock.lock();
  }
  job.done_ = true;
  EmitReady(lock);
}

// Gives the crew's worker its share of the waiting jobs, lets it work once,
// and emits what that finished. False when it had nothing to work on.
bool OrderedRunner::Step(Crew &crew, std::unique_lock<std::mutex> &lock) {
  // A fair share, so that two big files go to two threads rather than to the
  // lanes of one.
  const std::size_t crews = std::max<std::size_t>(workers_.size(), 1);
  const std::size_t share = (queue_.size() + held_ + crews - 1) / crews;
  const std::size_t take =
      std::min({queue_.size(), share - std::min(share, crew.held), crew.worker->Room()});
  crew.taking.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(take));
  crew.held += take;
  held_ += take;
  if (crew.held == 0) {
    return false;
  }
  lock.unlock();
  for (Job *job : crew.taking) {
    crew.worker->Take(*job);
  }
  crew.worker->Work(crew.done);
  lock.lock();
  for (Job *job : crew.done) {
    job->done_ = true;
  }
  crew.held -= crew.done.size();
  held_ -= crew.done.size();
  crew.done.clear();
  EmitReady(lock);
  return true;
}

void OrderedRunner::StartWorker() {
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

void OrderedRunner::WorkerLoop() {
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
// time; a job that finishes while another thread emits is left to it.
void OrderedRunner::EmitReady(std::unique_lock<std::mutex> &lock) {
  if (emitting_ || jobs_.empty() || !jobs_.front()->done_) {
    return; // nothing changes, so no one waiting need look
  }
  emitting_ = true;
  while (!jobs_.empty() && jobs_.front()->done_) {
    // Emitted in place: the job counts against the window until it is gone.
    Job &job = *jobs_.front();
    lock.unlock();
    job.Emit();
    lock.lock();
    jobs_.pop_front();
  }
  emitting_ = false;
  if (jobs_.size() <= LowWater()) {
    progress_.notify_all();
  }
}

} // namespace morvane::batch
