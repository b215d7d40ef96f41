// The multi-lane engine: keeps each lane's place in its message, hands the
// kernel runs of whole blocks that every running lane has, and finishes each
// message's last blocks (the bytes left over, the padding and the length) in
// a small block of the lane's own.
#include "md5_lanes.h"

#include "le_bytes.h"
#include "md5_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane::digest {
namespace {

constexpr std::size_t kBlock = 64;
constexpr std::uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Buffers an odd number of blocks apart. The kernel reads every lane's block
// at the same offset at once; at a power-of-two stride those blocks would all
// fall in the same set of the core's caches, which hold a few lines a set,
// and evict one another (-15 % for 64 lanes of 64 KiB, bench/README.md).
constexpr std::size_t Stride(std::size_t buffer_bytes) {
  return buffer_bytes / kBlock % 2 == 0 && buffer_bytes != 0 ? buffer_bytes + kBlock
                                                                : buffer_bytes;
}

struct FreeRegion {
  void operator()(std::uint8_t *region) const { std::free(region); }
};

struct Lane {
  Md5Lanes::State state = Md5Lanes::State::Free;
  // The chunk not yet consumed.
  const std::uint8_t *next = nullptr;
  std::size_t left = 0;
  bool last = false;
  std::uint64_t length = 0; // bytes fed so far
  // The blocks the kernel digests next: from the chunk, or from `tail`.
  const std::uint8_t *run = nullptr;
  std::size_t run_blocks = 0;
  bool final_run = false; // the run ends the message
  // A block begun: the bytes a chunk ended with, or the message's last
  // blocks with the padding and the length.
  std::size_t pending = 0;
  std::uint8_t tail[2 * kBlock] = {};
  Md5Digest digest{};
};

} // namespace
} // namespace morvane::digest

using morvane::digest::Lane;
using morvane::digest::LaneGroup;

struct Md5Lanes::Impl {
  morvane::digest::LanesChoice kernel;
  morvane::digest::CompressFn single; // for a lane that runs alone
  std::size_t buffer_bytes;
  std::size_t stride; // from one lane's buffer to the next
  std::unique_ptr<std::uint8_t, morvane::digest::FreeRegion> region;
  std::vector<Lane> lanes;
  // Lane l is lane l % width of group l / width: its state word w is
  // states[(l / width * 4 + w) * width + l % width].
  std::vector<std::uint32_t> states;
  std::vector<const std::uint8_t *> pointers; // a group's width at a time
  // Scratch for Run, sized once.
  std::vector<std::size_t> running;
  std::vector<LaneGroup> groups;
  std::vector<std::size_t> parked; // Hungry lanes in a group that runs
  std::vector<std::uint32_t> kept; // their state words meanwhile

  explicit Impl(std::size_t buffer);

  std::size_t Width() const { return kernel.kernel->width; }
  std::uint32_t &Word(std::size_t l, std::size_t w) {
    return states[(l / Width() * 4 + w) * Width() + l % Width()];
  }
  Lane &At(std::size_t l) {
    if (l >= lanes.size()) {
      throw std::out_of_range("Md5Lanes: no lane " + std::to_string(l));
    }
    return lanes[l];
  }
  bool Prepare(Lane &lane);
  void CompressAlone(std::size_t l, std::size_t blocks);
  void CompressTogether(std::size_t blocks);
};

Md5Lanes::Impl::Impl(std::size_t buffer)
    : kernel(morvane::digest::ActiveLanesKernel()),
      single(morvane::digest::ActiveBackend().compress),
      buffer_bytes((buffer + morvane::digest::kBlock - 1) / morvane::digest::kBlock *
                   morvane::digest::kBlock),
      stride(morvane::digest::Stride(buffer_bytes)),
      lanes(kernel.lanes()), states(kernel.lanes() * 4), pointers(kernel.lanes()),
      kept(kernel.lanes() * 4) {
  running.reserve(lanes.size());
  groups.reserve(kernel.groups);
  parked.reserve(lanes.size());
  if (buffer_bytes != 0) {
    if (stride > std::numeric_limits<std::size_t>::max() / lanes.size()) {
      throw std::bad_alloc();
    }
    // Untouched until used: a fresh page costs its first touch once, and the
    // region is reused for every message after.
    region.reset(static_cast<std::uint8_t *>(
        std::aligned_alloc(morvane::digest::kBlock, stride * lanes.size())));
    if (!region) {
      throw std::bad_alloc();
    }
  }
}

// Gives a Loaded lane with no run its next run of whole blocks. Returns false
// when it needs its next chunk first (it is then Hungry).
bool Md5Lanes::Impl::Prepare(Lane &lane) {
  using morvane::digest::kBlock;
  if (lane.pending != 0) {
    const std::size_t take = std::min(kBlock - lane.pending, lane.left);
    std::memcpy(lane.tail + lane.pending, lane.next, take);
    lane.pending += take;
    lane.next += take;
    lane.left -= take;
    if (lane.pending == kBlock) {
      lane.pending = 0;
      lane.run = lane.tail;
      lane.run_blocks = 1;
      return true;
    }
  } else if (lane.left >= kBlock) {
    lane.run = lane.next;
    lane.run_blocks = lane.left / kBlock;
    lane.next += lane.run_blocks * kBlock;
    lane.left -= lane.run_blocks * kBlock;
    return true;
  } else if (lane.left != 0) {
    std::memcpy(lane.tail, lane.next, lane.left);
    lane.pending = lane.left;
    lane.next += lane.left;
    lane.left = 0;
  }
  // The chunk is consumed; fewer than 64 bytes wait in the tail.
  if (!lane.last) {
    lane.state = State::Hungry;
    return false;
  }
  // RFC 1321, 3.1 and 3.2: a 1 bit, zeros to 56 bytes past a block's start,
  // the length in bits (mod 2^64), least significant byte first.
  const std::size_t blocks = lane.pending < kBlock - 8 ? 1 : 2;
  std::uint8_t *end = lane.tail + blocks * kBlock;
  lane.tail[lane.pending] = 0x80;
  std::memset(lane.tail + lane.pending + 1, 0, blocks * kBlock - 8 - lane.pending - 1);
  const std::uint64_t bits = lane.length << 3;
  morvane::digest::Store32LE(end - 8, static_cast<std::uint32_t>(bits));
  morvane::digest::Store32LE(end - 4, static_cast<std::uint32_t>(bits >> 32));
  lane.pending = 0;
  lane.run = lane.tail;
  lane.run_blocks = blocks;
  lane.final_run = true;
  return true;
}

// A lone lane runs faster through the one-stream path than as one lane of a
// register, and need not stop where other lanes' runs would end.
void Md5Lanes::Impl::CompressAlone(std::size_t l, std::size_t blocks) {
  std::uint32_t state[4];
  for (std::size_t w = 0; w < 4; ++w) {
    state[w] = Word(l, w);
  }
  single(state, lanes[l].run, blocks);
  for (std::size_t w = 0; w < 4; ++w) {
    Word(l, w) = state[w];
  }
}

// The groups that hold a running lane, `blocks` blocks each. Their other
// lanes read a running lane's blocks, which are there, and their state, which
// means nothing, is put back where a message waits in it.
void Md5Lanes::Impl::CompressTogether(std::size_t blocks) {
  const std::size_t width = Width();
  const std::uint8_t *stand_in = lanes[running.front()].run;
  groups.clear();
  parked.clear();
  for (std::size_t g = 0; g < kernel.groups; ++g) {
    const std::size_t first = g * width;
    const bool runs = std::any_of(lanes.begin() + first, lanes.begin() + first + width,
                                  [](const Lane &lane) { return lane.run_blocks != 0; });
    if (!runs) {
      continue;
    }
    for (std::size_t l = first; l < first + width; ++l) {
      pointers[l] = lanes[l].run_blocks != 0 ? lanes[l].run : stand_in;
      if (lanes[l].state == State::Hungry) {
        parked.push_back(l);
      }
    }
    groups.push_back({&states[g * 4 * width], &pointers[first]});
  }
  for (std::size_t i = 0; i < parked.size(); ++i) {
    for (std::size_t w = 0; w < 4; ++w) {
      kept[i * 4 + w] = Word(parked[i], w);
    }
  }
  kernel.kernel->compress(groups.data(), groups.size(), blocks);
  for (std::size_t i = 0; i < parked.size(); ++i) {
    for (std::size_t w = 0; w < 4; ++w) {
      Word(parked[i], w) = kept[i * 4 + w];
    }
  }
}

Md5Lanes::Md5Lanes(std::size_t buffer_bytes) : impl_(std::make_unique<Impl>(buffer_bytes)) {}
Md5Lanes::~Md5Lanes() = default;
Md5Lanes::Md5Lanes(Md5Lanes &&) noexcept = default;
Md5Lanes &Md5Lanes::operator=(Md5Lanes &&) noexcept = default;

std::size_t Md5Lanes::size() const {
  return impl_->lanes.size();
}

Md5Lanes::State Md5Lanes::state(std::size_t lane) const {
  return impl_->At(lane).state;
}

bool Md5Lanes::Busy() const {
  return std::any_of(impl_->lanes.begin(), impl_->lanes.end(),
                     [](const Lane &lane) { return lane.state == State::Loaded; });
}

std::span<std::uint8_t> Md5Lanes::Buffer(std::size_t lane) {
  impl_->At(lane);
  if (!impl_->region) {
    return {};
  }
  return {impl_->region.get() + lane * impl_->stride, impl_->buffer_bytes};
}

void Md5Lanes::Feed(std::size_t lane, std::span<const std::uint8_t> chunk, bool last) {
  Lane &l = impl_->At(lane);
  if (l.state != State::Free && l.state != State::Hungry) {
    throw std::logic_error("Md5Lanes: lane " + std::to_string(lane) +
                           " is not waiting for a chunk");
  }
  if (l.state == State::Free) {
    for (std::size_t w = 0; w < 4; ++w) {
      impl_->Word(lane, w) = morvane::digest::kInitialState[w];
    }
    l.length = 0;
    l.pending = 0;
  }
  l.next = chunk.data();
  l.left = chunk.size();
  l.last = last;
  l.length += chunk.size();
  l.state = chunk.empty() && !last ? State::Hungry : State::Loaded;
}

void Md5Lanes::FeedBuffer(std::size_t lane, std::size_t size, bool last) {
  const std::span<std::uint8_t> buffer = Buffer(lane);
  if (size > buffer.size()) {
    throw std::logic_error("Md5Lanes: " + std::to_string(size) + " bytes do not fit lane " +
                           std::to_string(lane) + "'s buffer");
  }
  Feed(lane, buffer.first(size), last);
}

void Md5Lanes::Run() {
  Impl &d = *impl_;
  for (;;) {
    bool event = false;
    std::size_t blocks = std::numeric_limits<std::size_t>::max();
    d.running.clear();
    for (std::size_t i = 0; i < d.lanes.size(); ++i) {
      Lane &lane = d.lanes[i];
      if (lane.state != State::Loaded) {
        continue;
      }
      if (lane.run_blocks == 0 && !d.Prepare(lane)) {
        event = true;
        continue;
      }
      d.running.push_back(i);
      blocks = std::min(blocks, lane.run_blocks);
    }
    if (event || d.running.empty()) {
      return;
    }
    if (d.running.size() == 1) {
      blocks = d.lanes[d.running.front()].run_blocks;
      d.CompressAlone(d.running.front(), blocks);
    } else {
      d.CompressTogether(blocks);
    }
    for (const std::size_t i : d.running) {
      Lane &lane = d.lanes[i];
      lane.run += blocks * morvane::digest::kBlock;
      lane.run_blocks -= blocks;
      if (lane.run_blocks == 0 && lane.final_run) {
        lane.final_run = false;
        std::uint32_t state[4];
        for (std::size_t w = 0; w < 4; ++w) {
          state[w] = d.Word(i, w);
        }
        Encode(state, lane.digest.data(), 4);
        lane.state = State::Done;
        event = true;
      }
    }
    if (event) {
      return;
    }
  }
}

Md5Digest Md5Lanes::Take(std::size_t lane) {
  Lane &l = impl_->At(lane);
  if (l.state != State::Done) {
    throw std::logic_error("Md5Lanes: lane " + std::to_string(lane) + " has no digest");
  }
  const Md5Digest digest = l.digest;
  l = Lane{};
  return digest;
}

void Md5Lanes::Drop(std::size_t lane) {
  impl_->At(lane) = Lane{};
}
