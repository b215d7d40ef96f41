// The 64 steps of RFC 1321, section 3.4, as data, and the loop that runs them
// over a run of blocks. Each compression path supplies only its step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// Internal linkage throughout, and no calls into the standard library: every
// compression file compiles this with its own CPU flags, and the linker must
// never hand one file's copy of an inline function to another.
namespace morvane::digest {
namespace {

// floor(2^32 * |sin(i)|) for i = 1..64.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int Round(int step) {
  return step / 16;
}

constexpr int Shift(int step) {
  constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  return kShifts[Round(step)][step % 4];
}

// The message word a step takes.
constexpr int Word(int step) {
  const int i = step % 16;
  switch (Round(step)) {
  case 0:
    return i;
  case 1:
    return (1 + 5 * i) % 16;
  case 2:
    return (5 + 3 * i) % 16;
  default:
    return 7 * i % 16;
  }
}

// The auxiliary functions, for checking the faster forms the paths use.
// Operands 0xF0, 0xCC, 0xAA hold all eight bit combinations in their low
// byte, so an identity that holds on them holds for every input; the same
// value is the truth table a ternary-logic instruction takes.
constexpr std::uint32_t kX = 0xF0, kY = 0xCC, kZ = 0xAA;
constexpr std::uint8_t TruthTable(int round) {
  constexpr std::uint32_t kTables[4] = {
      (kX & kY) | (~kX & kZ), // F
      (kX & kZ) | (kY & ~kZ), // G
      kX ^ kY ^ kZ,           // H
      kY ^ (kX | ~kZ),        // I
  };
  return static_cast<std::uint8_t>(kTables[round]);
}
// Whether `value`, a form computed on kX, kY, kZ, is the function of `round`.
constexpr bool Computes(std::uint32_t value, int round) {
  return static_cast<std::uint8_t>(value) == TruthTable(round);
}

// Which of the four working words plays a, b, c or d in a step: the word
// updated cycles a, d, c, b, and the others follow it in order.
struct Roles {
  int a, b, c, d;
};
constexpr Roles RolesOf(int step) {
  const int a = (4 - step % 4) % 4;
  return {a, (a + 1) % 4, (a + 2) % 4, (a + 3) % 4};
}

// Message word `word` of a block, little-endian at any alignment; compilers
// make it one load.
inline std::uint32_t LoadWord(const std::uint8_t *block, int word) {
  const std::uint8_t *p = block + 4 * static_cast<std::ptrdiff_t>(word);
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Runs Step<0> .. Step<63> of `path` over the working words `v`; every step
// index is a constant, so its shift, word and constant fold into the code.
template <class Path, class Words, std::size_t... I>
inline void RunSteps(const Path &path, Words &v, std::index_sequence<I...> /*steps*/) {
  (path.template Step<static_cast<int>(I)>(v), ...);
}

// Compresses a run of blocks with a path whose steps work on plain words:
// the state stays in registers from one block to the next.
template <class Path>
inline void CompressWords(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks) {
  std::uint32_t s[4] = {state[0], state[1], state[2], state[3]};
  for (; blocks != 0; --blocks, data += 64) {
    std::uint32_t v[4] = {s[0], s[1], s[2], s[3]};
    RunSteps(Path{data}, v, std::make_index_sequence<64>());
    for (int i = 0; i < 4; ++i) {
      s[i] += v[i];
    }
  }
  for (int i = 0; i < 4; ++i) {
    state[i] = s[i];
  }
}

} // namespace
} // namespace morvane::digest
