// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The plain row kernels of the box sums and the list of forms (the twins are
// in box_sums_kernels_x86.cpp and box_sums_kernels_neon.cpp).
#include "method/extract/box_sums_kernels.hpp"

namespace fv {

void window_step_scalar(const std::uint64_t *prev, const std::uint64_t *enter,
                        const std::uint64_t *leave, std::uint64_t *out, std::size_t n) {
  if (enter != nullptr && leave != nullptr) {
    for (std::size_t j = 0; j < n; ++j) out[j] = prev[j] + enter[j] - leave[j];
  } else if (enter != nullptr) {
    for (std::size_t j = 0; j < n; ++j) out[j] = prev[j] + enter[j];
  } else if (leave != nullptr) {
    for (std::size_t j = 0; j < n; ++j) out[j] = prev[j] - leave[j];
  } else {
    for (std::size_t j = 0; j < n; ++j) out[j] = prev[j];
  }
}

namespace {

void row_sums_scalar(const std::uint64_t *in, std::uint64_t *out, std::size_t n, std::int32_t r) {
  const std::size_t rr = static_cast<std::size_t>(r);
  row_sums_phased(
      in, out, n, r,
      [rr](const std::uint64_t *s, std::uint64_t *o, std::size_t from, std::size_t to,
           std::uint64_t acc) { return row_sums_middle_plain(s, o, from, to, rr, acc); });
}

}  // namespace

BoxSumsKernels box_sums_kernels_scalar() {
  return {simd::Isa::Scalar, window_step_scalar, row_sums_scalar};
}

simd::Forms<BoxSumsKernels> box_sums_forms() {
  return simd::Forms<BoxSumsKernels>(box_sums_kernels_scalar)
      .with_avx2(FV_FORM_AVX2(box_sums_kernels_avx2))
      .with_sse2(FV_FORM_SSE2(box_sums_kernels_sse2))
      .with_neon(FV_FORM_NEON(box_sums_kernels_neon));
}

}  // namespace fv
