// How each thread of the tool reads: regular files side by side, each in a
// lane of an Md5Lanes, read a chunk at a time as their lanes ask for more.
// Anything else (a FIFO, a device) is read whole through the read path once
// the files taken before it are done, so that a read that waits for ever
// holds back nothing that md5sum would have given before it.
#pragma once

#include "file_descriptor.h"
#include "input.h"
#include "md5_lanes.h"
#include "ordered_runner.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace morvane::batch {

// Reading one named input and reporting what came of it.
class ReadJob final : public Job {
public:
  ReadJob(std::string name, const ReadRules &rules, InputReport report);

  // "-" on the submitting thread: each takes what the ones before it left
  // of standard input.
  Place place() const override { return name_ == "-" ? Place::kSubmitter : Place::kWorker; }
  // Reads the input whole, through the read path.
  void Run() override { input_ = ReadInput(name_, rules_); }
  void Emit() override { report_(name_, input_); }

  const std::string &name() const { return name_; }
  const ReadRules &rules() const { return rules_; }
  void Finish(Input input) { input_ = std::move(input); }

private:
  std::string name_;
  ReadRules rules_;
  InputReport report_;
  Input input_;
};

class LaneReader final : public Worker {
public:
  // Reads `chunk` bytes at a time into a lane, a whole number of 64-byte
  // blocks. With `control`, counts the bytes read there and stops when told.
  explicit LaneReader(std::size_t chunk, ReadControl *control = nullptr);

  // How many files a reader digests at once on this CPU.
  static std::size_t Lanes();

  // A free lane for each file; none while an input waits to be read whole.
  // Jobs taken beyond it are taken all the same.
  std::size_t Room() const override;
  // A ReadJob of a regular file gets a lane and its first chunk; one that
  // fails at once (a folder, a name that does not exist) is read through the
  // read path and finished. Anything else waits for the lanes to empty.
  void Take(Job &job) override;
  // Digests until a lane needs its next chunk or finishes its file, and
  // reads the chunks asked for; once the lanes are empty, reads the next
  // input held back.
  void Work(std::vector<Job *> &done) override;

private:
  struct File {
    ReadJob *job = nullptr;
    digest::UniqueFd fd;
    std::uint64_t size = 0; // as it was when opened
    std::uint64_t read = 0;
  };

  void Start(ReadJob &job);
  void ReadChunk(std::size_t lane);
  void Finish(std::size_t lane, Input input);
  void FinishWhole(Job &job, Input input);
  bool Stopping() const;

  std::size_t chunk_;
  ReadControl *control_;
  Md5Lanes lanes_;
  std::vector<File> files_;       // by lane
  std::vector<std::size_t> free_; // lanes without a file, the last freed at the back
  std::vector<Job *> finished_;   // given back by the next Work
  std::deque<Job *> whole_;       // to be read whole, in turn, once no lane holds a file
};

} // namespace morvane::batch
