// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// x86 twins of the direction shift-sum kernels (SSE2, SSE4.1, AVX2) and the
// SSE2 unpacking into the plane-pair layout, which all three use.  Byte
// accumulators are widened with a sum of absolute differences before they
// can overflow.
#include "method/compare/direction_kernels.hpp"

#include "base/simd_intrinsics.hpp"

namespace fv {

namespace {

using kernel_detail::first_row;
using kernel_detail::in_passes;
using kernel_detail::last_row;

#if FV_PASS_SSE2 || FV_PASS_SSE41 || FV_PASS_AVX2
inline std::uint32_t sum_lanes(__m128i wide) {
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(wide)) +
         static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(wide, 8)));
}
#endif

#if FV_PASS_SSE2 || FV_PASS_SSE41
inline __m128i load128(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Rows per block of the 16-byte kernels: a row adds at most 4 x 4 to a byte.
constexpr std::int32_t kBlock16 = 15;

// The 16-byte pass of G shifts; Isa::diff turns u = probe byte - candidate
// code into the circular code difference.
template <typename Isa, int G>
void pass16(const DirectionPair &pair, std::int32_t s, const std::int32_t *t, std::uint32_t *sums) {
  const __m128i zero = _mm_setzero_si128();
  const std::int32_t last = last_row(s);
  __m128i wide[G];
  for (__m128i &w : wide) w = zero;
  for (std::int32_t i0 = first_row(s); i0 < last; i0 += kBlock16) {
    const std::int32_t i1 = last - i0 > kBlock16 ? i0 + kBlock16 : last;
    __m128i acc[G];
    for (__m128i &a : acc) a = zero;
    for (std::int32_t i = i0; i < i1; ++i) {
      const std::uint8_t *probe = pair.probe[i - s] + kProbeGuard;
      const std::uint8_t *cand = pair.candidate[i];
      const __m128i b0 = load128(cand), b1 = load128(cand + 16);
      const __m128i b2 = load128(cand + 32), b3 = load128(cand + 48);
      for (int k = 0; k < G; ++k) {
        const std::uint8_t *q = probe - t[k];
        const __m128i d01 = _mm_add_epi8(Isa::diff(_mm_sub_epi8(load128(q), b0)),
                                         Isa::diff(_mm_sub_epi8(load128(q + 16), b1)));
        const __m128i d23 = _mm_add_epi8(Isa::diff(_mm_sub_epi8(load128(q + 32), b2)),
                                         Isa::diff(_mm_sub_epi8(load128(q + 48), b3)));
        acc[k] = _mm_add_epi8(acc[k], _mm_add_epi8(d01, d23));
      }
    }
    for (int k = 0; k < G; ++k) wide[k] = _mm_add_epi64(wide[k], _mm_sad_epu8(acc[k], zero));
  }
  for (int k = 0; k < G; ++k) sums[k] = sum_lanes(wide[k]);
}

// The passes of in_passes for one circular difference of 16 bytes.
template <typename Isa>
struct Pass16 {
  template <int G>
  static void pass(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                   std::uint32_t *sums) {
    pass16<Isa, G>(pair, s, t, sums);
  }
};
#endif

#if FV_PASS_SSE2
// Circular difference of u = probe byte - candidate code: e = |u - 8| is the
// plain code difference, min(e, 8 - e) the circular one; a guard byte gives
// e above 8 and so 0.
struct Sse2 {
  static __m128i diff(__m128i u) {
    const __m128i eight = _mm_set1_epi8(8);
    const __m128i e = _mm_or_si128(_mm_subs_epu8(u, eight), _mm_subs_epu8(eight, u));
    return _mm_min_epu8(e, _mm_subs_epu8(eight, e));
  }
};

void shift_sums_sse2(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                     std::int32_t n, std::uint32_t *sums) {
  in_passes<Pass16<Sse2>>(pair, s, t, n, sums);
}
#endif

#if FV_PASS_SSE41
// The same by table: u mod 16 picks min(u mod 8, 8 - u mod 8), and a guard
// byte (bit 7 set) picks 0.
struct Sse41 {
  static __m128i diff(__m128i u) {
    const __m128i table = _mm_setr_epi8(0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1);
    return _mm_shuffle_epi8(table, u);
  }
};

void shift_sums_sse41(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                      std::int32_t n, std::uint32_t *sums) {
  in_passes<Pass16<Sse41>>(pair, s, t, n, sums);
}
#endif

#if FV_PASS_AVX2
inline __m256i load256(const std::uint8_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

// Rows per block: a row adds at most 2 x 4 to a byte.
constexpr std::int32_t kBlock32 = 31;

struct Avx2 {
  template <int G>
  static void pass(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                   std::uint32_t *sums) {
    // The table of Sse41 in both 128-bit lanes.
    const __m256i table = _mm256_setr_epi8(0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2,
                                           3, 4, 3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1);
    const __m256i zero = _mm256_setzero_si256();
    const std::int32_t last = last_row(s);
    __m256i wide[G];
    for (__m256i &w : wide) w = zero;
    for (std::int32_t i0 = first_row(s); i0 < last; i0 += kBlock32) {
      const std::int32_t i1 = last - i0 > kBlock32 ? i0 + kBlock32 : last;
      __m256i acc[G];
      for (__m256i &a : acc) a = zero;
      for (std::int32_t i = i0; i < i1; ++i) {
        const std::uint8_t *probe = pair.probe[i - s] + kProbeGuard;
        const __m256i b0 = load256(pair.candidate[i]);
        const __m256i b1 = load256(pair.candidate[i] + 32);
        for (int k = 0; k < G; ++k) {
          const std::uint8_t *q = probe - t[k];
          const __m256i d0 = _mm256_shuffle_epi8(table, _mm256_sub_epi8(load256(q), b0));
          const __m256i d1 = _mm256_shuffle_epi8(table, _mm256_sub_epi8(load256(q + 32), b1));
          acc[k] = _mm256_add_epi8(acc[k], _mm256_add_epi8(d0, d1));
        }
      }
      for (int k = 0; k < G; ++k)
        wide[k] = _mm256_add_epi64(wide[k], _mm256_sad_epu8(acc[k], zero));
    }
    for (int k = 0; k < G; ++k) {
      const __m128i half =
          _mm_add_epi64(_mm256_castsi256_si128(wide[k]), _mm256_extracti128_si256(wide[k], 1));
      sums[k] = sum_lanes(half);
    }
  }
};

void shift_sums_avx2(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                     std::int32_t n, std::uint32_t *sums) {
  in_passes<Avx2>(pair, s, t, n, sums);
}
#endif

}  // namespace

#if FV_PASS_SSE2
void unpack_pair_sse2(const std::uint8_t *packed_probe, const std::uint8_t *packed_candidate,
                      DirectionPair *pair) {
  const __m128i low3 = _mm_set1_epi8(7);
  const __m128i offset = _mm_set1_epi8(static_cast<char>(kProbeCodeOffset));
  const __m128i guard = _mm_set1_epi8(static_cast<char>(kGuardByte));
  for (std::int32_t r = 0; r < kPlaneRows; ++r) {
    std::uint8_t *probe = pair->probe[r];
    std::uint8_t *cand = pair->candidate[r];
    for (std::int32_t g = 0; g < kProbeGuard; g += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(probe + g), guard);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(probe + kProbeGuard + kPlaneCols + g), guard);
    }
    // A packed row is 32 bytes: column 2k in the high nibble of byte k,
    // column 2k + 1 in its low nibble.
    for (std::int32_t h = 0; h < 2; ++h) {
      const std::int32_t k = 32 * r + 16 * h;
      const __m128i a = load128(packed_probe + k);
      const __m128i b = load128(packed_candidate + k);
      const __m128i a_hi = _mm_and_si128(_mm_srli_epi16(a, 4), low3);
      const __m128i a_lo = _mm_and_si128(a, low3);
      const __m128i b_hi = _mm_and_si128(_mm_srli_epi16(b, 4), low3);
      const __m128i b_lo = _mm_and_si128(b, low3);
      std::uint8_t *p = probe + kProbeGuard + 32 * h;
      std::uint8_t *c = cand + 32 * h;
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                       _mm_or_si128(_mm_unpacklo_epi8(a_hi, a_lo), offset));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16),
                       _mm_or_si128(_mm_unpackhi_epi8(a_hi, a_lo), offset));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(c), _mm_unpacklo_epi8(b_hi, b_lo));
      _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 16), _mm_unpackhi_epi8(b_hi, b_lo));
    }
  }
}

DirectionKernels direction_kernels_sse2() {
  return {simd::Isa::Sse2, unpack_pair_sse2, shift_sums_sse2};
}
#endif

#if FV_PASS_SSE41
DirectionKernels direction_kernels_sse41() {
  return {simd::Isa::Sse41, unpack_pair_sse2, shift_sums_sse41};
}
#endif

#if FV_PASS_AVX2
DirectionKernels direction_kernels_avx2() {
  return {simd::Isa::Avx2, unpack_pair_sse2, shift_sums_avx2};
}
#endif

}  // namespace fv
