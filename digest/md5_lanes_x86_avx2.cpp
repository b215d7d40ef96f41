// The AVX2 multi-lane kernel: eight messages a YMM register, one a 32-bit
// lane. Without ternary logic or a rotate, F and I take two operations on
// the chain, G and H one, and the rotate two shifts and an OR; several groups
// interleaved fill the cycles each chain waits (bench/README.md).
// Built with -mavx2; run only where the dispatcher found it.
#include "md5_lanes_kernel.h"

#include <immintrin.h>

namespace morvane::digest {
namespace {

__m128i Load128(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The constants, each in all eight lanes, for adds straight from memory.
struct WideSine {
  alignas(32) std::uint32_t t[64][8];
};
constexpr WideSine MakeWideSine() {
  WideSine wide{};
  for (int n = 0; n < 64; ++n) {
    for (int j = 0; j < 8; ++j) {
      wide.t[n][j] = kSine[n];
    }
  }
  return wide;
}
constexpr WideSine kWideSine = MakeWideSine();

struct Avx2Lanes {
  using Vec = __m256i;
  static constexpr int kWidth = 8;
  static constexpr std::size_t kMaxGroups = 4;

  // Word w of every lane's block in w[w]: each half of the eight blocks
  // transposed as an 8 x 8 matrix of words. The 128-bit pieces are paired
  // as they are loaded (lanes j and j + 4 in one register), which leaves
  // two rounds of in-lane shuffles.
  struct Message {
    __m256i w[16];

    MORVANE_LANES_INLINE void Load(const std::uint8_t *const *data, std::size_t offset) {
      for (std::size_t piece = 0; piece < 4; ++piece) { // words 4 * piece .. 4 * piece + 3
        const std::size_t at = offset + 16 * piece;
        __m256i t[4];
        for (int j = 0; j < 4; ++j) {
          t[j] = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(data[j] + at)),
                                         Load128(data[j + 4] + at), 1);
        }
        const __m256i lo01 = _mm256_unpacklo_epi32(t[0], t[1]);
        const __m256i hi01 = _mm256_unpackhi_epi32(t[0], t[1]);
        const __m256i lo23 = _mm256_unpacklo_epi32(t[2], t[3]);
        const __m256i hi23 = _mm256_unpackhi_epi32(t[2], t[3]);
        __m256i *out = &w[4 * piece];
        out[0] = _mm256_unpacklo_epi64(lo01, lo23);
        out[1] = _mm256_unpackhi_epi64(lo01, lo23);
        out[2] = _mm256_unpacklo_epi64(hi01, hi23);
        out[3] = _mm256_unpackhi_epi64(hi01, hi23);
      }
    }
  };

  static Vec LoadState(const std::uint32_t *word) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(word));
  }
  static void StoreState(std::uint32_t *word, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(word), v);
  }
  static Vec Add(Vec x, Vec y) { return _mm256_add_epi32(x, y); }

  template <int N> MORVANE_LANES_INLINE static void Step(Vec (&v)[4], const Message &m) {
    constexpr Roles r = RolesOf(N);
    constexpr int kRound = Round(N);
    __m256i &a = v[r.a];
    const __m256i b = v[r.b];
    const __m256i c = v[r.c];
    const __m256i d = v[r.d];
    // The constant from memory as part of the add: compilers left to
    // themselves rebuild most constants from scalars, two more operations.
    __asm__("vpaddd %[x], %[a], %[a]\n\t"
            "vpaddd %[t], %[a], %[a]"
            : [a] "+x"(a)
            : [x] "xm"(m.w[Word(N)]), [t] "m"(kWideSine.t[N]));
    __m256i f;
    if constexpr (kRound == 0) { // F = ((c ^ d) & b) ^ d
      f = _mm256_xor_si256(_mm256_and_si256(_mm256_xor_si256(c, d), b), d);
    } else if constexpr (kRound == 1) { // G = (b & d) + (c & ~d), the terms disjoint
      a = _mm256_add_epi32(a, _mm256_andnot_si256(d, c));
      f = _mm256_and_si256(b, d);
    } else if constexpr (kRound == 2) { // H = (c ^ d) ^ b
      f = _mm256_xor_si256(_mm256_xor_si256(c, d), b);
    } else { // I = (~d | b) ^ c
      f = _mm256_xor_si256(_mm256_or_si256(_mm256_xor_si256(d, _mm256_set1_epi32(-1)), b), c);
    }
    // Keeps what does not wait on b summed apart from f, as in the AVX-512
    // kernel.
    __asm__("" : "+x"(a));
    a = _mm256_add_epi32(a, f);
    a = _mm256_or_si256(_mm256_slli_epi32(a, Shift(N)), _mm256_srli_epi32(a, 32 - Shift(N)));
    a = _mm256_add_epi32(a, b);
  }
};

} // namespace

const LanesKernelInfo &LanesX86Avx2Row() {
  static constexpr LanesKernelInfo kRow = LanesRow<Avx2Lanes>(
      LanesKernel::X86Avx2, "avx2", [](const CpuFeatures &cpu) { return cpu.avx2; });
  return kRow;
}

} // namespace morvane::digest
