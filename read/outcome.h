// What came of reading one input, in md5sum's words: its digest and size, or
// why there is none.
#pragma once

#include "uMd5.h"

#include <cstdint>
#include <string>

namespace morvane::read {

struct Outcome {
  Md5Digest digest{};
  std::uint64_t size = 0; // bytes digested
  bool missing = false;   // absent, and the caller let that pass
  bool stopped = false;   // not read: the run was stopped first
  std::string error;      // why it could not be read, as md5sum says it; empty when it was

  // A digest came of it.
  bool Read() const { return !missing && !stopped && error.empty(); }
};

// What md5sum and this project say of a name that is not a regular file,
// where only regular files are opened.
inline constexpr const char *kNotRegular = "not a regular file";

// The system's reason for `err`, as md5sum prints it ("Permission denied").
std::string Reason(int err);

// An input that failed with `err` as it was opened or read; `missing`
// instead when `err` says it does not exist and `ignore_missing` lets that
// pass.
Outcome Unreadable(int err, bool ignore_missing = false);
Outcome NotRegular();
Outcome Stopped();

} // namespace morvane::read
