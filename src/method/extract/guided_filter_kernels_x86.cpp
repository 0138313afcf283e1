// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// x86 twins of the guided filter's coefficient and output rows: two 64-bit
// lanes per SSE2 register, four per AVX2 register.  Products and differences
// wrap modulo 2^64 and every division gives the exact floor quotient, so
// each twin gives exactly the plain words.
#include "method/extract/guided_filter_kernels.hpp"

#include "base/simd_intrinsics.hpp"
#include "method/extract/guided_filter.hpp"

namespace fv {

namespace {

// Bit patterns of 2^52 and 1.5 2^52, where doubles are spaced 1 apart.
[[maybe_unused]] constexpr std::uint64_t kTwo52 = 0x4330000000000000u;
[[maybe_unused]] constexpr std::uint64_t kThreeTwo51 = 0x4338000000000000u;

}  // namespace

#if FV_PASS_SSE2
namespace {

// Two 64-bit lanes, built as the AVX2 forms below; SSE2 also lacks 64-bit
// compares, blends and rounding to integers, so signs come from the high
// dwords, selections from masks and floors from the nearest integer.

inline __m128i pair(std::uint64_t v) { return _mm_set1_epi64x(static_cast<long long>(v)); }

// a b modulo 2^64 for b < 2^32.
inline __m128i mul_short(__m128i a, __m128i b) {
  const __m128i high = _mm_mul_epu32(_mm_srli_epi64(a, 32), b);
  return _mm_add_epi64(_mm_mul_epu32(a, b), _mm_slli_epi64(high, 32));
}

// a b modulo 2^64.
inline __m128i mul_full(__m128i a, __m128i b) {
  const __m128i cross = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(a, 32), b),
                                      _mm_mul_epu32(a, _mm_srli_epi64(b, 32)));
  return _mm_add_epi64(_mm_mul_epu32(a, b), _mm_slli_epi64(cross, 32));
}

// a^2 modulo 2^64.
inline __m128i square_full(__m128i a) {
  const __m128i cross = _mm_mul_epu32(_mm_srli_epi64(a, 32), a);
  return _mm_add_epi64(_mm_mul_epu32(a, a), _mm_slli_epi64(cross, 33));
}

// v exactly, for v < 2^52.
inline __m128d small_to_double(__m128i v) {
  return _mm_sub_pd(_mm_castsi128_pd(_mm_or_si128(v, pair(kTwo52))), _mm_set1_pd(0x1p52));
}

// The integer v (|v| < 2^51) exactly.
inline __m128d signed_to_double(__m128i v) {
  return _mm_sub_pd(_mm_castsi128_pd(_mm_add_epi64(v, pair(kThreeTwo51))), _mm_set1_pd(0x1.8p52));
}

// The integer nearest to d (0 <= d < 2^52) as a word.
inline __m128i nearest_word(__m128d d) {
  return _mm_sub_epi64(_mm_castpd_si128(_mm_add_pd(d, _mm_set1_pd(0x1p52))), pair(kTwo52));
}

// floor(d) as a signed word for |d| < 2^50: the nearest integer, less one
// where it lies above d.
inline __m128i floor_word(__m128d d) {
  const __m128d shifted = _mm_add_pd(d, _mm_set1_pd(0x1.8p52));
  const __m128d nearest = _mm_sub_pd(shifted, _mm_set1_pd(0x1.8p52));
  const __m128i above = _mm_castpd_si128(_mm_cmpgt_pd(nearest, d));
  return _mm_add_epi64(_mm_sub_epi64(_mm_castpd_si128(shifted), pair(kThreeTwo51)), above);
}

// All ones in the lanes whose signed word is negative.
inline __m128i negative_lanes(__m128i v) {
  return _mm_shuffle_epi32(_mm_srai_epi32(v, 31), _MM_SHUFFLE(3, 3, 1, 1));
}

// floor(p / n) as the AVX2 form.
inline __m128i divide_by_count(__m128i p, __m128i n, __m128d inv) {
  const __m128d estimate = _mm_mul_pd(small_to_double(_mm_srli_epi64(p, 12)), inv);
  const __m128i q = _mm_slli_epi64(nearest_word(estimate), 12);
  const __m128i r = _mm_sub_epi64(p, mul_short(q, n));
  const __m128i step =
      floor_word(_mm_add_pd(_mm_mul_pd(signed_to_double(r), inv), _mm_set1_pd(0x1p-20)));
  const __m128i quotient = _mm_add_epi64(q, step);
  const __m128i halves = _mm_cmpeq_epi32(n, pair(1));
  const __m128i one = _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_or_si128(_mm_and_si128(one, p), _mm_andnot_si128(one, quotient));
}

// floor((xs << 22) / den) as the AVX2 form; |r| and den are below 2^52, so
// r - den does not wrap and its sign tells r >= den.
inline __m128i divide_coefficient(__m128i xs, __m128i den) {
  const __m128d estimate =
      _mm_div_pd(_mm_mul_pd(small_to_double(xs), _mm_set1_pd(0x1p22)), small_to_double(den));
  const __m128i q = nearest_word(estimate);
  const __m128i r = _mm_sub_epi64(_mm_slli_epi64(xs, kCoefficientBits), mul_short(den, q));
  const __m128i above =
      _mm_xor_si128(negative_lanes(_mm_sub_epi64(r, den)), pair(~std::uint64_t{0}));
  return _mm_sub_epi64(_mm_add_epi64(q, negative_lanes(r)), above);
}

inline __m128i load_pair(const std::uint64_t *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}
inline void store_pair(std::uint64_t *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

void coefficient_row_sse2(std::uint64_t *sum, std::uint64_t *square, const std::uint64_t *count,
                          const double *inverse, const std::uint64_t *regular, std::size_t len) {
  std::size_t j = 0;
  for (; j + 2 <= len; j += 2) {
    const __m128i n = load_pair(count + j);
    const __m128i s = load_pair(sum + j);
    const __m128i x = _mm_sub_epi64(mul_short(load_pair(square + j), n), square_full(s));
    const __m128i xs = _mm_srli_epi64(x, kCoefficientBits);
    const __m128i a = divide_coefficient(xs, _mm_add_epi64(xs, load_pair(regular + j)));
    // 2^22 - a < 2^32.
    const __m128i p = mul_short(s, _mm_sub_epi64(pair(kCoefficientOne), a));
    store_pair(square + j, a);
    store_pair(sum + j, divide_by_count(p, n, _mm_loadu_pd(inverse + j)));
  }
  coefficient_row_scalar(sum + j, square + j, count + j, inverse + j, regular + j, len - j);
}

void output_row_sse2(const std::uint64_t *a, const std::uint64_t *b, const std::uint64_t *guide,
                     std::uint64_t *out, const std::uint64_t *count, const double *inverse,
                     std::size_t len, std::uint32_t shift) {
  const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
  std::size_t j = 0;
  for (; j + 2 <= len; j += 2) {
    const __m128i p =
        _mm_add_epi64(mul_full(load_pair(a + j), load_pair(guide + j)), load_pair(b + j));
    const __m128i q = divide_by_count(p, load_pair(count + j), _mm_loadu_pd(inverse + j));
    store_pair(out + j, _mm_srl_epi64(q, by));
  }
  output_row_scalar(a + j, b + j, guide + j, out + j, count + j, inverse + j, len - j, shift);
}

}  // namespace
#endif

#if FV_PASS_AVX2
namespace {

// 64-bit lanes.  AVX2 multiplies only 32 x 32 -> 64 bits and converts no
// 64-bit integers to or from doubles, so the products are put together from
// 32-bit halves and the conversions go through doubles whose low mantissa
// bits hold the integer (2^52 + v has unit spacing for v < 2^52).

inline __m256i words(std::uint64_t v) { return _mm256_set1_epi64x(static_cast<long long>(v)); }

// a b modulo 2^64 for b < 2^32.
inline __m256i mul_short(__m256i a, __m256i b) {
  const __m256i high = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), b);
  return _mm256_add_epi64(_mm256_mul_epu32(a, b), _mm256_slli_epi64(high, 32));
}

// a b modulo 2^64.
inline __m256i mul_full(__m256i a, __m256i b) {
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(a, 32), b),
                                         _mm256_mul_epu32(a, _mm256_srli_epi64(b, 32)));
  return _mm256_add_epi64(_mm256_mul_epu32(a, b), _mm256_slli_epi64(cross, 32));
}

// a^2 modulo 2^64.
inline __m256i square_full(__m256i a) {
  const __m256i cross = _mm256_mul_epu32(_mm256_srli_epi64(a, 32), a);
  return _mm256_add_epi64(_mm256_mul_epu32(a, a), _mm256_slli_epi64(cross, 33));
}

// v exactly, for v < 2^52.
inline __m256d small_to_double(__m256i v) {
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(v, words(kTwo52))),
                       _mm256_set1_pd(0x1p52));
}

// The integer v (|v| < 2^51) exactly.
inline __m256d signed_to_double(__m256i v) {
  return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(v, words(kThreeTwo51))),
                       _mm256_set1_pd(0x1.8p52));
}

// The integer nearest to d as a word, through the double `offset` (bit
// pattern `magic`) at whose size the spacing of doubles is 1: |d| < 2^51 for
// 1.5 2^52, 0 <= d < 2^52 for 2^52.
inline __m256i integral_to_word(__m256i magic, __m256d d, __m256d offset) {
  return _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(d, offset)), magic);
}

// floor(p / n) for 1 <= n <= 169 (inv = 1 / n rounded), as divide_by_count:
// for n >= 2 the estimate floor(p / 2^12) inv converts exactly from its word
// and lies within 2 of p / (2^12 n), so its nearest integer times 2^12 is a
// q within 2^14 of the quotient and the remainder p - q n has |r| < 2^22,
// exact as a signed word; r inv + 2^-20 is within 2^-28 of r / n plus
// 2^-20, and flooring it gives floor(r / n).  n = 1 takes p itself.
inline __m256i divide_by_count(__m256i p, __m256i n, __m256d inv) {
  const __m256d estimate = _mm256_mul_pd(small_to_double(_mm256_srli_epi64(p, 12)), inv);
  const __m256i q =
      _mm256_slli_epi64(integral_to_word(words(kTwo52), estimate, _mm256_set1_pd(0x1p52)), 12);
  const __m256i r = _mm256_sub_epi64(p, mul_short(q, n));
  const __m256d step = _mm256_round_pd(
      _mm256_add_pd(_mm256_mul_pd(signed_to_double(r), inv), _mm256_set1_pd(0x1p-20)),
      _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256i quotient =
      _mm256_add_epi64(q, integral_to_word(words(kThreeTwo51), step, _mm256_set1_pd(0x1.8p52)));
  const __m256i one = _mm256_cmpeq_epi64(n, words(1));
  return _mm256_blendv_epi8(quotient, p, one);
}

// floor((xs << 22) / den) for xs < 2^42 and xs < den < 2^52: the rounded
// quotient (below 2^22) is within 2^-8 of the true one, so its nearest
// integer q is floor or floor + 1; the remainder (xs << 22) - q den lies in
// [-den, den) and corrects it.
inline __m256i divide_coefficient(__m256i xs, __m256i den) {
  const __m256d estimate = _mm256_div_pd(_mm256_mul_pd(small_to_double(xs), _mm256_set1_pd(0x1p22)),
                                         small_to_double(den));
  const __m256i q = integral_to_word(words(kTwo52), estimate, _mm256_set1_pd(0x1p52));
  const __m256i r = _mm256_sub_epi64(_mm256_slli_epi64(xs, kCoefficientBits), mul_short(den, q));
  const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), r);
  const __m256i above = _mm256_xor_si256(_mm256_cmpgt_epi64(den, r), words(~std::uint64_t{0}));
  return _mm256_sub_epi64(_mm256_add_epi64(q, negative), above);
}

inline __m256i load(const std::uint64_t *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline void store(std::uint64_t *p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

void coefficient_row_avx2(std::uint64_t *sum, std::uint64_t *square, const std::uint64_t *count,
                          const double *inverse, const std::uint64_t *regular, std::size_t len) {
  std::size_t j = 0;
  for (; j + 4 <= len; j += 4) {
    const __m256i n = load(count + j);
    const __m256i s = load(sum + j);
    const __m256i x = _mm256_sub_epi64(mul_short(load(square + j), n), square_full(s));
    const __m256i xs = _mm256_srli_epi64(x, kCoefficientBits);
    const __m256i a = divide_coefficient(xs, _mm256_add_epi64(xs, load(regular + j)));
    // 2^22 - a < 2^32.
    const __m256i p = mul_short(s, _mm256_sub_epi64(words(kCoefficientOne), a));
    store(square + j, a);
    store(sum + j, divide_by_count(p, n, _mm256_loadu_pd(inverse + j)));
  }
  coefficient_row_scalar(sum + j, square + j, count + j, inverse + j, regular + j, len - j);
}

void output_row_avx2(const std::uint64_t *a, const std::uint64_t *b, const std::uint64_t *guide,
                     std::uint64_t *out, const std::uint64_t *count, const double *inverse,
                     std::size_t len, std::uint32_t shift) {
  const __m128i by = _mm_cvtsi32_si128(static_cast<int>(shift));
  std::size_t j = 0;
  for (; j + 4 <= len; j += 4) {
    const __m256i p = _mm256_add_epi64(mul_full(load(a + j), load(guide + j)), load(b + j));
    const __m256i q = divide_by_count(p, load(count + j), _mm256_loadu_pd(inverse + j));
    store(out + j, _mm256_srl_epi64(q, by));
  }
  output_row_scalar(a + j, b + j, guide + j, out + j, count + j, inverse + j, len - j, shift);
}

}  // namespace
#endif

#if FV_PASS_SSE2
GuidedFilterKernels guided_filter_kernels_sse2() {
  return {simd::Isa::Sse2, coefficient_row_sse2, output_row_sse2};
}
#endif
#if FV_PASS_AVX2
GuidedFilterKernels guided_filter_kernels_avx2() {
  return {simd::Isa::Avx2, coefficient_row_avx2, output_row_avx2};
}
#endif

}  // namespace fv
