// Picks the compression path once, from what the CPU has, and caches it.
#include "md5_backend.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#if MORVANE_MD5_X86
#include <cpuid.h>
#endif

namespace morvane::digest {
namespace {

bool Always() {
  return true;
}

#if MORVANE_MD5_X86

struct X86Features {
  bool bmi1 = false;
  bool avx512vl = false; // with AVX-512F, and the OS saving the ZMM state
  // AMD family 1Ah (Zen 5) takes two cycles for each vector integer operation
  // where earlier AVX-512 CPUs take one; a step's chain of four such
  // operations then costs 8 cycles, against the scalar path's 4.5.
  bool slow_vector_chain = false;
};

std::uint64_t ReadXcr0() {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
}

X86Features Detect() {
  X86Features found;
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
    return found;
  }
  // "AuthenticAMD", as CPUID spells it across EBX, EDX, ECX.
  const bool amd = ebx == 0x68747541 && edx == 0x69746E65 && ecx == 0x444D4163;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
    return found;
  }
  const unsigned base_family = (eax >> 8) & 0xF;
  const unsigned family = base_family == 0xF ? base_family + ((eax >> 20) & 0xFF) : base_family;
  found.slow_vector_chain = amd && family == 0x1A;
  const bool osxsave = (ecx & bit_OSXSAVE) != 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
    return found;
  }
  found.bmi1 = (ebx & bit_BMI) != 0;
  // A CPU with AVX-512 under an OS that does not save the XMM, YMM, opmask
  // and both halves of the ZMM state would fault on the first instruction.
  constexpr std::uint64_t kZmmState = 0xE6;
  const bool osSavesZmm = osxsave && (ReadXcr0() & kZmmState) == kZmmState;
  found.avx512vl = osSavesZmm && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512VL) != 0;
  return found;
}

const X86Features &Features() {
  static const X86Features features = Detect();
  return features;
}

bool HasBmi1() {
  return Features().bmi1;
}
bool HasAvx512Vl() {
  return Features().avx512vl;
}
bool PreferAvx512Vl() {
  return Features().avx512vl && !Features().slow_vector_chain;
}

#endif

// In rising order of preference. Where its vector operations take one cycle,
// the AVX-512 path's steps are four operations long against the scalar
// path's four and a half; where they take two, it is the slowest
// (bench/README.md), and MORVANE_MD5_BACKEND=avx512vl is the only way to it.
// clang-format off
constexpr std::array kBackends{
    BackendInfo{Backend::Portable, "portable", &CompressPortable, &Always, &Always},
#if MORVANE_MD5_X86
    BackendInfo{Backend::X86Bmi1, "bmi1", &CompressX86Bmi1, &HasBmi1, &HasBmi1},
    BackendInfo{Backend::X86Avx512, "avx512vl", &CompressX86Avx512, &HasAvx512Vl, &PreferAvx512Vl},
#endif
};
// clang-format on

const BackendInfo *Choose() {
  if (const char *wanted = std::getenv("MORVANE_MD5_BACKEND")) {
    const BackendInfo *info = FindBackend(wanted);
    if (info != nullptr && info->supported()) {
      return info;
    }
  }
  for (std::size_t i = kBackends.size(); i-- > 0;) {
    if (kBackends[i].preferred()) {
      return &kBackends[i];
    }
  }
  return &kBackends.front();
}

// Racing first calls all compute the same answer, so a plain store is enough.
std::atomic<const BackendInfo *> g_active{nullptr};

} // namespace

std::span<const BackendInfo> AllBackends() {
  return kBackends;
}

const BackendInfo *FindBackend(std::string_view name) {
  for (const BackendInfo &info : kBackends) {
    if (info.name == name) {
      return &info;
    }
  }
  return nullptr;
}

const BackendInfo &ActiveBackend() {
  const BackendInfo *info = g_active.load(std::memory_order_acquire);
  if (info == nullptr) {
    info = Choose();
    g_active.store(info, std::memory_order_release);
  }
  return *info;
}

bool ForceBackend(std::optional<Backend> id) {
  if (!id) {
    g_active.store(Choose(), std::memory_order_release);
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

} // namespace morvane::digest
