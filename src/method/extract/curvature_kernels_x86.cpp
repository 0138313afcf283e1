// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// AVX2 twin of the fast curvature lanes: four (F, S) pairs per register, the
// root and the quotient from double estimates corrected by one integer step,
// exactly as the plain form (see curvature_kernels.cpp for the ranges where
// that is exact; lanes outside them are flagged for the reference).
#include "method/extract/curvature_kernels.hpp"

#include "base/simd_intrinsics.hpp"

namespace fv {

#if FV_PASS_AVX2

namespace {

// Exact doubles of 64-bit lanes below 2^52 and back: the lane is placed in
// the mantissa of 2^52.
// (A function, not a global: a vector constant would be initialised at load
// time into writable data.)
inline __m256i magic_bits() { return _mm256_set1_epi64x(0x4330000000000000ll); }
inline __m256d small_to_double(__m256i v) {
  const __m256i kMagicBits = magic_bits();
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, kMagicBits)),
                       _mm256_castsi256_pd(kMagicBits));
}
// Truncation of non-negative doubles below 2^52 to 64-bit lanes.
inline __m256i truncate_small(__m256d v) {
  const __m256i kMagicBits = magic_bits();
  const __m256d t = _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  return _mm256_xor_si256(_mm256_castpd_si256(_mm256_add_pd(t, _mm256_castsi256_pd(kMagicBits))),
                          kMagicBits);
}
// The double of an unsigned 64-bit lane (rounded once, in the final sum):
// high and low words are converted exactly and added.
inline __m256d to_double(__m256i v) {
  const __m256d hi = small_to_double(_mm256_srli_epi64(v, 32));
  const __m256d lo = small_to_double(_mm256_and_si256(v, _mm256_set1_epi64x(0xFFFFFFFFll)));
  return _mm256_add_pd(_mm256_mul_pd(hi, _mm256_set1_pd(4294967296.0)), lo);
}
// Low 64 bits of a * b for a below 2^32.
inline __m256i mul_low(__m256i a, __m256i b) {
  return _mm256_add_epi64(_mm256_mul_epu32(a, b),
                          _mm256_slli_epi64(_mm256_mul_epu32(a, _mm256_srli_epi64(b, 32)), 32));
}
// a > b for unsigned 64-bit lanes.
inline __m256i greater_unsigned(__m256i a, __m256i b) {
  const __m256i bias = _mm256_set1_epi64x(static_cast<long long>(0x8000000000000000ull));
  return _mm256_cmpgt_epi64(_mm256_xor_si256(a, bias), _mm256_xor_si256(b, bias));
}

// Four lanes; returns their kappas in the low 32 bits of each 64-bit lane
// and the lanes to recompute in *slow (all ones).
inline __m256i four(__m256i f, __m256i s64, __m256i *slow) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i two32 = _mm256_set1_epi64x(static_cast<long long>(kTwo32));
  // F^2 modulo 2^64 = f0^2 + 2 f0 f1 2^32 with f = f1 2^32 + f0.
  const __m256i f0f0 = _mm256_mul_epu32(f, f);
  const __m256i f0f1 = _mm256_mul_epu32(f, _mm256_srli_epi64(f, 32));
  const __m256i x = _mm256_add_epi64(_mm256_add_epi64(f0f0, _mm256_slli_epi64(f0f1, 33)), two32);
  const __m256i huge = _mm256_cmpeq_epi64(_mm256_cmpeq_epi64(_mm256_srli_epi64(x, 62), zero), zero);
  const __m256i xe = _mm256_blendv_epi8(x, two32, huge);

  __m256i r = truncate_small(_mm256_sqrt_pd(to_double(xe)));                // below 2^31 + 2
  r = _mm256_add_epi64(r, _mm256_cmpgt_epi64(_mm256_mul_epu32(r, r), xe));  // -1 where r^2 > X
  const __m256i r1 = _mm256_add_epi64(r, _mm256_set1_epi64x(1));
  r = _mm256_sub_epi64(r, _mm256_cmpeq_epi64(_mm256_cmpgt_epi64(_mm256_mul_epu32(r1, r1), xe),
                                             zero));  // +1 where (r + 1)^2 <= X

  const __m256i den = mul_low(r, _mm256_srli_epi64(xe, 16));
  const __m256i den_negative = _mm256_cmpgt_epi64(zero, den);
  const __m256i d_magnitude = _mm256_sub_epi64(_mm256_xor_si256(den, den_negative), den_negative);
  const __m256i small = _mm256_cmpeq_epi64(_mm256_srli_epi64(d_magnitude, 32), zero);
  *slow = _mm256_or_si256(huge, small);
  const __m256i d = _mm256_blendv_epi8(d_magnitude, two32, small);

  // |low 32 bits of S| and its sign.
  const __m256i s_low = _mm256_and_si256(s64, _mm256_set1_epi64x(0xFFFFFFFFll));
  const __m256i s_negative = _mm256_cmpgt_epi64(s_low, _mm256_set1_epi64x(0x7FFFFFFFll));
  const __m256i s_magnitude = _mm256_blendv_epi8(s_low, _mm256_sub_epi64(two32, s_low), s_negative);
  const __m256i n = _mm256_slli_epi64(s_magnitude, 32);

  const __m256d estimate = _mm256_div_pd(
      _mm256_mul_pd(small_to_double(s_magnitude), _mm256_set1_pd(4294967296.0)), to_double(d));
  __m256i q = truncate_small(estimate);  // below 2^31 + 2
  __m256i product = mul_low(q, d);
  const __m256i down = greater_unsigned(product, n);
  q = _mm256_add_epi64(q, down);
  product = _mm256_sub_epi64(product, _mm256_and_si256(down, d));
  const __m256i up = _mm256_cmpeq_epi64(greater_unsigned(d, _mm256_sub_epi64(n, product)), zero);
  q = _mm256_sub_epi64(q, up);
  const __m256i negate = _mm256_xor_si256(s_negative, den_negative);
  return _mm256_sub_epi64(_mm256_xor_si256(q, negate), negate);
}

// The low 32 bits of four 64-bit lanes, in order.
inline __m128i low_words(__m256i v) {
  return _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
}

bool curvature_lanes_avx2(const std::int64_t *first, const std::int64_t *second,
                          std::int32_t *kappa, std::uint8_t *slow, std::int32_t count) {
  std::int32_t i = 0;
  __m256i any = _mm256_setzero_si256();
  for (; i + 4 <= count; i += 4) {
    __m256i flagged;
    const __m256i k =
        four(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(first + i)),
             _mm256_loadu_si256(reinterpret_cast<const __m256i *>(second + i)), &flagged);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(kappa + i), low_words(k));
    const std::uint32_t mask =
        static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(flagged)));
    for (int b = 0; b < 4; ++b) slow[i + b] = static_cast<std::uint8_t>(mask >> b & 1u);
    any = _mm256_or_si256(any, flagged);
  }
  bool rest = false;
  if (i < count)
    rest = curvature_lanes_scalar(first + i, second + i, kappa + i, slow + i, count - i);
  return rest || _mm256_testz_si256(any, any) == 0;
}

}  // namespace

CurvatureKernels curvature_kernels_avx2() {
  return {simd::Isa::Avx2, curvature_lanes_avx2, curvatures_row_with<curvature_lanes_avx2>};
}

#endif

}  // namespace fv
