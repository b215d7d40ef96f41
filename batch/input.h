// Reading one named input through the engine: a file, a FIFO, a device, or
// standard input for "-".
#pragma once

#include "uMd5.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace morvane::batch {

struct Input {
  Md5Digest digest{};
  std::uint64_t size = 0; // bytes digested
  bool missing = false;   // absent, and the caller let that pass
  bool stopped = false;   // not read: the run was stopped first
  std::string error;      // why it could not be read (strerror's text); empty when it was
};

// How names are read.
struct ReadRules {
  // A name that does not exist gives `missing` instead of an error.
  bool ignore_missing = false;
  // Nothing but regular files is opened: a FIFO, socket or device is
  // reported as kNotRegular, since opening or reading one could wait for
  // ever (for names from a list that came from elsewhere).
  bool regular_only = false;
};

// What a window or a tool sees of a run in progress, and how it stops one.
// Shared by every thread of the run.
struct ReadControl {
  std::atomic<bool> stop{false};       // inputs not yet read are given back `stopped`
  std::atomic<std::uint64_t> bytes{0}; // read so far, by every thread
};

// The error of a name that regular_only refuses.
inline constexpr const char *kNotRegular = "not a regular file";

// Told what came of reading the input `name`.
using InputReport = std::function<void(const std::string &name, const Input &input)>;

// The digest of `name`'s contents; "-" is standard input, which is read from
// where earlier reads of it stopped, as a stream would be (unless
// regular_only).
Input ReadInput(const std::string &name, const ReadRules &rules);

// An input that failed with `err` as it was opened or read; `missing`
// instead when `err` says it does not exist and `ignore_missing` lets that
// pass.
Input Unreadable(int err, bool ignore_missing = false);

} // namespace morvane::batch
