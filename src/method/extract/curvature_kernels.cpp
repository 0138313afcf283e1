// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The fast curvature of many (F, S) pairs in a row: the plain form one pair at
// a time (curvature_kernels.cpp), the AVX2 twin four at a time
// (curvature_kernels_x86.cpp).  Every form computes
//
//   X = F^2 + 2^32 (mod 2^64), den = (X >> 16) floor(sqrt(X)) (mod 2^64),
//   kappa = low 32 bits of trunc(low32(S) 2^32 / den)
//
// exactly as curvature_reference does, wherever
//  - X < 2^62: then X reads as positive, sqrt_ll(X) is floor(sqrt(X)) and
//    the arithmetic shift is the logical one.  The root comes from a double
//    estimate: X converts within a relative 2^-53, the rounded root adds half
//    an ulp, so the estimate lies within 2^-20 of sqrt(X) < 2^31 and its
//    truncation is floor(sqrt(X)) - 1, itself or + 1; one integer step
//    either way is exact, and no square formed wraps.
//  - |den| >= 2^32: then the quotient of magnitudes
//    floor(|S| 2^32 / |den|) is at most 2^31.  |S| 2^32 is exact as a double,
//    |den| converts within a relative 2^-53 and the division adds as much, so
//    the estimate lies within 2^-20 of the true quotient and its truncation
//    is off by at most one; one integer step corrects it.  q |den| never
//    wraps: it is at most n + |den| <= 2^64, with equality only for
//    n = |den| = 2^63, where the estimate is exactly 1.  The sign is that of
//    S times den, as in a truncating division.
// Lanes outside these ranges are flagged for the reference.
#include "method/extract/curvature_kernels.hpp"

#include <cmath>

#include "base/arith.hpp"

namespace fv {

std::int32_t curvature_lane(std::int64_t first, std::int64_t second, bool *slow) {
  const std::uint64_t f = as_u64(first);
  const std::uint64_t x = f * f + kTwo32;
  const bool huge = x >= kExactRadicandLimit;
  const std::uint64_t xe = huge ? kTwo32 : x;  // keeps the estimate in range
  std::uint64_t r =
      static_cast<std::uint64_t>(std::sqrt(static_cast<double>(static_cast<std::int64_t>(xe))));
  r -= static_cast<std::uint64_t>(r * r > xe);
  r += static_cast<std::uint64_t>((r + 1) * (r + 1) <= xe);
  const std::int64_t denominator = as_s64((xe >> 16) * r);
  const std::uint64_t d_magnitude = denominator < 0 ? 0 - as_u64(denominator) : as_u64(denominator);
  const bool small = d_magnitude < kTwo32;
  *slow = huge || small;
  const std::uint64_t d = small ? kTwo32 : d_magnitude;

  const std::int32_t s = low_s32(second);
  const std::uint64_t s_magnitude = s < 0 ? 0 - as_u64(std::int64_t{s}) : as_u64(std::int64_t{s});
  const std::uint64_t n = s_magnitude << 32;  // at most 2^63
  const double d_double = small ? 4294967296.0 : std::fabs(static_cast<double>(denominator));
  const double estimate =
      static_cast<double>(static_cast<std::int64_t>(s_magnitude)) * 4294967296.0 / d_double;
  std::uint64_t q = static_cast<std::uint64_t>(static_cast<std::int64_t>(estimate));
  std::uint64_t product = q * d;
  const bool down = product > n;
  q -= static_cast<std::uint64_t>(down);
  product -= down ? d : 0;
  q += static_cast<std::uint64_t>(n - product >= d);
  const std::uint32_t low = static_cast<std::uint32_t>(q);
  return as_s32((s < 0) != (denominator < 0) ? 0u - low : low);
}

bool curvature_lanes_scalar(const std::int64_t *first, const std::int64_t *second,
                            std::int32_t *kappa, std::uint8_t *slow, std::int32_t count) {
  bool any = false;
  for (std::int32_t i = 0; i < count; ++i) {
    bool s = false;
    kappa[i] = curvature_lane(first[i], second[i], &s);
    slow[i] = s ? 1 : 0;
    any = any || s;
  }
  return any;
}
CurvatureKernels curvature_kernels_scalar() {
  return {simd::Isa::Scalar, curvature_lanes_scalar, curvatures_row_with<curvature_lanes_scalar>};
}

simd::Forms<CurvatureKernels> curvature_forms() {
  return simd::Forms<CurvatureKernels>(curvature_kernels_scalar)
      .with_avx2(FV_FORM_AVX2(curvature_kernels_avx2))
      .with_neon(FV_FORM_NEON(curvature_kernels_neon));
}

}  // namespace fv
