/*
 * Runs one MD5 digest on a worker thread, reports progress through signals, and stops when the
 * destructor sets stop_.
 */
#include "file_digest_job.h"

#include "uMd5.h"

#include <chrono>
#include <exception>
#include <utility>

namespace {

constexpr auto kReportEvery = std::chrono::milliseconds(100);

} // namespace

FileDigestJob::FileDigestJob(std::string path) : path_(std::move(path)) {}

FileDigestJob::~FileDigestJob() {
  stop_ = true;
  // Joining here keeps the thread, which uses this object, from outliving it.
  if (thread_.joinable()) {
    thread_.join();
  }
}

void FileDigestJob::Start() {
  thread_ = std::thread([this] { Work(); });
}

void FileDigestJob::Work() {
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastReport = Clock::now();
  const auto progress = [&](std::uint64_t done, std::uint64_t total) {
    const Clock::time_point now = Clock::now();
    // Reports at most every 100 ms, but always passes the final one, where done equals total.
    if (now - lastReport >= kReportEvery || done == total) {
      lastReport = now;
      emit progressed(done, total);
    }
    // Returning false asks the engine to stop; only the destructor sets stop_.
    return !stop_;
  };
  try {
    const std::optional<morvane::Md5Digest> digest =
        morvane::Md5OfFileWithProgress(path_, progress);
    if (!digest) {
      return; // stopped: whoever stopped it wants to hear nothing more
    }
    digest_ = QString::fromStdString(morvane::Md5DigestToHex(*digest));
  } catch (const std::exception &error) {
    error_ = QString::fromLocal8Bit(error.what());
  } catch (...) {
    error_ = QStringLiteral("An unexpected error occurred");
  }
  // digest_ or error_ is set before this is emitted, so a receiver can read them.
  emit ended();
}
