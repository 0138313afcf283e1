// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Row kernels of the guided filter's per-element arithmetic: the coefficients
// a and b of every window, and the output from their box sums.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd.hpp"

namespace fv {

// The largest window count of the fast filter: radius 6, 13 x 13.
constexpr std::uint32_t kMaxWindowCount = 169;

// count[j] is the window count n (1 <= n <= 169), inverse[j] = 1.0 / n
// rounded, regular[j] = epsilon n^2 (at least 1, below 2^51).  All products
// and differences wrap modulo 2^64, and every division is the exact floor
// quotient, so every form gives the words of the plain one.

// For j < len, with s = sum[j] and x = n square[j] - s^2, xs = x >> 22:
// square[j] = a = floor((xs << 22) / (xs + regular[j])), which lies in
// [0, 2^22], and sum[j] = floor(s (2^22 - a) / n).
using CoefficientRowFn = void (*)(std::uint64_t *sum, std::uint64_t *square,
                                  const std::uint64_t *count, const double *inverse,
                                  const std::uint64_t *regular, std::size_t len);

// out[j] = floor((a[j] guide[j] + b[j]) / n) >> shift (shift < 64); out
// may be guide.
using OutputRowFn = void (*)(const std::uint64_t *a, const std::uint64_t *b,
                             const std::uint64_t *guide, std::uint64_t *out,
                             const std::uint64_t *count, const double *inverse, std::size_t len,
                             std::uint32_t shift);

// The kernels of the guided filter in one instruction set.
struct GuidedFilterKernels {
  simd::Isa isa;
  CoefficientRowFn coefficient_row;
  OutputRowFn output_row;
};

// The plain form (guided_filter_kernels.cpp), the x86 twins
// (guided_filter_kernels_x86.cpp) and the ARM twin
// (guided_filter_kernels_neon.cpp: NEON has no 64-bit multiplication of
// lanes and no double lanes, so its rows are scalar code built for a core
// without integer division and without 64-bit conversions to doubles).
GuidedFilterKernels guided_filter_kernels_scalar();
GuidedFilterKernels guided_filter_kernels_sse2();
GuidedFilterKernels guided_filter_kernels_avx2();
GuidedFilterKernels guided_filter_kernels_neon();

// The forms this build compiles and this processor runs, widest first, the
// plain one last; guided_filter_kernels() is the first, the one in use.
simd::Forms<GuidedFilterKernels> guided_filter_forms();
inline GuidedFilterKernels guided_filter_kernels() { return guided_filter_forms().at(0); }

namespace guided_detail {

// Division by a window count (2 <= n <= 169) without a divide instruction,
// by reciprocal multiplication.
//
// m = ceil(2^32 / n) = (2^32 + e) / n with 0 <= e < n.  For w < 2^24 write
// w = q n + r, 0 <= r < n; then
//   w m / 2^32 = q + r / n + w e / (n 2^32),
// where r / n <= 1 - 1/n <= 1 - 1/169 and w e / (n 2^32) < w / 2^32 < 2^-8.
// The two fractions add to less than 1 - 1/169 + 1/256 < 1, so
// floor(w m / 2^32) = q for every w < 2^24: a 32 x 32-bit product and its
// high word.  (The tests also check it for every w below n 2^16, the range
// that divide_by_digits uses, and for every n.)
constexpr std::uint32_t count_reciprocal(std::uint32_t n) {
  return static_cast<std::uint32_t>(((std::uint64_t{1} << 32) + n - 1) / n);
}
constexpr std::uint32_t divide_short(std::uint32_t w, std::uint32_t m) {
  return static_cast<std::uint32_t>((std::uint64_t{w} * m) >> 32);
}

// floor(p / n) for every 64-bit p and 2 <= n <= 169, m = count_reciprocal(n):
// long division by 16-bit digits, high digit first.  Each partial dividend
// is a remainder (below n) times 2^16 plus a digit, so below n 2^16 < 2^24,
// and each digit of the quotient below 2^16.
constexpr std::uint64_t divide_by_digits(std::uint64_t p, std::uint32_t n, std::uint32_t m) {
  std::uint64_t q = 0;
  std::uint32_t r = 0;
  for (int shift = 48; shift >= 0; shift -= 16) {
    const std::uint32_t w = r << 16 | static_cast<std::uint32_t>((p >> shift) & 0xFFFFu);
    const std::uint32_t digit = divide_short(w, m);
    r = w - digit * n;
    q = q << 16 | digit;
  }
  return q;
}

}  // namespace guided_detail

// The plain rows; the twins finish their rows with them.
void coefficient_row_scalar(std::uint64_t *sum, std::uint64_t *square, const std::uint64_t *count,
                            const double *inverse, const std::uint64_t *regular, std::size_t len);
void output_row_scalar(const std::uint64_t *a, const std::uint64_t *b, const std::uint64_t *guide,
                       std::uint64_t *out, const std::uint64_t *count, const double *inverse,
                       std::size_t len, std::uint32_t shift);

}  // namespace fv
