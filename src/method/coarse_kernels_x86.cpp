// x86 twins of the coarse SmallFeature kernel: one 16-column row per SSE
// register, two rows per AVX2 register.  Each lane adds a candidate code to
// the prepared probe byte and turns the sum into the circular code
// difference; the 8-bit lane sums (at most 4 x 39) are reduced once per
// shift.
#include "method/coarse_kernels.hpp"

#if FV_HAVE_SSE2
#include <emmintrin.h>
#endif
#if FV_HAVE_SSE41
#include <smmintrin.h>
#endif
#if FV_HAVE_AVX2
#include <immintrin.h>
#endif

namespace fv {

#if FV_HAVE_SSE2
namespace {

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

inline std::uint32_t weighted(std::int32_t ks, std::int32_t kt, std::uint32_t least) {
  return static_cast<std::uint32_t>(
             kSmallShiftWeights[static_cast<std::size_t>(kCoarseColShifts * ks + kt)]) *
         least;
}

inline __m128i load16(const std::uint8_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

}  // namespace

std::uint32_t coarse_score_sse2(const CoarseProbe &probe, const std::uint8_t *b) {
  // No byte shuffle: the difference is min(d, 8 - d) of d = sum & 7, and the
  // masked columns, which add garbage of at most 4 per row, are cleared
  // from the lane sums once per shift.
  const __m128i seven = _mm_set1_epi8(7);
  const __m128i eight = _mm_set1_epi8(8);
  std::uint32_t best = 0xFFFFFFFFu;
  for (std::int32_t ks = 0; ks < kCoarseRowShifts; ++ks) {
    const CoarseRows rows = coarse_rows(ks);
    for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
      const std::uint8_t *q0 = probe.planes[kt][0][0];
      const std::uint8_t *q1 = probe.planes[kt][1][0];
      __m128i a00 = _mm_setzero_si128(), a10 = a00, a01 = a00, a11 = a00;
      auto diff = [&](__m128i c, const std::uint8_t *p) {
        const __m128i d = _mm_and_si128(_mm_add_epi8(c, load16(p)), seven);
        return _mm_min_epu8(d, _mm_sub_epi8(eight, d));
      };
      for (std::int32_t i = rows.first; i < rows.first + rows.count; ++i) {
        const __m128i c = load16(b + i * kSmallCols);
        const std::int32_t r = (i - rows.s) * kSmallCols;
        a00 = _mm_add_epi8(a00, diff(c, q0 + r));
        a10 = _mm_add_epi8(a10, diff(c, q0 + r + kSmallCols));
        a01 = _mm_add_epi8(a01, diff(c, q1 + r));
        a11 = _mm_add_epi8(a11, diff(c, q1 + r + kSmallCols));
      }
      const __m128i mask = load16(probe.columnMask[kt]);
      const __m128i sums = sums_of_four(_mm_and_si128(a00, mask), _mm_and_si128(a10, mask),
                                        _mm_and_si128(a01, mask), _mm_and_si128(a11, mask));
      std::uint32_t v[4];
      _mm_storeu_si128(reinterpret_cast<__m128i *>(v), sums);
      std::uint32_t least = v[0];
      for (std::uint32_t x : v)
        if (x < least) least = x;
      const std::uint32_t product = weighted(ks, kt, least);
      if (product < best) best = product;
    }
  }
  return best;
}
#endif  // FV_HAVE_SSE2

#if FV_HAVE_SSE41
namespace {

inline std::uint32_t least_of_four(__m128i sums) {
  __m128i m = _mm_min_epu32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
  m = _mm_min_epu32(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(m));
}

}  // namespace

std::uint32_t coarse_score_sse41(const CoarseProbe &probe, const std::uint8_t *b) {
  // pshufb looks the difference up by the low four bits of the sum and gives
  // 0 where bit 7 is set, i.e. on the masked columns.
  const __m128i table = load16(kCoarseDiffTable);
  std::uint32_t best = 0xFFFFFFFFu;
  for (std::int32_t ks = 0; ks < kCoarseRowShifts; ++ks) {
    const CoarseRows rows = coarse_rows(ks);
    for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
      const std::uint8_t *q0 = probe.planes[kt][0][0];
      const std::uint8_t *q1 = probe.planes[kt][1][0];
      __m128i a00 = _mm_setzero_si128(), a10 = a00, a01 = a00, a11 = a00;
      auto diff = [&](__m128i c, const std::uint8_t *p) {
        return _mm_shuffle_epi8(table, _mm_add_epi8(c, load16(p)));
      };
      for (std::int32_t i = rows.first; i < rows.first + rows.count; ++i) {
        const __m128i c = load16(b + i * kSmallCols);
        const std::int32_t r = (i - rows.s) * kSmallCols;
        a00 = _mm_add_epi8(a00, diff(c, q0 + r));
        a10 = _mm_add_epi8(a10, diff(c, q0 + r + kSmallCols));
        a01 = _mm_add_epi8(a01, diff(c, q1 + r));
        a11 = _mm_add_epi8(a11, diff(c, q1 + r + kSmallCols));
      }
      const std::uint32_t product =
          weighted(ks, kt, least_of_four(sums_of_four(a00, a10, a01, a11)));
      if (product < best) best = product;
    }
  }
  return best;
}
#endif  // FV_HAVE_SSE41

#if FV_HAVE_AVX2
std::uint32_t coarse_score_avx2(const CoarseProbe &probe, const std::uint8_t *b) {
  // Two consecutive rows of b per register against two consecutive rows of a
  // prepared probe plane.  The compared row count is odd: the last step
  // covers one row, and its upper half (b's next row, the probe plane's
  // next, possibly a padding row) is cleared before it is added.
  const __m256i table = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(kCoarseDiffTable)));
  const __m256i lower = _mm256_setr_epi64x(-1, -1, 0, 0);
  auto load32 = [](const std::uint8_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  };
  std::uint32_t best = 0xFFFFFFFFu;
  for (std::int32_t ks = 0; ks < kCoarseRowShifts; ++ks) {
    const CoarseRows rows = coarse_rows(ks);
    const std::int32_t last = rows.first + rows.count - 1;  // the single row of the last step
    for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
      const std::uint8_t *q0 = probe.planes[kt][0][0];
      const std::uint8_t *q1 = probe.planes[kt][1][0];
      __m256i a00 = _mm256_setzero_si256(), a10 = a00, a01 = a00, a11 = a00;
      auto diff = [&](__m256i c, const std::uint8_t *p) {
        return _mm256_shuffle_epi8(table, _mm256_add_epi8(c, load32(p)));
      };
      for (std::int32_t i = rows.first; i < last; i += 2) {
        const __m256i c = load32(b + i * kSmallCols);
        const std::int32_t r = (i - rows.s) * kSmallCols;
        a00 = _mm256_add_epi8(a00, diff(c, q0 + r));
        a10 = _mm256_add_epi8(a10, diff(c, q0 + r + kSmallCols));
        a01 = _mm256_add_epi8(a01, diff(c, q1 + r));
        a11 = _mm256_add_epi8(a11, diff(c, q1 + r + kSmallCols));
      }
      {
        // last <= 38, so b's rows last and last + 1 both exist.
        const __m256i c = load32(b + last * kSmallCols);
        const std::int32_t r = (last - rows.s) * kSmallCols;
        a00 = _mm256_add_epi8(a00, _mm256_and_si256(diff(c, q0 + r), lower));
        a10 = _mm256_add_epi8(a10, _mm256_and_si256(diff(c, q0 + r + kSmallCols), lower));
        a01 = _mm256_add_epi8(a01, _mm256_and_si256(diff(c, q1 + r), lower));
        a11 = _mm256_add_epi8(a11, _mm256_and_si256(diff(c, q1 + r + kSmallCols), lower));
      }
      // Fold the two rows of each register, then reduce as the SSE kernel.
      auto fold = [](__m256i a) {
        return _mm_add_epi8(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
      };
      const std::uint32_t product =
          weighted(ks, kt, least_of_four(sums_of_four(fold(a00), fold(a10), fold(a01), fold(a11))));
      if (product < best) best = product;
    }
  }
  return best;
}
#endif  // FV_HAVE_AVX2

}  // namespace fv
