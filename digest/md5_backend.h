// Compression paths and the dispatcher that picks one. Internal to the engine,
// but tests and benchmarks reach it to run every path the CPU supports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace morvane::digest {

// Compresses `blocks` consecutive 64-byte blocks into `state`. Taking a run of
// blocks keeps the state in registers from one block to the next.
using CompressFn = void (*)(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks);

enum class Backend { Portable, X86Avx512, X86Bmi1 };

struct BackendInfo {
  Backend id;
  std::string_view name; // as MORVANE_MD5_BACKEND spells it
  CompressFn compress;
  bool (*supported)(); // whether this CPU can run it
  bool (*preferred)(); // whether the automatic choice may take it: it runs, and fast
};

// Every path compiled into this build, in rising order of preference:
// portable first, the one chosen when the CPU has it last.
std::span<const BackendInfo> AllBackends();
const BackendInfo *FindBackend(std::string_view name);

// The path in use: the one forced, else MORVANE_MD5_BACKEND when it names a
// supported path, else the last preferred in AllBackends(). Chosen once,
// then cached.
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

} // namespace morvane::digest
