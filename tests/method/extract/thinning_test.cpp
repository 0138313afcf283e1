// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Zhang-Suen look-up tables, their application and the thinning loop.
#include <gtest/gtest.h>

#include <cstdint>

#include "method/extract/area_filter.hpp"
#include "method/extract/thinning.hpp"
#include "support/bit_plane.hpp"
#include "support/test_support.hpp"

namespace {

using fv_test::BitPlane;
using Text = std::vector<std::string>;

TEST(ThinTables, CountsAndKnownEntries) {
  for (const fv::NeighbourhoodLut *lut : {&fv::kThinFirstLut, &fv::kThinSecondLut}) {
    int ones = 0;
    int deleted = 0;
    for (int i = 0; i < 512; ++i) {
      ones += lut->entry[i];
      if ((i & 16) == 0) {
        EXPECT_EQ(lut->entry[i], 0) << "clear centre " << i;
      }
      if ((i & 16) != 0 && lut->entry[i] == 0) ++deleted;
    }
    EXPECT_EQ(ones, 222);
    EXPECT_EQ(deleted, 34);
  }
  struct Entry {
    int index, first, second;
    const char *what;
  } const entries[] = {
      {16, 1, 1, "isolated pixel"},
      {16 + 8, 1, 1, "end point (B = 1)"},
      {16 + 8 + 32, 1, 1, "inside a vertical line (A = 2)"},
      {16 + 128 + 32 + 256, 0, 0, "north-west cell of a 2x2 block"},
      {16 + 8 + 64 + 128 + 256 + 32, 1, 0, "west edge of a thick band (N.E.S = 1)"},
      {16 + 8 + 1 + 2 + 4 + 32, 0, 1, "east edge of a thick band (N.S.W = 1)"},
      {511, 1, 1, "interior (B = 8)"},
  };
  for (const Entry &e : entries) {
    EXPECT_EQ(fv::kThinFirstLut.entry[e.index], e.first) << e.what;
    EXPECT_EQ(fv::kThinSecondLut.entry[e.index], e.second) << e.what;
  }
}

TEST(ApplyLut, NeighbourWeightsAndMissingCellsBeyondTheEdges) {
  // A table that is 1 only at index 2^b marks the cell that sees the single
  // set pixel at offset b: (drow, dcol) with b = (drow + 1) + 3 (dcol + 1).
  for (int b = 0; b < 9; ++b) {
    std::uint8_t lut[512] = {};
    lut[1 << b] = 1;
    BitPlane src(5, 5);
    src.plane[2][2] = 1;
    BitPlane dst(5, 5, 7);
    ApplyLut(src.get(), dst.get(), lut, 5, 5);
    const int drow = b % 3 - 1;
    const int dcol = b / 3 - 1;
    EXPECT_EQ(dst.count_set(), 1) << "bit " << b;
    EXPECT_EQ(dst.plane[2 - drow][2 - dcol], 1) << "bit " << b;
  }
  // "Any set cell in the window", on a pixel in the corner.
  std::uint8_t any[512];
  for (int i = 0; i < 512; ++i) any[i] = i != 0 ? 1 : 0;
  BitPlane src({"#..", "...", "..."});
  BitPlane dst(3, 3);
  ApplyLut(src.get(), dst.get(), any, 3, 3);
  EXPECT_EQ(dst.text(), (Text{"##.", "##.", "..."}));
  // A stray value above 1 counts as set and never indexes past the table.
  BitPlane stray({"9..", "...", "..."});
  ApplyLut(stray.get(), dst.get(), any, 3, 3);
  EXPECT_EQ(dst.text(), (Text{"##.", "##.", "..."}));
}

struct ThinCase {
  const char *name;
  Text in, out;
};

TEST(Thin, KnownResults) {
  const ThinCase cases[] = {
      {"2x2 block disappears",
       {"......", ".##...", ".##...", "......"},
       {"......", "......", "......", "......"}},
      {"3x3 block thins to its centre",
       {".....", ".###.", ".###.", ".###.", "....."},
       {".....", ".....", "..#..", ".....", "....."}},
      {"5x9 block",
       {"...........", ".#########.", ".#########.", ".#########.", ".#########.", ".#########.",
        "..........."},
       {"...........", "...........", "...........", "...####....", "...........", "...........",
        "..........."}},
      {"all-set 4x6",
       {"######", "######", "######", "######"},
       {"......", "..##..", "......", "......"}},
      {"straight lines with their ends",
       {"..........", ".######...", ".........#", "..#......#", "...#.....#", "....#....."},
       {"..........", ".######...", ".........#", "..#......#", "...#.....#", "....#....."}},
      {"all clear", {"....", "...."}, {"....", "...."}},
  };
  for (const ThinCase &c : cases) {
    BitPlane m(c.in);
    Thin(m.get(), m.rows, m.cols);
    EXPECT_EQ(m.text(), c.out) << c.name;
  }
}

std::int32_t components(const BitPlane &m) {
  fv::Matrix<std::int32_t> labels(m.rows, m.cols);
  std::int32_t count = 0;
  BwlabelNum(m.get(), labels.get(), m.rows, m.cols, &count);
  return count - 1;
}

// Thick shapes give a skeleton inside the shape, without any fully set 2x2
// block, with as many pieces as before, and stable under another pass.
TEST(Thin, ThickShapesGiveOnePixelWideSkeletons) {
  struct Shape {
    const char *name;
    void (*draw)(BitPlane &);
  } const shapes[] = {
      {"horizontal bar", [](BitPlane &m) { m.fill(10, 3, 5, 50); }},
      {"vertical bar touching the border", [](BitPlane &m) { m.fill(0, 20, 40, 4); }},
      {"cross",
       [](BitPlane &m) {
         m.fill(15, 5, 4, 50);
         m.fill(2, 28, 36, 5);
       }},
      {"ring",
       [](BitPlane &m) {
         m.fill(5, 10, 30, 30);
         m.fill(10, 15, 20, 20, 0);
       }},
      {"two bars",
       [](BitPlane &m) {
         m.fill(3, 3, 3, 30);
         m.fill(30, 3, 6, 50);
       }},
      {"all set", [](BitPlane &m) { m.fill(0, 0, m.rows, m.cols); }},
  };
  for (const Shape &s : shapes) {
    BitPlane in(40, 60);
    s.draw(in);
    BitPlane m(in.text());
    Thin(m.get(), m.rows, m.cols);
    EXPECT_GT(m.count_set(), 0) << s.name;
    EXPECT_EQ(components(m), components(in)) << s.name;
    for (std::int32_t r = 0; r < m.rows; ++r)
      for (std::int32_t c = 0; c < m.cols; ++c) {
        if (m.plane[r][c] != 0) {
          ASSERT_EQ(in.plane[r][c], 1) << s.name;
        }
        if (r + 1 < m.rows && c + 1 < m.cols) {
          ASSERT_FALSE(m.plane[r][c] && m.plane[r + 1][c] && m.plane[r][c + 1] &&
                       m.plane[r + 1][c + 1])
              << s.name << " has a 2x2 block at " << r << "," << c;
        }
      }
    const Text once = m.text();
    Thin(m.get(), m.rows, m.cols);
    EXPECT_EQ(m.text(), once) << s.name;
  }
}

TEST(Thin, ThinMapsAreMemorySafe) {
  BitPlane row({"#####"});
  Thin(row.get(), row.rows, row.cols);
  EXPECT_EQ(row.text(), (Text{"#####"}));
  BitPlane two({"###", "###"});
  Thin(two.get(), two.rows, two.cols);
  EXPECT_LE(two.count_set(), 3);
}

}  // namespace
