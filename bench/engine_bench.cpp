// MD5Update throughput for every compression path this CPU runs and for
// OpenSSL's MD5, in one process, so that each figure can be read as a ratio
// taken side by side. Times are CPU time, so that a core shared with other
// work skews them less.
#include "md5_backend.h"
#include "md5_lanes.h"
#include "uMd5.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using morvane::MD5_CTX;
using morvane::MD5Init;
using morvane::Md5Lanes;
using morvane::Md5OfString;
using morvane::MD5Update;

namespace engine = morvane::digest;

constexpr std::size_t kSizes[] = {64, 1 << 10, 16 << 10, 1 << 20, 64 << 20};

const std::vector<std::uint8_t> &Input() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b(kSizes[std::size(kSizes) - 1]);
    std::uint32_t x = 0x9E3779B9;
    for (auto &byte : b) {
      x = x * 1664525 + 1013904223;
      byte = static_cast<std::uint8_t>(x >> 24);
    }
    return b;
  }();
  return bytes;
}

// One running context fed `size` bytes per iteration, as a caller hashing a
// stream in pieces of that size would.
void Engine(benchmark::State &state, engine::Backend backend) {
  if (!engine::ForceBackend(backend)) {
    state.SkipWithError("this build or CPU lacks the path");
    return;
  }
  const auto size = static_cast<std::uint32_t>(state.range(0));
  const std::uint8_t *data = Input().data();
  MD5_CTX ctx;
  MD5Init(ctx);
  for ([[maybe_unused]] auto _ : state) {
    MD5Update(ctx, data, size);
    benchmark::DoNotOptimize(ctx.state);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  engine::ForceBackend(std::nullopt);
}

void OpenSsl(benchmark::State &state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::uint8_t *data = Input().data();
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) {
    state.SkipWithError("OpenSSL has no MD5");
    return;
  }
  for ([[maybe_unused]] auto _ : state) {
    EVP_DigestUpdate(ctx.get(), data, size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// --- many messages at once ---------------------------------------------------

using Messages = std::vector<std::span<const std::uint8_t>>;

// `count` messages of `size` bytes each, back to back in Input() one block
// apart, as a reader's buffers are (Md5Lanes staggers its own): at a
// power-of-two stride every lane's block at one offset would fall in one
// cache set. With size 0, sizes spread log-uniformly from 100 B to 256 KiB
// (a fixed draw, 33 KiB on average), as in a tree of source files; those
// messages overlap within the first MiB and a quarter, as a reader's chunks
// would sit in a few MiB of buffers in the core's cache, so that what is
// timed is the engine and not the memory.
const Messages &MessagesOf(std::size_t count, std::size_t size) {
  static std::map<std::pair<std::size_t, std::size_t>, Messages> made;
  Messages &messages = made[{count, size}];
  if (messages.empty()) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> exponent(std::log(100.0), std::log(256 << 10));
    std::size_t at = 0;
    for (std::size_t m = 0; m < count; ++m) {
      if (size != 0) {
        messages.emplace_back(Input().data() + at, size);
        at += size + 64;
      } else {
        messages.emplace_back(Input().data() + at,
                              static_cast<std::size_t>(std::exp(exponent(random))));
        at = (at + std::size_t{65} * 64) % (std::size_t{1} << 20); // an odd number of blocks on
      }
    }
  }
  return messages;
}

std::size_t BytesOf(const Messages &messages) {
  std::size_t bytes = 0;
  for (const auto &message : messages) {
    bytes += message.size();
  }
  return bytes;
}

void SetManyBytes(benchmark::State &state, const Messages &messages) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * BytesOf(messages)));
}

// Every message whole, a lane each, lanes refilled as they finish.
void DigestMany(Md5Lanes &lanes, const Messages &messages) {
  std::size_t started = 0;
  std::size_t finished = 0;
  while (finished < messages.size()) {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (lanes.state(i) == Md5Lanes::State::Done) {
        benchmark::DoNotOptimize(lanes.Take(i));
        ++finished;
      }
      if (lanes.state(i) == Md5Lanes::State::Free && started < messages.size()) {
        lanes.Feed(i, messages[started++], true);
      }
    }
    lanes.Run();
  }
}

// The messages through a kernel with `groups` of its groups (its usual
// number when 0).
void RunLanes(benchmark::State &state, engine::LanesKernel kernel, std::size_t groups,
              const Messages &messages) {
  if (!engine::ForceLanesKernel(kernel, groups)) {
    state.SkipWithError("this build or CPU lacks the kernel");
    return;
  }
  Md5Lanes lanes; // the kernel is fixed when the object is made
  engine::ForceLanesKernel(std::nullopt);
  for ([[maybe_unused]] auto _ : state) {
    DigestMany(lanes, messages);
  }
  SetManyBytes(state, messages);
  state.counters["lanes"] = static_cast<double>(lanes.size());
}

const Messages &MessagesOf(const benchmark::State &state) {
  return MessagesOf(static_cast<std::size_t>(state.range(0)),
                    static_cast<std::size_t>(state.range(1)));
}

// Arguments: messages, bytes each (0: mixed sizes).
void Lanes(benchmark::State &state, engine::LanesKernel kernel) {
  RunLanes(state, kernel, 0, MessagesOf(state));
}

// Argument: groups. As many 8 KiB messages as the lanes, all in the core's
// own cache, so that only the interleaving differs.
void LanesGroups(benchmark::State &state, engine::LanesKernel kernel) {
  const auto groups = static_cast<std::size_t>(state.range(0));
  const engine::LanesKernelInfo *info = nullptr;
  for (const auto &candidate : engine::AllLanesKernels()) {
    info = candidate.id == kernel ? &candidate : info;
  }
  const std::size_t count = info != nullptr ? info->width * groups : 1;
  RunLanes(state, kernel, groups, MessagesOf(count, 8 << 10));
}

// The same messages one after another: OpenSSL's one stream, and the
// engine's.
void OpenSslMessages(benchmark::State &state) {
  const Messages &messages = MessagesOf(state);
  for ([[maybe_unused]] auto _ : state) {
    for (const auto &message : messages) {
      unsigned char digest[16];
      unsigned int length = 0;
      EVP_Digest(message.data(), message.size(), digest, &length, EVP_md5(), nullptr);
      benchmark::DoNotOptimize(digest);
    }
  }
  SetManyBytes(state, messages);
}

void StreamMessages(benchmark::State &state) {
  const Messages &messages = MessagesOf(state);
  for ([[maybe_unused]] auto _ : state) {
    for (const auto &message : messages) {
      benchmark::DoNotOptimize(
          Md5OfString({reinterpret_cast<const char *>(message.data()), message.size()}));
    }
  }
  SetManyBytes(state, messages);
}

void ManyMessages(benchmark::internal::Benchmark *b) {
  b->Args({16, 64 << 10})->Args({64, 64 << 10})->Args({1024, 0});
}

BENCHMARK(OpenSslMessages)->Apply(ManyMessages);
BENCHMARK(StreamMessages)->Apply(ManyMessages);
BENCHMARK_CAPTURE(Lanes, portable, engine::LanesKernel::Portable)->Apply(ManyMessages);
BENCHMARK_CAPTURE(Lanes, avx2, engine::LanesKernel::X86Avx2)->Apply(ManyMessages);
BENCHMARK_CAPTURE(Lanes, avx512, engine::LanesKernel::X86Avx512)->Apply(ManyMessages);
BENCHMARK_CAPTURE(LanesGroups, portable, engine::LanesKernel::Portable)->DenseRange(1, 4);
BENCHMARK_CAPTURE(LanesGroups, avx2, engine::LanesKernel::X86Avx2)->DenseRange(1, 4);
BENCHMARK_CAPTURE(LanesGroups, avx512, engine::LanesKernel::X86Avx512)->DenseRange(1, 8);

#if defined(__x86_64__)
// Chains of one instruction, each waiting on the one before: their rate over
// the rate of ADDs (one cycle each) is the instruction's latency in cycles.
// These are what bound a single MD5 stream; the ADD chain's own rate is the
// clock.
#define MORVANE_TIMES8(op) op "\n\t" op "\n\t" op "\n\t" op "\n\t" op "\n\t" op "\n\t" op "\n\t" op
constexpr std::int64_t kChain = 1 << 16;

void AddChain() {
  std::uint64_t x = 1;
  for (std::int64_t i = 0; i < kChain / 8; ++i) {
    __asm__ volatile(MORVANE_TIMES8("add %0, %0") : "+r"(x));
  }
}
void RolChain() {
  std::uint32_t x = 1;
  for (std::int64_t i = 0; i < kChain / 8; ++i) {
    __asm__ volatile(MORVANE_TIMES8("roll $7, %0") : "+r"(x));
  }
}
void Lea3Chain() { // base + index + displacement, as OpenSSL folds three terms
  std::uint32_t x = 1;
  const std::uint32_t y = 2;
  for (std::int64_t i = 0; i < kChain / 8; ++i) {
    __asm__ volatile(MORVANE_TIMES8("leal 5(%0, %1), %0") : "+r"(x) : "r"(y));
  }
}
void VpadddChain() {
  for (std::int64_t i = 0; i < kChain / 8; ++i) {
    __asm__ volatile(MORVANE_TIMES8("vpaddd %%xmm0, %%xmm0, %%xmm0")::: "xmm0");
  }
}
void VproldChain() {
  for (std::int64_t i = 0; i < kChain / 8; ++i) {
    __asm__ volatile(MORVANE_TIMES8("vprold $7, %%xmm0, %%xmm0")::: "xmm0");
  }
}
void VpternlogdChain() {
  for (std::int64_t i = 0; i < kChain / 8; ++i) {
    __asm__ volatile(MORVANE_TIMES8("vpternlogd $0x96, %%xmm1, %%xmm2, %%xmm0")::: "xmm0");
  }
}
#undef MORVANE_TIMES8

void Chain(benchmark::State &state, void (*chain)(), bool avx512) {
  if (avx512 && !engine::FindBackend("avx512vl")->supported()) {
    state.SkipWithError("this CPU lacks AVX-512VL");
    return;
  }
  for ([[maybe_unused]] auto _ : state) {
    chain();
  }
  state.counters["ops"] = benchmark::Counter(static_cast<double>(state.iterations() * kChain),
                                             benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Chain, add, &AddChain, false);
BENCHMARK_CAPTURE(Chain, rol, &RolChain, false);
BENCHMARK_CAPTURE(Chain, lea3, &Lea3Chain, false);
BENCHMARK_CAPTURE(Chain, vpaddd, &VpadddChain, true);
BENCHMARK_CAPTURE(Chain, vprold, &VproldChain, true);
BENCHMARK_CAPTURE(Chain, vpternlogd, &VpternlogdChain, true);
#endif

void Sizes(benchmark::internal::Benchmark *b) {
  for (const std::size_t size : kSizes) {
    b->Arg(static_cast<std::int64_t>(size));
  }
}

BENCHMARK(OpenSsl)->Apply(Sizes);
// Every path, whether or not this build or CPU has it: those missing show as
// skipped.
BENCHMARK_CAPTURE(Engine, portable, engine::Backend::Portable)->Apply(Sizes);
BENCHMARK_CAPTURE(Engine, avx512vl, engine::Backend::X86Avx512)->Apply(Sizes);
BENCHMARK_CAPTURE(Engine, bmi1, engine::Backend::X86Bmi1)->Apply(Sizes);

} // namespace

int main(int argc, char **argv) {
  Input(); // built before anything is timed
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
