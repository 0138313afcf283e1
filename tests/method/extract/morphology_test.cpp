// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Dilation of thin row-direction runs and the complemented 3x3 median.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "method/extract/morphology.hpp"
#include "support/bit_plane.hpp"
#include "support/test_support.hpp"

namespace {

using fv_test::BitPlane;

TEST(ImgDilation, WidensRowDirectionRunsButNotTheirEnds) {
  BitPlane m({
      "........",
      "...#....",
      "...#....",
      "...#....",
      "...#....",
      "........",
      ".#####..",
      "........",
  });
  ImgDilation(m.get(), m.rows, m.cols);
  EXPECT_EQ(m.text(), (std::vector<std::string>{
                          "........",
                          "...#....",
                          "..###...",
                          "..###...",
                          "...#....",
                          "........",
                          ".#####..",  // a run across the columns is not widened
                          "........",
                      }));
}

TEST(ImgDilation, EveryTestReadsTheMapBeforeWidening) {
  // Two runs two columns apart: both widen into the shared column, which an
  // in-place scan would see set and then refuse to widen the second run.
  BitPlane m({
      "........",
      "..#.#...",
      "..#.#...",
      "..#.#...",
      "........",
  });
  ImgDilation(m.get(), m.rows, m.cols);
  EXPECT_EQ(m.text(), (std::vector<std::string>{
                          "........",
                          "..#.#...",
                          ".#####..",
                          "..#.#...",
                          "........",
                      }));
}

TEST(ImgDilation, FrameAndTinyMapsAreNeverTested) {
  BitPlane frame({
      "#...#",
      "#...#",
      "#...#",
  });
  ImgDilation(frame.get(), frame.rows, frame.cols);
  EXPECT_EQ(frame.text(), (std::vector<std::string>{"#...#", "#...#", "#...#"}));
  BitPlane two_rows({".#.", ".#."});
  ImgDilation(two_rows.get(), two_rows.rows, two_rows.cols);
  EXPECT_EQ(two_rows.text(), (std::vector<std::string>{".#.", ".#."}));
}

TEST(MedianFilter, UniformMapsLeaveComplemented) {
  for (std::uint8_t v : {0, 1}) {
    BitPlane m(160, 64, v);
    MedianFilter(m.get(), m.rows, m.cols);
    EXPECT_EQ(m.count_set(), v == 0 ? 160 * 64 : 0) << "input value " << int{v};
  }
}

TEST(MedianFilter, SinglePixelIsRemovedLikeItsSurroundings) {
  BitPlane m(7, 7);
  m.plane[3][3] = 1;
  MedianFilter(m.get(), m.rows, m.cols);
  EXPECT_EQ(m.count_set(), 49);
}

// Interior: 1 - (at least 5 of 9 set); frame: complement of the input.
TEST(MedianFilter, MatchesComplementedMedianOnRandomMaps) {
  std::mt19937 rng(7);
  for (int rep = 0; rep < fv_test::repeat(40); ++rep) {
    const std::int32_t rows = 3 + static_cast<std::int32_t>(rng() % 20);
    const std::int32_t cols = 3 + static_cast<std::int32_t>(rng() % 20);
    BitPlane in(rows, cols);
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) in.plane[i][j] = static_cast<std::uint8_t>(rng() % 2);
    BitPlane out(rows, cols);
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) out.plane[i][j] = in.plane[i][j];
    MedianFilter(out.get(), rows, cols);
    for (std::int32_t i = 0; i < rows; ++i) {
      for (std::int32_t j = 0; j < cols; ++j) {
        std::uint8_t want;
        if (i == 0 || j == 0 || i == rows - 1 || j == cols - 1) {
          want = in.plane[i][j] == 0 ? 1 : 0;
        } else {
          int set = 0;
          for (int di = -1; di <= 1; ++di)
            for (int dj = -1; dj <= 1; ++dj) set += in.plane[i + di][j + dj];
          want = set >= 5 ? 0 : 1;
        }
        ASSERT_EQ(out.plane[i][j], want) << rows << "x" << cols << " at " << i << "," << j;
      }
    }
  }
}

TEST(MedianFilter, MapsWithoutInteriorAreComplementedOnce) {
  BitPlane row({"#..#."});
  MedianFilter(row.get(), row.rows, row.cols);
  EXPECT_EQ(row.text(), (std::vector<std::string>{".##.#"}));
  BitPlane column({"#", ".", "."});
  MedianFilter(column.get(), column.rows, column.cols);
  EXPECT_EQ(column.text(), (std::vector<std::string>{".", "#", "#"}));
}

}  // namespace
