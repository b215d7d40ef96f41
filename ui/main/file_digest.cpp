/*
 * Runs a file's MD5 on the background pool, passing progress through shared atomics and taking
 * cancellation from the promise. Each run adds at most one result: the hex digest or an error
 * text, and none when stopped.
 */
#include "file_digest.h"

#include "background.h"
#include "uMd5.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <utility>

namespace {

void Digest(QPromise<FileDigestResult> &promise, const std::string &path,
            const std::shared_ptr<FileDigestProgress> &progress) {
  const auto told = [&](std::uint64_t done, std::uint64_t total) {
    progress->total.store(total, std::memory_order_relaxed);
    progress->done.store(done, std::memory_order_relaxed);
    // Returning false asks the digest to stop at its next report.
    return !promise.isCanceled();
  };
  FileDigestResult result;
  try {
    const std::optional<morvane::Md5Digest> digest = morvane::Md5OfFileWithProgress(path, told);
    if (!digest) {
      return; // stopped: whoever stopped it wants to hear nothing more
    }
    result.digest = QString::fromStdString(morvane::Md5DigestToHex(*digest));
  } catch (const std::exception &error) {
    result.error = QString::fromLocal8Bit(error.what());
  } catch (...) {
    result.error = QStringLiteral("An unexpected error occurred");
  }
  promise.addResult(std::move(result));
}

} // namespace

QFuture<FileDigestResult> StartFileDigest(std::string path,
                                          std::shared_ptr<FileDigestProgress> progress) {
  // Path and progress are moved into the task; the shared progress lives while either side holds
  // it.
  return QtConcurrent::run(BackgroundPool(), Digest, std::move(path), std::move(progress));
}
