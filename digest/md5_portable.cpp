// The portable compression path, always built: plain C++ that any compiler
// schedules well. The faster CPU-specific paths must match it bit for bit.
#include "le_bytes.h"
#include "md5_backend.h"

#include <bit>

namespace morvane::digest {
namespace {

// The auxiliary functions of RFC 1321, section 3.4, each written in the form
// that leaves the least work waiting on x, the newest word of a step.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  return z ^ (x & (y ^ z)); // (x & y) | (~x & z)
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

// These operands hold all eight bit combinations in their low byte, so a
// bitwise identity that holds here holds for every input.
constexpr std::uint32_t kX = 0xF0, kY = 0xCC, kZ = 0xAA;
static_assert(F(kX, kY, kZ) == ((kX & kY) | (~kX & kZ)));
// G's two terms never share a bit, so OR is ADD.
static_assert(G(kX, kY, kZ) == (kX & kZ) + (kY & ~kZ));

template <int S> constexpr std::uint32_t ROTATE_LEFT(std::uint32_t w) {
  return std::rotl(w, S);
}

// a := b + ROTATE_LEFT(a + fn(b, c, d) + x + t, S). Each step waits on b, the
// word the step before produced; the message word, the constant and the older
// words c and d are summed into a ahead of it.
template <int S>
inline void FF(std::uint32_t &a, std::uint32_t b, std::uint32_t c,
               std::uint32_t d, std::uint32_t x, std::uint32_t t) {
  a += x + t;
  a += F(b, c, d);
  a = ROTATE_LEFT<S>(a) + b;
}

template <int S>
inline void GG(std::uint32_t &a, std::uint32_t b, std::uint32_t c,
               std::uint32_t d, std::uint32_t x, std::uint32_t t) {
  // G added in two halves: the one without b joins early, leaving only b & d
  // on the chain.
  a += x + t + (c & ~d);
  a += b & d;
  a = ROTATE_LEFT<S>(a) + b;
}

template <int S>
inline void HH(std::uint32_t &a, std::uint32_t b, std::uint32_t c,
               std::uint32_t d, std::uint32_t x, std::uint32_t t) {
  a += x + t;
  a += H(b, c, d);
  a = ROTATE_LEFT<S>(a) + b;
}

template <int S>
inline void II(std::uint32_t &a, std::uint32_t b, std::uint32_t c,
               std::uint32_t d, std::uint32_t x, std::uint32_t t) {
  a += x + t;
  a += I(b, c, d);
  a = ROTATE_LEFT<S>(a) + b;
}

void CompressBlock(std::uint32_t state[4], const std::uint8_t *block) {
  std::uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = Load32LE(block + 4 * i);
  }
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  // Round 1: word i, rotations 7 12 17 22.
  FF<7>(a, b, c, d, x[0], 0xd76aa478);
  FF<12>(d, a, b, c, x[1], 0xe8c7b756);
  FF<17>(c, d, a, b, x[2], 0x242070db);
  FF<22>(b, c, d, a, x[3], 0xc1bdceee);
  FF<7>(a, b, c, d, x[4], 0xf57c0faf);
  FF<12>(d, a, b, c, x[5], 0x4787c62a);
  FF<17>(c, d, a, b, x[6], 0xa8304613);
  FF<22>(b, c, d, a, x[7], 0xfd469501);
  FF<7>(a, b, c, d, x[8], 0x698098d8);
  FF<12>(d, a, b, c, x[9], 0x8b44f7af);
  FF<17>(c, d, a, b, x[10], 0xffff5bb1);
  FF<22>(b, c, d, a, x[11], 0x895cd7be);
  FF<7>(a, b, c, d, x[12], 0x6b901122);
  FF<12>(d, a, b, c, x[13], 0xfd987193);
  FF<17>(c, d, a, b, x[14], 0xa679438e);
  FF<22>(b, c, d, a, x[15], 0x49b40821);

  // Round 2: word (1 + 5i) mod 16, rotations 5 9 14 20.
  GG<5>(a, b, c, d, x[1], 0xf61e2562);
  GG<9>(d, a, b, c, x[6], 0xc040b340);
  GG<14>(c, d, a, b, x[11], 0x265e5a51);
  GG<20>(b, c, d, a, x[0], 0xe9b6c7aa);
  GG<5>(a, b, c, d, x[5], 0xd62f105d);
  GG<9>(d, a, b, c, x[10], 0x02441453);
  GG<14>(c, d, a, b, x[15], 0xd8a1e681);
  GG<20>(b, c, d, a, x[4], 0xe7d3fbc8);
  GG<5>(a, b, c, d, x[9], 0x21e1cde6);
  GG<9>(d, a, b, c, x[14], 0xc33707d6);
  GG<14>(c, d, a, b, x[3], 0xf4d50d87);
  GG<20>(b, c, d, a, x[8], 0x455a14ed);
  GG<5>(a, b, c, d, x[13], 0xa9e3e905);
  GG<9>(d, a, b, c, x[2], 0xfcefa3f8);
  GG<14>(c, d, a, b, x[7], 0x676f02d9);
  GG<20>(b, c, d, a, x[12], 0x8d2a4c8a);

  // Round 3: word (5 + 3i) mod 16, rotations 4 11 16 23.
  HH<4>(a, b, c, d, x[5], 0xfffa3942);
  HH<11>(d, a, b, c, x[8], 0x8771f681);
  HH<16>(c, d, a, b, x[11], 0x6d9d6122);
  HH<23>(b, c, d, a, x[14], 0xfde5380c);
  HH<4>(a, b, c, d, x[1], 0xa4beea44);
  HH<11>(d, a, b, c, x[4], 0x4bdecfa9);
  HH<16>(c, d, a, b, x[7], 0xf6bb4b60);
  HH<23>(b, c, d, a, x[10], 0xbebfbc70);
  HH<4>(a, b, c, d, x[13], 0x289b7ec6);
  HH<11>(d, a, b, c, x[0], 0xeaa127fa);
  HH<16>(c, d, a, b, x[3], 0xd4ef3085);
  HH<23>(b, c, d, a, x[6], 0x04881d05);
  HH<4>(a, b, c, d, x[9], 0xd9d4d039);
  HH<11>(d, a, b, c, x[12], 0xe6db99e5);
  HH<16>(c, d, a, b, x[15], 0x1fa27cf8);
  HH<23>(b, c, d, a, x[2], 0xc4ac5665);

  // Round 4: word 7i mod 16, rotations 6 10 15 21.
  II<6>(a, b, c, d, x[0], 0xf4292244);
  II<10>(d, a, b, c, x[7], 0x432aff97);
  II<15>(c, d, a, b, x[14], 0xab9423a7);
  II<21>(b, c, d, a, x[5], 0xfc93a039);
  II<6>(a, b, c, d, x[12], 0x655b59c3);
  II<10>(d, a, b, c, x[3], 0x8f0ccc92);
  II<15>(c, d, a, b, x[10], 0xffeff47d);
  II<21>(b, c, d, a, x[1], 0x85845dd1);
  II<6>(a, b, c, d, x[8], 0x6fa87e4f);
  II<10>(d, a, b, c, x[15], 0xfe2ce6e0);
  II<15>(c, d, a, b, x[6], 0xa3014314);
  II<21>(b, c, d, a, x[13], 0x4e0811a1);
  II<6>(a, b, c, d, x[4], 0xf7537e82);
  II<10>(d, a, b, c, x[11], 0xbd3af235);
  II<15>(c, d, a, b, x[2], 0x2ad7d2bb);
  II<21>(b, c, d, a, x[9], 0xeb86d391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

} // namespace

void CompressPortable(std::uint32_t state[4], const std::uint8_t *data,
                      std::size_t blocks) {
  for (; blocks != 0; --blocks, data += 64) {
    CompressBlock(state, data);
  }
}

} // namespace morvane::digest
