// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Third-stage direction distance: moved plane, column windows, window means.
#include "method/compare/direction_third.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "base/arith.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::int32_t kRows = 160;
constexpr std::int32_t kCols = 64;
constexpr std::uint32_t kOne = 1u << 24;
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

class DirectionThird : public ::testing::Test {
 protected:
  template <typename F>
  static void fill(const fv::Matrix<std::uint8_t> &m, F f) {
    for (std::int32_t i = 0; i < kRows; ++i)
      for (std::int32_t j = 0; j < kCols; ++j) m[i][j] = static_cast<std::uint8_t>(f(i, j));
  }

  std::uint32_t distance(std::int32_t s, std::int32_t t, ColumnWindow *window) {
    const Alignment alignment{t, s};
    std::uint32_t result = 0;
    VeinDirectionDiffThird(a.get(), b.get(), &alignment, window, &result);
    return result;
  }

  fv::Matrix<std::uint8_t> a{kRows, kCols};
  fv::Matrix<std::uint8_t> b{kRows, kCols};
};

// A code pattern that changes along rows and columns, so that any wrong
// shift shows.
std::uint32_t pattern(std::int32_t i, std::int32_t j) { return 1 + (3 * i + 5 * j) % 8; }

TEST_F(DirectionThird, MovedPlaneHoldsTheShiftedProbeAndZeroElsewhere) {
  fill(a, pattern);
  fv::Matrix<std::uint8_t> moved(kRows, kCols);
  std::int32_t c0 = -1;
  std::int32_t c1 = -1;
  shiftDirecFeatureCorrect(moved.get(), a.get(), 3, -2, &c0, &c1);
  EXPECT_EQ(c0, 0);
  EXPECT_EQ(c1, 61);
  std::int32_t wrong = 0;
  for (std::int32_t i = 0; i < kRows; ++i)
    for (std::int32_t j = 0; j < kCols; ++j) {
      const bool inside = i >= 3 && j <= 61;
      const std::uint32_t want = inside ? a[i - 3][j + 2] : 0u;
      if (moved[i][j] != want) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(DirectionThird, ColumnByColumnFormMatchesRowByRowForm) {
  fill(a, pattern);
  struct Case {
    std::int32_t s, t;
  };
  const Case cases[] = {{0, 0},   {44, -25}, {-44, 25}, {159, 63},    {-159, -63},
                        {160, 0}, {0, 64},   {0, -64},  {kMax, kMin}, {kMin, kMax}};
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "s=" << k.s << " t=" << k.t);
    fv::Matrix<std::uint8_t> m1(kRows, kCols);
    fv::Matrix<std::uint8_t> m2(kRows, kCols);
    std::int32_t f1 = 0, l1 = 0, f2 = 1, l2 = 1;
    shiftDirecFeatureCorrect(m1.get(), a.get(), k.s, k.t, &f1, &l1);
    shiftDirecFeatureCorrect2(m2.get(), a.get(), k.s, k.t, &f2, &l2);
    EXPECT_EQ(fv_test::values(m1, kCols), fv_test::values(m2, kCols));
    EXPECT_EQ(f1, f2);
    EXPECT_EQ(l1, l2);
  }
}

TEST_F(DirectionThird, WindowMeanOverNonZeroPixels) {
  fv::Matrix<std::uint8_t> moved(kRows, kCols);
  fill(b, [](std::int32_t, std::int32_t) { return 1; });
  const ColumnWindow whole{0, 63};
  // No pixel in the window: the largest mean difference.
  EXPECT_EQ(calDirecFeatureCut2(moved.get(), b.get(), &whole), 4ull << 24);

  moved[0][0] = 2;     // difference 1
  moved[159][63] = 3;  // 2
  moved[80][30] = 5;   // 4
  moved[80][40] = 1;   // 0, outside the narrow window below
  EXPECT_EQ(calDirecFeatureCut2(moved.get(), b.get(), &whole), (7ull << 24) / 4);
  const ColumnWindow left{0, 39};
  EXPECT_EQ(calDirecFeatureCut2(moved.get(), b.get(), &left), (5ull << 24) / 2);
  // A window reaching beyond the plane reads only the plane's columns.
  const ColumnWindow wide{-100, 200};
  EXPECT_EQ(calDirecFeatureCut2(moved.get(), b.get(), &wide), (7ull << 24) / 4);
}

// Windows of the overlap for a table of alignments.  The probe plane is all
// code 1 and the candidate's difference depends on the column only, so each
// window's mean is the mean of its columns' differences and a wrong window
// set or a wrong last window shows in the result.
TEST_F(DirectionThird, ColumnWindowsOfTheOverlap) {
  auto column_diff = [](std::int32_t j) { return static_cast<std::uint32_t>((7 * j) % 5); };
  fill(a, [](std::int32_t, std::int32_t) { return 1; });
  fill(b, [&](std::int32_t, std::int32_t j) { return 1 + column_diff(j); });

  struct Case {
    std::int32_t s, t;
    std::vector<std::int32_t> starts;  // window starts, 40 columns each
    ColumnWindow single;               // the one narrow window when starts is empty
  };
  const Case cases[] = {
      {0, 0, {0, 5, 10, 15, 20}, {}},
      {0, 10, {10, 15, 20}, {}},
      {0, -10, {0, 5, 10}, {}},
      {0, 24, {24}, {}},
      {0, 25, {}, {25, 63}},
      {0, -25, {}, {0, 38}},
      {-44, 3, {3, 8, 13, 18, 23}, {}},
      {30, -3, {0, 5, 10, 15, 20}, {}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "s=" << k.s << " t=" << k.t);
    const std::int32_t c0 = k.t > 0 ? k.t : 0;
    const std::int32_t c1 = k.t < 0 ? 63 + k.t : 63;
    auto window_mean = [&](std::int32_t x0, std::int32_t x1) {
      std::uint64_t sum = 0;
      std::uint64_t n = 0;
      for (std::int32_t j = x0; j <= x1; ++j)
        if (j >= c0 && j <= c1) sum += column_diff(j), ++n;
      return static_cast<std::uint32_t>((sum << 24) / n);
    };
    std::uint64_t expected = 0;
    ColumnWindow last{};
    if (k.starts.empty()) {
      expected = window_mean(k.single.firstColumn, k.single.lastColumn);
      last = k.single;
    } else {
      for (std::int32_t x : k.starts) expected += window_mean(x, x + 39);
      expected /= k.starts.size();
      last = ColumnWindow{k.starts.back(), k.starts.back() + 39};
    }
    ColumnWindow window{-7, -7};
    EXPECT_EQ(distance(k.s, k.t, &window), expected);
    EXPECT_EQ(window.firstColumn, last.firstColumn);
    EXPECT_EQ(window.lastColumn, last.lastColumn);
  }
}

TEST_F(DirectionThird, IdenticalPlanesAndOppositeCodes) {
  fill(a, [](std::int32_t i, std::int32_t j) { return 1 + (i * 7 + j * 3) % 4; });
  fill(b, [&](std::int32_t i, std::int32_t j) { return a[i][j]; });
  ColumnWindow window{};
  EXPECT_EQ(distance(0, 0, &window), 0u);
  EXPECT_EQ(window.firstColumn, 20);
  EXPECT_EQ(window.lastColumn, 59);
  // Codes 1..4 against 5..8: every pixel differs by 4.
  fill(b, [&](std::int32_t i, std::int32_t j) { return a[i][j] + 4; });
  EXPECT_EQ(distance(0, 0, &window), 4 * kOne);
}

TEST_F(DirectionThird, EveryWindowWeighsTheSame) {
  // Only row 0 of columns 0..4 holds probe pixels there (5 pixels, each 4
  // apart from the candidate); columns 5..63 agree everywhere.  The first
  // window counts 5 + 35 x 160 pixels, the four others 40 x 160 with no
  // difference: the result is that first mean divided by 5, not a mean
  // over all pixels.
  fill(b, [](std::int32_t, std::int32_t) { return 2; });
  fill(a, [](std::int32_t i, std::int32_t j) { return j >= 5 ? 2 : (i == 0 ? 6 : 0); });
  ColumnWindow window{};
  const std::uint64_t first = (std::uint64_t{5 * 4} << 24) / (5 + 35 * 160);
  EXPECT_EQ(distance(0, 0, &window), first / 5);
}

TEST_F(DirectionThird, AlignmentsWithoutOverlapMeasureNothing) {
  fill(a, pattern);
  fill(b, pattern);
  struct Case {
    std::int32_t s, t;
    ColumnWindow last;
  };
  const Case cases[] = {
      {160, 0, {20, 59}},
      {-160, 0, {20, 59}},
      {0, 64, {64, 63}},
      {0, -64, {0, -1}},
      {kMax, 0, {20, 59}},
      {0, kMax, {kMax, 63}},
      {kMin, kMin, {0, 63 + kMin}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "s=" << k.s << " t=" << k.t);
    ColumnWindow window{};
    EXPECT_EQ(distance(k.s, k.t, &window), 4 * kOne);
    EXPECT_EQ(window.firstColumn, k.last.firstColumn);
    EXPECT_EQ(window.lastColumn, k.last.lastColumn);
  }
}

TEST_F(DirectionThird, CorruptCodesStayInRangeAndRepeat) {
  // Bytes a corrupt template could hold (0 marks no pixel, above 8 garbage).
  fill(a, [](std::int32_t i, std::int32_t j) { return (i * 37 + j * 11) % 256; });
  fill(b, [](std::int32_t i, std::int32_t j) { return (i * 13 + j * 29) % 256; });
  ColumnWindow w1{}, w2{};
  const std::uint32_t d1 = distance(7, -5, &w1);
  const std::uint32_t d2 = distance(7, -5, &w2);
  EXPECT_EQ(d1, d2);
  EXPECT_LE(d1, 4 * kOne);
  EXPECT_EQ(w1.firstColumn, w2.firstColumn);
  EXPECT_EQ(w1.lastColumn, w2.lastColumn);
}

}  // namespace
