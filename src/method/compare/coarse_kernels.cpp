// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Coarse SmallFeature score against a prepared probe: the preparation, the
// plain kernel and the list of forms (the twins are in
// coarse_kernels_x86.cpp and coarse_kernels_neon.cpp).
#include "method/compare/coarse_kernels.hpp"

namespace fv {

void prepare_coarse_probe(const std::uint8_t *small, CoarseProbe *probe) {
  for (std::int32_t k = 0; k < kSmallFeatureSize; ++k) probe->small[k] = small[k];
  probe->codes_valid = small_codes_valid(small);
  probe->score = coarse_kernels().score;
  for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
    const std::int32_t t = -5 + 2 * kt;
    const std::int32_t c0 = t > 0 ? t : 0;
    const std::int32_t c1 = t < 0 ? (kSmallCols - 1) + t : kSmallCols - 1;
    for (std::int32_t dj = 0; dj < 2; ++dj) {
      for (std::int32_t r = 0; r < kCoarsePlaneRows; ++r) {
        std::uint8_t *row = probe->planes[kt][dj][r];
        for (std::int32_t j = 0; j < kSmallCols; ++j) {
          // Column j of b meets column j - t + dj of the probe (0..15 on
          // the compared columns).
          row[j] = r < kSmallRows && j >= c0 && j < c1
                       ? static_cast<std::uint8_t>(0x77u - small[r * kSmallCols + j - t + dj])
                       : 0xFFu;
        }
      }
    }
  }
#if FV_KERNELS_NEON
  if (probe->codes_valid) prepare_coarse_nibbles(small, probe);
#endif
}

bool small_codes_valid(const std::uint8_t *small) {
  std::uint32_t seen = 0;
  for (std::int32_t k = 0; k < kSmallFeatureSize; ++k) seen |= small[k];
  return seen <= 7u;
}

namespace {

std::uint32_t coarse_score_scalar(const CoarseProbe &probe, const std::uint8_t *b) {
  auto gap = [](std::uint32_t c, std::uint32_t q) -> std::uint32_t {
    const std::uint32_t x = c + q;  // at or above 0x80 exactly when the saturated sum is
    return x >= 0x80u ? 0u : kCoarseGapTable[x & 15u];
  };
  return coarse_best_shift([&](std::int32_t, std::int32_t kt, const CoarseRows &rows) {
    // Sub-positions (s, t), (s - 1, t), (s, t - 1), (s - 1, t - 1): probe
    // row i - s or i - s + 1 of plane dj = 0 or 1.
    std::uint32_t sum[4] = {0, 0, 0, 0};
    for (std::int32_t i = rows.first; i < rows.first + rows.count; ++i) {
      const std::uint8_t *bi = b + i * kSmallCols;
      const std::uint8_t *p0 = probe.planes[kt][0][i - rows.s];
      const std::uint8_t *p1 = probe.planes[kt][1][i - rows.s];
      for (std::int32_t j = 0; j < kSmallCols; ++j) {
        const std::uint32_t c = bi[j];
        sum[0] += gap(c, p0[j]);
        sum[1] += gap(c, p0[j + kSmallCols]);
        sum[2] += gap(c, p1[j]);
        sum[3] += gap(c, p1[j + kSmallCols]);
      }
    }
    std::uint32_t largest = sum[0];
    for (std::uint32_t v : sum)
      if (v > largest) largest = v;
    return largest;
  });
}

}  // namespace

CoarseKernels coarse_kernels_scalar() { return {simd::Isa::Scalar, coarse_score_scalar}; }

simd::Forms<CoarseKernels> coarse_forms() {
  return simd::Forms<CoarseKernels>(coarse_kernels_scalar)
      .with_avx2(FV_FORM_AVX2(coarse_kernels_avx2))
      .with_sse41(FV_FORM_SSE41(coarse_kernels_sse41))
      .with_sse2(FV_FORM_SSE2(coarse_kernels_sse2))
      .with_neon(FV_FORM_NEON(coarse_kernels_neon));
}

std::uint32_t compare_zero_prepared(const CoarseProbe &probe, const std::uint8_t *b) {
  if (probe.codes_valid) return probe.score(probe, b);
  return compare_zero_reference(probe.small, b);
}

}  // namespace fv
