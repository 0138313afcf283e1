// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Box blur and Gaussian blur: the worked rows and planes, the wrap of the
// unsigned running sums, agreement with the edge-repeat window definition on
// any size, and empty planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fingervein/fingervein.h"
#include "method/extract/gauss_blur.hpp"
#include "support/test_support.hpp"

namespace {

using Values = std::vector<std::uint32_t>;

// target[j] = floor(W / (2r + 1)), W the sum modulo 2^32 of the line with
// indices clamped into the line; an empty window (r < 0) gives 0.
Values blur_by_definition(const Values &s, std::int32_t r) {
  const std::int32_t n = static_cast<std::int32_t>(s.size());
  Values t(s.size(), 0);
  if (r < 0) return t;
  for (std::int32_t j = 0; j < n; ++j) {
    std::uint32_t w = 0;
    for (std::int32_t k = j - r; k <= j + r; ++k)
      w += s[static_cast<std::size_t>(k < 0 ? 0 : (k >= n ? n - 1 : k))];
    t[static_cast<std::size_t>(j)] = w / static_cast<std::uint32_t>(2 * r + 1);
  }
  return t;
}

struct LineCase {
  Values line;
  std::int32_t radius;
  Values expected;
};

// The worked rows, run horizontally as one row and vertically as one column.
TEST(BoxBlur, WorkedLines) {
  const std::vector<LineCase> cases = {
      {{10, 20, 30, 40, 50}, 1, {13, 20, 30, 40, 46}},
      {{10, 20, 30, 40, 50}, 2, {16, 22, 30, 38, 44}},
      {{0, 0, 9, 0, 0}, 1, {0, 3, 3, 3, 0}},
      {{0, 0, 9, 0, 0}, 2, {1, 1, 1, 1, 1}},
      {{7, 4294967295u, 3}, 0, {7, 4294967295u, 3}},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " first " << c.line[0]);
    const std::int32_t n = static_cast<std::int32_t>(c.line.size());
    Values h(c.line.size(), 0xAAAAAAAAu), v(c.line.size(), 0xAAAAAAAAu);
    BoxBlurH(c.line.data(), h.data(), n, 1, c.radius);
    BoxBlurT(c.line.data(), v.data(), 1, n, c.radius);
    EXPECT_EQ(h, c.expected);
    EXPECT_EQ(v, c.expected);
  }
}

// Both 1-D passes equal the clamped-window definition for any line length and
// radius, including lines shorter than the window, values whose sums wrap,
// and a negative radius (empty window).
TEST(BoxBlur, PassesMatchWindowDefinition) {
  std::mt19937 rng(7);
  for (int it = 0; it < fv_test::repeat(300); ++it) {
    const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 9);
    const std::int32_t height = 1 + static_cast<std::int32_t>(rng() % 9);
    const std::int32_t radius = static_cast<std::int32_t>(rng() % 8) - 1;
    const bool large = (it % 2) == 0;
    Values src(static_cast<std::size_t>(width * height));
    for (std::uint32_t &x : src) x = large ? static_cast<std::uint32_t>(rng()) : rng() % 1000u;
    SCOPED_TRACE(testing::Message() << width << "x" << height << " radius " << radius);

    Values h(src.size(), 0xAAAAAAAAu), v(src.size(), 0xAAAAAAAAu);
    BoxBlurH(src.data(), h.data(), width, height, radius);
    BoxBlurT(src.data(), v.data(), width, height, radius);
    Values expect_h(src.size()), expect_v(src.size());
    for (std::int32_t r = 0; r < height; ++r) {
      const Values row(src.begin() + r * width, src.begin() + (r + 1) * width);
      const Values out = blur_by_definition(row, radius);
      for (std::int32_t c = 0; c < width; ++c)
        expect_h[static_cast<std::size_t>(r * width + c)] = out[static_cast<std::size_t>(c)];
    }
    for (std::int32_t c = 0; c < width; ++c) {
      Values col;
      for (std::int32_t r = 0; r < height; ++r)
        col.push_back(src[static_cast<std::size_t>(r * width + c)]);
      const Values out = blur_by_definition(col, radius);
      for (std::int32_t r = 0; r < height; ++r)
        expect_v[static_cast<std::size_t>(r * width + c)] = out[static_cast<std::size_t>(r)];
    }
    ASSERT_EQ(h, expect_h);
    ASSERT_EQ(v, expect_v);

    // BoxBlur is the horizontal pass followed by the vertical one.
    Values both = src;
    BoxBlur(both.data(), width, height, radius);
    Values expect_both(src.size());
    BoxBlurT(h.data(), expect_both.data(), width, height, radius);
    ASSERT_EQ(both, expect_both);
  }
}

Values blur_plane(const Values &in, std::int32_t rows, std::int32_t cols, std::int32_t mode) {
  fv::Matrix<std::uint32_t> m(rows, cols);
  EXPECT_TRUE(m.ok());
  fv_test::fill(m, cols, in);
  GaussBlur(m.get(), cols, rows, mode);
  return fv_test::values(m, cols);
}

TEST(GaussBlur, PointOnSevenBySevenPlane) {
  Values point(49, 0);
  point[3 * 7 + 3] = 900;

  Values mode1(49, 0);
  for (int r = 2; r <= 4; ++r)
    for (int c = 2; c <= 4; ++c) mode1[static_cast<std::size_t>(r * 7 + c)] = 100;
  EXPECT_EQ(blur_plane(point, 7, 7, 1), mode1);
  // Every mode other than 2 is the single 3 x 3 pass.
  for (std::int32_t mode : {0, 3, -5}) EXPECT_EQ(blur_plane(point, 7, 7, mode), mode1) << mode;

  const Values edge = {4, 8, 12, 12, 12, 8, 4};
  const Values near = {8, 16, 24, 24, 24, 16, 8};
  const Values mid = {12, 24, 36, 36, 36, 24, 12};
  Values mode2;
  for (const Values *row : {&edge, &near, &mid, &mid, &mid, &near, &edge})
    mode2.insert(mode2.end(), row->begin(), row->end());
  EXPECT_EQ(blur_plane(point, 7, 7, 2), mode2);
}

// The GaussBlur plane has height rows of width columns (width passed first):
// a non-square plane must match the contiguous passes on the same layout.
TEST(GaussBlur, WidthIsColumnCount) {
  const std::int32_t rows = 6, cols = 9;
  Values src(static_cast<std::size_t>(rows * cols));
  for (std::size_t k = 0; k < src.size(); ++k) src[k] = static_cast<std::uint32_t>((k * 37) % 101);
  Values expect = src;
  BoxBlur(expect.data(), cols, rows, 1);
  BoxBlur(expect.data(), cols, rows, 2);
  EXPECT_EQ(blur_plane(src, rows, cols, 2), expect);
}

// Constant planes stay constant while the sum fits in 32 bits; the pattern of
// -20 * 2^16 makes the 3-term sum wrap and the unsigned division gives
// 1430345045.
TEST(GaussBlur, ConstantPlanes) {
  struct Case {
    std::uint32_t value;
    std::int32_t mode;
    std::uint32_t expected;
  };
  for (const Case c :
       {Case{6553600u, 1, 6553600u}, Case{6553600u, 2, 6553600u}, Case{858993459u, 2, 858993459u},
        Case{1431655765u, 1, 1431655765u}, Case{4293656576u, 1, 1430345045u}}) {
    SCOPED_TRACE(testing::Message() << c.value << " mode " << c.mode);
    EXPECT_EQ(blur_plane(Values(40 * 16, c.value), 40, 16, c.mode), Values(40 * 16, c.expected));
  }
}

// Planes smaller than the window repeat their edge values: a 1 x 1 plane is
// its own blur, and a 2 x 2 plane is blurred by the clamped definition.
TEST(GaussBlur, PlanesSmallerThanTheWindow) {
  EXPECT_EQ(blur_plane({77}, 1, 1, 2), Values{77});
  // 2 x 2, mode 1: row (0 9) -> (3 6), rows (3 6)/(0 0) -> columns (2 4)/(1 2).
  EXPECT_EQ(blur_plane({0, 9, 0, 0}, 2, 2, 1), (Values{2, 4, 1, 2}));
}

// An empty plane (no rows or no columns) is neither read nor written: the
// buffers passed are null.
TEST(GaussBlur, EmptyPlanesTouchNothing) {
  struct Size {
    std::int32_t width, height;
  };
  for (const Size s : {Size{0, 5}, Size{5, 0}, Size{0, 0}, Size{-1, 3}}) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    BoxBlurH(nullptr, nullptr, s.width, s.height, 1);
    BoxBlurT(nullptr, nullptr, s.width, s.height, 1);
    BoxBlur(nullptr, s.width, s.height, 1);
    EXPECT_TRUE(fv::box_blur(nullptr, s.width, s.height, 2));
    std::uint32_t *rows[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    GaussBlur(rows, s.width, s.height, 2);
    EXPECT_TRUE(fv::gauss_blur(rows, s.width, s.height, 1));
  }
}

}  // namespace
