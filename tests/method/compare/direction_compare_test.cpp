// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// First and second direction-code stages: weights, the minimum search, the
// per-shift sums, alignment recovery on packed templates and corrupt input.
#include "method/compare/direction_compare.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "base/arith.hpp"
#include "support/test_support.hpp"

namespace {

using Plane = fv::Matrix<std::uint8_t>;
constexpr std::uint32_t kOne = 1u << 24;

void fill_plane(const Plane &p, std::uint8_t v) {
  for (int r = 0; r < 160; ++r) std::memset(p[r], v, 64);
}

// A smooth field of direction codes (bilinear blend of a random lattice with
// 7-pixel cells, quantised to 0..7) large enough to cut shifted 160 x 64
// windows from: neighbouring shifts differ a little, distant ones a lot.
class Field {
 public:
  static constexpr int kRows = 160 + 2 * 48, kCols = 64 + 2 * 32, kCell = 7;
  explicit Field(unsigned seed) : lattice_((kRows / kCell + 2) * (kCols / kCell + 2)) {
    std::mt19937 rng(seed);
    for (auto &v : lattice_) v = static_cast<int>(rng() % 800);
  }
  std::uint8_t at(int r, int c) const {
    const int lr = r / kCell, lc = c / kCell, fr = r % kCell, fc = c % kCell;
    const int w = kCols / kCell + 2;
    const int v = (lattice_[static_cast<std::size_t>(lr * w + lc)] * (kCell - fr) * (kCell - fc) +
                   lattice_[static_cast<std::size_t>(lr * w + lc + 1)] * (kCell - fr) * fc +
                   lattice_[static_cast<std::size_t>((lr + 1) * w + lc)] * fr * (kCell - fc) +
                   lattice_[static_cast<std::size_t>((lr + 1) * w + lc + 1)] * fr * fc) /
                  (kCell * kCell);
    return static_cast<std::uint8_t>(v / 100);
  }
  // The window that makes a[i - s][j - t] == b[i][j] for the window at (0, 0)
  // as a and the window at (s, t) as b.
  void window(const Plane &p, int s, int t) const {
    for (int i = 0; i < 160; ++i)
      for (int j = 0; j < 64; ++j) p[i][j] = at(i + 48 - s, j + 32 - t);
  }

 private:
  std::vector<int> lattice_;
};

// An unscrambled template holding the direction plane (vein bits set on odd
// rows so that they are seen to be ignored).
std::vector<std::uint8_t> pack(const Plane &d) {
  std::vector<std::uint8_t> t(FV_TEMPLATE_SIZE, 0x5A);
  for (int r = 0; r < 160; ++r)
    for (int k = 0; k < 32; ++k) {
      const int vein = r & 1;
      t[static_cast<std::size_t>(8 + 32 * r + k)] =
          static_cast<std::uint8_t>(vein << 7 | d[r][2 * k] << 4 | vein << 3 | d[r][2 * k + 1]);
    }
  return t;
}

TEST(FirstShiftWeights, PrintedRowsAndSymmetry) {
  const std::int32_t first[] = {3385, 3091, 2844, 2633, 2451, 2293,
                                2293, 2451, 2633, 2844, 3091, 3385};
  const std::int32_t near[] = {2528, 2308, 2124, 1966, 1831, 1713,
                               1713, 1831, 1966, 2124, 2308, 2528};
  for (std::size_t t = 0; t < 12; ++t) {
    EXPECT_EQ(fv::kFirstShiftWeights[t], first[t]) << "s=-42 t#" << t;
    EXPECT_EQ(fv::kFirstShiftWeights[12 * 21 + t], first[t]) << "s=42 t#" << t;
    EXPECT_EQ(fv::kFirstShiftWeights[12 * 10 + t], near[t]) << "s=-2 t#" << t;
    EXPECT_EQ(fv::kFirstShiftWeights[12 * 11 + t], near[t]) << "s=2 t#" << t;
  }
  for (std::size_t s = 0; s < 22; ++s)
    for (std::size_t t = 0; t < 12; ++t) {
      EXPECT_EQ(fv::kFirstShiftWeights[12 * s + t], fv::kFirstShiftWeights[12 * (21 - s) + t]);
      EXPECT_EQ(fv::kFirstShiftWeights[12 * s + t], fv::kFirstShiftWeights[12 * s + 11 - t]);
    }
  const std::int32_t first2[] = {28926, 24105, 20662, 20662, 24105, 28926};
  for (std::size_t t = 0; t < 6; ++t) {
    EXPECT_EQ(fv::kFirstShiftWeights2[t], first2[t]) << "s=-40 t#" << t;
    EXPECT_EQ(fv::kFirstShiftWeights2[60 + t], first2[t]) << "s=40 t#" << t;
  }
  for (std::size_t s = 0; s < 11; ++s)
    for (std::size_t t = 0; t < 6; ++t) {
      EXPECT_EQ(fv::kFirstShiftWeights2[6 * s + t], fv::kFirstShiftWeights2[6 * (10 - s) + t]);
      EXPECT_EQ(fv::kFirstShiftWeights2[6 * s + t], fv::kFirstShiftWeights2[6 * s + 5 - t]);
    }
}

// Positions are met in the order 0, 1, n-1, 2, n-2, ...; the first of equal
// minima wins.
TEST(ArrayMinLocation, VisitsFromBothEnds) {
  struct Case {
    std::vector<std::uint32_t> v;
    std::int32_t n;
    std::uint32_t minimum;
    std::int32_t index;
  };
  const Case cases[] = {
      {{5, 1, 7, 1}, 4, 1, 1}, {{5, 7, 1, 1}, 4, 1, 3},       {{3, 5, 2, 5, 2}, 5, 2, 4},
      {{4, 4, 4}, 3, 4, 0},    {{9, 3, 0, 3, 9, 8}, 6, 0, 2}, {{6, 2}, 2, 2, 1},
      {{8, 1, 0}, 1, 8, 0},  // n = 1: only the first element
  };
  for (const Case &c : cases) {
    std::uint32_t minimum = 77;
    std::int32_t index = 77;
    ArrayMinLocation(c.v.data(), c.n, &minimum, &index);
    EXPECT_EQ(minimum, c.minimum) << testing::PrintToString(c.v) << " n=" << c.n;
    EXPECT_EQ(index, c.index) << testing::PrintToString(c.v) << " n=" << c.n;
  }
  // No element: the worst score at no position, the array never read.
  for (const std::int32_t n : {0, -3, INT32_MIN}) {
    std::uint32_t minimum = 77;
    std::int32_t index = 77;
    ArrayMinLocation(nullptr, n, &minimum, &index);
    EXPECT_EQ(minimum, 0xFFFFFFFFu) << n;
    EXPECT_EQ(index, -1) << n;
  }
}

// Uniform planes whose codes differ by d: each overlap pixel counts d, the
// second-stage form is exactly d x 2^24, and an empty overlap gives 0 and
// the largest mean 4 x 2^24.
TEST(DirectionShiftDiff, OverlapSizesAndEmptyOverlaps) {
  Plane a(160, 64), b(160, 64);
  ASSERT_TRUE(a.ok() && b.ok());
  fill_plane(a, 1);
  fill_plane(b, 6);  // difference 3
  struct Case {
    std::int32_t s, t;
    std::uint32_t pixels;
  };
  const Case cases[] = {{0, 0, 160 * 64},    {-42, 22, 118 * 42},
                        {44, -25, 116 * 39}, {159, 63, 1},
                        {-159, -63, 1},      {160, 0, 0},
                        {0, -64, 0},         {INT32_MIN, 0, 0},
                        {0, INT32_MAX, 0},   {INT32_MAX, INT32_MIN, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "s=" << c.s << " t=" << c.t);
    EXPECT_EQ(DirectionShiftDiffFirst(a.get(), b.get(), c.s, c.t), 3 * c.pixels);
    EXPECT_EQ(DirectionShiftDiffSecond(a.get(), b.get(), c.s, c.t),
              c.pixels > 0 ? std::uint64_t{3} * kOne : std::uint64_t{4} * kOne);
  }
}

// Planes from templates hold 0..7; a caller's plane may hold more: codes
// further apart than 8 count 4, the rest their circular difference.
TEST(DirectionShiftDiff, ValuesAboveSevenInCallerPlanes) {
  Plane a(160, 64), b(160, 64);
  ASSERT_TRUE(a.ok() && b.ok());
  struct Case {
    std::uint8_t x, y;
    std::uint32_t d;
  };
  const Case cases[] = {{200, 3, 4}, {12, 3, 4}, {3, 12, 4}, {9, 1, 0}, {8, 7, 1}, {255, 255, 0}};
  for (const Case &c : cases) {
    fill_plane(a, c.x);
    fill_plane(b, c.y);
    a[0][0] = 0;  // one valid pixel does not change the rule for the row
    // At (-10, 4) the valid pixel a[0][0] lies outside the overlap.
    EXPECT_EQ(DirectionShiftDiffFirst(a.get(), b.get(), -10, 4), c.d * 150 * 60)
        << int{c.x} << " vs " << int{c.y};
    EXPECT_EQ(DirectionShiftDiffFirst(a.get(), b.get(), 0, 0),
              c.d * (160 * 64 - 1) + fv::code_diff(0, c.y))
        << int{c.x} << " vs " << int{c.y};
  }
}

// a[i - s][j - t] lies over b[i][j]: the shifted window matches only at its
// own shift; the second-stage quotient truncates.
TEST(DirectionShiftDiff, ShiftDirectionAndTruncation) {
  Field f(1);
  Plane a(160, 64), b(160, 64);
  ASSERT_TRUE(a.ok() && b.ok());
  f.window(a, 0, 0);
  f.window(b, 9, -5);
  EXPECT_EQ(DirectionShiftDiffFirst(a.get(), b.get(), 9, -5), 0u);
  EXPECT_EQ(DirectionShiftDiffSecond(a.get(), b.get(), 9, -5), 0u);
  EXPECT_GT(DirectionShiftDiffFirst(a.get(), b.get(), -9, 5), 0u);
  EXPECT_GT(DirectionShiftDiffFirst(a.get(), b.get(), 9, 5), 0u);
  // One differing pixel in the 151 x 59 overlap: 2^24 / 8909, truncated.
  b[100][30] = static_cast<std::uint8_t>((b[100][30] + 1) % 8);
  EXPECT_EQ(DirectionShiftDiffFirst(a.get(), b.get(), 9, -5), 1u);
  EXPECT_EQ(DirectionShiftDiffSecond(a.get(), b.get(), 9, -5), std::uint64_t{kOne / 8909});
}

// One code everywhere: every shift ties at 0, the first stage keeps position
// 0 of its grid and the second, started there, its own position 0.
TEST(CompareStages, UniformPlanesTieAtTheFirstPositions) {
  Plane d(160, 64);
  ASSERT_TRUE(d.ok());
  fill_plane(d, 5);
  const std::vector<std::uint8_t> t = pack(d);
  Alignment al{99, 99};
  std::uint32_t score = 99;
  CompareFirst(t.data(), t.data(), &al, &score);
  EXPECT_EQ(al.columnShift, -22);
  EXPECT_EQ(al.rowShift, -42);
  EXPECT_EQ(score, 0u);
  score = 99;
  CompareSecond(t.data(), t.data(), &al, &score);
  EXPECT_EQ(al.columnShift, -25);
  EXPECT_EQ(al.rowShift, -44);
  EXPECT_EQ(score, 0u);
}

// Codes 4 apart everywhere: about 4 x 2^24 at every shift (weights are
// rounded), exactly 4 x 2^24 in the second stage.
TEST(CompareStages, OppositeCodesScoreTheMaximum) {
  Plane a(160, 64), b(160, 64);
  ASSERT_TRUE(a.ok() && b.ok());
  fill_plane(a, 2);
  fill_plane(b, 6);
  Alignment al{};
  std::uint32_t score = 0;
  VeinDirectionDiffFirst(a.get(), b.get(), &al, &score);
  EXPECT_NEAR(static_cast<double>(score), 4.0 * kOne, 4.0 * 10240 / 2);
  VeinDirectionDiffSecond(a.get(), b.get(), &al, &score);
  EXPECT_EQ(score, 4 * kOne);
}

// Identical templates: the zero shift is not on the first-stage grid; the
// second stage reaches it from any start within 2 rows and 3 columns.
TEST(CompareStages, IdenticalTemplatesMeetAtZeroShift) {
  Field f(2);
  Plane d(160, 64);
  ASSERT_TRUE(d.ok());
  f.window(d, 0, 0);
  const std::vector<std::uint8_t> t = pack(d);
  Alignment al{};
  std::uint32_t score = 0;
  CompareFirst(t.data(), t.data(), &al, &score);
  EXPECT_NE(al.rowShift, 0);
  EXPECT_NE(al.columnShift, 0);
  EXPECT_GT(score, 0u);
  for (int s0 = -2; s0 <= 2; ++s0)
    for (int t0 = -3; t0 <= 3; ++t0) {
      Alignment start{t0, s0};
      score = 99;
      CompareSecond(t.data(), t.data(), &start, &score);
      EXPECT_EQ(start.rowShift, 0) << s0 << "," << t0;
      EXPECT_EQ(start.columnShift, 0) << s0 << "," << t0;
      EXPECT_EQ(score, 0u) << s0 << "," << t0;
    }
}

// A candidate cut from the same finger at a known shift: the first stage
// lands on the nearest grid point and the second recovers the shift exactly.
TEST(CompareStages, RecoverAKnownShift) {
  struct Case {
    int s, t;
  };
  const Case cases[] = {{13, -7}, {-30, 19}, {-43, -24}, {6, 1}, {41, 25}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "s=" << c.s << " t=" << c.t);
    Field f(static_cast<unsigned>(100 + c.s));
    Plane a(160, 64), b(160, 64);
    ASSERT_TRUE(a.ok() && b.ok());
    f.window(a, 0, 0);
    f.window(b, c.s, c.t);
    const std::vector<std::uint8_t> ta = pack(a), tb = pack(b);
    Alignment al{};
    std::uint32_t score = 0;
    ASSERT_TRUE(fv::compare_first(ta.data(), tb.data(), &al, &score));
    EXPECT_LE(std::abs(al.rowShift - c.s), 2);
    EXPECT_LE(std::abs(al.columnShift - c.t), 3);
    ASSERT_TRUE(fv::compare_second(ta.data(), tb.data(), &al, &score));
    EXPECT_EQ(al.rowShift, c.s);
    EXPECT_EQ(al.columnShift, c.t);
    EXPECT_EQ(score, 0u);
  }
}

// The caller's start may lie anywhere: far-out neighbours have no overlap,
// score the largest mean and the reported shift saturates at the 32-bit
// limits.
TEST(VeinDirectionDiffSecond, StartsFarOutside) {
  Plane a(160, 64), b(160, 64);
  ASSERT_TRUE(a.ok() && b.ok());
  fill_plane(a, 0);
  fill_plane(b, 0);
  struct Case {
    Alignment start, end;  // {columnShift, rowShift}
    std::uint32_t score;
  };
  const Case cases[] = {
      {{INT32_MAX, INT32_MAX}, {INT32_MAX - 3, INT32_MAX - 2}, 4 * kOne},
      {{INT32_MIN, INT32_MIN}, {INT32_MIN, INT32_MIN}, 4 * kOne},
      {{0, 1000}, {-3, 998}, 4 * kOne},
      // Only rows 158 and 159 overlap (score 0); the first met in the search
      // order 0, 1, 34, 2, 33, ... is position 0, (158, -3).
      {{0, 160}, {-3, 158}, 0},
      // Only (-159, 63) and (-158, 63) overlap: positions 21 and 28 of the
      // row-major 5 x 7 search; 28 is met first.
      {{66, -160}, {63, -158}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "start t=" << c.start.columnShift << " s=" << c.start.rowShift);
    Alignment al = c.start;
    std::uint32_t score = 1;
    VeinDirectionDiffSecond(a.get(), b.get(), &al, &score);
    EXPECT_EQ(al.columnShift, c.end.columnShift);
    EXPECT_EQ(al.rowShift, c.end.rowShift);
    EXPECT_EQ(score, c.score);
  }
}

// The variant grid (step 8 with sub-positions 4 further) reports the
// sub-position that matches: p = 0..3 for (s, t), (s, t-4), (s-4, t), (s-4, t-4).
TEST(DirectionShiftDiffFirst2, ReportsTheMatchingSubPosition) {
  Field f(3);
  Plane a(160, 64), b(160, 64);
  ASSERT_TRUE(a.ok() && b.ok());
  f.window(a, 0, 0);
  struct Case {
    int true_s, true_t;
  };
  const Case cases[] = {{16, -4}, {16, -8}, {12, -4}, {12, -8}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "s=" << c.true_s << " t=" << c.true_t);
    f.window(b, c.true_s, c.true_t);
    std::uint32_t minimum = 1;
    std::int32_t rs = 0, cs = 0;
    DirectionShiftDiffFirst2(a.get(), b.get(), 16, -4, &minimum, &rs, &cs);
    EXPECT_EQ(minimum, 0u);
    EXPECT_EQ(rs, c.true_s);
    EXPECT_EQ(cs, c.true_t);
    Alignment al{};
    std::uint32_t score = 1;
    VeinDirectionDiffFirst2(a.get(), b.get(), &al, &score);
    EXPECT_EQ(al.rowShift, c.true_s);
    EXPECT_EQ(al.columnShift, c.true_t);
    EXPECT_EQ(score, 0u);
  }
  // No overlap: every sum 0, reported at the shift asked for.
  std::uint32_t minimum = 1;
  std::int32_t rs = 0, cs = 0;
  DirectionShiftDiffFirst2(a.get(), b.get(), INT32_MIN, INT32_MIN, &minimum, &rs, &cs);
  EXPECT_EQ(minimum, 0u);
  EXPECT_EQ(rs, INT32_MIN);
  EXPECT_EQ(cs, INT32_MIN);
}

// Any 5776 bytes are a template to compare: the result is repeatable.
TEST(CompareStages, CorruptTemplatesAreRepeatable) {
  std::mt19937 rng(9);
  std::vector<std::uint8_t> ff(FV_TEMPLATE_SIZE, 0xFF);
  for (int rep = 0; rep < fv_test::repeat(4); ++rep) {
    std::vector<std::uint8_t> x(FV_TEMPLATE_SIZE), y(FV_TEMPLATE_SIZE);
    for (auto &v : x) v = static_cast<std::uint8_t>(rng());
    for (auto &v : y) v = static_cast<std::uint8_t>(rng());
    for (const auto &pair : {std::make_pair(&x, &y), std::make_pair(&x, &ff)}) {
      Alignment al1{}, al2{};
      std::uint32_t s1 = 0, s2 = 1;
      CompareFirst(pair.first->data(), pair.second->data(), &al1, &s1);
      CompareFirst(pair.first->data(), pair.second->data(), &al2, &s2);
      EXPECT_EQ(s1, s2);
      EXPECT_EQ(al1.rowShift, al2.rowShift);
      EXPECT_EQ(al1.columnShift, al2.columnShift);
      CompareSecond(pair.first->data(), pair.second->data(), &al1, &s1);
      CompareSecond(pair.first->data(), pair.second->data(), &al2, &s2);
      EXPECT_EQ(s1, s2);
      EXPECT_EQ(al1.rowShift, al2.rowShift);
      EXPECT_EQ(al1.columnShift, al2.columnShift);
      EXPECT_LE(s1, 4 * kOne);
    }
  }
  // All bytes 0xFF: one code everywhere, the uniform tie.
  Alignment al{};
  std::uint32_t score = 1;
  CompareFirst(ff.data(), ff.data(), &al, &score);
  EXPECT_EQ(score, 0u);
  EXPECT_EQ(al.rowShift, -42);
  EXPECT_EQ(al.columnShift, -22);
}

}  // namespace
