// Picks the compression path and the multi-lane kernel: what the CPU has is
// read once; the choices are pure functions of it and of the forcing
// variables, cached after the first use.
#include "md5_backend.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#if MORVANE_MD5_X86
#include <cpuid.h>
#endif

namespace morvane::digest {
namespace {

#if MORVANE_MD5_X86

std::uint64_t ReadXcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

CpuFeatures Detect() {
  CpuidWords words;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
    return {};
  }
  words.max_leaf = eax;
  words.vendor_ebx = ebx;
  words.vendor_edx = edx;
  words.vendor_ecx = ecx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) {
    words.leaf1_eax = eax;
    words.leaf1_ecx = ecx;
    if ((ecx & bit_OSXSAVE) != 0) {
      words.xcr0 = ReadXcr0();
    }
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
    words.leaf7_ebx = ebx;
  }
  return DecodeCpuid(words);
}

#else

CpuFeatures Detect() {
  return {};
}

#endif

bool Always(const CpuFeatures & /*cpu*/) {
  return true;
}
[[maybe_unused]] bool HasBmi1(const CpuFeatures &cpu) {
  return cpu.bmi1;
}
[[maybe_unused]] bool HasAvx2(const CpuFeatures &cpu) {
  return cpu.avx2;
}
[[maybe_unused]] bool HasAvx512F(const CpuFeatures &cpu) {
  return cpu.avx512f;
}
[[maybe_unused]] bool HasAvx512Vl(const CpuFeatures &cpu) {
  return cpu.avx512vl;
}
// The one-lane AVX-512 path is never chosen by itself: its four-operation
// step should beat the scalar path's four and a half where vector operations
// take one cycle, yet it measured 7 % slower than `bmi1` on such a core (an
// Intel Xeon with AVX-512), and 44 % slower where they take two (AMD family
// 1Ah; bench/README.md). MORVANE_MD5_BACKEND=avx512vl is the way to it.
bool Never(const CpuFeatures & /*cpu*/) {
  return false;
}

// In rising order of preference.
// clang-format off
constexpr std::array kBackends{
    BackendInfo{Backend::Portable, "portable", &CompressPortable, &Always, &Always},
#if MORVANE_MD5_X86
    BackendInfo{Backend::X86Bmi1, "bmi1", &CompressX86Bmi1, &HasBmi1, &HasBmi1},
    BackendInfo{Backend::X86Avx512, "avx512vl", &CompressX86Avx512, &HasAvx512Vl, &Never},
#endif
};

// Widths are the lanes of a register; the most groups each kernel file
// instantiates (kMaxGroups there) must match.
constexpr std::array kLanesKernels{
    LanesKernelInfo{LanesKernel::Portable, "portable", 1, 4, &CompressLanesPortable, &Always},
#if MORVANE_MD5_X86
    LanesKernelInfo{LanesKernel::X86Avx2, "avx2", 8, 4, &CompressLanesX86Avx2, &HasAvx2},
    LanesKernelInfo{LanesKernel::X86Avx512, "avx512", 16, 8, &CompressLanesX86Avx512, &HasAvx512F},
#endif
};
// clang-format on

template <class Info, std::size_t N>
const Info *FindByName(const std::array<Info, N> &table, std::string_view name) {
  for (const Info &info : table) {
    if (info.name == name) {
      return &info;
    }
  }
  return nullptr;
}

// Groups a kernel interleaves on `cpu`: enough independent chains to keep
// its units busy while each waits on its own last step. Measured on an Intel
// core with one-cycle vector operations (bench/README.md, "Many messages at
// once"): the portable and AVX2 kernels peak at 3, AVX-512 flattens from 2 on
// and takes 4 for a margin. AMD family 1Ah takes two cycles an operation on
// a chain twice as long with twice the units to fill: 6 groups, where the
// AVX-512 round function alone measured 27 GB/s against 21 with 4.
std::size_t GroupsFor(LanesKernel id, const CpuFeatures &cpu) {
  if (id == LanesKernel::X86Avx512) {
    return cpu.SlowVectorChain() ? 6 : 4;
  }
  return 3;
}

std::string_view Environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Racing first calls all compute the same answer, so a plain store is enough.
std::atomic<const BackendInfo *> g_active{nullptr};

std::mutex g_lanes_mutex;
std::optional<LanesChoice> g_lanes; // guarded by g_lanes_mutex

} // namespace

CpuFeatures DecodeCpuid(const CpuidWords &words) {
  // The bits, as CPUID numbers them.
  constexpr std::uint32_t kOsxsave = 1U << 27;  // leaf 1, ECX
  constexpr std::uint32_t kBmi1 = 1U << 3;      // leaf 7, EBX
  constexpr std::uint32_t kAvx2 = 1U << 5;      // leaf 7, EBX
  constexpr std::uint32_t kAvx512F = 1U << 16;  // leaf 7, EBX
  constexpr std::uint32_t kAvx512Vl = 1U << 31; // leaf 7, EBX
  CpuFeatures found;
  // "AuthenticAMD", as CPUID spells it across EBX, EDX, ECX.
  found.amd = words.vendor_ebx == 0x68747541 && words.vendor_edx == 0x69746E65 &&
              words.vendor_ecx == 0x444D4163;
  if (words.max_leaf < 1) {
    return found;
  }
  const std::uint32_t base_family = (words.leaf1_eax >> 8) & 0xF;
  found.family = base_family == 0xF ? base_family + ((words.leaf1_eax >> 20) & 0xFF) : base_family;
  if (words.max_leaf < 7) {
    return found;
  }
  const std::uint32_t ebx = words.leaf7_ebx;
  found.bmi1 = (ebx & kBmi1) != 0;
  // A CPU with AVX under an OS that does not save the registers' state on a
  // task switch would fault on the first instruction: XMM and YMM state for
  // AVX2; those, the opmasks and both halves of the ZMM state for AVX-512.
  constexpr std::uint64_t kYmmState = 0x6;
  constexpr std::uint64_t kZmmState = 0xE6;
  const std::uint64_t xcr0 = (words.leaf1_ecx & kOsxsave) != 0 ? words.xcr0 : 0;
  found.avx2 = (xcr0 & kYmmState) == kYmmState && (ebx & kAvx2) != 0;
  found.avx512f = (xcr0 & kZmmState) == kZmmState && (ebx & kAvx512F) != 0;
  found.avx512vl = found.avx512f && (ebx & kAvx512Vl) != 0;
  return found;
}

const CpuFeatures &ThisCpu() {
  static const CpuFeatures features = Detect();
  return features;
}

std::span<const BackendInfo> AllBackends() {
  return kBackends;
}

const BackendInfo *FindBackend(std::string_view name) {
  return FindByName(kBackends, name);
}

const BackendInfo &ChooseBackend(const CpuFeatures &cpu, std::string_view forced) {
  if (const BackendInfo *info = FindBackend(forced); info != nullptr && info->runs(cpu)) {
    return *info;
  }
  for (std::size_t i = kBackends.size(); i-- > 0;) {
    if (kBackends[i].preferred(cpu)) {
      return kBackends[i];
    }
  }
  return kBackends.front();
}

const BackendInfo &ActiveBackend() {
  const BackendInfo *info = g_active.load(std::memory_order_acquire);
  if (info == nullptr) {
    info = &ChooseBackend(ThisCpu(), Environment("MORVANE_MD5_BACKEND"));
    g_active.store(info, std::memory_order_release);
  }
  return *info;
}

bool ForceBackend(std::optional<Backend> id) {
  if (!id) {
    g_active.store(&ChooseBackend(ThisCpu(), Environment("MORVANE_MD5_BACKEND")),
                   std::memory_order_release);
    return true;
  }
  for (const BackendInfo &info : kBackends) {
    if (info.id == *id && info.supported()) {
      g_active.store(&info, std::memory_order_release);
      return true;
    }
  }
  return false;
}

std::span<const LanesKernelInfo> AllLanesKernels() {
  return kLanesKernels;
}

const LanesKernelInfo *FindLanesKernel(std::string_view name) {
  return FindByName(kLanesKernels, name);
}

LanesChoice ChooseLanesKernel(const CpuFeatures &cpu, std::string_view forced) {
  const LanesKernelInfo *kernel = FindLanesKernel(forced);
  if (kernel == nullptr || !kernel->runs(cpu)) {
    // The widest that runs: more lanes a register, the same operations.
    kernel = &kLanesKernels.front();
    for (const LanesKernelInfo &info : kLanesKernels) {
      if (info.runs(cpu)) {
        kernel = &info;
      }
    }
  }
  return {kernel, GroupsFor(kernel->id, cpu)};
}

LanesChoice ActiveLanesKernel() {
  const std::lock_guard lock(g_lanes_mutex);
  if (!g_lanes) {
    g_lanes = ChooseLanesKernel(ThisCpu(), Environment("MORVANE_MD5_LANES"));
  }
  return *g_lanes;
}

bool ForceLanesKernel(std::optional<LanesKernel> id, std::size_t groups) {
  const std::lock_guard lock(g_lanes_mutex);
  if (!id) {
    g_lanes.reset();
    return true;
  }
  for (const LanesKernelInfo &info : kLanesKernels) {
    if (info.id == *id && info.supported() && groups <= info.max_groups) {
      g_lanes = LanesChoice{&info, groups != 0 ? groups : GroupsFor(info.id, ThisCpu())};
      return true;
    }
  }
  return false;
}

} // namespace morvane::digest
