// Many independent messages digested at once, one a lane.
//
// One MD5 stream cannot go faster than its chain of dependent steps allows;
// independent messages side by side fill a vector register, one message a
// 32-bit lane, and a run of files digests many times faster than a stream
// (bench/README.md). Every digest equals Md5OfString of the same bytes.
//
// A caller that reads files (one Md5Lanes a thread):
//
//   Md5Lanes lanes(64 * 1024);              // one region, reused for every file
//   std::vector<std::size_t> ready;         // lanes to see to: all of them at first
//   for (;;) {
//     for (std::size_t i : ready) {
//       if (lanes.state(i) == Md5Lanes::State::Done) {
//         report(file_of[i], lanes.Take(i));                      // now Free
//       }
//       if (lanes.state(i) == Md5Lanes::State::Free) {
//         if (no file left) continue;
//         file_of[i] = open the next file;                          // starts below
//       }
//       n = read(fd, lanes.Buffer(i).data(), lanes.Buffer(i).size()); // Free or Hungry
//       if (n < 0) { report the error; lanes.Drop(i); continue; }
//       lanes.FeedBuffer(i, n, n == 0);       // an empty last chunk is fine
//     }
//     if (!lanes.Busy()) break;
//     std::span<const std::size_t> changed = lanes.Run(8);
//     ready.assign(changed.begin(), changed.end());  // and the Free lanes, while files are left
//   }
//
// A lane is in one of four states:
//   Free    no message. Feed or FeedBuffer starts one.
//   Hungry  a message begun, its bytes so far digested or kept: it waits for
//           its next chunk.
//   Loaded  holds a chunk not yet digested, or the last chunk's end.
//   Done    its message is digested; Take gives the digest.
// Run digests the Loaded lanes side by side until at least one of them has
// consumed its chunk (Hungry) or finished its message (Done), so that the
// caller refills or empties lanes as their messages end and the rest go on.
// Run(n) goes on with the others until n lanes need the caller, and says
// which: a caller with system calls to make for each lane makes them for
// several at once, and looks at no other lane.
//
// Chunks may have any length, the last included; splitting a message
// differently never changes its digest. Speed: chunks that are whole 64-byte
// blocks, the last aside, are digested where they lie, with no copy; the
// lanes of a register are run only while at least one of them is Loaded, and
// a lone Loaded lane is digested by the one-stream path, so few messages at a
// time cost no more than digesting them one after another.
//
// The object is not safe to share between threads; objects on different
// threads share nothing. Misuse (a lane out of range, a call in the wrong
// state) throws std::logic_error and changes nothing. A moved-from object may
// only be destroyed or assigned to.
#pragma once

#include "uMd5.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace morvane {

class Md5Lanes {
public:
  enum class State { Free, Hungry, Loaded, Done };

  // Lanes as many as the fastest kernel this CPU runs takes at once (3 for
  // the portable kernel, 24 or 32 for AVX2, 64 for AVX-512;
  // MORVANE_MD5_LANES=portable, avx2 or avx512 forces one; the choice is
  // fixed here, for the object's life). Each lane gets its own buffer of
  // `buffer_bytes`, rounded up to whole 64-byte blocks, all of them in one
  // region allocated here and reused; 0 for none, for callers that feed only
  // their own memory.
  explicit Md5Lanes(std::size_t buffer_bytes = 0);
  ~Md5Lanes();
  Md5Lanes(Md5Lanes &&other) noexcept;
  Md5Lanes &operator=(Md5Lanes &&other) noexcept;
  Md5Lanes(const Md5Lanes &) = delete;
  Md5Lanes &operator=(const Md5Lanes &) = delete;

  std::size_t size() const;
  State state(std::size_t lane) const;
  // Whether any lane is Loaded: whether Run has work.
  bool Busy() const;

  // The lane's own buffer, to read its next chunk into. Empty when the
  // object was made without buffers. What is in it after FeedBuffer is the
  // engine's until the lane is Hungry, Done or Free again.
  std::span<std::uint8_t> Buffer(std::size_t lane);

  // Hands a Free or Hungry lane the next chunk of its message (a Free lane
  // starts a new one), `last` when the chunk ends it. The bytes are read in
  // place: they must stay where they are, unchanged, while the lane is
  // Loaded. After an empty chunk that is not the last the lane is Hungry.
  void Feed(std::size_t lane, std::span<const std::uint8_t> chunk, bool last);
  // Feed of the first `size` bytes of Buffer(lane).
  void FeedBuffer(std::size_t lane, std::size_t size, bool last);

  // Digests until at least one Loaded lane becomes Hungry or Done; returns
  // at once when no lane is Loaded.
  void Run();
  // Digests until at least `needing` lanes (1 when 0) became Hungry or Done,
  // or none is left Loaded, and returns those that did, each once, in the
  // order they did; every other lane keeps its state. The span stays valid
  // until the next Run.
  std::span<const std::size_t> Run(std::size_t needing);

  // The digest of a Done lane's message; the lane becomes Free.
  Md5Digest Take(std::size_t lane);
  // Forgets the lane's message, in whatever state: the lane becomes Free.
  void Drop(std::size_t lane);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace morvane
