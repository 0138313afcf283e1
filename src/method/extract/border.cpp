// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Border extension on 8-, 32- and 64-bit planes: the source plane is copied into
// the middle of a larger plane whose frame is zero (mode 0) or repeats the edge (mode 1).
#include "method/extract/border.hpp"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "fingervein/fingervein.h"

namespace fv {

namespace {

// Copies n source elements into the destination, widening element by element
// when the destination is wider (zero extension of unsigned elements).
template <typename S, typename D>
void copy_run(const S *from, D *to, std::size_t n) {
  if constexpr (sizeof(S) == sizeof(D)) {
    std::memcpy(to, from, n * sizeof(D));
  } else {
    for (std::size_t k = 0; k < n; ++k) to[k] = static_cast<D>(from[k]);
  }
}

}  // namespace

template <typename S, typename D>
void enlarge_matrix(S *const *src, D *const *dst, std::int32_t rows, std::int32_t cols,
                    std::int32_t margin, std::int32_t mode) {
  static_assert(std::is_integral<S>::value && std::is_integral<D>::value, "integer planes");
  static_assert(sizeof(D) >= sizeof(S), "the destination never narrows");
  static_assert(std::is_signed<S>::value == std::is_signed<D>::value || sizeof(S) == sizeof(D),
                "widening is zero extension of unsigned elements");
  // Negative counts describe no plane and a negative margin would place the
  // centre outside the destination: nothing is read or written.
  if (rows < 0 || cols < 0 || margin < 0) return;

  const std::size_t m = static_cast<std::size_t>(margin);
  const std::size_t c = static_cast<std::size_t>(cols);
  const std::size_t width = c + 2 * m;
  // Row indices in 64 bits: rows + 2 margin need not fit in 32 bits.
  const std::int64_t top = margin;
  const std::int64_t bottom = std::int64_t{rows} + margin;
  const std::int64_t total_rows = bottom + margin;

  // Centre block (a source without columns has nothing to copy).
  if (c > 0)
    for (std::int32_t i = 0; i < rows; ++i) copy_run(src[i], dst[top + i] + m, c);

  if (mode == 1) {
    // An empty source has no edge to repeat: the frame is left as it was.
    if (rows == 0 || cols == 0) return;
    // Top and bottom bands repeat the first and last source rows; the side
    // columns below then widen every row, bands included, so each corner
    // block takes the value of its nearest source corner.
    for (std::int32_t k = 0; k < margin; ++k) {
      copy_run(src[0], dst[k] + m, c);
      copy_run(src[rows - 1], dst[bottom + k] + m, c);
    }
    for (std::int64_t r = 0; r < total_rows; ++r) {
      D *row = dst[r];
      const D left = row[m];
      const D right = row[m + c - 1];
      for (std::size_t k = 0; k < m; ++k) {
        row[k] = left;
        row[m + c + k] = right;
      }
    }
  } else if (mode == 0) {
    // The zero frame needs no source pixel, so an empty source still gets
    // one: the whole destination is then zero.
    for (std::int32_t k = 0; k < margin; ++k) {
      std::memset(dst[k], 0, width * sizeof(D));
      std::memset(dst[bottom + k], 0, width * sizeof(D));
    }
    for (std::int64_t r = 0; r < total_rows; ++r) {
      std::memset(dst[r], 0, m * sizeof(D));
      std::memset(dst[r] + m + c, 0, m * sizeof(D));
    }
  }
  // Any other mode leaves the frame as the destination held it.
}

template void enlarge_matrix<std::uint8_t, std::uint8_t>(std::uint8_t *const *,
                                                         std::uint8_t *const *, std::int32_t,
                                                         std::int32_t, std::int32_t, std::int32_t);
template void enlarge_matrix<std::uint32_t, std::uint32_t>(std::uint32_t *const *,
                                                           std::uint32_t *const *, std::int32_t,
                                                           std::int32_t, std::int32_t,
                                                           std::int32_t);
template void enlarge_matrix<std::int32_t, std::int32_t>(std::int32_t *const *,
                                                         std::int32_t *const *, std::int32_t,
                                                         std::int32_t, std::int32_t, std::int32_t);
template void enlarge_matrix<std::uint32_t, std::uint64_t>(std::uint32_t *const *,
                                                           std::uint64_t *const *, std::int32_t,
                                                           std::int32_t, std::int32_t,
                                                           std::int32_t);

}  // namespace fv

extern "C" {

void EnlargeMatrixUint8(uint8_t **src, uint8_t **dst, int32_t rows, int32_t cols, int32_t margin,
                        int32_t mode) {
  fv::enlarge_matrix(src, dst, rows, cols, margin, mode);
}

void EnlargeMatrixUint(uint32_t **src, uint32_t **dst, int32_t rows, int32_t cols, int32_t margin,
                       int32_t mode) {
  fv::enlarge_matrix(src, dst, rows, cols, margin, mode);
}

void EnlargeMatrixInt2(int32_t **src, int32_t **dst, int32_t rows, int32_t cols, int32_t margin,
                       int32_t mode) {
  fv::enlarge_matrix(src, dst, rows, cols, margin, mode);
}

void EnlargeMatrixUintlong(uint32_t **src, uint64_t **dst, int32_t rows, int32_t cols,
                           int32_t margin, int32_t mode) {
  fv::enlarge_matrix(src, dst, rows, cols, margin, mode);
}

}  // extern "C"
