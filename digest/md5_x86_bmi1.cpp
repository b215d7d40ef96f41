// The scalar x86-64 path. Every step waits on b, the word the step before
// produced, so a step costs the length of the chain from b to the new word.
// Compilers lengthen that chain if let (folding G's two halves back into one
// OR, reassociating H's XORs, adding the constant after the function), so the
// operations on it are pinned in assembly; the rest is left to the compiler:
//   F: (c ^ d) & b, ^ d, add, rotate, add b   5 cycles
//   G: d & b, add, rotate, add b              4 (c & ~d, an ANDN, joins early)
//   H: (c ^ d) ^ b, add, rotate, add b        4
//   I: (~d | b) ^ c, add, rotate, add b       5
// 4.5 cycles a byte at best: F and I need two dependent operations on b,
// and no scalar x86 instruction combines three inputs.
#include "md5_backend.h"
#include "md5_schedule.h"

namespace morvane::digest {
namespace {

// The part of the step function that waits on b, from operands prepared off
// the chain; G's other half, c & ~d (one ANDN), is added to a beforehand.
template <int Round> std::uint32_t OnChain(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  std::uint32_t t = 0;
  if constexpr (Round == 0) { // F = ((c ^ d) & b) ^ d
    t = c ^ d;
    __asm__("andl %[b], %[t]\n\txorl %[d], %[t]" : [t] "+r"(t) : [b] "r"(b), [d] "r"(d));
  } else if constexpr (Round == 1) { // G = (d & b) + (c & ~d)
    t = d;
    __asm__("andl %[b], %[t]" : [t] "+r"(t) : [b] "r"(b));
  } else if constexpr (Round == 2) { // H = (c ^ d) ^ b
    t = c ^ d;
    __asm__("xorl %[b], %[t]" : [t] "+r"(t) : [b] "r"(b));
  } else { // I = (~d | b) ^ c
    t = ~d;
    __asm__("orl %[b], %[t]\n\txorl %[c], %[t]" : [t] "+r"(t) : [b] "r"(b), [c] "r"(c));
  }
  return t;
}

struct ScalarPath {
  const std::uint8_t *block;

  template <int N> void Step(std::uint32_t (&v)[4]) const {
    constexpr Roles r = RolesOf(N);
    std::uint32_t &a = v[r.a];
    const std::uint32_t b = v[r.b];
    const std::uint32_t c = v[r.c];
    const std::uint32_t d = v[r.d];
    a += LoadWord(block, Word(N)) + kSine[N];
    if constexpr (Round(N) == 1) {
      a += c & ~d;
    }
    const std::uint32_t t = OnChain<Round(N)>(b, c, d);
    __asm__("addl %[t], %[a]\n\t"
            "roll %[s], %[a]\n\t"
            "addl %[b], %[a]"
            : [a] "+r"(a)
            : [t] "r"(t), [b] "r"(b), [s] "i"(Shift(N)));
  }
};

} // namespace

void CompressX86Bmi1(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks) {
  CompressWords<ScalarPath>(state, data, blocks);
}

} // namespace morvane::digest
