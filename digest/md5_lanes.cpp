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
#include <utility>
#include <vector>

namespace morvane::digest {
namespace {

using State = Md5Lanes::State;

constexpr std::size_t kBlock = 64;
constexpr std::uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// Buffers an odd number of blocks apart, each followed by room for the
// padding. The kernel reads every lane's block
// at the same offset at once; at a power-of-two stride those blocks would all
// fall in the same set of the core's caches, which hold a few lines a set,
// and evict one another (bench/README.md).
constexpr std::size_t Stride(std::size_t buffer_bytes) {
  return buffer_bytes / kBlock % 2 == 0 && buffer_bytes != 0 ? buffer_bytes + kBlock : buffer_bytes;
}

struct FreeRegion {
  void operator()(std::uint8_t *region) const { std::free(region); }
};

// What a round looks at, kept small: every round walks all the lanes.
struct Lane {
  State state = State::Free;
  bool last = false;      // the chunk ends the message
  bool final_run = false; // the run ends the message
  // Bytes of a block begun, waiting at the start of the lane's tail: what a
  // chunk ended with. The message's last blocks, with the padding and the
  // length, are made there too.
  std::uint8_t pending = 0;
  // The chunk not yet consumed.
  const std::uint8_t *next = nullptr;
  std::size_t left = 0;
  // Where the chunk starts when it lies in the lane's own buffer, which has
  // room after it for the padding: the last blocks are then made in place
  // and digested in the same run as the rest, one round fewer a message.
  std::uint8_t *own = nullptr;
  std::uint64_t length = 0; // bytes fed so far
  // The blocks the kernel digests next: from the chunk, or from the tail.
  const std::uint8_t *run = nullptr;
  std::size_t run_blocks = 0;
};

constexpr std::size_t kTail = 2 * kBlock;

// RFC 1321, 3.1 and 3.2: after the `begun` bytes of the last block at
// `block`, a 1 bit, zeros to 56 bytes past a block's start, the length in
// bits (mod 2^64), least significant byte first. Returns the blocks it takes.
std::size_t Pad(std::uint8_t *block, std::size_t begun, std::uint64_t length) {
  const std::size_t blocks = begun < kBlock - 8 ? 1 : 2;
  std::uint8_t *end = block + blocks * kBlock;
  block[begun] = 0x80;
  std::memset(block + begun + 1, 0, blocks * kBlock - 8 - begun - 1);
  const std::uint64_t bits = length << 3;
  Store32LE(end - 8, static_cast<std::uint32_t>(bits));
  Store32LE(end - 4, static_cast<std::uint32_t>(bits >> 32));
  return blocks;
}

void RunPadding(Lane &lane, std::uint8_t *tail) {
  lane.run = tail;
  lane.run_blocks = Pad(tail, lane.pending, lane.length);
  lane.pending = 0;
  lane.final_run = true;
}

// The whole of a last chunk that starts a block, padded where it lies.
void RunInPlace(Lane &lane) {
  std::uint8_t *at = lane.own + (lane.next - lane.own);
  const std::size_t whole = lane.left / kBlock;
  lane.run = lane.next;
  lane.run_blocks = whole + Pad(at + whole * kBlock, lane.left % kBlock, lane.length);
  lane.next += lane.left;
  lane.left = 0;
  lane.final_run = true;
}

// Gives a Loaded lane with no run its next run of whole blocks: the chunk's
// own where it has some, else the tail. Returns false when the lane needs its
// next chunk first (it is then Hungry).
bool NextRun(Lane &lane, std::uint8_t *tail) {
  if (lane.pending != 0) {
    const std::size_t take = std::min(kBlock - lane.pending, lane.left);
    if (take != 0) { // an empty chunk may have no address at all
      std::memcpy(tail + lane.pending, lane.next, take);
      lane.pending += static_cast<std::uint8_t>(take);
      lane.next += take;
      lane.left -= take;
    }
    if (lane.pending == kBlock) {
      lane.pending = 0;
      lane.run = tail;
      lane.run_blocks = 1;
      return true;
    }
  } else if (lane.last && lane.own != nullptr) {
    RunInPlace(lane);
    return true;
  } else if (lane.left >= kBlock) {
    lane.run = lane.next;
    lane.run_blocks = lane.left / kBlock;
    lane.next += lane.run_blocks * kBlock;
    lane.left -= lane.run_blocks * kBlock;
    return true;
  } else if (lane.left != 0) {
    std::memcpy(tail, lane.next, lane.left);
    lane.pending = static_cast<std::uint8_t>(lane.left);
    lane.next += lane.left;
    lane.left = 0;
  }
  // The chunk is consumed; fewer than 64 bytes wait in the tail.
  if (!lane.last) {
    lane.state = State::Hungry;
    return false;
  }
  RunPadding(lane, tail);
  return true;
}

class Engine {
public:
  explicit Engine(std::size_t buffer);

  std::size_t size() const { return lanes_.size(); }
  Lane &At(std::size_t l) {
    if (l >= lanes_.size()) {
      throw std::out_of_range("Md5Lanes: no lane " + std::to_string(l));
    }
    return lanes_[l];
  }
  bool AnyLoaded() const {
    return std::any_of(lanes_.begin(), lanes_.end(),
                       [](const Lane &lane) { return lane.state == State::Loaded; });
  }
  const Md5Digest &DigestOf(std::size_t l) const { return digests_[l]; }
  std::span<std::uint8_t> Buffer(std::size_t l) {
    At(l);
    if (!region_) {
      return {};
    }
    return {region_.get() + l * stride_, buffer_bytes_};
  }
  void Start(std::size_t l);
  // Rounds until `needing` lanes became Hungry or Done, or none is Loaded.
  std::span<const std::size_t> Run(std::size_t needing);

private:
  // One round: gives every Loaded lane a run, digests as many blocks as all
  // the runs have, finishes the messages that ended; the lanes that became
  // Hungry or Done go to changed_. False, with nothing digested, when none
  // runs or giving them runs made `needing` lanes Hungry.
  bool Round(std::size_t needing);

  // State word w of the message in slot s.
  std::uint32_t &SlotWord(std::size_t s, std::size_t w) {
    const std::size_t width = kernel_.kernel->width;
    return states_[(s / width * 4 + w) * width + s % width];
  }
  std::uint32_t &Word(std::size_t l, std::size_t w) { return SlotWord(slot_[l], w); }
  bool Runs(std::size_t s) const { return lanes_[owner_[s]].run_blocks != 0; }
  void GatherRuns(std::size_t &blocks);
  void CompressAlone(std::size_t l, std::size_t blocks);
  void CompressScalar(std::size_t blocks);
  void Pack();
  void CompressTogether(std::size_t blocks);
  void Advance(std::size_t blocks);

  LanesChoice kernel_;
  CompressFn single_; // for a lane that runs alone
  LanesFn scalar_;    // for a few that run
  std::size_t buffer_bytes_;
  std::size_t stride_; // from one lane's buffer to the next
  std::unique_ptr<std::uint8_t, FreeRegion> region_;
  std::vector<Lane> lanes_;
  std::vector<std::uint8_t> tails_; // kTail bytes a lane
  std::vector<Md5Digest> digests_;  // by lane, once Done
  // A lane's message sits in a slot of the kernel's registers, slot s being
  // lane s % width of group s / width: its state word w is
  // states_[(s / width * 4 + w) * width + s % width]. Messages move between
  // slots so that the ones running fill as few groups as they can.
  std::vector<std::size_t> slot_;  // by lane
  std::vector<std::size_t> owner_; // by slot: the lane whose message is there
  std::vector<std::uint32_t> states_;
  std::vector<const std::uint8_t *> pointers_; // by slot
  // Scratch for Round, sized once.
  std::vector<std::size_t> running_;
  std::vector<LaneGroup> groups_;
  std::vector<std::size_t> parked_;  // slots of Hungry lanes in a group that runs
  std::vector<std::uint32_t> kept_;  // their state words meanwhile
  std::vector<std::size_t> changed_; // what Run hands back
};

Engine::Engine(std::size_t buffer)
    : kernel_(ActiveLanesKernel()), single_(ActiveBackend().compress),
      scalar_(LanesPortableRow().compress), buffer_bytes_((buffer + kBlock - 1) / kBlock * kBlock),
      stride_(buffer_bytes_ != 0 ? Stride(buffer_bytes_ + kTail) : 0), lanes_(kernel_.lanes()),
      tails_(kernel_.lanes() * kTail), digests_(kernel_.lanes()), slot_(kernel_.lanes()),
      owner_(kernel_.lanes()), states_(kernel_.lanes() * 4), pointers_(kernel_.lanes()),
      kept_(kernel_.lanes() * 4) {
  changed_.reserve(lanes_.size());
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    slot_[l] = owner_[l] = l;
  }
  running_.reserve(lanes_.size());
  groups_.reserve(lanes_.size());
  parked_.reserve(lanes_.size());
  if (buffer_bytes_ != 0) {
    if (stride_ > std::numeric_limits<std::size_t>::max() / lanes_.size()) {
      throw std::bad_alloc();
    }
    // Untouched until used: a fresh page costs its first touch once, and the
    // region is reused for every message after.
    region_.reset(static_cast<std::uint8_t *>(std::aligned_alloc(kBlock, stride_ * lanes_.size())));
    if (!region_) {
      throw std::bad_alloc();
    }
  }
}

void Engine::Start(std::size_t l) {
  lanes_[l] = Lane{};
  for (std::size_t w = 0; w < 4; ++w) {
    Word(l, w) = kInitialState[w];
  }
}

std::span<const std::size_t> Engine::Run(std::size_t needing) {
  changed_.clear();
  while (Round(std::max<std::size_t>(needing, 1))) {
  }
  return changed_;
}

bool Engine::Round(std::size_t needing) {
  if (changed_.size() >= needing) {
    return false;
  }
  std::size_t blocks = 0;
  GatherRuns(blocks);
  if (running_.empty() || changed_.size() >= needing) {
    return false;
  }
  if (running_.size() == 1) {
    blocks = lanes_[running_.front()].run_blocks;
    CompressAlone(running_.front(), blocks);
  } else if (running_.size() < kernel_.scalar_below) {
    CompressScalar(blocks);
  } else {
    Pack();
    CompressTogether(blocks);
  }
  Advance(blocks);
  return true;
}

// The Loaded lanes with a run into running_, and in `blocks` the fewest
// blocks any of them has; those that need their next chunk first into
// changed_.
void Engine::GatherRuns(std::size_t &blocks) {
  blocks = std::numeric_limits<std::size_t>::max();
  running_.clear();
  for (std::size_t l = 0; l < lanes_.size(); ++l) {
    Lane &lane = lanes_[l];
    if (lane.state != State::Loaded) {
      continue;
    }
    if (lane.run_blocks == 0 && !NextRun(lane, &tails_[l * kTail])) {
      changed_.push_back(l);
      continue;
    }
    running_.push_back(l);
    blocks = std::min(blocks, lane.run_blocks);
  }
}

// A lone lane runs faster through the one-stream path than as one lane of a
// register, and need not stop where other lanes' runs would end.
void Engine::CompressAlone(std::size_t l, std::size_t blocks) {
  std::uint32_t state[4];
  for (std::size_t w = 0; w < 4; ++w) {
    state[w] = Word(l, w);
  }
  single_(state, lanes_[l].run, blocks);
  for (std::size_t w = 0; w < 4; ++w) {
    Word(l, w) = state[w];
  }
}

// A few running lanes go faster as scalar streams side by side than as a
// few lanes of a register's group, which costs the whole group.
void Engine::CompressScalar(std::size_t blocks) {
  const std::size_t count = running_.size();
  groups_.clear();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t l = running_[i];
    for (std::size_t w = 0; w < 4; ++w) {
      kept_[i * 4 + w] = Word(l, w);
    }
    pointers_[i] = lanes_[l].run;
    groups_.push_back({&kept_[i * 4], &pointers_[i]});
  }
  scalar_(groups_.data(), count, blocks);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t w = 0; w < 4; ++w) {
      Word(running_[i], w) = kept_[i * 4 + w];
    }
  }
}

// Moves the running messages into as few groups as can hold them, when
// they are spread over more: a group costs the same however few of its lanes
// run. Nothing moves while every lane is kept busy.
void Engine::Pack() {
  const std::size_t width = kernel_.kernel->width;
  const std::size_t needed = (running_.size() + width - 1) / width * width;
  std::size_t into = 0; // the next slot below `needed` to look at
  for (const std::size_t l : running_) {
    if (slot_[l] < needed) {
      continue;
    }
    while (Runs(into)) {
      ++into;
    }
    // Swap the messages in the two slots, state and all.
    const std::size_t from = slot_[l];
    const std::size_t other = owner_[into];
    for (std::size_t w = 0; w < 4; ++w) {
      std::swap(SlotWord(from, w), SlotWord(into, w));
    }
    slot_[l] = into;
    slot_[other] = from;
    owner_[into] = l;
    owner_[from] = other;
  }
}

// The groups that hold a running message, `blocks` blocks each. Their other
// slots read a running message's blocks, which are there, and their state,
// which means nothing, is put back where a message waits in it.
void Engine::CompressTogether(std::size_t blocks) {
  const std::size_t width = kernel_.kernel->width;
  std::uint64_t active = 0; // a bit a group; kernels take at most 8
  for (const std::size_t l : running_) {
    pointers_[slot_[l]] = lanes_[l].run;
    active |= std::uint64_t{1} << (slot_[l] / width);
  }
  const std::uint8_t *stand_in = lanes_[running_.front()].run;
  groups_.clear();
  parked_.clear();
  for (std::size_t g = 0; g < kernel_.groups; ++g) {
    if ((active >> g & 1) == 0) {
      continue;
    }
    for (std::size_t s = g * width; s < (g + 1) * width; ++s) {
      const Lane &lane = lanes_[owner_[s]];
      if (lane.run_blocks == 0) {
        pointers_[s] = stand_in;
        if (lane.state == State::Hungry) {
          parked_.push_back(s);
        }
      }
    }
    groups_.push_back({&states_[g * 4 * width], &pointers_[g * width]});
  }
  for (std::size_t i = 0; i < parked_.size(); ++i) {
    for (std::size_t w = 0; w < 4; ++w) {
      kept_[i * 4 + w] = SlotWord(parked_[i], w);
    }
  }
  kernel_.kernel->compress(groups_.data(), groups_.size(), blocks);
  for (std::size_t i = 0; i < parked_.size(); ++i) {
    for (std::size_t w = 0; w < 4; ++w) {
      SlotWord(parked_[i], w) = kept_[i * 4 + w];
    }
  }
}

// Moves the running lanes `blocks` on; those whose last run ends are Done.
void Engine::Advance(std::size_t blocks) {
  for (const std::size_t l : running_) {
    Lane &lane = lanes_[l];
    lane.run += blocks * kBlock;
    lane.run_blocks -= blocks;
    if (lane.run_blocks != 0 || !lane.final_run) {
      continue;
    }
    std::uint32_t state[4];
    for (std::size_t w = 0; w < 4; ++w) {
      state[w] = Word(l, w);
    }
    Encode(state, digests_[l].data(), 4);
    lane.final_run = false;
    lane.state = State::Done;
    changed_.push_back(l);
  }
}

} // namespace
} // namespace morvane::digest

namespace morvane {

struct Md5Lanes::Impl : morvane::digest::Engine {
  using Engine::Engine;
};

Md5Lanes::Md5Lanes(std::size_t buffer_bytes) : impl_(std::make_unique<Impl>(buffer_bytes)) {}
Md5Lanes::~Md5Lanes() = default;
Md5Lanes::Md5Lanes(Md5Lanes &&) noexcept = default;
Md5Lanes &Md5Lanes::operator=(Md5Lanes &&) noexcept = default;

std::size_t Md5Lanes::size() const {
  return impl_->size();
}

Md5Lanes::State Md5Lanes::state(std::size_t lane) const {
  return impl_->At(lane).state;
}

bool Md5Lanes::Busy() const {
  return impl_->AnyLoaded();
}

std::span<std::uint8_t> Md5Lanes::Buffer(std::size_t lane) {
  return impl_->Buffer(lane);
}

void Md5Lanes::Feed(std::size_t lane, std::span<const std::uint8_t> chunk, bool last) {
  auto *l = &impl_->At(lane);
  if (l->state != State::Free && l->state != State::Hungry) {
    throw std::logic_error("Md5Lanes: lane " + std::to_string(lane) +
                           " is not waiting for a chunk");
  }
  if (l->state == State::Free) {
    impl_->Start(lane);
  }
  l->next = chunk.data();
  l->left = chunk.size();
  l->own = nullptr;
  l->last = last;
  l->length += chunk.size();
  l->state = chunk.empty() && !last ? State::Hungry : State::Loaded;
}

void Md5Lanes::FeedBuffer(std::size_t lane, std::size_t size, bool last) {
  const std::span<std::uint8_t> buffer = Buffer(lane);
  if (size > buffer.size()) {
    throw std::logic_error("Md5Lanes: " + std::to_string(size) + " bytes do not fit lane " +
                           std::to_string(lane) + "'s buffer");
  }
  Feed(lane, buffer.first(size), last);
  impl_->At(lane).own = buffer.data();
}

void Md5Lanes::Run() {
  impl_->Run(1);
}

std::span<const std::size_t> Md5Lanes::Run(std::size_t needing) {
  return impl_->Run(needing);
}

Md5Digest Md5Lanes::Take(std::size_t lane) {
  auto &l = impl_->At(lane);
  if (l.state != State::Done) {
    throw std::logic_error("Md5Lanes: lane " + std::to_string(lane) + " has no digest");
  }
  l = {};
  return impl_->DigestOf(lane);
}

void Md5Lanes::Drop(std::size_t lane) {
  impl_->At(lane) = {};
}

} // namespace morvane
