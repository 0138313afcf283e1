// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Clipped box sums on 32- and 64-bit planes: the running-sum box filters on
// row-pointer planes, and the window sums of contiguous 64-bit planes that
// the guided filter and the Niblack window statistics run on the kernels.
#include "method/extract/box_sums.hpp"

#include <cstring>

#include "base/arith.hpp"
#include "base/matrix.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/box_sums_kernels.hpp"

namespace fv {

namespace {

// Unsigned working type of each element type: sums wrap at the element width.
template <typename T>
struct Wrapping;
template <>
struct Wrapping<std::int32_t> {
  using U = std::uint32_t;
  static U to_u(std::int32_t v) { return as_u32(v); }
  static std::int32_t from_u(U v) { return as_s32(v); }
};
template <>
struct Wrapping<std::uint64_t> {
  using U = std::uint64_t;
  static U to_u(std::uint64_t v) { return v; }
  static std::uint64_t from_u(U v) { return v; }
};

}  // namespace

// Running sums with the window ends clamped to the plane:
//   C[i][j] = P[0][j] + ... + P[i][j]                  (column running sums)
//   T[i][j] = C[min(i + r, rows - 1)][j] - C[i - r - 1][j]  (second term 0 when i - r - 1 < 0)
//   R[i][j] = T[i][0] + ... + T[i][j]                  (row running sums, into C's plane)
//   P[i][j] = R[i][min(j + r, cols - 1)] - R[i][j - r - 1]  (likewise)
// Where rows and cols are at least 2r + 1 these are the head, body and tail
// formulas of the running-sum box filter term by term; the clamped form also
// gives the clipped window sum on planes smaller than the window.  All sums
// wrap at the element width, so the result is the exact window sum modulo
// 2^32 or 2^64 whatever the order of additions.
template <typename T>
bool box_filter(T *const *plane, std::int32_t rows, std::int32_t cols, std::int32_t radius) {
  using W = Wrapping<T>;
  using U = typename W::U;
  if (rows <= 0 || cols <= 0) return true;
  if (radius < 0) {
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) plane[i][j] = T{0};
    return true;
  }
  Matrix<U> running(rows, cols);
  Matrix<U> vertical(rows, cols);
  if (!running.ok() || !vertical.ok()) return false;

  const std::int64_t r = radius;
  const std::int64_t last_row = rows - 1;
  const std::int64_t last_col = cols - 1;

  for (std::int32_t j = 0; j < cols; ++j) running[0][j] = W::to_u(plane[0][j]);
  for (std::int32_t i = 1; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j)
      running[i][j] = running[i - 1][j] + W::to_u(plane[i][j]);

  for (std::int32_t i = 0; i < rows; ++i) {
    const std::int64_t hi = i + r < last_row ? i + r : last_row;
    const std::int64_t lo = i - r - 1;
    const U *add = running[static_cast<std::int32_t>(hi)];
    if (lo >= 0) {
      const U *sub = running[static_cast<std::int32_t>(lo)];
      for (std::int32_t j = 0; j < cols; ++j) vertical[i][j] = add[j] - sub[j];
    } else {
      std::memcpy(vertical[i], add, static_cast<std::size_t>(cols) * sizeof(U));
    }
  }

  for (std::int32_t i = 0; i < rows; ++i) {
    U *row = running[i];
    const U *v = vertical[i];
    row[0] = v[0];
    for (std::int32_t j = 1; j < cols; ++j) row[j] = row[j - 1] + v[j];
    T *out = plane[i];
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::int64_t hi = j + r < last_col ? j + r : last_col;
      const std::int64_t lo = j - r - 1;
      const U sum = row[hi] - (lo >= 0 ? row[lo] : U{0});
      out[j] = W::from_u(sum);
    }
  }
  return true;
}

template bool box_filter<std::int32_t>(std::int32_t *const *, std::int32_t, std::int32_t,
                                       std::int32_t);
template bool box_filter<std::uint64_t>(std::uint64_t *const *, std::int32_t, std::int32_t,
                                        std::int32_t);

// Clipped window sums of a contiguous rows x cols plane, modulo 2^64, into
// out (which may be in), through the caller's scratch plane of the same
// size.  Vertical sums run down the rows with one add and one subtract per
// element (rows added as they enter the window, subtracted as they leave
// it), horizontal sums along each row likewise.
void box_sum_u64(const std::uint64_t *in, std::uint64_t *out, std::uint64_t *scratch,
                 std::int32_t rows, std::int32_t cols, std::int32_t r) {
  const BoxSumsKernels kernels = box_sums_kernels();
  const std::size_t w = static_cast<std::size_t>(cols);
  std::uint64_t *v = scratch;
  // The first window: rows 0 .. min(r, rows - 1).
  for (std::size_t j = 0; j < w; ++j) v[j] = 0;
  for (std::int32_t k = 0; k <= r && k < rows; ++k)
    kernels.window_step(v, in + static_cast<std::size_t>(k) * w, nullptr, v, w);
  for (std::int32_t i = 1; i < rows; ++i) {
    const std::int32_t enter = i + r;
    const std::int32_t leave = i - r - 1;
    kernels.window_step(v + static_cast<std::size_t>(i - 1) * w,
                        enter < rows ? in + static_cast<std::size_t>(enter) * w : nullptr,
                        leave >= 0 ? in + static_cast<std::size_t>(leave) * w : nullptr,
                        v + static_cast<std::size_t>(i) * w, w);
  }
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint64_t *s = v + static_cast<std::size_t>(i) * w;
    std::uint64_t *o = out + static_cast<std::size_t>(i) * w;
    kernels.row_sums(s, o, w, r);
  }
}

}  // namespace fv

extern "C" {

void BoxFilterInt(int32_t **plane, int32_t rows, int32_t cols, int32_t radius) {
  fv::box_filter(plane, rows, cols, radius);
}

void BoxFilterUlonglong(uint64_t **plane, int32_t rows, int32_t cols, int32_t radius) {
  fv::box_filter(plane, rows, cols, radius);
}

}  // extern "C"
