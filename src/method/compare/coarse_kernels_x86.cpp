// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// x86 twins of the coarse SmallFeature kernel: one 16-column row per SSE
// register, two rows per AVX2 register.  Each lane adds a candidate byte to
// the prepared probe byte with unsigned saturation and turns the sum into
// the gap 4 - code_diff; the 8-bit lane sums (at most 4 x 39) are reduced
// once per shift.
#include "method/compare/coarse_kernels.hpp"

#include "base/simd_intrinsics.hpp"

namespace fv {

namespace {

#if FV_PASS_SSE2 || FV_PASS_SSE41 || FV_PASS_AVX2
inline __m128i load16(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
#endif

#if FV_PASS_SSE2 || FV_PASS_SSE41
// The four sub-position sums [S00, S10, S01, S11] from their 8-bit lane
// sums: the byte sums of each (psadbw) paired in 32-bit fields and added
// across the register.
inline __m128i sums_of_four(__m128i a00, __m128i a10, __m128i a01, __m128i a11) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t0 =
      _mm_or_si128(_mm_sad_epu8(a00, zero), _mm_slli_epi64(_mm_sad_epu8(a10, zero), 32));
  const __m128i t1 =
      _mm_or_si128(_mm_sad_epu8(a01, zero), _mm_slli_epi64(_mm_sad_epu8(a11, zero), 32));
  return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
}

// The four sub-position sums of one grid shift with one 16-column row per
// register; gap(c, p) gives the 8-bit gaps of candidate row c against the
// prepared probe row at p.
template <typename Gap>
inline __m128i gap_sums_128(const CoarseProbe &probe, const std::uint8_t *b, std::int32_t kt,
                            const CoarseRows &rows, Gap gap) {
  const std::uint8_t *q0 = probe.planes[kt][0][0];
  const std::uint8_t *q1 = probe.planes[kt][1][0];
  __m128i a00 = _mm_setzero_si128(), a10 = a00, a01 = a00, a11 = a00;
  for (std::int32_t i = rows.first; i < rows.first + rows.count; ++i) {
    const __m128i c = load16(b + i * kSmallCols);
    const std::int32_t r = (i - rows.s) * kSmallCols;
    a00 = _mm_add_epi8(a00, gap(c, q0 + r));
    a10 = _mm_add_epi8(a10, gap(c, q0 + r + kSmallCols));
    a01 = _mm_add_epi8(a01, gap(c, q1 + r));
    a11 = _mm_add_epi8(a11, gap(c, q1 + r + kSmallCols));
  }
  return sums_of_four(a00, a10, a01, a11);
}
#endif

#if FV_PASS_SSE41 || FV_PASS_AVX2
inline std::uint32_t largest_of_four(__m128i sums) {
  __m128i m = _mm_max_epu32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
  m = _mm_max_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}
#endif

#if FV_PASS_SSE2
std::uint32_t coarse_score_sse2(const CoarseProbe &probe, const std::uint8_t *b) {
  // No byte shuffle: the gap table is |(n & 7) - 3| of the low bits n, and
  // lanes with bit 7 set are cleared by a signed compare.
  const __m128i zero = _mm_setzero_si128();
  const __m128i seven = _mm_set1_epi8(7);
  const __m128i three = _mm_set1_epi8(3);
  auto gap = [&](__m128i c, const std::uint8_t *p) {
    const __m128i x = _mm_adds_epu8(c, load16(p));
    const __m128i m = _mm_and_si128(x, seven);
    const __m128i g = _mm_or_si128(_mm_subs_epu8(m, three), _mm_subs_epu8(three, m));
    return _mm_andnot_si128(_mm_cmpgt_epi8(zero, x), g);
  };
  return coarse_best_shift([&](std::int32_t, std::int32_t kt, const CoarseRows &rows) {
    std::uint32_t v[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(v), gap_sums_128(probe, b, kt, rows, gap));
    std::uint32_t largest = v[0];
    for (std::uint32_t x : v)
      if (x > largest) largest = x;
    return largest;
  });
}
#endif

#if FV_PASS_SSE41
std::uint32_t coarse_score_sse41(const CoarseProbe &probe, const std::uint8_t *b) {
  // pshufb looks the gap up by the low four bits of the sum and gives 0
  // where bit 7 is set.
  const __m128i table = load16(kCoarseGapTable);
  auto gap = [&](__m128i c, const std::uint8_t *p) {
    return _mm_shuffle_epi8(table, _mm_adds_epu8(c, load16(p)));
  };
  return coarse_best_shift([&](std::int32_t, std::int32_t kt, const CoarseRows &rows) {
    return largest_of_four(gap_sums_128(probe, b, kt, rows, gap));
  });
}
#endif

#if FV_PASS_AVX2
std::uint32_t coarse_score_avx2(const CoarseProbe &probe, const std::uint8_t *b) {
  // Two consecutive rows of b per register against two consecutive rows of a
  // prepared probe plane.  The compared row count is odd: the last step
  // covers one row, and its upper half (b's next row against the probe
  // plane's next) is cleared before it is added.
  const __m256i table = _mm256_broadcastsi128_si256(load16(kCoarseGapTable));
  const __m256i lower = _mm256_setr_epi64x(-1, -1, 0, 0);
  auto load32 = [](const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  };
  auto gap = [&](__m256i c, const std::uint8_t *p) {
    return _mm256_shuffle_epi8(table, _mm256_adds_epu8(c, load32(p)));
  };
  return coarse_best_shift([&](std::int32_t, std::int32_t kt, const CoarseRows &rows) {
    const std::int32_t last = rows.first + rows.count - 1;  // the single row of the last step
    const std::uint8_t *q0 = probe.planes[kt][0][0];
    const std::uint8_t *q1 = probe.planes[kt][1][0];
    __m256i a00 = _mm256_setzero_si256(), a10 = a00, a01 = a00, a11 = a00;
    for (std::int32_t i = rows.first; i < last; i += 2) {
      const __m256i c = load32(b + i * kSmallCols);
      const std::int32_t r = (i - rows.s) * kSmallCols;
      a00 = _mm256_add_epi8(a00, gap(c, q0 + r));
      a10 = _mm256_add_epi8(a10, gap(c, q0 + r + kSmallCols));
      a01 = _mm256_add_epi8(a01, gap(c, q1 + r));
      a11 = _mm256_add_epi8(a11, gap(c, q1 + r + kSmallCols));
    }
    {
      // last <= 38, so b's rows last and last + 1 both exist, and the
      // probe planes have rows up to last - s + 2 <= 40.
      const __m256i c = load32(b + last * kSmallCols);
      const std::int32_t r = (last - rows.s) * kSmallCols;
      a00 = _mm256_add_epi8(a00, _mm256_and_si256(gap(c, q0 + r), lower));
      a10 = _mm256_add_epi8(a10, _mm256_and_si256(gap(c, q0 + r + kSmallCols), lower));
      a01 = _mm256_add_epi8(a01, _mm256_and_si256(gap(c, q1 + r), lower));
      a11 = _mm256_add_epi8(a11, _mm256_and_si256(gap(c, q1 + r + kSmallCols), lower));
    }
    // Byte sums of each register (psadbw) paired in 32-bit fields as in
    // the SSE kernels, then the two 128-bit halves added.
    const __m256i zero = _mm256_setzero_si256();
    const __m256i t0 = _mm256_or_si256(_mm256_sad_epu8(a00, zero),
                                       _mm256_slli_epi64(_mm256_sad_epu8(a10, zero), 32));
    const __m256i t1 = _mm256_or_si256(_mm256_sad_epu8(a01, zero),
                                       _mm256_slli_epi64(_mm256_sad_epu8(a11, zero), 32));
    const __m256i u =
        _mm256_add_epi32(_mm256_unpacklo_epi64(t0, t1), _mm256_unpackhi_epi64(t0, t1));
    const __m128i sums = _mm_add_epi32(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
    return largest_of_four(sums);
  });
}
#endif

}  // namespace

#if FV_PASS_SSE2
CoarseKernels coarse_kernels_sse2() { return {simd::Isa::Sse2, coarse_score_sse2}; }
#endif
#if FV_PASS_SSE41
CoarseKernels coarse_kernels_sse41() { return {simd::Isa::Sse41, coarse_score_sse41}; }
#endif
#if FV_PASS_AVX2
CoarseKernels coarse_kernels_avx2() { return {simd::Isa::Avx2, coarse_score_avx2}; }
#endif

}  // namespace fv
