/*
 * Wraps each file to digest, and each note to print, in a job for an OrderedRunner, so reports
 * come out in submission order whichever thread reads. A ReadJob reads through ReadInput, on the
 * submitting thread for "-" and on a worker otherwise, then hands the name and result to the
 * caller's Report. A NoteJob only calls its callback in its turn. Drain waits until every
 * submitted job has reported.
 */
#include "digester.h"

#include <memory>
#include <utility>

namespace morvane::cli {
namespace {

class ReadJob final : public Job {
public:
  ReadJob(std::string name, bool ignore_missing, Digester::Report report)
      : name_(std::move(name)), ignore_missing_(ignore_missing), report_(std::move(report)) {}

  // Each "-" takes what the ones before it left of standard input.
  bool RunsOnSubmitter() const override { return name_ == "-"; }
  // Keeps the result so that Emit, called later in submission order and possibly on another
  // thread, can hand it over.
  void Run() override { input_ = ReadInput(name_, ignore_missing_); }
  void Emit() override { report_(name_, input_); }

private:
  std::string name_;
  bool ignore_missing_;
  Digester::Report report_;
  Input input_;
};

class NoteJob final : public Job {
public:
  explicit NoteJob(std::function<void()> report) : report_(std::move(report)) {}

  bool RunsOnSubmitter() const override { return true; } // nothing to read
  void Emit() override { report_(); }

private:
  std::function<void()> report_;
};

} // namespace

Digester::Digester(unsigned jobs, bool ignore_missing)
    : ignore_missing_(ignore_missing), runner_(jobs) {}

void Digester::Digest(std::string name, Report report) {
  runner_.Submit(std::make_unique<ReadJob>(std::move(name), ignore_missing_, std::move(report)));
}

void Digester::Note(std::function<void()> report) {
  runner_.Submit(std::make_unique<NoteJob>(std::move(report)));
}

void Digester::Drain() {
  runner_.Drain();
}

} // namespace morvane::cli
