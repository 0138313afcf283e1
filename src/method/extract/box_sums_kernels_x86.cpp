// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// x86 twins of the box-sum row kernels: two 64-bit lanes per SSE2 register,
// four per AVX2 register.  Lanes are independent words and every sum wraps
// modulo 2^64, so each twin gives exactly the plain words.
#include "method/extract/box_sums_kernels.hpp"

#include "base/simd_intrinsics.hpp"

namespace fv {

#if FV_PASS_SSE2
namespace {

struct Sse2 {
  using Vec = __m128i;
  static constexpr std::size_t kLanes = 2;
  static Vec load(const std::uint64_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  }
  static void store(std::uint64_t *p, Vec v) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
  }
  static Vec add(Vec a, Vec b) { return _mm_add_epi64(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm_sub_epi64(a, b); }
  static Vec splat(std::uint64_t w) { return _mm_set1_epi64x(static_cast<long long>(w)); }
  static Vec scan(Vec d) { return add(d, _mm_slli_si128(d, 8)); }
  static Vec last(Vec v) { return _mm_unpackhi_epi64(v, v); }
};

}  // namespace

BoxSumsKernels box_sums_kernels_sse2() {
  return {simd::Isa::Sse2, window_step_vec<Sse2>, row_sums_vec<Sse2>};
}
#endif

#if FV_PASS_AVX2
namespace {

struct Avx2 {
  using Vec = __m256i;
  static constexpr std::size_t kLanes = 4;
  static Vec load(const std::uint64_t *p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  }
  static void store(std::uint64_t *p, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
  }
  static Vec add(Vec a, Vec b) { return _mm256_add_epi64(a, b); }
  static Vec sub(Vec a, Vec b) { return _mm256_sub_epi64(a, b); }
  static Vec splat(std::uint64_t w) { return _mm256_set1_epi64x(static_cast<long long>(w)); }
  // Prefix sums within each 128-bit half, then the low half's total into the
  // high half.
  static Vec scan(Vec d) {
    const Vec pairs = add(d, _mm256_slli_si256(d, 8));
    const Vec low_total = _mm256_blend_epi32(
        _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(1, 1, 0, 0)), _mm256_setzero_si256(), 0x0F);
    return add(pairs, low_total);
  }
  static Vec last(Vec v) { return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 3, 3, 3)); }
};

}  // namespace

BoxSumsKernels box_sums_kernels_avx2() {
  return {simd::Isa::Avx2, window_step_vec<Avx2>, row_sums_vec<Avx2>};
}
#endif

}  // namespace fv
