// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The plain rows of the guided filter's per-element arithmetic and the list
// of forms (the x86 twins are in guided_filter_kernels_x86.cpp).
#include "method/extract/guided_filter_kernels.hpp"

#include "method/extract/guided_filter.hpp"

namespace fv {

void coefficient_row_scalar(std::uint64_t *sum, std::uint64_t *square, const std::uint64_t *count,
                            const double *inverse, const std::uint64_t *regular, std::size_t len) {
  for (std::size_t j = 0; j < len; ++j) {
    const std::uint64_t n = count[j];
    const std::uint64_t s = sum[j];
    const std::uint64_t x = n * square[j] - s * s;
    const std::uint64_t xs = x >> kCoefficientBits;
    const std::uint64_t a = guided_detail::divide_coefficient(xs, xs + regular[j]);
    square[j] = a;
    sum[j] = guided_detail::divide_by_count(s * (kCoefficientOne - a),
                                            static_cast<std::uint32_t>(n), inverse[j]);
  }
}

void output_row_scalar(const std::uint64_t *a, const std::uint64_t *b, const std::uint64_t *guide,
                       std::uint64_t *out, const std::uint64_t *count, const double *inverse,
                       std::size_t len, std::uint32_t shift) {
  for (std::size_t j = 0; j < len; ++j)
    out[j] = guided_detail::divide_by_count(a[j] * guide[j] + b[j],
                                            static_cast<std::uint32_t>(count[j]), inverse[j]) >>
             shift;
}

GuidedFilterKernels guided_filter_kernels_scalar() {
  return {simd::Isa::Scalar, coefficient_row_scalar, output_row_scalar};
}

simd::Forms<GuidedFilterKernels> guided_filter_forms() {
  return simd::Forms<GuidedFilterKernels>(guided_filter_kernels_scalar)
      .with_avx2(FV_FORM_AVX2(guided_filter_kernels_avx2))
      .with_sse2(FV_FORM_SSE2(guided_filter_kernels_sse2))
      .with_neon(FV_FORM_NEON(guided_filter_kernels_neon));
}

}  // namespace fv
