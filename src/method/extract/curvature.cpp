// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Eight-direction curvature estimate and direction code rule on 32-bit grey
// planes (16.16 values), and the signed integer square root SqrtLL.
#include "method/extract/curvature.hpp"

#include <cmath>

#include "base/double_words.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/curvature_kernels.hpp"

namespace fv {

std::int32_t curvature_quotient(std::int64_t numerator, std::int64_t denominator) {
  if (denominator == 0) return 0;
  if (denominator == -1) return low_s32(sub_wrap64(0, numerator));
  return low_s32(numerator / denominator);
}

std::int32_t curvature_reference(std::int64_t first, std::int64_t second) {
  const std::uint64_t f = as_u64(first);
  // 1 + F^2 in 32.32, modulo 2^64.
  const std::int64_t x = as_s64(f * f + (std::uint64_t{1} << 32));
  // (1 + F^2)^(3/2) in 32.32: 16.16 times 16.16, modulo 2^64.
  const std::int64_t denominator = mul_wrap64(asr64(x, 16), sqrt_ll(x));
  // |low 32 bits of S| <= 2^31, so the product lies in [-2^63, 2^63 - 2^32].
  const std::int64_t numerator = std::int64_t{low_s32(second)} * (std::int64_t{1} << 32);
  return curvature_quotient(numerator, denominator);
}

std::uint64_t sqrt_ull_fast(std::uint64_t x) {
  // The double nearest x lies within a relative 2^-53 of x and the rounded
  // root adds half an ulp, so the estimate lies within 2^-20 of sqrt(x) < 2^32.  An estimate of
  // 2^32 (x near 2^64) is first brought to 2^32 - 1, the largest root there is; then one step
  // either way is exact, and no square formed wraps.  Every other estimate converts as a 32-bit
  // word, which a 32-bit core converts without its runtime library.
  const double estimate = std::sqrt(u64_to_double(x));
  std::uint64_t r = estimate < 4294967296.0 ? static_cast<std::uint32_t>(estimate) : 0xFFFFFFFFu;
  if (r * r > x) {
    --r;
  } else if (r < 0xFFFFFFFFu && (r + 1) * (r + 1) <= x) {
    ++r;
  }
  return r;
}

std::int32_t curvature(std::int64_t first, std::int64_t second) {
  bool slow = false;
  const std::int32_t kappa = curvature_lane(first, second, &slow);
  if (slow) return curvature_reference(first, second);
  return kappa;
}

void curvatures(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                std::int32_t kappa[8]) {
  curvatures_row(bordered, row, col, 1, kappa);
}

void curvatures_reference(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                          std::int32_t kappa[8]) {
  std::int64_t first[8];
  std::int64_t second[8];
  derivatives(bordered, row, col, first, second);
  for (int k = 0; k < 8; ++k) kappa[k] = curvature_reference(first[k], second[k]);
}

void curvatures_row_reference(const std::uint32_t *const *bordered, std::int32_t row,
                              std::int32_t col, std::int32_t count, std::int32_t *kappa) {
  for (std::int32_t p = 0; p < count; ++p)
    curvatures_reference(bordered, row, col + p, kappa + 8 * static_cast<std::size_t>(p));
}

void curvatures_row(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                    std::int32_t count, std::int32_t *kappa) {
  curvature_kernels().row(bordered, row, col, count, kappa);
}

std::uint8_t direction_code(const std::int32_t kappa[8]) {
  int pair = 0;
  std::int32_t best = abs_wrap32(sub_wrap32(kappa[0], kappa[4]));
  for (int p = 1; p < 4; ++p) {
    const std::int32_t d = abs_wrap32(sub_wrap32(kappa[p], kappa[p + 4]));
    if (d > best) {
      best = d;
      pair = p;
    }
  }
  const std::int32_t a = abs_wrap32(sub_wrap32(1 << 16, kappa[pair]));
  const std::int32_t b = abs_wrap32(sub_wrap32(1 << 16, kappa[pair + 4]));
  return static_cast<std::uint8_t>(a < b ? pair : pair + 4);
}

}  // namespace fv

extern "C" {

int64_t SqrtLL(int64_t x) { return fv::sqrt_ll(x); }

}  // extern "C"
