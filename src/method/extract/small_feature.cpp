// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Small-image feature (QULVSmall): direction codes of the blurred 40 x 16
// plane from its eight-direction curvatures, written to a byte plane.
#include "method/extract/small_feature.hpp"

#include <cstdint>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/border.hpp"
#include "method/extract/curvature.hpp"
#include "method/extract/gauss_blur.hpp"

namespace fv {

namespace {

template <bool (*Blur)(std::uint32_t *const *, std::int32_t, std::int32_t, std::int32_t),
          void (*CurvatureRow)(const std::uint32_t *const *, std::int32_t, std::int32_t,
                               std::int32_t, std::int32_t *)>
bool qulv_small_with(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                     std::int32_t cols) {
  // A plane without pixels has no codes to write; the blur and the edge
  // repeat would have nothing to work on (and the edge repeat would read
  // rows 0 and rows - 1 of a plane that has none).
  if (rows < 1 || cols < 1) return true;
  // (rows + 2) x (cols + 2) must be countable in 32 bits.
  if (rows > INT32_MAX - 2 || cols > INT32_MAX - 2) return false;

  Plane<std::uint32_t> framed(rows + 2, cols + 2);
  // The eight curvatures of one row of pixels.
  Buffer<std::int32_t> kappas(8 * static_cast<std::size_t>(cols));
  if (!framed.ok() || !kappas.ok()) return false;
  if (!Blur(plane, cols, rows, 1)) return false;
  enlarge_matrix<std::uint32_t, std::uint32_t>(plane, framed.get(), rows, cols, 1, 1);

  for (std::int32_t i = 0; i < rows; ++i) {
    CurvatureRow(framed.get(), i + 1, 1, cols, kappas.get());
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::int32_t *kappa = kappas.get() + 8 * static_cast<std::size_t>(j);
      out[i][j] = direction_code(kappa);
    }
  }
  return true;
}

}  // namespace

bool qulv_small(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                std::int32_t cols) {
  return qulv_small_with<gauss_blur, curvatures_row>(plane, out, rows, cols);
}

bool qulv_small_reference(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                          std::int32_t cols) {
  return qulv_small_with<gauss_blur_reference, curvatures_row_reference>(plane, out, rows, cols);
}

}  // namespace fv

extern "C" {

void QULVSmall(uint32_t **plane, uint8_t **out, int32_t rows, int32_t cols) {
  fv::qulv_small(plane, out, rows, cols);
}

}  // extern "C"
