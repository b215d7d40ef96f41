// How each thread reads: regular files side by side, each in a lane of an
// Md5Lanes, read a chunk at a time as their lanes ask for more, the requests
// of many files made together (file_io.h). Anything else (a FIFO, a device,
// standard input) is read whole through ReadInput once the files taken
// before it are done, so that a read that waits for ever holds back nothing
// that md5sum would have given before it.
#pragma once

#include "file_io.h"
#include "md5_lanes.h"
#include "read_input.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

namespace morvane::read {

class LaneReader final {
public:
  // How the files are asked for: kBatched through io_uring where the kernel
  // allows it (many files' requests in one system call), else kCalls, a
  // system call each.
  enum class Io { kBatched, kCalls };

  // Reads `chunk` bytes at a time into a lane, a whole number of 64-byte
  // blocks. With `control`, counts the bytes read there, stops when told, and
  // shares with the run's other readers what it learns of the storage's pace.
  //
  // Storage found slow (reads waited for several milliseconds each, as a
  // disk head's seeks make them: a hard disk, a USB stick, a share) is read as one head reads best:
  // a system call a request, in the order made, one thread at a time; files of more than a few MiB
  // in pieces of 16 MiB, one file after another, each piece one seek. Measured rather than asked of
  // the kernel: a virtual disk says it spins whatever it lies on, and FUSE or a network file system
  // says nothing.
  explicit LaneReader(std::size_t chunk, ReadControl *control = nullptr, Io io = Io::kBatched);
  // The same, asking for its files through `io` (for tests that script the
  // kernel's answers); a system call a request where it is null. Should `io`
  // stop taking requests, the reader goes on with a system call a request.
  LaneReader(std::size_t chunk, ReadControl *control, std::unique_ptr<FileIo> io);
  LaneReader(const LaneReader &) = delete;
  LaneReader &operator=(const LaneReader &) = delete;
  ~LaneReader();

  // How many files a reader digests at once on this CPU.
  static std::size_t Lanes();
  // How this reader asks for its files: kBatched only where the kernel
  // allowed it, and while it goes on allowing it.
  Io io() const { return io_kind_; }

  // Room for as many files again as it has lanes, so that the next ones are
  // looked up while the lanes run; none once an input that is not a regular
  // file waits to be read whole. Requests taken beyond it are taken all the
  // same.
  std::size_t Room() const;
  // Takes `request`, known by `tag` when it is given back; it stays the
  // caller's and must stay where it is until then. Standard input and names
  // that are not regular files wait for the lanes to empty and are read
  // whole through ReadInput; the rest is looked up, and a regular file gets a
  // lane as one frees up, while one that fails at once (a folder, a name that
  // does not exist) is finished with md5sum's words for it.
  void Take(Request &request, std::uint64_t tag);
  // Makes the requests due (lookups, the first chunk of files given a lane,
  // the next chunk of lanes that asked), takes in the answers, then digests
  // until several lanes need their next chunk or finish their file; once
  // nothing else is under way, reads the next input held back. Adds the tags
  // of the requests finished to `done`, each once. Called only while it holds
  // some.
  void Work(std::vector<std::uint64_t> &done);

private:
  // A request taken and the tag it goes back with.
  struct Held {
    Request *request = nullptr;
    std::uint64_t tag = 0;
  };
  // A request being looked up, in the order taken. A deque, so that `st`
  // stays where the kernel writes it while others come and go.
  struct Lookup {
    Held job; // no request once finished (stopped)
    struct statx st {};
    bool asked = false;
    bool answered = false;
    std::int64_t result = 0;
  };
  struct File {
    Held job;               // no request while the lane has no file
    std::uint64_t size = 0; // as it was when looked up
    dev_t device = 0;       // which file it was, to know it again
    std::uint64_t inode = 0;
    std::uint64_t read = 0;
    std::size_t want = 0;  // what the last read asked for
    bool asking = false;   // a read of it not yet answered
    bool blocking = false; // opened by the reader itself, for reads that wait
    bool opened = false;   // its first read was asked
    // Where a large file is read at a slow pace, a piece at a time.
    std::unique_ptr<std::uint8_t[]> piece;
  };

  void MakeRequests();
  void Observe();
  bool Probe();
  void EnterSlowPace();
  std::span<std::uint8_t> PieceFor(std::size_t lane);
  void Unpark();
  void ResetFile(std::size_t lane);
  void Open(std::size_t lane, const Lookup &lookup);
  void FirstRead(std::size_t lane);
  bool OpenBlocking(std::size_t lane);
  void Ask(std::size_t needed);
  void FallBackToCalls();
  void ReadNext(std::size_t lane);
  std::size_t WantOf(const File &file, std::size_t buffer) const;
  void TakeAnswers();
  void Answer(const Completion &completion);
  void Looked(Lookup &lookup);
  void Opened(std::size_t lane, std::int64_t result);
  void ReadInto(std::size_t lane, std::int64_t result);
  void Finish(std::size_t lane, Outcome outcome);
  void FinishWhole(Held job, Outcome outcome);
  void StopAll();
  bool Idle() const;
  std::size_t LookedUpAhead() const;
  bool Stopping() const;

  std::size_t chunk_;
  std::unique_ptr<ReadControl> own_control_; // when the caller gave none
  ReadControl *control_;
  bool slow_ = false;                 // reading at a disk head's pace
  std::chrono::nanoseconds waited_{}; // for the reads answered since the last look
  std::uint64_t reads_answered_ = 0;
  bool probed_ = false; // the first probe was made
  std::vector<std::unique_ptr<std::uint8_t[]>> spare_pieces_;
  std::size_t pieces_ = 0;          // made, spare or not
  std::vector<std::size_t> parked_; // lanes waiting for a piece
  Md5Lanes lanes_;
  std::size_t needing_; // lanes Run goes on until
  std::unique_ptr<FileIo> io_;
  Io io_kind_;
  bool io_broken_ = false; // io_ takes no more requests: FallBackToCalls at the next turn
  // Devices whose files answered a read that would wait with EAGAIN: their
  // files are opened by the reader itself, for reads that wait.
  std::vector<dev_t> blocking_devices_;
  std::vector<File> files_;         // by lane
  std::vector<std::size_t> free_;   // lanes without a file, the last freed at the back
  std::vector<std::size_t> hungry_; // lanes whose next chunk is to be asked for
  std::deque<Lookup> lookups_;
  std::uint64_t first_lookup_ = 0; // the number of lookups_.front(), for the tags
  std::size_t lookups_asked_ = 0;  // asked and not yet answered
  std::vector<Completion> answers_;
  std::vector<Completion> answering_;   // those being taken in
  std::vector<std::uint64_t> finished_; // given back by the next Work
  std::deque<Held> whole_;              // to be read whole, in turn, once no lane holds a file
};
} // namespace morvane::read
