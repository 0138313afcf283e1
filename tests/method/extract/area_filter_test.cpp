// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Connected-component labelling and the area filter with its complement.
#include <gtest/gtest.h>

#include <cstdint>

#include "method/extract/area_filter.hpp"
#include "support/bit_plane.hpp"
#include "support/test_support.hpp"

namespace {

using fv_test::BitPlane;

struct Labelled {
  explicit Labelled(const BitPlane &m) : labels(m.rows, m.cols) {
    BwlabelNum(m.get(), labels.get(), m.rows, m.cols, &count);
  }
  fv::Matrix<std::int32_t> labels;
  std::int32_t count = -1;
};

TEST(BwlabelNum, NumbersComponentsInColumnMajorSeedOrder) {
  BitPlane m({
      ".....##",
      "#.....#",
      ".#.2...",
      "..#....",
  });
  const Labelled l(m);
  EXPECT_EQ(l.count, 3);  // two components plus one
  // The diagonal chain touching only at corners is one component, seeded
  // first in column 0; the top-right piece comes second.
  EXPECT_EQ(l.labels[1][0], 1);
  EXPECT_EQ(l.labels[2][1], 1);
  EXPECT_EQ(l.labels[3][2], 1);
  EXPECT_EQ(l.labels[0][5], 2);
  EXPECT_EQ(l.labels[0][6], 2);
  EXPECT_EQ(l.labels[1][6], 2);
  EXPECT_EQ(l.labels[2][3], 0);  // a value other than 1 is never labelled
  EXPECT_EQ(l.labels[0][0], 0);
}

TEST(BwlabelNum, EmptyAndFullMapsIncludingTheBorder) {
  const BitPlane empty(5, 4);
  EXPECT_EQ(Labelled(empty).count, 1);
  const BitPlane full(160, 64, 1);
  const Labelled l(full);
  EXPECT_EQ(l.count, 2);
  for (std::int32_t r = 0; r < 160; ++r)
    for (std::int32_t c = 0; c < 64; ++c) ASSERT_EQ(l.labels[r][c], 1) << r << "," << c;
}

TEST(BwlabelNum, LongSerpentineComponentIsOneLabel) {
  // A one-cell-wide snake through the whole map: deep for any recursive fill.
  BitPlane m(160, 64);
  for (std::int32_t r = 0; r < 160; r += 2) m.fill(r, 0, 1, 64);
  for (std::int32_t r = 1; r < 160; r += 2) m.plane[r][(r / 2) % 2 == 0 ? 63 : 0] = 1;
  const Labelled l(m);
  EXPECT_EQ(l.count, 2);
}

// One rectangular component of h x w cells in a clear 20 x 20 map.
struct AreaCase {
  std::int32_t h, w, min_area;
  bool kept;
};

TEST(BwlabelArearFilter, ComponentsBelowTheLimitAreCleared) {
  const AreaCase cases[] = {
      {7, 7, 50, false}, {5, 10, 50, true}, {9, 11, 100, false}, {10, 10, 100, true},
      {1, 1, 1, true},   {1, 1, 0, true},   {1, 1, -5, true},    {1, 1, 2, false},
  };
  for (const AreaCase &c : cases) {
    BitPlane m(20, 20);
    m.fill(0, 20 - c.w, c.h, c.w);  // touching the border
    BwlabelArearFilter(m.get(), m.rows, m.cols, c.min_area, 0);
    EXPECT_EQ(m.count_set(), c.kept ? c.h * c.w : 0)
        << c.h << "x" << c.w << " with limit " << c.min_area;
  }
}

TEST(BwlabelArearFilter, FillsSmallBackgroundHolesThenComplements) {
  // The driver's first call: the map arrives complemented (1 = background).
  // A vein outline encloses a 49-cell hole (filled) and a 50-cell hole (kept).
  BitPlane vein(20, 30);
  vein.fill(2, 2, 9, 9);  // outline around the 7 x 7 hole
  vein.fill(3, 3, 7, 7, 0);
  vein.fill(2, 14, 7, 12);  // outline around the 5 x 10 hole
  vein.fill(3, 15, 5, 10, 0);
  BitPlane m(20, 30);
  for (std::int32_t r = 0; r < 20; ++r)
    for (std::int32_t c = 0; c < 30; ++c) m.plane[r][c] = vein.plane[r][c] == 0 ? 1 : 0;

  BwlabelArearFilter(m.get(), m.rows, m.cols, 50, 1);
  BitPlane want(20, 30);
  want.fill(2, 2, 9, 9);
  want.fill(2, 14, 7, 12);
  want.fill(3, 15, 5, 10, 0);
  EXPECT_EQ(m.text(), want.text());
}

TEST(BwlabelArearFilter, ComplementOfEmptyAndOfOtherValues) {
  BitPlane empty(4, 5);
  BwlabelArearFilter(empty.get(), empty.rows, empty.cols, 50, 1);
  EXPECT_EQ(empty.count_set(), 20);

  BitPlane odd({"2#", ".."});  // the 2 is neither labelled nor cleared
  BwlabelArearFilter(odd.get(), odd.rows, odd.cols, 5, 0);
  EXPECT_EQ(odd.text(), (std::vector<std::string>{"2.", ".."}));
  BwlabelArearFilter(odd.get(), odd.rows, odd.cols, 5, 1);
  EXPECT_EQ(odd.text(), (std::vector<std::string>{".#", "##"}));
}

TEST(BwlabelArearFilter, AllSetMapStaysWhole) {
  BitPlane m(160, 64, 1);
  BwlabelArearFilter(m.get(), m.rows, m.cols, 100, 0);
  EXPECT_EQ(m.count_set(), 160 * 64);
}

}  // namespace
