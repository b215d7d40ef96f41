// How the lane reader asks the kernel for files: requests (look a name up,
// open and read, read on, close) made in batches and answered later. Through
// io_uring a batch of many files costs one system call, where a call each
// costs several microseconds on a virtual machine; and from cold, many reads
// wait on the disk at once instead of one. Where io_uring is missing or
// refused, the same requests are made one system call each, answered at once.
#pragma once

#include "regular_file.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace morvane::read {

// A request's answer: the tag it was made with and what its system call
// returns (bytes read, 0, or a negative errno).
struct Completion {
  std::uint64_t tag;
  std::int64_t result;
};

// Open files live in numbered slots, one a lane.
class FileIo {
public:
  FileIo() = default;
  FileIo(const FileIo &) = delete;
  FileIo &operator=(const FileIo &) = delete;
  // Waits for what was asked and not yet answered: the buffers are the
  // caller's until then.
  virtual ~FileIo() = default;

  // How many more requests may be made before Flush; OpenAndRead makes two.
  virtual std::size_t Room() const = 0;
  // Requests asked and not yet answered.
  virtual std::size_t Pending() const = 0;

  // The type and size of what `path` names, links followed, into `out`.
  // `path` and `out` must stay until it is answered.
  virtual void Stat(const char *path, struct statx *out, std::uint64_t tag) = 0;
  // Opens `path` for reading without waiting (close-on-exec, never a
  // controlling terminal) into `slot`, closing what was there; then, only if
  // that worked, reads up to `buffer.size()` bytes from its start. A read not
  // made is answered -ECANCELED.
  virtual void OpenAndRead(const char *path, unsigned slot, std::span<std::uint8_t> buffer,
                           std::uint64_t open_tag, std::uint64_t read_tag) = 0;
  // Reads up to `buffer.size()` bytes of the slot's file from `offset`.
  virtual void Read(unsigned slot, std::span<std::uint8_t> buffer, std::uint64_t offset,
                    std::uint64_t tag) = 0;
  // Closes the slot's file, if any; answers nothing.
  virtual void Close(unsigned slot) = 0;
  // Puts `file`, opened by the caller, into `slot` in place of what was
  // there; reads of the slot read it from then on. Made at once: call it only
  // while nothing asked of the slot waits for an answer.
  virtual void Adopt(unsigned slot, digest::UniqueFd file) = 0;

  // Starts what was asked; then, with `wait` and something asked, waits
  // until at least one answer is in. Appends every answer in to `done`.
  // False once what is asked can no longer be started (the kernel refuses it
  // for good): nothing asked and not yet answered will be, and the caller
  // goes on without this FileIo, whose destructor still waits for what it
  // did start.
  [[nodiscard]] virtual bool Flush(bool wait, std::vector<Completion> &done) = 0;

  // How long requests kept the caller waiting since the last call, in all:
  // system calls' own time, or Flush's waits for the ring's answers. What
  // tells storage's pace.
  virtual std::chrono::nanoseconds TakeWaited() = 0;
  // Reads a byte of `path` at `offset` at once, on the caller's thread, and
  // says how long that took; nothing when it could not be read. Unlike a
  // wait for the kernel's workers, it is not drawn out by a busy machine.
  virtual std::optional<std::chrono::nanoseconds> TimedRead(const std::string &path,
                                                            std::uint64_t offset) = 0;
};

// Through io_uring with `slots` slots; null where the kernel does not have
// it or refuses it (a container's filter, a sysctl).
std::unique_ptr<FileIo> MakeRingIo(unsigned slots);
// A system call each.
std::unique_ptr<FileIo> MakeCallIo(unsigned slots);

} // namespace morvane::read
