// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Spur clearing of skeletons and its junction and continuation tests.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "method/extract/spur_clear.hpp"
#include "support/bit_plane.hpp"
#include "support/test_support.hpp"

namespace {

using fv_test::BitPlane;
using Text = std::vector<std::string>;

// The 8 neighbours of the centre of a 3x3 bordered buffer (stride 3), drawn
// as text; the centre itself is ignored.
struct Window {
  explicit Window(const Text &t) {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) cell[r * 3 + c] = t[r][c] == '#' ? 1 : 0;
  }
  std::uint8_t cell[9];
  std::uint8_t *centre() { return cell + 4; }
};

TEST(IsFork, ExactlyThreeRunsOfNeighbours) {
  struct Case {
    Text window;
    std::uint32_t fork;
  } const cases[] = {
      {{"...", "##.", "..."}, 0},                              // end point
      {{".#.", "...", ".#."}, 0},                              // line
      {{".#.", "#.#", "..."}, 1},                              // T: N, W and E
      {{"#.#", "...", ".#."}, 1},                              // Y: three separate runs
      {{".#.", "#..", "..#"}, 1}, {{"##.", "..#", "..."}, 0},  // NW-N run and E: two runs
      {{"#.#", "...", "#.#"}, 0},                              // four runs do not count
      {{"###", "#.#", "###"}, 0},                              // surrounded
  };
  for (const Case &c : cases) {
    Window w(c.window);
    EXPECT_EQ(IsFork(w.centre(), 3), c.fork)
        << c.window[0] << "/" << c.window[1] << "/" << c.window[2];
  }
}

TEST(GetNext, SingleContinuationOtherThanPrevious) {
  Window w({"#..", "...", ".#."});
  std::uint8_t *next = w.cell;
  EXPECT_EQ(GetNext(w.centre(), w.cell + 0, &next, 3), 0);  // coming from NW: go S
  EXPECT_EQ(next, w.cell + 7);
  EXPECT_EQ(GetNext(w.centre(), nullptr, &next, 3), 1);  // two candidates
  EXPECT_EQ(next, nullptr);
  Window lone({"#..", "...", "..."});
  next = lone.cell;
  EXPECT_EQ(GetNext(lone.centre(), lone.cell + 0, &next, 3), 1);  // dead end
  EXPECT_EQ(next, nullptr);
}

struct SpurCase {
  const char *name;
  std::int32_t spur_length;
  Text in, out;
};

// A horizontal line in row 5 with a branch of `length` pixels going up from
// its middle.
Text line_with_branch(int length) {
  Text t(7, std::string(13, '.'));
  for (int c = 1; c <= 11; ++c) t[5][c] = '#';
  for (int k = 1; k <= length; ++k) t[5 - k][6] = '#';
  return t;
}

Text piece(int cols, int length) {
  Text t(3, std::string(cols, '.'));
  for (int c = 1; c <= length; ++c) t[1][c] = '#';
  return t;
}

const Text kLoop = {
    "........", "..###...", ".#...#..", ".#...#..", "..###...", "........",
};

TEST(ThinClear, ClearsStrayPixelsAndShortBranches) {
  const Text empty3 = piece(8, 0);
  const SpurCase cases[] = {
      {"isolated pixel", 3, piece(8, 1), empty3},
      {"piece of 2", 3, piece(8, 2), empty3},
      {"piece of 3", 3, piece(8, 3), empty3},
      {"piece of 4 stays whole", 3, piece(8, 4), piece(8, 4)},
      {"branch of 1 touches three line pixels", 3, line_with_branch(1), line_with_branch(1)},
      {"branch of 2", 3, line_with_branch(2), line_with_branch(0)},
      {"branch of 3", 3, line_with_branch(3), line_with_branch(0)},
      {"branch of 4 stays", 3, line_with_branch(4), line_with_branch(4)},
      {"loop", 3, kLoop, kLoop},
      {"length 0: only isolated pixels",
       0,
       {"#.##.", ".....", "...#."},
       {"..##.", ".....", "....."}},
      {"negative length", -4, piece(8, 1), empty3},
      {"length 1 clears nothing longer", 1, piece(8, 2), piece(8, 2)},
      {"piece touching the border", 3, {"##..", "...."}, {"....", "...."}},
      // A length past the 24-pixel path is clamped: pieces up to 24 go,
      // longer ones stay.
      {"clamped: 24 cleared", 1000, piece(27, 24), piece(27, 0)},
      {"clamped: 25 kept", 1000, piece(27, 25), piece(27, 25)},
      {"clamped: INT32_MAX", INT32_MAX, piece(27, 25), piece(27, 25)},
      {"24 exactly", 24, piece(27, 24), piece(27, 0)},
  };
  for (const SpurCase &c : cases) {
    BitPlane a(c.in);
    ThinClear(a.get(), c.spur_length, a.rows, a.cols);
    EXPECT_EQ(a.text(), c.out) << c.name;
    BitPlane b(c.in);
    EXPECT_EQ(FPThinClear2(b.get(), c.spur_length, b.rows, b.cols), 0) << c.name;
    EXPECT_EQ(b.text(), c.out) << c.name << " (bordered by extension)";
  }
}

TEST(ThinClear, ChangesTakeEffectDuringTheScan) {
  // A Y: two arms of 3 meet a stem of 2 at a junction.  The first arm,
  // reached first in row-major order, is cleared; the junction then has two
  // runs left and is no junction any more when the second arm is traced.
  const Text y = {
      ".........", ".#.....#.", "..#...#..", "...#.#...",
      "....#....", "....#....", "....#....", ".........",
  };
  const Text rest = {
      ".........", ".......#.", "......#..", ".....#...",
      "....#....", "....#....", "....#....", ".........",
  };
  BitPlane m(y);
  ThinClear(m.get(), 3, m.rows, m.cols);
  EXPECT_EQ(m.text(), rest);
  BitPlane all(y);
  ThinClear(all.get(), 10, all.rows, all.cols);
  EXPECT_EQ(all.count_set(), 0);
}

}  // namespace
