// The loop every multi-lane kernel runs. One message a lane; a group is one
// register's worth of lanes, and the 64 steps of several groups are issued
// side by side, step by step, so that while one group's chain waits on its
// last operation the others' are ready to run. Each kernel supplies only its
// register type, how it loads a block of every lane, and its step.
#pragma once

#include "md5_backend.h"
#include "md5_schedule.h"

#include <iterator>
#include <string_view>
#include <utility>

// Internal linkage, as md5_schedule.h explains.
namespace morvane::digest {
namespace {

// The steps of several groups must become one straight run of code with the
// working words in registers; compilers give up inlining bodies this large
// unless told.
#define MORVANE_LANES_INLINE [[gnu::always_inline]] inline

// What a kernel `L` supplies (its Step and Message::Load MORVANE_LANES_INLINE):
//   L::Vec                      a register of kWidth lanes' words
//   L::kWidth, L::kMaxGroups    lanes a register; most groups interleaved
//   L::Message                  a block of every lane of a group, loaded by
//                               Load(data pointers, byte offset)
//   L::LoadState / StoreState   one state word of every lane of a group
//   L::Add                      lane-wise addition
//   L::Step<N>(v, message)      step N on one group's working words

template <class L, int N, std::size_t K, std::size_t... G>
MORVANE_LANES_INLINE void StepGroups(typename L::Vec (&v)[K][4], const typename L::Message (&m)[K],
                                     std::index_sequence<G...> /*groups*/) {
  (L::template Step<N>(v[G], m[G]), ...);
}

template <class L, std::size_t K, std::size_t... N>
MORVANE_LANES_INLINE void RunLaneSteps(typename L::Vec (&v)[K][4],
                                       const typename L::Message (&m)[K],
                                       std::index_sequence<N...> /*steps*/) {
  (StepGroups<L, static_cast<int>(N)>(v, m, std::make_index_sequence<K>()), ...);
}

template <class L, std::size_t K> void CompressGroups(const LaneGroup *groups, std::size_t blocks) {
  using Vec = typename L::Vec;
  Vec s[K][4];
  for (std::size_t g = 0; g < K; ++g) {
    for (int w = 0; w < 4; ++w) {
      s[g][w] = L::LoadState(groups[g].state + w * L::kWidth);
    }
  }
  typename L::Message m[K];
  for (std::size_t offset = 0; blocks != 0; --blocks, offset += 64) {
    Vec v[K][4];
    for (std::size_t g = 0; g < K; ++g) {
      m[g].Load(groups[g].data, offset);
      for (int w = 0; w < 4; ++w) {
        v[g][w] = s[g][w];
      }
    }
    RunLaneSteps<L>(v, m, std::make_index_sequence<64>());
    for (std::size_t g = 0; g < K; ++g) {
      for (int w = 0; w < 4; ++w) {
        s[g][w] = L::Add(s[g][w], v[g][w]);
      }
    }
  }
  for (std::size_t g = 0; g < K; ++g) {
    for (int w = 0; w < 4; ++w) {
      L::StoreState(groups[g].state + w * L::kWidth, s[g][w]);
    }
  }
}

template <class L, std::size_t... K>
inline void CompressLanesOf(const LaneGroup *groups, std::size_t count, std::size_t blocks,
                            std::index_sequence<K...> /*counts*/) {
  using Fn = void (*)(const LaneGroup *, std::size_t);
  constexpr Fn kByCount[] = {&CompressGroups<L, K + 1>...};
  // More groups than the kernel interleaves run in turns: they are
  // independent, so any count is digested right.
  for (; count > std::size(kByCount); count -= std::size(kByCount), groups += std::size(kByCount)) {
    kByCount[std::size(kByCount) - 1](groups, blocks);
  }
  if (count != 0) {
    kByCount[count - 1](groups, blocks);
  }
}

// The kernel's LanesFn: `count` groups, L::kMaxGroups at a time.
template <class L>
inline void CompressLanes(const LaneGroup *groups, std::size_t count, std::size_t blocks) {
  CompressLanesOf<L>(groups, count, blocks, std::make_index_sequence<L::kMaxGroups>());
}

// The kernel's row of the dispatcher's table, from its own traits.
template <class L>
constexpr LanesKernelInfo LanesRow(LanesKernel id, std::string_view name,
                                   bool (*runs)(const CpuFeatures &)) {
  return {id, name, static_cast<std::size_t>(L::kWidth), L::kMaxGroups, &CompressLanes<L>, runs};
}

} // namespace
} // namespace morvane::digest
