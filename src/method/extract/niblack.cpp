// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Curvature directions and Niblack binarisation (QULVNiblack): DirectionMap
// and curvature enhancement of the blurred 32-bit plane, then a local
// mean / deviation threshold over 64-bit window sums into the byte VeinMap.
#include "method/extract/niblack.hpp"

#include <cstdint>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/border.hpp"
#include "method/extract/box_sums.hpp"
#include "method/extract/curvature.hpp"
#include "method/extract/gauss_blur.hpp"

namespace fv {

namespace {

// Size of the zero-framed copy, rows + 2 radius by cols + 2 radius; false
// when it cannot be counted in 32 bits (no such plane could be made).
bool framed_size(std::int32_t rows, std::int32_t cols, std::int32_t radius, std::int32_t *out_rows,
                 std::int32_t *out_cols) {
  const std::int64_t r = std::int64_t{rows} + 2 * std::int64_t{radius};
  const std::int64_t c = std::int64_t{cols} + 2 * std::int64_t{radius};
  if (r > INT32_MAX || c > INT32_MAX) return false;
  *out_rows = static_cast<std::int32_t>(r);
  *out_cols = static_cast<std::int32_t>(c);
  return true;
}

// The working planes of one binarisation, all (rows + 2r) x (cols + 2r):
// the zero-framed copy (squared in place later), the window sums, the window
// sums of squares and the horizontal partial sums.
struct NiblackPlanes {
  NiblackPlanes(std::int32_t rows, std::int32_t cols)
      : copy(rows, cols), sums(rows, cols), squares(rows, cols), partial(rows, cols) {}
  bool ok() const { return copy.ok() && sums.ok() && squares.ok() && partial.ok(); }

  Matrix<std::uint64_t> copy;
  Matrix<std::uint64_t> sums;
  Matrix<std::uint64_t> squares;
  Matrix<std::uint64_t> partial;
};

// Window sums with running sums, modulo 2^64: first along each row into
// partial, then down each column into dst.  partial is rows x cols.
void window_sums(const std::uint64_t *const *src, std::uint64_t *const *dst, std::int32_t rows,
                 std::int32_t cols, std::int32_t radius, std::uint64_t *const *partial) {
  const std::int64_t side = 2 * std::int64_t{radius};
  if (radius < 0 || rows <= side || cols <= side) return;
  const std::int32_t r = radius;
  const std::int32_t d = 2 * radius;

  for (std::int32_t y = 0; y < rows; ++y) {
    const std::uint64_t *s = src[y];
    std::uint64_t *t = partial[y];
    std::uint64_t acc = 0;
    for (std::int32_t k = 0; k <= d; ++k) acc += s[k];
    t[r] = acc;
    for (std::int32_t j = r + 1; j < cols - r; ++j) {
      acc += s[j + r] - s[j - r - 1];
      t[j] = acc;
    }
  }

  std::uint64_t *first = dst[r];
  for (std::int32_t i = 0; i <= d; ++i)
    for (std::int32_t j = r; j < cols - r; ++j) first[j] += partial[i][j];
  for (std::int32_t i = r + 1; i < rows - r; ++i) {
    const std::uint64_t *prev = dst[i - 1];
    const std::uint64_t *enter = partial[i + r];
    const std::uint64_t *leave = partial[i - r - 1];
    std::uint64_t *row = dst[i];
    for (std::int32_t j = r; j < cols - r; ++j) row[j] = prev[j] + enter[j] - leave[j];
  }
}

// The binarisation proper on planes already made; allocates nothing.
// rows, cols >= 1 and radius >= 0.  Root is sqrt_ull or its fast form.
template <std::uint64_t (*Root)(std::uint64_t)>
void binarise(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
              std::int32_t cols, std::int32_t radius, const NiblackPlanes &w) {
  const std::int32_t fr = rows + 2 * radius;
  const std::int32_t fc = cols + 2 * radius;
  enlarge_matrix<std::uint32_t, std::uint64_t>(plane, w.copy.get(), rows, cols, radius, 0);
  window_sums(w.copy.get(), w.sums.get(), fr, fc, radius, w.partial.get());
  for (std::int32_t i = 0; i < fr; ++i)
    for (std::int32_t j = 0; j < fc; ++j) w.copy[i][j] *= w.copy[i][j];
  window_sums(w.copy.get(), w.squares.get(), fr, fc, radius, w.partial.get());

  // Everything below is unsigned 64-bit and wraps: the sums of squares of
  // large values pass 2^64, a may wrap when the truncated shifts make
  // (s1 >> 8)^2 the larger term, and t wraps to near 2^64 when the threshold
  // falls below zero.  All of it is part of the VeinMap's definition.
  const std::uint64_t side = 2 * std::uint64_t{static_cast<std::uint32_t>(radius)} + 1;
  const std::uint64_t cells = side * side;
  const std::uint64_t ten_cells = 10 * cells;
  for (std::int32_t i = 0; i < rows; ++i) {
    const std::uint64_t *s1row = w.sums[i + radius] + radius;
    const std::uint64_t *s2row = w.squares[i + radius] + radius;
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::uint64_t x = plane[i][j];
      if (x == 0) {
        out[i][j] = 0;
        continue;
      }
      const std::uint64_t s1 = s1row[j];
      const std::uint64_t s2 = s2row[j];
      const std::uint64_t m = s1 >> 8;
      const std::uint64_t a = (s2 >> 16) * cells - m * m;
      const std::uint64_t q = Root(a);
      const std::uint64_t t = 10 * s1 - 256 * q;
      out[i][j] = x * ten_cells >= t ? 1 : 0;
    }
  }
}

bool niblack_sum_impl(const std::uint64_t *const *src, std::uint64_t *const *dst, std::int32_t rows,
                      std::int32_t cols, std::int32_t radius) {
  if (radius < 0 || rows <= 2 * std::int64_t{radius} || cols <= 2 * std::int64_t{radius})
    return true;
  Matrix<std::uint64_t> partial(rows, cols);
  if (!partial.ok()) return false;
  window_sums(src, dst, rows, cols, radius, partial.get());
  return true;
}

// The enhanced value of a pixel: pixel * m >> 16 (low 32 bits) for the
// largest curvature m of its band when that is positive, else 0.  End bands:
// only the directions near the column axis (0, 22.5 and 157.5 degrees) count.
std::uint32_t enhance(std::uint32_t pixel, const std::int32_t kappa[8], bool middle) {
  std::int32_t m = kappa[0];
  if (kappa[7] > m) m = kappa[7];
  if (kappa[1] > m) m = kappa[1];
  if (middle)
    for (int k = 2; k < 7; ++k)
      if (kappa[k] > m) m = kappa[k];
  return m > 0 ? static_cast<std::uint32_t>(
                     (std::uint64_t{pixel} * static_cast<std::uint64_t>(m)) >> 16)
               : 0u;
}

// The reference binarisation: window sums over a zero-framed 64-bit copy of
// (rows + 2r) x (cols + 2r), bit-by-bit roots.
struct FramedBinariser {
  FramedBinariser(std::int32_t rows, std::int32_t cols, std::int32_t radius)
      : framed(framed_size(rows, cols, radius, &fr, &fc)), planes(fr, fc) {}
  bool ok() const { return framed && planes.ok(); }
  void run(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
           std::int32_t cols, std::int32_t radius) const {
    binarise<sqrt_ull>(plane, out, rows, cols, radius, planes);
  }
  std::int32_t fr = 0;
  std::int32_t fc = 0;
  bool framed;
  NiblackPlanes planes;
};

// The fast binarisation: the same window sums, modulo 2^64, as clipped box
// sums of the plane itself (the frame holds only zeros, which add nothing),
// on contiguous planes of rows x cols, and roots from corrected double
// estimates.
struct DirectBinariser {
  DirectBinariser(std::int32_t rows, std::int32_t cols, std::int32_t /*radius*/)
      : n(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols)), block(3 * n) {}
  bool ok() const { return block.ok(); }
  void run(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
           std::int32_t cols, std::int32_t radius) const {
    const std::size_t w = static_cast<std::size_t>(cols);
    std::uint64_t *sums = block.get();
    std::uint64_t *squares = sums + n;
    std::uint64_t *scratch = squares + n;
    for (std::int32_t i = 0; i < rows; ++i) {
      for (std::size_t j = 0; j < w; ++j) {
        const std::uint64_t x = plane[i][j];
        sums[static_cast<std::size_t>(i) * w + j] = x;
        squares[static_cast<std::size_t>(i) * w + j] = x * x;
      }
    }
    box_sum_u64(sums, sums, scratch, rows, cols, radius);
    box_sum_u64(squares, squares, scratch, rows, cols, radius);
    const std::uint64_t side = 2 * std::uint64_t{static_cast<std::uint32_t>(radius)} + 1;
    const std::uint64_t cells = side * side;
    const std::uint64_t ten_cells = 10 * cells;
    for (std::int32_t i = 0; i < rows; ++i) {
      const std::uint64_t *s1row = sums + static_cast<std::size_t>(i) * w;
      const std::uint64_t *s2row = squares + static_cast<std::size_t>(i) * w;
      for (std::size_t j = 0; j < w; ++j) {
        const std::uint64_t x = plane[i][j];
        const std::uint64_t s1 = s1row[j];
        const std::uint64_t m = s1 >> 8;
        const std::uint64_t a = (s2row[j] >> 16) * cells - m * m;
        const std::uint64_t t = 10 * s1 - 256 * sqrt_ull_fast(a);
        out[i][j] = x != 0 && x * ten_cells >= t ? 1 : 0;
      }
    }
  }
  std::size_t n;
  Buffer<std::uint64_t> block;
};

template <typename Binariser>
bool niblack_with(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                  std::int32_t cols, std::int32_t radius) {
  if (rows < 1 || cols < 1 || radius < 0) return true;
  const Binariser b(rows, cols, radius);
  if (!b.ok()) return false;
  b.run(plane, out, rows, cols, radius);
  return true;
}

// QULVNiblack with either form of the curvatures and of the binarisation.
template <bool (*Blur)(std::uint32_t *const *, std::int32_t, std::int32_t, std::int32_t),
          void (*CurvatureRow)(const std::uint32_t *const *, std::int32_t, std::int32_t,
                               std::int32_t, std::int32_t *),
          typename Binariser>
bool qulv_niblack_with(std::uint32_t *const *plane, std::uint8_t *const *vein_map,
                       std::uint8_t *const *direction_map, std::int32_t rows, std::int32_t cols) {
  // Without pixels there is nothing to blur, code or binarise (and the edge
  // repeat would read rows 0 and rows - 1 of a plane that has none).
  if (rows < 1 || cols < 1) return true;
  // Every working plane is made before anything is written.
  const Binariser b(rows, cols, kNiblackRadius);
  Plane<std::uint32_t> framed(rows + 2, cols + 2);
  // The eight curvatures of one row of pixels.
  Buffer<std::int32_t> kappas(8 * static_cast<std::size_t>(cols));
  if (!b.ok() || !framed.ok() || !kappas.ok()) return false;
  if (!Blur(plane, cols, rows, 2)) return false;
  // The curvatures are read from this copy of the blurred plane, so
  // replacing pixels of the plane as we go does not affect later pixels.
  enlarge_matrix<std::uint32_t, std::uint32_t>(plane, framed.get(), rows, cols, 1, 1);

  for (std::int32_t i = 0; i < rows; ++i) {
    CurvatureRow(framed.get(), i + 1, 1, cols, kappas.get());
    const bool middle = i >= kMiddleBandFirst && i < kMiddleBandEnd;
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::int32_t *kappa = kappas.get() + 8 * static_cast<std::size_t>(j);
      direction_map[i][j] = direction_code(kappa);
      plane[i][j] = enhance(plane[i][j], kappa, middle);
    }
  }
  b.run(plane, vein_map, rows, cols, kNiblackRadius);
  return true;
}

}  // namespace

bool niblack(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
             std::int32_t cols, std::int32_t radius) {
  return niblack_with<DirectBinariser>(plane, out, rows, cols, radius);
}

bool niblack_reference(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                       std::int32_t cols, std::int32_t radius) {
  return niblack_with<FramedBinariser>(plane, out, rows, cols, radius);
}

bool niblack_sum(const std::uint64_t *const *src, std::uint64_t *const *dst, std::int32_t rows,
                 std::int32_t cols, std::int32_t radius) {
  return niblack_sum_impl(src, dst, rows, cols, radius);
}

bool qulv_niblack(std::uint32_t *const *plane, std::uint8_t *const *vein_map,
                  std::uint8_t *const *direction_map, std::int32_t rows, std::int32_t cols) {
  return qulv_niblack_with<gauss_blur, curvatures_row, DirectBinariser>(plane, vein_map,
                                                                        direction_map, rows, cols);
}

bool qulv_niblack_reference(std::uint32_t *const *plane, std::uint8_t *const *vein_map,
                            std::uint8_t *const *direction_map, std::int32_t rows,
                            std::int32_t cols) {
  return qulv_niblack_with<gauss_blur_reference, curvatures_row_reference, FramedBinariser>(
      plane, vein_map, direction_map, rows, cols);
}

}  // namespace fv

extern "C" {

void QULVNiblack(uint32_t **plane, uint8_t **veinMap, uint8_t **directionMap, int32_t rows,
                 int32_t cols) {
  fv::qulv_niblack(plane, veinMap, directionMap, rows, cols);
}

void Niblack(uint32_t **plane, uint8_t **out, int32_t rows, int32_t cols, int32_t radius) {
  fv::niblack(plane, out, rows, cols, radius);
}

void NiblackSum(uint64_t **src, uint64_t **dst, int32_t rows, int32_t cols, int32_t radius) {
  fv::niblack_sum(src, dst, rows, cols, radius);
}

uint64_t SqrtULL(uint64_t x) { return fv::sqrt_ull(x); }

}  // extern "C"
