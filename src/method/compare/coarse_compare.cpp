// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Coarse comparison on the 40 x 16 SmallFeature planes: 66 grid shifts, each
// scoring four neighbouring sub-positions in one pass, weighted to a mean
// circular code difference x 2^20.
#include "method/compare/coarse_compare.hpp"

#include "base/arith.hpp"
#include "fingervein/fingervein.h"
#include "method/compare/coarse_kernels.hpp"
#include "method/compare/quick_sort.hpp"

namespace fv {

namespace {

// Compared span of one axis: b indices [first, last) for a shift within a
// plane whose positions read one element beyond (span = size - 1).  Computed
// in 64 bits so that any caller shift is safe.
struct Span {
  std::int64_t first;
  std::int64_t last;
};

Span compared_span(std::int64_t shift, std::int64_t span) {
  return {shift > 0 ? shift : 0, shift < 0 ? span + shift : span};
}

// Circular difference of two codes known to lie in 0..7: min(d, 8 - d) of
// d = (x - y) mod 8, branch-free so that the row loops vectorise.
inline std::uint32_t small_code_diff(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t d = (x - y) & 7u;
  return d < 8u - d ? d : 8u - d;
}

}  // namespace

std::uint32_t small_direction_shift_diff(const std::uint8_t *a, const std::uint8_t *b,
                                         std::int32_t s, std::int32_t t) {
  const Span rows = compared_span(s, kSmallRows - 1);
  const Span cols = compared_span(t, kSmallCols - 1);
  if (rows.first >= rows.last || cols.first >= cols.last) return 0;

  // The overlap is not empty, so |s| < 39 and |t| < 15 from here on.
  const auto r0 = static_cast<std::int32_t>(rows.first), r1 = static_cast<std::int32_t>(rows.last);
  const auto c0 = static_cast<std::int32_t>(cols.first), c1 = static_cast<std::int32_t>(cols.last);
  std::uint32_t s00 = 0, s10 = 0, s01 = 0, s11 = 0;
  for (std::int32_t i = r0; i < r1; ++i) {
    const std::uint8_t *b_row = b + i * kSmallCols;
    const std::uint8_t *a_row0 = a + (i - s) * kSmallCols;
    const std::uint8_t *a_row1 = a_row0 + kSmallCols;
    std::uint32_t r00 = 0, r10 = 0, r01 = 0, r11 = 0, seen = 0;
    // The four sub-position sums of one row, for a given code difference.
    auto row_sums = [&](auto diff) {
      r00 = r10 = r01 = r11 = 0;
      for (std::int32_t j = c0; j < c1; ++j) {
        const std::uint32_t v = b_row[j];
        const std::int32_t x = j - t;
        r00 += diff(a_row0[x], v);
        r10 += diff(a_row1[x], v);
        r01 += diff(a_row0[x + 1], v);
        r11 += diff(a_row1[x + 1], v);
        seen |= v | a_row0[x] | a_row1[x] | a_row0[x + 1] | a_row1[x + 1];
      }
    };
    row_sums([](std::uint32_t x, std::uint32_t y) { return small_code_diff(x, y); });
    if (seen > 7u) {
      // Bytes of a corrupt template may exceed 7: code_diff caps their
      // difference at 4 (valid rows never come here, so valid scores are
      // unchanged).
      row_sums([](std::uint32_t x, std::uint32_t y) { return code_diff(x, y); });
    }
    s00 += r00;
    s10 += r10;
    s01 += r01;
    s11 += r11;
  }
  std::uint32_t best = s00;
  if (s10 < best) best = s10;
  if (s01 < best) best = s01;
  if (s11 < best) best = s11;
  return best;
}

std::uint32_t small_direction_shift_diff_reference(const std::uint8_t *a, const std::uint8_t *b,
                                                   std::int32_t s, std::int32_t t) {
  const Span rows = compared_span(s, kSmallRows - 1);
  const Span cols = compared_span(t, kSmallCols - 1);
  std::uint32_t sums[4] = {0, 0, 0, 0};
  for (std::int64_t i = rows.first; i < rows.last; ++i) {
    for (std::int64_t j = cols.first; j < cols.last; ++j) {
      const std::uint32_t v = b[i * kSmallCols + j];
      const std::int64_t x = (i - s) * kSmallCols + (j - t);
      sums[0] += code_diff(a[x], v);
      sums[1] += code_diff(a[x + kSmallCols], v);
      sums[2] += code_diff(a[x + 1], v);
      sums[3] += code_diff(a[x + kSmallCols + 1], v);
    }
  }
  sort_uint(sums, 0, 3);
  return sums[0];
}

std::uint32_t compare_zero(const std::uint8_t *a, const std::uint8_t *b) {
  CoarseProbe probe;
  prepare_coarse_probe(a, &probe);
  return compare_zero_prepared(probe, b);
}

std::uint32_t compare_zero_reference(const std::uint8_t *a, const std::uint8_t *b) {
  std::uint32_t products[66];
  std::uint32_t k = 0;
  for (std::int32_t s = -10; s <= 10; s += 2) {
    for (std::int32_t t = -5; t <= 5; t += 2, ++k) {
      products[k] = static_cast<std::uint32_t>(kSmallShiftWeights[k]) *
                    small_direction_shift_diff_reference(a, b, s, t);
    }
  }
  sort_uint(products, 0, 65);
  return products[0];
}

void sort_uint(std::uint32_t *array, std::int32_t left, std::int32_t right) {
  quick_sort(array, left, right);
}

}  // namespace fv

extern "C" {

void CompareZero(const uint8_t *smallA, const uint8_t *smallB, uint32_t *score) {
  *score = fv::compare_zero(smallA, smallB);
}

uint32_t SmallDirectionShiftDiff(const uint8_t *a, const uint8_t *b, int32_t s, int32_t t) {
  return fv::small_direction_shift_diff(a, b, s, t);
}

void SortUInt(uint32_t *array, int32_t left, int32_t right) { fv::sort_uint(array, left, right); }

}  // extern "C"
