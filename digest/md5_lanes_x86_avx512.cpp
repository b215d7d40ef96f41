// The AVX-512 multi-lane kernel: sixteen messages a ZMM register, one a
// 32-bit lane. A step is six operations (two adds for the message word and
// the constant, ternary logic for F, G, H or I, the add of it, a rotate, the
// add of b), four of them on the chain; several groups interleaved keep the
// vector units busy while each chain waits (bench/README.md).
// Built with -mavx512f; run only where the dispatcher found it.
#include "md5_lanes_kernel.h"

#include <immintrin.h>

namespace morvane::digest {
namespace {

// TruthTable(round) with the operands taken in the order d, b, c.
constexpr int TableDFirst(int round) {
  int table = 0;
  for (int i = 0; i < 8; ++i) {
    const int d = (i >> 2) & 1;
    const int b = (i >> 1) & 1;
    const int c = i & 1;
    table |= ((TruthTable(round) >> (b << 2 | c << 1 | d)) & 1) << i;
  }
  return table;
}

struct Avx512Lanes {
  using Vec = __m512i;
  static constexpr int kWidth = 16;
  static constexpr std::size_t kMaxGroups = 8;

  // Word w of every lane's block in w[w]: the sixteen blocks transposed, a
  // 16 x 16 matrix of words, in four rounds of two-input shuffles.
  struct Message {
    __m512i w[16];

    MORVANE_LANES_INLINE void Load(const std::uint8_t *const *data, std::size_t offset) {
      __m512i r[16];
      for (int j = 0; j < 16; ++j) {
        r[j] = _mm512_loadu_si512(data[j] + offset); // x86 is little-endian, as MD5's words
      }
      // In each 128-bit quarter k: words 4k, 4k+1 (then 4k+2, 4k+3) of two
      // lanes, interleaved.
      __m512i t[16];
      for (int j = 0; j < 16; j += 2) {
        t[j] = _mm512_unpacklo_epi32(r[j], r[j + 1]);
        t[j + 1] = _mm512_unpackhi_epi32(r[j], r[j + 1]);
      }
      // u[4q + i], quarter k: word 4k + i of lanes 4q .. 4q + 3.
      __m512i u[16];
      for (int q = 0; q < 16; q += 4) {
        u[q + 0] = _mm512_unpacklo_epi64(t[q], t[q + 2]);
        u[q + 1] = _mm512_unpackhi_epi64(t[q], t[q + 2]);
        u[q + 2] = _mm512_unpacklo_epi64(t[q + 1], t[q + 3]);
        u[q + 3] = _mm512_unpackhi_epi64(t[q + 1], t[q + 3]);
      }
      // Quarter k of u[i], u[4 + i], u[8 + i], u[12 + i] gathered into w[4k + i].
      constexpr int kEven = 0x88; // quarters 0 and 2 of each source
      constexpr int kOdd = 0xDD;  // quarters 1 and 3
      for (int i = 0; i < 4; ++i) {
        const __m512i lo_even = _mm512_shuffle_i32x4(u[i], u[4 + i], kEven);
        const __m512i lo_odd = _mm512_shuffle_i32x4(u[i], u[4 + i], kOdd);
        const __m512i hi_even = _mm512_shuffle_i32x4(u[8 + i], u[12 + i], kEven);
        const __m512i hi_odd = _mm512_shuffle_i32x4(u[8 + i], u[12 + i], kOdd);
        w[i] = _mm512_shuffle_i32x4(lo_even, hi_even, kEven);
        w[4 + i] = _mm512_shuffle_i32x4(lo_odd, hi_odd, kEven);
        w[8 + i] = _mm512_shuffle_i32x4(lo_even, hi_even, kOdd);
        w[12 + i] = _mm512_shuffle_i32x4(lo_odd, hi_odd, kOdd);
      }
    }
  };

  static Vec LoadState(const std::uint32_t *word) { return _mm512_loadu_si512(word); }
  static void StoreState(std::uint32_t *word, Vec v) { _mm512_storeu_si512(word, v); }
  static Vec Add(Vec x, Vec y) { return _mm512_add_epi32(x, y); }

  // acc + x + t for step N: the message word, then the step's constant
  // broadcast from memory as part of the add. (Compilers left to themselves
  // keep a few constants in registers and rebuild the rest from scalars, two
  // more operations a step.)
  template <int N> MORVANE_LANES_INLINE static Vec AddInput(Vec acc, const Message &m) {
    Vec sum;
    __asm__("vpaddd %[x], %[acc], %[sum]\n\t"
            "vpaddd %[t]%{1to16%}, %[sum], %[sum]"
            : [sum] "=&v"(sum)
            : [acc] "v"(acc), [x] "vm"(m.w[Word(N)]), [t] "m"(kSine[N]));
    return sum;
  }

  // The word a step updates arrives with its message word and constant
  // already added. Each step adds them to the next step's word d before its
  // own ternary logic reads d for the last time, so that the instruction,
  // which overwrites one of its inputs, can overwrite d instead of a copy.
  // Compilers order the two the other way round, hence the assembly.
  template <int N> MORVANE_LANES_INLINE static void Step(Vec (&v)[4], const Message &m) {
    constexpr Roles r = RolesOf(N);
    if constexpr (N == 0) {
      v[r.a] = AddInput<0>(v[r.a], m);
    }
    const Vec b = v[r.b];
    Vec f;
    Vec next;
    if constexpr (N < 63) {
      f = v[r.d];
      __asm__("vpaddd %[x], %[f], %[next]\n\t"
              "vpaddd %[t]%{1to16%}, %[next], %[next]\n\t"
              "vpternlogd %[table], %[c], %[b], %[f]"
              : [next] "=&v"(next), [f] "+v"(f)
              : [b] "v"(b), [c] "v"(v[r.c]), [x] "vm"(m.w[Word(N + 1)]), [t] "m"(kSine[N + 1]),
                [table] "i"(TableDFirst(Round(N))));
    } else {
      f = _mm512_ternarylogic_epi32(b, v[r.c], v[r.d], TruthTable(Round(N)));
      next = v[r.d];
    }
    v[r.a] = _mm512_add_epi32(_mm512_rol_epi32(_mm512_add_epi32(v[r.a], f), Shift(N)), b);
    v[r.d] = next;
  }
};

} // namespace

const LanesKernelInfo &LanesX86Avx512Row() {
  static constexpr LanesKernelInfo kRow = LanesRow<Avx512Lanes>(
      LanesKernel::X86Avx512, "avx512", [](const CpuFeatures &cpu) { return cpu.avx512f; });
  return kRow;
}

} // namespace morvane::digest
