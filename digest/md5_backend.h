// Compression paths, the multi-lane kernels, and the dispatcher that picks
// one of each. Internal to the engine, but tests and benchmarks reach it to
// run every path the CPU supports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvane::digest {

// What the dispatcher knows of a CPU. Every choice below is a pure function
// of it and of the forcing variable, so a table of these tests the rules.
struct CpuFeatures {
  bool bmi1 = false;
  bool avx2 = false;     // with the OS saving the YMM state
  bool avx512f = false;  // with the OS saving the ZMM and opmask state
  bool avx512vl = false; // only with avx512f
  bool amd = false;
  unsigned family = 0; // CPUID's family, the extended family added

  bool operator==(const CpuFeatures &) const = default;
};

// What x86 CPUID and XGETBV answer, as the detection reads them.
struct CpuidWords {
  std::uint32_t max_leaf = 0;                                   // leaf 0, EAX
  std::uint32_t vendor_ebx = 0, vendor_edx = 0, vendor_ecx = 0; // leaf 0
  std::uint32_t leaf1_eax = 0, leaf1_ecx = 0;
  std::uint32_t leaf7_ebx = 0; // subleaf 0
  std::uint64_t xcr0 = 0;      // read only when leaf 1 reports OSXSAVE
};
CpuFeatures DecodeCpuid(const CpuidWords &words);

// This machine's, read once from CPUID (all false off x86-64).
const CpuFeatures &ThisCpu();

// --- one stream: compression paths ------------------------------------------

// Compresses `blocks` consecutive 64-byte blocks into `state`. Taking a run of
// blocks keeps the state in registers from one block to the next.
using CompressFn = void (*)(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks);

enum class Backend { Portable, X86Avx512, X86Bmi1 };

struct BackendInfo {
  Backend id;
  std::string_view name; // as MORVANE_MD5_BACKEND spells it
  CompressFn compress;
  bool (*runs)(const CpuFeatures &);      // the CPU has its instructions
  bool (*preferred)(const CpuFeatures &); // the automatic choice may take it: it runs, and fast

  bool supported() const { return runs(ThisCpu()); }
};

// Every path compiled into this build, in rising order of preference:
// portable first.
std::span<const BackendInfo> AllBackends();
const BackendInfo *FindBackend(std::string_view name);

// The path for `cpu`: the one `forced` names when `cpu` runs it, else the
// last in AllBackends() that `cpu` prefers.
const BackendInfo &ChooseBackend(const CpuFeatures &cpu, std::string_view forced);

// The path in use: ChooseBackend(ThisCpu(), MORVANE_MD5_BACKEND) unless a
// test forced one. Chosen once, then cached.
const BackendInfo &ActiveBackend();
inline void Compress(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks) {
  ActiveBackend().compress(state, data, blocks);
}

// Test hook: runs every later digest through `id` (false when the CPU lacks
// it); std::nullopt returns to the automatic choice. Not for use while other
// threads are digesting.
bool ForceBackend(std::optional<Backend> id);

void CompressPortable(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks);
// x86-64 only; each is built with its own CPU flags and run only when the
// CPU, and for AVX-512 the OS, supports it.
void CompressX86Bmi1(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks);
void CompressX86Avx512(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks);

// --- many streams: multi-lane kernels ---------------------------------------

// One vector's worth of lanes, `width` of them: lane j's state word w is
// state[w * width + j], and its next blocks start at data[j].
struct LaneGroup {
  std::uint32_t *state;
  const std::uint8_t *const *data;
};

// Compresses `blocks` consecutive blocks of every lane of groups[0 .. count),
// the groups interleaved so that their independent chains fill the CPU's
// pipelines; a kernel runs more than its max_groups in turns.
using LanesFn = void (*)(const LaneGroup *groups, std::size_t count, std::size_t blocks);

enum class LanesKernel { Portable, X86Avx2, X86Avx512 };

// A kernel's row of the dispatcher's table. Each kernel file makes its own
// from its traits (LanesRow in md5_lanes_kernel.h), so that the width and the
// most groups it was built for are the ones the dispatcher uses.
struct LanesKernelInfo {
  LanesKernel id;
  std::string_view name; // as MORVANE_MD5_LANES spells it
  std::size_t width;     // lanes a group
  std::size_t max_groups;
  LanesFn compress;
  bool (*runs)(const CpuFeatures &);

  bool supported() const { return runs(ThisCpu()); }
};

// A kernel and how many of its groups an engine interleaves.
struct LanesChoice {
  const LanesKernelInfo *kernel;
  std::size_t groups;
  // Fewer running lanes than this go through scalar streams interleaved (the
  // portable kernel) instead: a group costs the same however few of its
  // lanes run. 0: never.
  std::size_t scalar_below = 0;
  std::size_t lanes() const { return kernel->width * groups; }
};

// In rising order of preference: portable first.
std::span<const LanesKernelInfo> AllLanesKernels();
const LanesKernelInfo *FindLanesKernel(std::string_view name);

// The kernel for `cpu`, as ChooseBackend: `forced` when `cpu` runs it, else
// the widest it runs; the groups are those that ran it fastest on that CPU
// family (bench/README.md).
LanesChoice ChooseLanesKernel(const CpuFeatures &cpu, std::string_view forced);

// What a new Md5Lanes uses: ChooseLanesKernel(ThisCpu(), MORVANE_MD5_LANES)
// unless a test forced one. Chosen once, then cached.
LanesChoice ActiveLanesKernel();

// Test hook: later Md5Lanes objects use `id` as ChooseLanesKernel would
// choose it, or with `groups` of its groups and nothing else (no scalar
// streams for few lanes); false when the CPU lacks it or groups exceeds its
// max_groups. std::nullopt returns to the automatic choice. Not for use
// while other threads make Md5Lanes objects.
bool ForceLanesKernel(std::optional<LanesKernel> id, std::size_t groups = 0);

// Each kernel file's row; those of x86-64 only there.
const LanesKernelInfo &LanesPortableRow();
const LanesKernelInfo &LanesX86Avx2Row();
const LanesKernelInfo &LanesX86Avx512Row();

} // namespace morvane::digest
