// Reading one named input whole: a file, a FIFO, a device, or standard input
// for "-". What the lane reader cannot put in a lane comes here.
#pragma once

#include "outcome.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace morvane::read {

// How names are read.
struct ReadRules {
  // A name that does not exist gives `missing` instead of an error.
  bool ignore_missing = false;
  // Nothing but regular files is opened: a FIFO, socket or device is
  // reported as kNotRegular, since opening or reading one could wait for
  // ever (for names from a list that came from elsewhere). "-" is then a
  // file of that name.
  bool regular_only = false;
};

// What a window or a tool sees of a run in progress, and how it stops one.
// Shared by every thread of the run.
struct ReadControl {
  std::atomic<bool> stop{false};       // inputs not yet read are given back `stopped`
  std::atomic<std::uint64_t> bytes{0}; // read so far, by every thread
  // Set once a reader finds its storage answering at a disk head's pace:
  // every reader of the run then reads as one head reads best, taking turns
  // under `slow_turn` so that two threads' requests never alternate under it.
  std::atomic<bool> slow{false};
  std::mutex slow_turn;
};

// Whether `name` is standard input under `rules`. Each read of it takes what
// the ones before it left, as a stream would be read: such inputs are read one
// at a time, in the order they were given.
bool IsStandardInput(const std::string &name, const ReadRules &rules);

// The digest of `name`'s contents. Anything but a regular file is opened as
// any reader opens it (a FIFO waits for its writer) unless `regular_only`.
// With `control`, counts the bytes read there and stops between chunks when
// told.
Outcome ReadInput(const std::string &name, const ReadRules &rules, ReadControl *control = nullptr);

// One named input to read, and what came of it: what the lane reader is
// handed.
struct Request {
  std::string name;
  ReadRules rules;
  Outcome outcome;
};

} // namespace morvane::read
