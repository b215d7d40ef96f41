// Picks the compression path and the multi-lane kernel: what the CPU has is
// read once; the choices are pure functions of it and of the forcing
// variables, cached after the first use.
#include "md5_backend.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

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
// clang-format on

// Each kernel's own row, in rising order of preference.
const auto &LanesKernels() {
  static const std::array table {
    LanesPortableRow(),
#if MORVANE_MD5_X86
        LanesX86Avx2Row(), LanesX86Avx512Row(),
#endif
  };
  return table;
}

template <class Table> auto FindByName(const Table &table, std::string_view name) {
  for (const auto &info : table) {
    if (info.name == name) {
      return &info;
    }
  }
  return static_cast<decltype(&table[0])>(nullptr);
}

// Groups a kernel interleaves on `cpu`: those that ran the whole kernel
// fastest there, engine_bench's LanesGroups (bench/README.md). On an Intel
// core with one-cycle vector operations the portable and AVX2 kernels peak at
// 3, and AVX-512 flattens from 2 on: 4, for a margin. AMD family 1Ah takes
// two cycles an operation, so a chain of four takes longer to cover: AVX2
// peaks at 4 there, AVX-512 at 4 and 5 (within 4 %; 4 is as fast in the
// reader, with fewer files in flight), and falls by a quarter from 6 on, when
// its working words no longer fit the 32 registers.
std::size_t GroupsFor(LanesKernel id, const CpuFeatures &cpu) {
  switch (id) {
  case LanesKernel::X86Avx512:
    return 4;
  case LanesKernel::X86Avx2:
    return cpu.amd && cpu.family == 0x1A ? 4 : 3;
  default:
    return 3;
  }
}

// Running lanes below which scalar streams interleaved beat a register's
// group, from the same figures (GB/s): one AVX-512 group digests 10.2 on the
// Intel core, 0.64 a lane, against 1.42 for two portable streams and 1.76
// for three; on AMD family 1Ah, 5.65, 0.35 a lane, against 1.48 for two,
// 1.96 for three and 1.65 for four. One AVX2 group of eight: 4.43 on the
// Intel core, 2.26 on family 1Ah.
std::size_t ScalarBelowFor(LanesKernel id, const CpuFeatures &cpu) {
  const bool two_cycle_vectors = cpu.amd && cpu.family == 0x1A;
  switch (id) {
  case LanesKernel::X86Avx512:
    return two_cycle_vectors ? 4 : 3;
  case LanesKernel::X86Avx2:
    return two_cycle_vectors ? 5 : 4;
  default:
    return 0;
  }
}

std::string_view Environment(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Every kernel with every count of its groups, with and without scalar
// streams for few lanes on this CPU: what an engine may run, so that the
// choice in use is one pointer, cached as the path's is.
const std::vector<LanesChoice> &AllLanesChoices() {
  static const std::vector<LanesChoice> choices = [] {
    std::vector<LanesChoice> all;
    for (const LanesKernelInfo &info : LanesKernels()) {
      for (std::size_t groups = 1; groups <= info.max_groups; ++groups) {
        all.push_back({&info, groups, 0});
        all.push_back({&info, groups, ScalarBelowFor(info.id, ThisCpu())});
      }
    }
    return all;
  }();
  return choices;
}

// The entry of a choice for this CPU.
const LanesChoice *Entry(const LanesChoice &choice) {
  for (const LanesChoice &entry : AllLanesChoices()) {
    if (entry.kernel == choice.kernel && entry.groups == choice.groups &&
        entry.scalar_below == choice.scalar_below) {
      return &entry;
    }
  }
  return &AllLanesChoices().front();
}

// The choices in use, null until first asked for. Racing first calls all
// compute the same answer, so a plain store is enough.
std::atomic<const BackendInfo *> g_active{nullptr};
std::atomic<const LanesChoice *> g_lanes{nullptr};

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
  return LanesKernels();
}

const LanesKernelInfo *FindLanesKernel(std::string_view name) {
  return FindByName(LanesKernels(), name);
}

LanesChoice ChooseLanesKernel(const CpuFeatures &cpu, std::string_view forced) {
  const LanesKernelInfo *kernel = FindLanesKernel(forced);
  if (kernel == nullptr || !kernel->runs(cpu)) {
    // The widest that runs: more lanes a register, the same operations.
    kernel = &LanesKernels().front();
    for (const LanesKernelInfo &info : LanesKernels()) {
      if (info.runs(cpu)) {
        kernel = &info;
      }
    }
  }
  return {kernel, std::min(GroupsFor(kernel->id, cpu), kernel->max_groups),
          ScalarBelowFor(kernel->id, cpu)};
}

LanesChoice ActiveLanesKernel() {
  const LanesChoice *choice = g_lanes.load(std::memory_order_acquire);
  if (choice == nullptr) {
    choice = Entry(ChooseLanesKernel(ThisCpu(), Environment("MORVANE_MD5_LANES")));
    g_lanes.store(choice, std::memory_order_release);
  }
  return *choice;
}

bool ForceLanesKernel(std::optional<LanesKernel> id, std::size_t groups) {
  if (!id) {
    g_lanes.store(nullptr, std::memory_order_release);
    return true;
  }
  for (const LanesKernelInfo &info : LanesKernels()) {
    if (info.id == *id && info.supported() && groups <= info.max_groups) {
      g_lanes.store(Entry(groups != 0 ? LanesChoice{&info, groups, 0}
                                      : ChooseLanesKernel(ThisCpu(), info.name)),
                    std::memory_order_release);
      return true;
    }
  }
  return false;
}

} // namespace morvane::digest
