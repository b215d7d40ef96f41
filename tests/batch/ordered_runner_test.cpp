// The job runner's promises that a comparison of outputs cannot see: the
// order holds whatever order the jobs finish in, memory stays bounded, jobs
// that run in turn run only on the submitting thread and, with one thread,
// only once everything before them is out, threads share the jobs, and a
// report that throws stops nothing after it.
#include "ordered_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using morvane::batch::Place;

// A hand-made event, waited for with a deadline so that a broken runner
// fails the test instead of hanging it.
class Event {
public:
  void Set() {
    {
      const std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return set_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

class FnJob {
public:
  FnJob(std::function<void()> run, std::function<void()> emit, bool in_turn = false)
      : run_(std::move(run)), emit_(std::move(emit)), in_turn_(in_turn) {}
  Place place() const { return in_turn_ ? Place::kInTurn : Place::kWorker; }
  void Run() { run_(); }
  void Emit() { emit_(); }

private:
  std::function<void()> run_;
  std::function<void()> emit_;
  bool in_turn_;
};

using OrderedRunner = morvane::batch::OrderedRunner<FnJob>;
using Worker = morvane::batch::Worker<FnJob>;

TEST(OrderedRunner, EmitsInSubmissionOrderWhenLaterJobsFinishFirst) {
  std::vector<int> emitted; // emits never overlap
  Event second_done;
  bool first_saw_second_done = false;
  {
    OrderedRunner runner(2);
    runner.Submit(std::make_unique<FnJob>([&] { first_saw_second_done = second_done.Wait(); },
                                          [&] { emitted.push_back(0); }));
    runner.Submit(
        std::make_unique<FnJob>([&] { second_done.Set(); }, [&] { emitted.push_back(1); }));
  }
  EXPECT_TRUE(first_saw_second_done);
  EXPECT_EQ(emitted, (std::vector<int>{0, 1}));
}

TEST(OrderedRunner, HoldsNoMoreThanItsWindow) {
  std::mutex mutex;
  int held = 0; // submitted, not yet emitted
  int most_held = 0;
  int emitted = 0;
  Event overflowing;
  OrderedRunner runner(2);
  const int window = static_cast<int>(runner.Window());
  // The first job stalls until one more job than the window holds is on its
  // way in: a runner without a bound would take all the rest meanwhile.
  for (int i = 0; i < 4 * window; ++i) {
    {
      const std::lock_guard lock(mutex);
      most_held = std::max(most_held, ++held);
      if (held == window + 1) {
        overflowing.Set();
      }
    }
    auto run = [&, i] {
      if (i == 0) {
        overflowing.Wait();
      }
    };
    auto emit = [&, i] {
      const std::lock_guard lock(mutex);
      EXPECT_EQ(emitted++, i);
      --held;
    };
    runner.Submit(std::make_unique<FnJob>(run, emit));
  }
  runner.Drain();
  EXPECT_EQ(emitted, 4 * window);
  EXPECT_EQ(most_held, window + 1); // the window, and the job waiting to enter it
}

TEST(OrderedRunner, RunsJobsInTurnOnTheSubmittingThread) {
  const std::thread::id submitter = std::this_thread::get_id();
  std::vector<bool> on_submitter;
  OrderedRunner runner(2);
  for (int i = 0; i < 20; ++i) {
    const bool in_turn = i % 3 == 0;
    runner.Submit(std::make_unique<FnJob>(
        [&, in_turn] {
          if (in_turn) {
            on_submitter.push_back(std::this_thread::get_id() == submitter);
          }
        },
        [] {}, in_turn));
  }
  runner.Drain();
  EXPECT_EQ(on_submitter, std::vector<bool>(7, true));
}

// Holds every job it is given until `finish` says to let them all go, then
// gives them back the last taken first, the way lanes finish small files
// before big ones.
class Batcher final : public Worker {
public:
  using Finish = std::function<bool(const std::vector<std::uint64_t> &held)>;
  explicit Batcher(Finish finish) : finish_(std::move(finish)) {}
  std::size_t Room() const override { return 64 - held_.size(); }
  void Take(FnJob & /*job*/, std::uint64_t number) override { held_.push_back(number); }
  void Work(std::vector<std::uint64_t> &done) override {
    if (finish_(held_)) {
      done.insert(done.end(), held_.rbegin(), held_.rend());
      held_.clear();
    }
  }

private:
  Finish finish_;
  std::vector<std::uint64_t> held_;
};

TEST(OrderedRunner, OneThreadRunsAJobInTurnOnlyAfterEverythingBeforeIt) {
  std::vector<int> emitted;
  std::vector<int> emitted_before;
  {
    OrderedRunner runner(1, 32,
                         [] { return std::make_unique<Batcher>([](auto &) { return true; }); });
    for (int i = 0; i < 10; ++i) {
      const bool in_turn = i == 6;
      runner.Submit(std::make_unique<FnJob>(
          [&, in_turn] {
            if (in_turn) {
              emitted_before = emitted; // a read that may wait for ever
            }
          },
          [&, i] { emitted.push_back(i); }, in_turn));
    }
  }
  EXPECT_EQ(emitted_before, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Four big files and two threads: each thread digests two, rather than one
// thread all four in its lanes while the other idles.
TEST(OrderedRunner, ThreadsShareTheJobs) {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::thread::id, std::size_t> held; // by each thread, as last seen
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Nothing finishes until the four jobs are held, or a deadline passes if
  // they never are.
  const auto all_held = [&](const std::vector<std::uint64_t> &mine) {
    std::unique_lock lock(mutex);
    held[std::this_thread::get_id()] = mine.size();
    changed.notify_all();
    const auto four = [&] {
      std::size_t total = 0;
      for (const auto &entry : held) {
        total += entry.second;
      }
      return total == 4;
    };
    return changed.wait_for(lock, std::chrono::milliseconds(10), four) ||
           std::chrono::steady_clock::now() > deadline;
  };
  std::vector<int> emitted;
  {
    OrderedRunner runner(2, 32, [&] { return std::make_unique<Batcher>(all_held); });
    for (int i = 0; i < 4; ++i) {
      runner.Submit(std::make_unique<FnJob>([] {}, [&, i] { emitted.push_back(i); }));
    }
  }
  EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2, 3}));
  ASSERT_EQ(held.size(), 2u);
  for (const auto &[thread, jobs] : held) {
    EXPECT_EQ(jobs, 2u);
  }
}

// A report that throws (a full disk under standard output, say) reaches
// the caller; the runner then goes on with the jobs after it.
TEST(OrderedRunner, AReportThatThrowsStopsNothingAfterIt) {
  std::vector<int> emitted;
  OrderedRunner runner(1);
  runner.Submit(std::make_unique<FnJob>([] {}, [] { throw std::runtime_error("write error"); }));
  EXPECT_THROW(runner.Drain(), std::runtime_error);
  for (int i = 0; i < 3; ++i) {
    runner.Submit(std::make_unique<FnJob>([] {}, [&, i] { emitted.push_back(i); }));
  }
  runner.Drain();
  EXPECT_EQ(emitted, (std::vector<int>{0, 1, 2}));
}

} // namespace
