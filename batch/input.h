// Reading one named input through the engine: a file, a FIFO, a device, or
// standard input for "-".
#pragma once

#include "uMd5.h"

#include <functional>
#include <string>

namespace morvane::batch {

struct Input {
  Md5Digest digest{};
  bool missing = false; // absent, and the caller let that pass
  std::string error;    // why it could not be read (strerror's text); empty when it was
};

// Told what came of reading the input `name`.
using InputReport = std::function<void(const std::string &name, const Input &input)>;

// The digest of `name`'s contents; "-" is standard input, which is read from
// where earlier reads of it stopped, as a stream would be. With
// `ignore_missing`, a name that does not exist gives `missing` instead of an
// error.
Input ReadInput(const std::string &name, bool ignore_missing);

// An input that failed with `err` as it was opened or read; `missing`
// instead when `err` says it does not exist and `ignore_missing` lets that
// pass.
Input Unreadable(int err, bool ignore_missing = false);

} // namespace morvane::batch
