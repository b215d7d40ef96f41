// The one place where the tool reads and digests what it is given, several
// inputs at once. Names go in in the order their results are to be reported;
// each result comes back in that same order, one report at a time, to the
// report handed in with it. How the reading is done (regular files side by
// side in the lanes of an Md5Lanes, each thread its own) is hidden here; the
// modes only name inputs and write results.
#pragma once

#include "input.h"
#include "ordered_runner.h"

#include <cstdint>
#include <functional>
#include <string>

namespace morvane::batch {

class Digester {
public:
  using Report = InputReport;

  // `jobs` threads read at once, by `rules`.
  Digester(unsigned jobs, const ReadRules &rules);

  // Reads `name` ("-" is standard input, read on this thread in its turn) and
  // calls `report` with what came of it. May wait while too many results are
  // waiting for their turn, so that memory stays bounded.
  void Digest(std::string name, Report report);
  // Calls `report` in its turn among the digests: for what needs no reading,
  // such as a message about a list's line or a folder.
  void Note(std::function<void()> report);
  // Returns once every report handed in so far has been made.
  void Drain();

  // From any thread: every input not yet read, and those being read, are
  // reported `stopped` as soon as their turn comes, which is soon; nothing
  // more is opened. Drain then returns quickly.
  void Stop();
  // The bytes read so far, from any thread.
  std::uint64_t BytesRead() const;

private:
  ReadRules rules_;
  ReadControl control_; // before the runner: its workers use it
  OrderedRunner runner_;
};

} // namespace morvane::batch
