// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The two-pass self-guided filter with detail boost on the 32-bit grey plane
// (grey x 2^22 in, grey x 2^16 out), on the clipped box sums of box_sums.cpp.
#include "method/extract/guided_filter.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/arith.hpp"
#include "base/matrix.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/box_sums.hpp"
#include "method/extract/guided_filter_kernels.hpp"

namespace fv {

namespace {

// Element count n of each window: the box sum of a plane of ones.
bool window_counts(Matrix<std::int32_t> &count, std::int32_t rows, std::int32_t cols,
                   std::int32_t radius) {
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) count[i][j] = 1;
  return box_filter(count.get(), rows, cols, radius);
}

// n as an unsigned 64-bit factor (n >= 1 for a radius >= 0: the window holds
// its own centre).
std::uint64_t count_u64(std::int32_t n) { return as_u64(std::int64_t{n}); }

}  // namespace

bool guided_filter_pass(std::uint64_t *const *guide, std::uint64_t *const *out, std::int32_t rows,
                        std::int32_t cols, std::int32_t radius, std::uint64_t epsilon,
                        std::uint32_t shift) {
  if (rows <= 0 || cols <= 0) return true;
  Matrix<std::int32_t> count(rows, cols);
  Matrix<std::uint64_t> sum(rows, cols);     // sum G, then b, then sum b
  Matrix<std::uint64_t> square(rows, cols);  // sum G^2, then a, then sum a
  if (!count.ok() || !sum.ok() || !square.ok()) return false;

  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint64_t g = guide[i][j];
      sum[i][j] = g;
      square[i][j] = g * g;  // low 64 bits
    }
  if (!window_counts(count, rows, cols, radius) || !box_filter(sum.get(), rows, cols, radius) ||
      !box_filter(square.get(), rows, cols, radius))
    return false;

  // Coefficients, all modulo 2^64: X = n sum G^2 - (sum G)^2 is n^2 times the
  // window variance; a = (X >> 22 << 22) / ((X >> 22) + epsilon n^2) lies in
  // [0, 2^22]; b = sum G (2^22 - a) / n carries the window mean scaled by 2^22.
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint64_t n = count_u64(count[i][j]);
      const std::uint64_t s = sum[i][j];
      const std::uint64_t x = n * square[i][j] - s * s;
      const std::uint64_t xs = x >> kCoefficientBits;
      const std::uint64_t a = (xs << kCoefficientBits) / (xs + epsilon * (n * n));
      square[i][j] = a;
      sum[i][j] = s * (kCoefficientOne - a) / n;
    }
  if (!box_filter(square.get(), rows, cols, radius) || !box_filter(sum.get(), rows, cols, radius))
    return false;

  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint64_t n = count_u64(count[i][j]);
      const std::uint64_t q = (square[i][j] * guide[i][j] + sum[i][j]) / n;
      out[i][j] = q >> shift;
    }
  return true;
}

bool guide_filter_reference(std::uint32_t *const *plane, std::int32_t rows, std::int32_t cols) {
  // The window sums of the two passes are clipped at the plane's edge, so any
  // plane of at least one element is filtered; an empty one is not touched.
  if (rows <= 0 || cols <= 0) return true;
  Matrix<std::uint64_t> guide(rows, cols);
  Matrix<std::uint64_t> base(rows, cols);
  if (!guide.ok() || !base.ok()) return false;

  // Grey x 2^20 on entry to the first pass.
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) guide[i][j] = plane[i][j] >> 2;

  // First pass: 3 x 3 window, regularisation 2601 x 2^16 (650.25 grey
  // levels squared), result G1 in grey x 2^16.  Second pass on G1: 13 x 13
  // window, regularisation 65025 x 2^8 (16256.25), result g in grey x 2^16.
  if (!guided_filter_pass(guide.get(), guide.get(), rows, cols, 1, 170459136u, 26)) return false;
  if (!guided_filter_pass(guide.get(), base.get(), rows, cols, 6, 16646400u, 22)) return false;

  // Detail boost: g + 4 (G1 - g) = 4 G1 - 3 g modulo 2^32 on the low words;
  // a negative result is stored as its two's-complement pattern.
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint32_t g1 = static_cast<std::uint32_t>(guide[i][j]);
      const std::uint32_t g = static_cast<std::uint32_t>(base[i][j]);
      plane[i][j] = g + 4u * (g1 - g);
    }
  return true;
}

namespace guided_detail {

// floor(p / n) for 1 <= n <= 169, given inv = 1 / n rounded.  The estimate
// p inv lies within a relative 2^-51 of p / n, so for n >= 2 it is below
// 2^64 and within 2^13 of the quotient; the remainder r = p - q n is then
// exact as a signed 64-bit value (|r| < 2^14 n < 2^22) and floor(r / n)
// corrects q.  That second quotient comes from r inv + 2^-20: the product
// lies within 2^-28 of r / n, which is either an integer or at least
// 1 / n > 2^-8 away from one, so adding 2^-20 and flooring gives exactly
// floor(r / n) in both cases.
std::uint64_t divide_by_count(std::uint64_t p, std::uint32_t n, double inv) {
  if (n == 1) return p;
  // Below 2^63 (the usual case: sums of grey values) the conversions go
  // through signed 64-bit values, which the hardware converts directly.
  const std::uint64_t q = p >> 63 == 0
                              ? static_cast<std::uint64_t>(static_cast<std::int64_t>(
                                    static_cast<double>(static_cast<std::int64_t>(p)) * inv))
                              : static_cast<std::uint64_t>(static_cast<double>(p) * inv);
  const std::int64_t r = as_s64(p - q * n);
  const double step = std::floor(static_cast<double>(r) * inv + 0x1p-20);
  return q + as_u64(static_cast<std::int64_t>(step));
}

// floor((xs << 22) / den) for xs < 2^42 and den < 2^53 (the quotient is at
// most 2^22): both convert exactly, the rounded quotient lies within 2^-30
// of the true one, so its truncation is off by at most one; the remainder
// num - q den lies in [-den, 2 den) and is exact as a signed value.
std::uint64_t divide_coefficient(std::uint64_t xs, std::uint64_t den) {
  const std::uint64_t num = xs << kCoefficientBits;
  // xs < 2^42 and den < 2^53 convert exactly through signed values; the
  // scaling by 2^22 is exact.
  std::uint64_t q = static_cast<std::uint64_t>(static_cast<std::int64_t>(
      static_cast<double>(static_cast<std::int64_t>(xs)) * static_cast<double>(kCoefficientOne) /
      static_cast<double>(static_cast<std::int64_t>(den))));
  const std::int64_t r = as_s64(num - q * den);
  if (r < 0) {
    --q;
  } else if (as_u64(r) >= den) {
    ++q;
  }
  return q;
}

}  // namespace guided_detail

namespace {

// Elements of the clipped window along one axis of `count` samples.
std::uint32_t axis_count(std::int32_t i, std::int32_t r, std::int32_t count) {
  const std::int32_t hi = i + r < count - 1 ? i + r : count - 1;
  const std::int32_t lo = i - r > 0 ? i - r : 0;
  return static_cast<std::uint32_t>(hi - lo + 1);
}

// One row's window counts n, their reciprocals and epsilon n^2.
struct CountRows {
  std::uint64_t *count;
  double *inverse;
  std::uint64_t *regular;
};

// The five working planes of the fast filter, rows x cols each, in one block
// (guide, second-pass result, sums, squares, scratch), and the count rows.
struct FilterPlanes {
  FilterPlanes(std::int32_t rows, std::int32_t cols)
      : n(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)),
        width(static_cast<std::size_t>(cols)),
        block(5 * n),
        words(2 * width),
        reciprocals(width) {}
  bool ok() const { return block.ok() && words.ok() && reciprocals.ok(); }
  std::uint64_t *plane(std::size_t k) const { return block.get() + k * n; }
  CountRows counts() const { return {words.get(), reciprocals.get(), words.get() + width}; }
  std::size_t n;
  std::size_t width;
  Buffer<std::uint64_t> block;
  Buffer<std::uint64_t> words;
  Buffer<double> reciprocals;
};

// One pass of the self-guided filter as guided_filter_pass, on contiguous
// planes, for radius r <= 6.
void fast_pass(const std::uint64_t *guide, std::uint64_t *out, std::int32_t rows, std::int32_t cols,
               std::int32_t r, std::uint64_t epsilon, std::uint32_t shift, const FilterPlanes &w) {
  const GuidedFilterKernels kernels = guided_filter_kernels();
  const std::size_t size = w.n;
  std::uint64_t *sum = w.plane(2);
  std::uint64_t *square = w.plane(3);
  std::uint64_t *scratch = w.plane(4);
  for (std::size_t k = 0; k < size; ++k) square[k] = guide[k] * guide[k];
  box_sum_u64(guide, sum, scratch, rows, cols, r);
  box_sum_u64(square, square, scratch, rows, cols, r);

  // 1 / n for every window count (at most (2r + 1)^2 = 169).
  double inverse[kMaxWindowCount + 1];
  for (std::uint32_t n = 1; n <= kMaxWindowCount; ++n) inverse[n] = 1.0 / static_cast<double>(n);

  // The window counts of a row, their reciprocals and epsilon n^2: they
  // change only with the row's count ni, that is in the first and last r rows.
  const std::size_t wc = static_cast<std::size_t>(cols);
  const CountRows counts = w.counts();
  const auto fill_counts = [&](std::uint32_t ni) {
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint32_t n = ni * axis_count(j, r, cols);
      const std::uint64_t n64 = n;
      counts.count[j] = n64;
      counts.inverse[j] = inverse[n];
      counts.regular[j] = epsilon * (n64 * n64);
    }
  };

  std::uint32_t filled = 0;  // no row count is 0
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint32_t ni = axis_count(i, r, rows);
    if (ni != filled) fill_counts(filled = ni);
    const std::size_t k = static_cast<std::size_t>(i) * wc;
    kernels.coefficient_row(sum + k, square + k, counts.count, counts.inverse, counts.regular, wc);
  }
  box_sum_u64(square, square, scratch, rows, cols, r);
  box_sum_u64(sum, sum, scratch, rows, cols, r);

  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint32_t ni = axis_count(i, r, rows);
    if (ni != filled) fill_counts(filled = ni);
    const std::size_t k = static_cast<std::size_t>(i) * wc;
    kernels.output_row(square + k, sum + k, guide + k, out + k, counts.count, counts.inverse, wc,
                       shift);
  }
}

}  // namespace

// The fast form: contiguous working planes made once, window counts from
// their closed form, box sums by running sums along rows, and the three
// divisions per element from double estimates corrected exactly.  Only the
// two radii of the filter (1 and 6) are used, so every window count is at
// most 169 and every coefficient denominator below 2^43.
bool guide_filter(std::uint32_t *const *plane, std::int32_t rows, std::int32_t cols) {
  if (rows <= 0 || cols <= 0) return true;
  const FilterPlanes w(rows, cols);
  if (!w.ok()) return false;
  std::uint64_t *guide = w.plane(0);
  std::uint64_t *base = w.plane(1);
  const std::size_t wc = static_cast<std::size_t>(cols);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < wc; ++j)
      guide[static_cast<std::size_t>(i) * wc + j] = plane[i][j] >> 2;
  }
  fast_pass(guide, guide, rows, cols, 1, 170459136u, 26, w);
  fast_pass(guide, base, rows, cols, 6, 16646400u, 22, w);
  for (std::int32_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < wc; ++j) {
      const std::size_t k = static_cast<std::size_t>(i) * wc + j;
      const std::uint32_t g1 = static_cast<std::uint32_t>(guide[k]);
      const std::uint32_t g = static_cast<std::uint32_t>(base[k]);
      plane[i][j] = g + 4u * (g1 - g);
    }
  }
  return true;
}

}  // namespace fv

extern "C" {

void GuideFilter(uint32_t **plane, int32_t rows, int32_t cols) {
  fv::guide_filter(plane, rows, cols);
}

}  // extern "C"
