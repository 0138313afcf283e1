// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Window sums, the Niblack threshold (against a reference over explicit
// window sums modulo 2^64, and hand-worked planes) and the curvature
// enhancement with its row bands.
#include "method/extract/niblack.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fingervein/fingervein.h"
#include "method/extract/curvature.hpp"
#include "support/test_support.hpp"

namespace {

using U64 = std::uint64_t;
constexpr U64 kSentinel = 0xA5A5A5A5A5A5A5A5ull;

// ---------------------------------------------------------------- NiblackSum

TEST(NiblackSum, MatchesDirectWindowSums) {
  struct Row {
    std::int32_t rows, cols, radius;
  };
  const Row rows[] = {{10, 12, 0}, {10, 12, 1}, {9, 7, 3}, {7, 7, 3}, {7, 8, 3}, {40, 30, 17}};
  std::mt19937_64 rng(5);
  for (const Row &r : rows) {
    for (const bool full_range : {false, true}) {
      fv::Matrix<U64> src(r.rows, r.cols), dst(r.rows, r.cols);
      for (std::int32_t i = 0; i < r.rows; ++i)
        for (std::int32_t j = 0; j < r.cols; ++j) {
          src[i][j] = full_range ? rng() : rng() % 1000;
          dst[i][j] = i == r.radius ? 0 : kSentinel;
        }
      NiblackSum(src.get(), dst.get(), r.rows, r.cols, r.radius);
      for (std::int32_t i = 0; i < r.rows; ++i)
        for (std::int32_t j = 0; j < r.cols; ++j) {
          const bool inside =
              i >= r.radius && i < r.rows - r.radius && j >= r.radius && j < r.cols - r.radius;
          U64 want = i == r.radius ? 0 : kSentinel;
          if (inside) {
            want = 0;
            for (std::int32_t a = i - r.radius; a <= i + r.radius; ++a)
              for (std::int32_t b = j - r.radius; b <= j + r.radius; ++b) want += src[a][b];
          }
          ASSERT_EQ(dst[i][j], want) << r.rows << "x" << r.cols << " r" << r.radius << " at " << i
                                     << "," << j << (full_range ? " full range" : "");
        }
    }
  }
}

TEST(NiblackSum, WindowLargerThanPlaneWritesNothing) {
  const std::int32_t cases[][3] = {{6, 12, 3}, {12, 6, 3}, {1, 1, 1}, {5, 5, -1}, {0, 5, 0}};
  for (const auto &c : cases) {
    fv::Matrix<U64> src(12, 12), dst(12, 12);
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j) {
        src[i][j] = 1;
        dst[i][j] = kSentinel;
      }
    NiblackSum(src.get(), dst.get(), c[0], c[1], c[2]);
    for (int i = 0; i < 12; ++i)
      for (int j = 0; j < 12; ++j)
        ASSERT_EQ(dst[i][j], kSentinel) << c[0] << "x" << c[1] << " r" << c[2];
  }
}

// ---------------------------------------------------------------- Niblack

// Niblack from its definition: window sums of the values and of their
// squares taken cell by cell (cells beyond the plane are zeros), all modulo
// 2^64, then a = (s2 >> 16) N - (s1 >> 8)^2, t = 10 s1 - 256 sqrt(a) and
// the test x 10 N >= t.
std::vector<std::uint8_t> reference_niblack(const fv::Matrix<std::uint32_t> &plane,
                                            std::int32_t rows, std::int32_t cols, std::int32_t r) {
  const U64 n = static_cast<U64>(2 * r + 1) * static_cast<U64>(2 * r + 1);
  std::vector<std::uint8_t> out;
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const U64 x = plane[i][j];
      U64 s1 = 0, s2 = 0;
      for (std::int32_t a = i - r; a <= i + r; ++a)
        for (std::int32_t b = j - r; b <= j + r; ++b)
          if (a >= 0 && a < rows && b >= 0 && b < cols) {
            const U64 v = plane[a][b];
            s1 += v;
            s2 += v * v;
          }
      const U64 m = s1 >> 8;
      const U64 q = SqrtULL((s2 >> 16) * n - m * m);
      out.push_back(x != 0 && x * 10 * n >= 10 * s1 - 256 * q ? 1 : 0);
    }
  return out;
}

// Planes whose windows wrap: the full 32-bit range (squares near 2^64, sums
// of squares well past it), enhanced-plane magnitudes with zeros, grey
// levels; windows larger than the plane; radius 0.
TEST(Niblack, MatchesReferenceOnRandomPlanes) {
  struct Row {
    const char *what;
    std::int32_t rows, cols, radius;
    int kind;
  };
  const Row rows[] = {
      {"grey", 20, 15, 2, 0},
      {"full range", 20, 15, 2, 1},
      {"sparse", 12, 9, 5, 2},
      {"window beyond plane", 5, 4, 17, 0},
      {"single pixel", 1, 1, 0, 0},
      {"radius 0 full range", 6, 6, 0, 1},
      {"pipeline size", 160, 64, 17, 2},
      {"pipeline size, full range", 160, 64, 17, 1},
  };
  std::mt19937 rng(9);
  for (const Row &r : rows) {
    fv::Matrix<std::uint32_t> plane(r.rows, r.cols);
    fv::Matrix<std::uint8_t> out(r.rows, r.cols);
    for (std::int32_t i = 0; i < r.rows; ++i)
      for (std::int32_t j = 0; j < r.cols; ++j) {
        std::uint32_t v = static_cast<std::uint32_t>(rng());
        if (r.kind == 0) v = (20u << 16) + v % (200u << 16);
        if (r.kind == 2) v = v % 3 == 0 ? 0u : v % (1u << 30);
        plane[i][j] = v;
        out[i][j] = 77;
      }
    const std::vector<std::uint8_t> want = reference_niblack(plane, r.rows, r.cols, r.radius);
    Niblack(plane.get(), out.get(), r.rows, r.cols, r.radius);
    ASSERT_EQ(fv_test::values(out, r.cols), want) << r.what;
  }
}

TEST(Niblack, HandWorkedPlanes) {
  struct Row {
    const char *what;
    std::int32_t rows, cols, radius;
    std::vector<std::uint32_t> plane;
    std::vector<std::uint8_t> out;
  };
  const std::uint32_t big = 0xFFFFFFFFu;
  const Row rows[] = {
      // Cells beyond the plane count as zeros and the divisor stays 9: the
      // left pixel lies above its lowered threshold (dividing by the 2 cells
      // inside would put the threshold at 601.6 and give 0).
      {"edge window, fixed N", 1, 3, 1, {256, 1024, 1024}, {1, 1, 1}},
      {"zero pixel is never vein",
       3,
       3,
       1,
       {900, 900, 900, 900, 0, 900, 900, 900, 900},
       {1, 1, 1, 1, 0, 1, 1, 1, 1}},
      // Squares of 2^32 - 1 are 2^64 - 2^33 + 1; their sums wrap, a wraps and
      // no pixel passes (in unbounded arithmetic every pixel would).
      {"sums of squares wrap", 3, 3, 1, std::vector<std::uint32_t>(9, big),
       std::vector<std::uint8_t>(9, 0)},
      // Large mixed values: wrapping decides pixels [1][2] and [2][3].
      {"mixed large values",
       3,
       4,
       1,
       {9281630, 13059095, 7981253, 3090699026u, 10878256, 2775781, big, 208538203, 5587679,
        11764992, 209993515, big},
       {1, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0}},
  };
  for (const Row &r : rows) {
    fv::Matrix<std::uint32_t> plane(r.rows, r.cols);
    fv_test::fill(plane, r.cols, r.plane);
    fv::Matrix<std::uint8_t> out(r.rows, r.cols);
    Niblack(plane.get(), out.get(), r.rows, r.cols, r.radius);
    EXPECT_EQ(fv_test::values(out, r.cols), r.out) << r.what;
  }
}

TEST(Niblack, PipelineWindow) {
  fv::Matrix<std::uint32_t> plane(35, 35);
  fv::Matrix<std::uint8_t> out(35, 35);
  // A lone pixel in an otherwise empty window: the threshold falls below
  // zero, t wraps to near 2^64 and the pixel is not vein.
  plane[17][17] = 100u << 16;
  Niblack(plane.get(), out.get(), 35, 35, 17);
  EXPECT_EQ(out[17][17], 0);
  // Equal multiples of 256 everywhere: a = 0, q = 0, x equals the mean.
  for (int i = 0; i < 35; ++i)
    for (int j = 0; j < 35; ++j) plane[i][j] = 256u * 77;
  Niblack(plane.get(), out.get(), 35, 35, 17);
  EXPECT_EQ(out[17][17], 1);
}

TEST(Niblack, NoPixelsOrNegativeRadiusWritesNothing) {
  fv::Matrix<std::uint32_t> plane(3, 3);
  fv::Matrix<std::uint8_t> out(3, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      plane[i][j] = 5000;
      out[i][j] = 77;
    }
  const std::int32_t cases[][3] = {{0, 3, 17}, {3, 0, 1}, {-1, 3, 1}, {3, 3, -1}};
  for (const auto &c : cases) {
    Niblack(plane.get(), out.get(), c[0], c[1], c[2]);
    EXPECT_EQ(fv_test::values(out, 3), std::vector<std::uint8_t>(9, 77))
        << c[0] << "x" << c[1] << " r" << c[2];
  }
}

// ---------------------------------------------------------------- QULVNiblack

std::int32_t clamp(std::int32_t v, std::int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Every step of the stage assembled here: the 3 x 3 + 5 x 5 blur, the
// edge-repeated neighbours, codes, the enhancement with the row bands (all
// eight directions in rows 20 to 149, codes 0, 7 and 1 elsewhere) and the
// 35 x 35 binarisation of the enhanced plane.
TEST(QulvNiblack, MatchesStepsAssembled) {
  const std::int32_t rows = 170, cols = 12;
  std::mt19937 rng(21);
  for (int n = 0; n < fv_test::repeat(4); ++n) {
    fv::Matrix<std::uint32_t> plane(rows, cols), expect(rows, cols);
    fv::Matrix<std::uint8_t> vein(rows, cols), dir(rows, cols);
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) {
        const std::uint32_t grey = (30u << 16) + static_cast<std::uint32_t>(rng() % (200u << 16));
        plane[i][j] = expect[i][j] = (n % 2 == 1 && rng() % 7 == 0) ? 0u - grey / 16 : grey;
      }
    GaussBlur(expect.get(), cols, rows, 2);
    fv::Matrix<std::uint32_t> framed(rows + 2, cols + 2);
    for (std::int32_t i = 0; i < rows + 2; ++i)
      for (std::int32_t j = 0; j < cols + 2; ++j)
        framed[i][j] = expect[clamp(i - 1, rows - 1)][clamp(j - 1, cols - 1)];

    std::vector<std::uint8_t> want_dir;
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) {
        std::int32_t kappa[8];
        fv::curvatures(framed.get(), i + 1, j + 1, kappa);
        want_dir.push_back(fv::direction_code(kappa));
        const bool middle = i >= 20 && i < 150;
        std::int32_t m = INT32_MIN;
        for (int k = 0; k < 8; ++k)
          if (middle || k == 0 || k == 7 || k == 1) m = kappa[k] > m ? kappa[k] : m;
        expect[i][j] =
            m > 0 ? static_cast<std::uint32_t>((U64{expect[i][j]} * static_cast<U64>(m)) >> 16)
                  : 0u;
      }
    const std::vector<std::uint8_t> want_vein = reference_niblack(expect, rows, cols, 17);

    ASSERT_TRUE(fv::qulv_niblack(plane.get(), vein.get(), dir.get(), rows, cols));
    ASSERT_EQ(fv_test::values(dir, cols), want_dir);
    ASSERT_EQ(fv_test::values(plane, cols), fv_test::values(expect, cols));
    ASSERT_EQ(fv_test::values(vein, cols), want_vein);
  }
}

// Grey level A + i^2 down the rows (constant along them) survives the blur as
// A + i^2 + 2 in rows 3 to 166: hyy = 2, gx = hxx = hxy = 0.  Then kappa at 0
// degrees is 0, at 22.5 and 157.5 degrees (9598 * 2) >> 16 = 0, while kappa
// at 90 degrees is 1 or 2: only the middle band keeps the pixel.
TEST(QulvNiblack, EndBandsUseOnlyDirectionsNearTheColumnAxis) {
  const std::int32_t rows = 170, cols = 8;
  const std::uint32_t base = 100u << 16;
  fv::Matrix<std::uint32_t> plane(rows, cols);
  fv::Matrix<std::uint8_t> vein(rows, cols), dir(rows, cols);
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) plane[i][j] = base + static_cast<std::uint32_t>(i * i);
  QULVNiblack(plane.get(), vein.get(), dir.get(), rows, cols);
  for (std::int32_t i = 4; i < 166; ++i) {
    const bool middle = i >= 20 && i < 150;
    for (std::int32_t j = 0; j < cols; ++j) {
      if (middle) {
        ASSERT_GE(plane[i][j], base >> 16) << i << "," << j;
      } else {
        ASSERT_EQ(plane[i][j], 0u) << i << "," << j;
        ASSERT_EQ(vein[i][j], 0) << i << "," << j;
      }
    }
  }
}

// A dark valley running down the rows of a flat background: its curvature
// across the valley enhances it and the threshold keeps it; the flat
// background has no curvature and is never vein.
TEST(QulvNiblack, DarkValleyIsVein) {
  const std::int32_t rows = 160, cols = 64, centre = 32;
  const std::uint32_t depth[] = {60, 50, 30, 12, 4};
  fv::Matrix<std::uint32_t> plane(rows, cols);
  fv::Matrix<std::uint8_t> vein(rows, cols), dir(rows, cols);
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::int32_t dist = j > centre ? j - centre : centre - j;
      plane[i][j] = (150u - (dist < 5 ? depth[dist] : 0u)) << 16;
    }
  QULVNiblack(plane.get(), vein.get(), dir.get(), rows, cols);
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      const std::int32_t dist = j > centre ? j - centre : centre - j;
      if (dist == 0) {
        EXPECT_EQ(vein[i][j], 1) << i << "," << j;
      } else if (dist >= 4) {
        EXPECT_EQ(vein[i][j], 0) << i << "," << j;
      }
    }
}

TEST(QulvNiblack, ConstantPlaneHasNoVeins) {
  const std::int32_t rows = 160, cols = 64;
  fv::Matrix<std::uint32_t> plane(rows, cols);
  fv::Matrix<std::uint8_t> vein(rows, cols), dir(rows, cols);
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      plane[i][j] = 120u << 16;
      vein[i][j] = 9;
    }
  QULVNiblack(plane.get(), vein.get(), dir.get(), rows, cols);
  EXPECT_EQ(fv_test::values(dir, cols), std::vector<std::uint8_t>(rows * cols, 4));
  EXPECT_EQ(fv_test::values(plane, cols), std::vector<std::uint32_t>(rows * cols, 0));
  EXPECT_EQ(fv_test::values(vein, cols), std::vector<std::uint8_t>(rows * cols, 0));
}

TEST(QulvNiblack, PlaneWithoutPixelsWritesNothing) {
  fv::Matrix<std::uint32_t> plane(2, 2);
  fv::Matrix<std::uint8_t> vein(2, 2), dir(2, 2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      plane[i][j] = 3u << 16;
      vein[i][j] = dir[i][j] = 9;
    }
  const std::int32_t shapes[][2] = {{0, 2}, {-1, 2}, {2, 0}};
  for (const auto &s : shapes) {
    QULVNiblack(plane.get(), vein.get(), dir.get(), s[0], s[1]);
    EXPECT_EQ(fv_test::values(plane, 2), std::vector<std::uint32_t>(4, 3u << 16));
    EXPECT_EQ(fv_test::values(vein, 2), std::vector<std::uint8_t>(4, 9));
    EXPECT_EQ(fv_test::values(dir, 2), std::vector<std::uint8_t>(4, 9));
  }
}

}  // namespace
