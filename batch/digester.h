// The one place where the tools read and digest what they are given, several
// inputs at once. Names go in in the order their results are to be reported;
// each result comes back in that same order, one report at a time, to the
// report handed in with it. How the reading is done (regular files side by
// side in the lanes of an Md5Lanes, each thread its own) is hidden here; the
// modes only name inputs and write results.
#pragma once

#include "ordered_runner.h"
#include "read_input.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace morvane::batch {

using read::Outcome;
using read::ReadRules;

class Digester {
public:
  // Told what came of reading the input `name`.
  using Report = std::function<void(const std::string &name, const Outcome &outcome)>;

  // `jobs` threads read at once, by `rules`.
  Digester(unsigned jobs, const ReadRules &rules);
  Digester(const Digester &) = delete;
  Digester &operator=(const Digester &) = delete;

  // Reads `name` and calls `report` with what came of it. Standard input is
  // read on this thread in its turn. May wait while too many results are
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

  // One input to read, or a note to make in its turn.
  class Job {
  public:
    // Read under `control`.
    Job(read::Request request, Report report, read::ReadControl &control);
    explicit Job(std::function<void()> note);

    Place place() const;
    void Run();
    void Emit();
    read::Request &request() { return request_; }

  private:
    read::Request request_;
    Report report_;
    std::function<void()> note_;
    read::ReadControl *control_ = nullptr;
  };

private:
  ReadRules rules_;
  read::ReadControl control_; // before the runner: its workers use it
  OrderedRunner<Job> runner_;
};

} // namespace morvane::batch
