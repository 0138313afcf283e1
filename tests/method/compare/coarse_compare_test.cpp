// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Coarse comparison of SmallFeature planes: weights, sub-positions, the
// worked scores, corrupt planes, and the unsigned sort.
#include "method/compare/coarse_compare.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "support/test_support.hpp"

namespace {

using Small = std::vector<std::uint8_t>;  // 40 x 16, row-major

Small uniform(std::uint8_t code) { return Small(640, code); }

Small random_small(std::mt19937 &rng, unsigned modulus) {
  Small p(640);
  for (auto &v : p) v = static_cast<std::uint8_t>(rng() % modulus);
  return p;
}

TEST(SmallShiftWeights, RowsAndSymmetry) {
  const std::int32_t s0[] = {2689, 2241, 1920, 1920, 2241, 2689};
  const std::int32_t s10[] = {3616, 3013, 2583, 2583, 3013, 3616};
  for (std::size_t t = 0; t < 6; ++t) {
    EXPECT_EQ(fv::kSmallShiftWeights[6 * 5 + t], s0[t]) << "s=0 t#" << t;
    EXPECT_EQ(fv::kSmallShiftWeights[6 * 0 + t], s10[t]) << "s=-10 t#" << t;
    EXPECT_EQ(fv::kSmallShiftWeights[6 * 10 + t], s10[t]) << "s=10 t#" << t;
  }
  for (std::size_t s = 0; s < 11; ++s)
    for (std::size_t t = 0; t < 6; ++t) {
      EXPECT_EQ(fv::kSmallShiftWeights[6 * s + t], fv::kSmallShiftWeights[6 * (10 - s) + t]);
      EXPECT_EQ(fv::kSmallShiftWeights[6 * s + t], fv::kSmallShiftWeights[6 * s + 5 - t]);
    }
}

// Uniform planes: the best product is 1920 x d x 546 at shift (0, 1), so the
// score is d x 1048320 for the circular difference d of the two codes.
TEST(CompareZero, UniformPlanesGiveTheCircularDifference) {
  struct Case {
    std::uint8_t x, y;
    std::uint32_t d;
  };
  const Case cases[] = {{0, 4, 4},
                        {0, 1, 1},
                        {0, 7, 1},
                        {1, 6, 3},
                        {6, 1, 3},
                        {2, 5, 3},
                        {3, 3, 0},
                        {7, 3, 4},
                        // Bytes of corrupt templates: further apart than 8
                        // counts 4, otherwise the circular difference.
                        {12, 3, 4},
                        {3, 200, 4},
                        {9, 1, 0},
                        {8, 7, 1}};
  for (const Case &c : cases) {
    std::uint32_t score = 1;
    CompareZero(uniform(c.x).data(), uniform(c.y).data(), &score);
    EXPECT_EQ(score, c.d * 1048320u) << int{c.x} << " vs " << int{c.y};
  }
}

// A candidate that is the probe moved by (s, t) scores 0 exactly when the
// shift is one of the covered positions: rows -11..10, columns -6..5.
TEST(CompareZero, FindsEveryCoveredShift) {
  std::mt19937 rng(11);
  const Small a = random_small(rng, 8);
  struct Case {
    int s, t;
    bool covered;
  };
  const Case cases[] = {{0, 0, true},    {-11, -6, true}, {10, 5, true},  {-11, 5, true},
                        {3, -2, true},   {-7, 4, true},   {12, 0, false}, {0, 6, false},
                        {-12, 0, false}, {0, -7, false}};
  for (const Case &c : cases) {
    Small b = random_small(rng, 8);
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 16; ++j) {
        const int ai = i - c.s, aj = j - c.t;
        if (ai >= 0 && ai < 40 && aj >= 0 && aj < 16)
          b[static_cast<std::size_t>(16 * i + j)] = a[static_cast<std::size_t>(16 * ai + aj)];
      }
    std::uint32_t score = 1;
    CompareZero(a.data(), b.data(), &score);
    if (c.covered)
      EXPECT_EQ(score, 0u) << "s=" << c.s << " t=" << c.t;
    else
      EXPECT_GT(score, 0u) << "s=" << c.s << " t=" << c.t;
  }
}

// At s = 10, t = 5 exactly rows 10..38 and columns 5..14 of b count: a block
// of 4s there against a zero probe gives 4 x 290, and 4s everywhere else 0.
TEST(SmallDirectionShiftDiff, ComparesOnlyTheOverlapOfB) {
  const Small a = uniform(0);
  for (const bool inside : {true, false}) {
    Small b(640);
    for (int i = 0; i < 40; ++i)
      for (int j = 0; j < 16; ++j) {
        const bool in = i >= 10 && i <= 38 && j >= 5 && j <= 14;
        b[static_cast<std::size_t>(16 * i + j)] = in == inside ? 4 : 0;
      }
    EXPECT_EQ(SmallDirectionShiftDiff(a.data(), b.data(), 10, 5), inside ? 4u * 290u : 0u)
        << (inside ? "block inside" : "block outside");
  }
}

// The overlap shrinks to one row (or column) of b at |s| = 38 (|t| = 14) and
// is empty from 39 (15) on, whatever the size of the shift.
TEST(SmallDirectionShiftDiff, EdgeAndEmptyOverlaps) {
  const Small a = uniform(0), b = uniform(4);
  struct Case {
    std::int32_t s, t;
    std::uint32_t sum;
  };
  const Case cases[] = {{38, 0, 4 * 15},
                        {-38, 14, 4},
                        {0, -14, 4 * 39},
                        {39, 0, 0},
                        {-39, 0, 0},
                        {0, 15, 0},
                        {0, -15, 0},
                        {INT32_MAX, 0, 0},
                        {INT32_MIN, 0, 0},
                        {0, INT32_MAX, 0},
                        {INT32_MIN, INT32_MIN, 0}};
  for (const Case &c : cases)
    EXPECT_EQ(SmallDirectionShiftDiff(a.data(), b.data(), c.s, c.t), c.sum)
        << "s=" << c.s << " t=" << c.t;
}

// Bytes of a corrupt template can hold anything: the score is repeatable and
// stays within the range of valid scores.
TEST(CompareZero, CorruptPlanesAreRepeatable) {
  std::mt19937 rng(5);
  const Small ff = uniform(0xFF);
  for (int rep = 0; rep < fv_test::repeat(20); ++rep) {
    const Small a = random_small(rng, 256), b = random_small(rng, 8);
    for (const auto &pair : {std::make_pair(&a, &b), std::make_pair(&b, &a),
                             std::make_pair(&a, &ff), std::make_pair(&ff, &b)}) {
      std::uint32_t s1 = 0, s2 = 1;
      CompareZero(pair.first->data(), pair.second->data(), &s1);
      CompareZero(pair.first->data(), pair.second->data(), &s2);
      EXPECT_EQ(s1, s2);
      EXPECT_LE(s1, 4u * 1048576u + 4u * 300u);
    }
  }
  std::uint32_t same = 1;
  CompareZero(ff.data(), ff.data(), &same);
  EXPECT_EQ(same, 0u);
}

TEST(SortUInt, MatchesStdSort) {
  std::mt19937 rng(3);
  const int big = fv_test::repeat(200000);
  std::vector<std::vector<std::uint32_t>> inputs;
  inputs.push_back({5, 1, 5, 0, 1, 5, 0xFFFFFFFFu, 0, 5});  // ties and the extremes
  std::vector<std::uint32_t> v(static_cast<std::size_t>(big));
  for (auto &x : v) x = rng() % 50;  // many ties
  inputs.push_back(v);
  for (auto &x : v) x = rng();
  inputs.push_back(v);
  std::sort(v.begin(), v.end());
  inputs.push_back(v);  // sorted
  std::reverse(v.begin(), v.end());
  inputs.push_back(v);                                                             // reversed
  inputs.push_back(std::vector<std::uint32_t>(static_cast<std::size_t>(big), 9));  // equal
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    std::vector<std::uint32_t> got = inputs[k], want = inputs[k];
    SortUInt(got.data(), 0, static_cast<std::int32_t>(got.size()) - 1);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "input #" << k;
  }
}

TEST(SortUInt, SortsOnlyTheGivenRange) {
  std::vector<std::uint32_t> v = {9, 8, 7, 6, 5, 4, 3};
  SortUInt(v.data(), 2, 5);
  EXPECT_EQ(v, (std::vector<std::uint32_t>{9, 8, 4, 5, 6, 7, 3}));
  SortUInt(v.data(), 4, 4);  // single element and empty ranges change nothing
  SortUInt(v.data(), 5, 1);
  EXPECT_EQ(v, (std::vector<std::uint32_t>{9, 8, 4, 5, 6, 7, 3}));
}

}  // namespace
