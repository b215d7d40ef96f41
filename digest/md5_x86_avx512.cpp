// The AVX-512VL path: one 32-bit lane of an XMM register per working word.
// A ternary-logic instruction computes F, G, H or I from b, c and d at once
// and VPROLD rotates, so a step is four operations long: function, add,
// rotate, add b: 4 cycles a byte where those take one cycle each, against the
// scalar path's 4.5. Where they take two (AMD family 1Ah) it needs 8. It
// measured slower than the scalar path on both kinds of CPU, so the
// dispatcher runs it only when forced.
// Built with -mavx512f -mavx512vl; run only where the dispatcher checked both.
#include "md5_backend.h"
#include "md5_schedule.h"

#include <immintrin.h>

namespace morvane::digest {
namespace {

// Lane i of `order` is the word step 16 * round + i takes.
template <int Round> __m512i WordOrder() {
  constexpr int s = 16 * Round;
  return _mm512_setr_epi32(Word(s + 0), Word(s + 1), Word(s + 2), Word(s + 3), Word(s + 4),
                           Word(s + 5), Word(s + 6), Word(s + 7), Word(s + 8), Word(s + 9),
                           Word(s + 10), Word(s + 11), Word(s + 12), Word(s + 13), Word(s + 14),
                           Word(s + 15));
}

template <int Round> __m512i Constants() {
  constexpr int s = 16 * Round;
  return _mm512_setr_epi32(static_cast<int>(kSine[s + 0]), static_cast<int>(kSine[s + 1]),
                           static_cast<int>(kSine[s + 2]), static_cast<int>(kSine[s + 3]),
                           static_cast<int>(kSine[s + 4]), static_cast<int>(kSine[s + 5]),
                           static_cast<int>(kSine[s + 6]), static_cast<int>(kSine[s + 7]),
                           static_cast<int>(kSine[s + 8]), static_cast<int>(kSine[s + 9]),
                           static_cast<int>(kSine[s + 10]), static_cast<int>(kSine[s + 11]),
                           static_cast<int>(kSine[s + 12]), static_cast<int>(kSine[s + 13]),
                           static_cast<int>(kSine[s + 14]), static_cast<int>(kSine[s + 15]));
}

// The message word plus constant of every step, a round to a register, all
// computed off the chain before the steps begin.
template <int Round> __m512i RoundInputs(__m512i message) {
  __m512i words = message;
  if constexpr (Round != 0) {
    words = _mm512_permutexvar_epi32(WordOrder<Round>(), message);
  }
  return _mm512_add_epi32(words, Constants<Round>());
}

struct VectorPath {
  __m512i inputs[4];

  explicit VectorPath(const std::uint8_t *block) {
    // x86 is little-endian, as MD5's words are.
    const __m512i message = _mm512_loadu_si512(block);
    inputs[0] = RoundInputs<0>(message);
    inputs[1] = RoundInputs<1>(message);
    inputs[2] = RoundInputs<2>(message);
    inputs[3] = RoundInputs<3>(message);
  }

  template <int N> void Step(__m128i (&v)[4]) const {
    constexpr Roles r = RolesOf(N);
    __m128i &a = v[r.a];
    const __m128i b = v[r.b];
    const __m128i c = v[r.c];
    const __m128i d = v[r.d];
    // Lane N % 16 of the round's inputs moved to lane 0.
    const __m512i in = inputs[Round(N)];
    const __m512i lane = N % 16 == 0 ? in : _mm512_alignr_epi32(in, in, N % 16);
    a = _mm_add_epi32(a, _mm512_castsi512_si128(lane));
    // Keeps that sum apart: GCC would add it after the function instead,
    // one more add on the chain.
    __asm__("" : "+v"(a));
    a = _mm_add_epi32(a, _mm_ternarylogic_epi32(b, c, d, TruthTable(Round(N))));
    a = _mm_add_epi32(_mm_rol_epi32(a, Shift(N)), b);
  }
};

} // namespace

void CompressX86Avx512(std::uint32_t state[4], const std::uint8_t *data, std::size_t blocks) {
  __m128i s[4];
  for (int i = 0; i < 4; ++i) {
    s[i] = _mm_cvtsi32_si128(static_cast<int>(state[i]));
  }
  for (; blocks != 0; --blocks, data += 64) {
    __m128i v[4] = {s[0], s[1], s[2], s[3]};
    RunSteps(VectorPath(data), v, std::make_index_sequence<64>());
    for (int i = 0; i < 4; ++i) {
      s[i] = _mm_add_epi32(s[i], v[i]);
    }
  }
  for (int i = 0; i < 4; ++i) {
    state[i] = static_cast<std::uint32_t>(_mm_cvtsi128_si32(s[i]));
  }
}

} // namespace morvane::digest
