// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Small-image feature: codes of the 3 x 3-blurred plane with its edge
// repeated, the plane left blurred, and planes with no or very few pixels.
#include "method/extract/small_feature.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "fingervein/fingervein.h"
#include "method/extract/curvature.hpp"
#include "support/test_support.hpp"

namespace {

std::int32_t clamp(std::int32_t v, std::int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Codes of every pixel of an already blurred plane, its neighbours beyond
// the edge taken from the nearest edge pixel.
void reference_codes(const fv::Matrix<std::uint32_t> &blurred, std::int32_t rows, std::int32_t cols,
                     const fv::Matrix<std::uint8_t> &codes) {
  fv::Matrix<std::uint32_t> framed(rows + 2, cols + 2);
  for (std::int32_t i = 0; i < rows + 2; ++i)
    for (std::int32_t j = 0; j < cols + 2; ++j)
      framed[i][j] = blurred[clamp(i - 1, rows - 1)][clamp(j - 1, cols - 1)];
  std::int32_t kappa[8];
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      fv::curvatures(framed.get(), i + 1, j + 1, kappa);
      codes[i][j] = fv::direction_code(kappa);
    }
}

TEST(QulvSmall, ConstantPlaneCodesFour) {
  fv::Matrix<std::uint32_t> plane(40, 16);
  fv::Matrix<std::uint8_t> out(40, 16);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 16; ++j) plane[i][j] = 90u << 16;
  QULVSmall(plane.get(), out.get(), 40, 16);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 16; ++j) ASSERT_EQ(out[i][j], 4) << i << "," << j;
}

// The pipeline's 40 x 16 (rows differ from columns, so a swapped width and
// height shows) and planes smaller than the blur window, with grey values and
// with the negative patterns a guided filter can leave.
TEST(QulvSmall, CodesOfBlurredEdgeRepeatedPlane) {
  struct Size {
    std::int32_t rows, cols;
  };
  const Size sizes[] = {{40, 16}, {16, 40}, {1, 1}, {2, 3}, {3, 2}, {1, 7}};
  std::mt19937 rng(3);
  for (const Size &s : sizes) {
    for (int n = 0; n < fv_test::repeat(20); ++n) {
      fv::Matrix<std::uint32_t> plane(s.rows, s.cols), blurred(s.rows, s.cols);
      fv::Matrix<std::uint8_t> out(s.rows, s.cols), want(s.rows, s.cols);
      for (std::int32_t i = 0; i < s.rows; ++i)
        for (std::int32_t j = 0; j < s.cols; ++j) {
          const std::uint32_t grey = (30u << 16) + static_cast<std::uint32_t>(rng() % (200u << 16));
          plane[i][j] = blurred[i][j] = (n % 2 == 1 && rng() % 5 == 0) ? 0u - grey / 8 : grey;
        }
      GaussBlur(blurred.get(), s.cols, s.rows, 1);
      reference_codes(blurred, s.rows, s.cols, want);

      ASSERT_TRUE(fv::qulv_small(plane.get(), out.get(), s.rows, s.cols));
      for (std::int32_t i = 0; i < s.rows; ++i)
        for (std::int32_t j = 0; j < s.cols; ++j) {
          ASSERT_EQ(plane[i][j], blurred[i][j]) << s.rows << "x" << s.cols << " " << i << "," << j;
          ASSERT_EQ(out[i][j], want[i][j]) << s.rows << "x" << s.cols << " " << i << "," << j;
        }
    }
  }
}

TEST(QulvSmall, PlaneWithoutPixelsWritesNothing) {
  fv::Matrix<std::uint32_t> plane(4, 4);
  fv::Matrix<std::uint8_t> out(4, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      plane[i][j] = 7u << 16;
      out[i][j] = 99;
    }
  const std::int32_t shapes[][2] = {{0, 4}, {-3, 4}, {4, 0}, {4, -2}, {0, 0}};
  for (const auto &shape : shapes) {
    QULVSmall(plane.get(), out.get(), shape[0], shape[1]);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        ASSERT_EQ(out[i][j], 99) << shape[0] << "x" << shape[1];
        ASSERT_EQ(plane[i][j], 7u << 16) << shape[0] << "x" << shape[1];
      }
  }
}

}  // namespace
