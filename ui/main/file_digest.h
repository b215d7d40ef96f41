// One file digested in the background (background.h), so that the window
// keeps drawing and can offer to stop it.
#pragma once

#include <QFuture>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// How far a digest has come, shared between the task and the window.
struct FileDigestProgress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0}; // 0 until the first report
};

// What came of it: the digest as 32 uppercase hexadecimal digits, or the
// reason it failed.
struct FileDigestResult {
  std::optional<QString> digest;
  QString error;
};

// Digests `path` (in the file system's encoding) on the background pool,
// telling `progress` between slices. Cancelling the future stops the digest
// within a slice and closes the file; the future then has no result.
QFuture<FileDigestResult> StartFileDigest(std::string path,
                                          std::shared_ptr<FileDigestProgress> progress);
