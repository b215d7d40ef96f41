// The portable steps, plain C++ that any compiler schedules well: the
// one-stream path and the portable multi-lane kernel both run them.
#pragma once

#include "md5_schedule.h"

#include <bit>

// Internal linkage, as md5_schedule.h explains.
namespace morvane::digest {
namespace {

// The auxiliary functions of RFC 1321, section 3.4, each written in the form
// that leaves the least work waiting on x, the newest word of a step.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return z ^ (x & (y ^ z));
}
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return (x & z) | (y & ~z);
}
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return x ^ (y ^ z);
}
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return y ^ (x | ~z);
}

static_assert(Computes(F(kX, kY, kZ), 0));
static_assert(Computes(G(kX, kY, kZ), 1));
static_assert(Computes(H(kX, kY, kZ), 2));
static_assert(Computes(I(kX, kY, kZ), 3));
// G's two terms never share a bit, so OR is ADD.
static_assert(G(kX, kY, kZ) == (kX & kZ) + (kY & ~kZ));

// Keeps `a + x + t` summed apart from the step function. Left alone, clang
// moves the constant after the function, one more add on the chain (5.5
// instead of 4.5 cycles a byte); GCC needs no such hint.
inline void KeepSum(std::uint32_t &a) {
#if defined(__GNUC__)
  __asm__("" : "+r"(a));
#else
  static_cast<void>(a);
#endif
}

template <int S> constexpr std::uint32_t ROTATE_LEFT(std::uint32_t w) {
  return std::rotl(w, S);
}

// a := b + ROTATE_LEFT(a + fn(b, c, d) + x + t, S). Each step waits on b, the
// word the step before produced; the message word and constant `xt` and the
// older words c and d are summed into a ahead of it.
template <int S>
inline void FF(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
               std::uint32_t xt) {
  a += xt;
  KeepSum(a);
  a += F(b, c, d);
  a = ROTATE_LEFT<S>(a) + b;
}

template <int S>
inline void GG(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
               std::uint32_t xt) {
  // G added in two halves: the one without b joins early, leaving only b & d
  // on the chain.
  a += xt + (c & ~d);
  KeepSum(a);
  a += b & d;
  a = ROTATE_LEFT<S>(a) + b;
}

template <int S>
inline void HH(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
               std::uint32_t xt) {
  a += xt;
  KeepSum(a);
  a += H(b, c, d);
  a = ROTATE_LEFT<S>(a) + b;
}

template <int S>
inline void II(std::uint32_t &a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
               std::uint32_t xt) {
  a += xt;
  KeepSum(a);
  a += I(b, c, d);
  a = ROTATE_LEFT<S>(a) + b;
}

struct PortablePath {
  const std::uint8_t *block;

  // Inlined always: the multi-lane kernel interleaves several streams'
  // steps, a body compilers would otherwise split into calls.
  template <int N> [[gnu::always_inline]] void Step(std::uint32_t (&v)[4]) const {
    constexpr Roles r = RolesOf(N);
    constexpr int S = Shift(N);
    const std::uint32_t xt = LoadWord(block, Word(N)) + kSine[N];
    std::uint32_t &a = v[r.a];
    const std::uint32_t b = v[r.b];
    const std::uint32_t c = v[r.c];
    const std::uint32_t d = v[r.d];
    switch (Round(N)) {
    case 0:
      FF<S>(a, b, c, d, xt);
      break;
    case 1:
      GG<S>(a, b, c, d, xt);
      break;
    case 2:
      HH<S>(a, b, c, d, xt);
      break;
    default:
      II<S>(a, b, c, d, xt);
      break;
    }
  }
};

} // namespace
} // namespace morvane::digest
