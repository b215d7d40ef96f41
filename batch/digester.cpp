#include "digester.h"

#include "lane_reader.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace morvane::batch {
namespace {

// Bytes read into a lane at a time: 32 KiB to 128 KiB measured alike
// (bench/README.md).
constexpr std::size_t kChunk = std::size_t{64} << 10;

class NoteJob final : public Job {
public:
  explicit NoteJob(std::function<void()> report) : report_(std::move(report)) {}

  Place place() const override { return Place::kNowhere; }
  void Emit() override { report_(); }

private:
  std::function<void()> report_;
};

// Jobs a thread may have in the window, at a few hundred bytes each: enough
// that its lanes are refilled for many rounds while a big file holds up the
// results behind it (twice its lanes left them half empty on a tree of mixed
// sizes with -j 2; sixteen times did not), and no more than 16,384 in all
// however many threads there are.
std::size_t Window(unsigned jobs) {
  return std::max<std::size_t>(
      32, std::min<std::size_t>(16 * LaneReader::Lanes(), 16384 / std::max(jobs, 1U)));
}

} // namespace

Digester::Digester(unsigned jobs, const ReadRules &rules)
    : rules_(rules), runner_(jobs, Window(jobs),
                             [this] { return std::make_unique<LaneReader>(kChunk, &control_); }) {}

void Digester::Digest(std::string name, Report report) {
  runner_.Submit(std::make_unique<ReadJob>(std::move(name), rules_, std::move(report)));
}

void Digester::Note(std::function<void()> report) {
  runner_.Submit(std::make_unique<NoteJob>(std::move(report)));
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
