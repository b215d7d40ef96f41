// The portable multi-lane kernel, always built: a few scalar streams, one
// message each, interleaved step by step. One stream waits on its chain most
// of the time (4.5 cycles a step, for one or two operations a cycle); the
// others fill those cycles.
#include "md5_lanes_kernel.h"
#include "md5_portable_path.h"

namespace morvane::digest {
namespace {

struct PortableLanes {
  using Vec = std::uint32_t;
  static constexpr int kWidth = 1;
  static constexpr std::size_t kMaxGroups = 4;

  struct Message {
    const std::uint8_t *block;
    MORVANE_LANES_INLINE void Load(const std::uint8_t *const *data, std::size_t offset) {
      block = data[0] + offset;
    }
  };

  static Vec LoadState(const std::uint32_t *word) { return *word; }
  static void StoreState(std::uint32_t *word, Vec v) { *word = v; }
  static Vec Add(Vec x, Vec y) { return x + y; }

  template <int N> MORVANE_LANES_INLINE static void Step(Vec (&v)[4], const Message &m) {
    PortablePath{m.block}.Step<N>(v);
  }
};

} // namespace

const LanesKernelInfo &LanesPortableRow() {
  static constexpr LanesKernelInfo kRow = LanesRow<PortableLanes>(
      LanesKernel::Portable, "portable", [](const CpuFeatures & /*cpu*/) { return true; });
  return kRow;
}

} // namespace morvane::digest
