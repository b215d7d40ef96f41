#include "digester.h"

#include "lane_reader.h"

#include <algorithm>
#include <utility>

namespace morvane::batch {
namespace {

using read::LaneReader;

// Bytes read into a lane at a time: 32 KiB to 128 KiB measured alike
// (bench/README.md).
constexpr std::size_t kChunk = std::size_t{64} << 10;

// Jobs the run may have in the window, at a few hundred bytes each: 16,384
// in all however many threads there are, a few MiB. As many as that, since a
// large file holds up the results behind it while it is digested, a lane's
// pace being a single stream's: the more files behind it can be taken
// meanwhile, the fuller the lanes stay. On the files of every installed
// package (mixed sizes, -j 2), 1,024 a thread left the lanes running part
// empty a third of the time; 8,192 took 30 % less time (bench/README.md).
std::size_t Window(unsigned jobs) {
  return std::max<std::size_t>(32, 16384 / std::max(jobs, 1U));
}

// Each thread's worker: a lane reader of its own.
class LaneWorker final : public Worker<Digester::Job> {
public:
  explicit LaneWorker(read::ReadControl *control) : reader_(kChunk, control) {}

  std::size_t Room() const override { return reader_.Room(); }
  void Take(Digester::Job &job, std::uint64_t number) override {
    reader_.Take(job.request(), number);
  }
  void Work(std::vector<std::uint64_t> &done) override { reader_.Work(done); }

private:
  LaneReader reader_;
};

} // namespace

Digester::Job::Job(read::Request request, Report report, read::ReadControl &control)
    : request_(std::move(request)), report_(std::move(report)), control_(&control) {}

Digester::Job::Job(std::function<void()> note) : note_(std::move(note)) {}

Place Digester::Job::place() const {
  if (note_) {
    return Place::kNowhere;
  }
  return read::IsStandardInput(request_.name, request_.rules) ? Place::kInTurn : Place::kWorker;
}

void Digester::Job::Run() {
  request_.outcome = read::ReadInput(request_.name, request_.rules, control_);
}

void Digester::Job::Emit() {
  if (note_) {
    note_();
  } else {
    report_(request_.name, request_.outcome);
  }
}

Digester::Digester(unsigned jobs, const ReadRules &rules)
    : rules_(rules),
      runner_(jobs, Window(jobs), [this] { return std::make_unique<LaneWorker>(&control_); }) {}

void Digester::Digest(std::string name, Report report) {
  runner_.Submit(std::make_unique<Job>(read::Request{std::move(name), rules_, {}},
                                       std::move(report), control_));
}

void Digester::Note(std::function<void()> report) {
  runner_.Submit(std::make_unique<Job>(std::move(report)));
}

void Digester::Drain() {
  runner_.Drain();
}

void Digester::Stop() {
  control_.stop.store(true, std::memory_order_relaxed);
}

std::uint64_t Digester::BytesRead() const {
  return control_.bytes.load(std::memory_order_relaxed);
}

} // namespace morvane::batch
