// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The guided filter: constant planes and the 16 x 16 worked planes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/arith.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/guided_filter.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::uint32_t kOne22 = 4194304u;

// a is 0 on a constant plane and b carries the mean, so the output is v >> 6
// (grey x 2^22 becomes grey x 2^16), also on planes smaller than the 13 x 13
// window and for values whose squared sums wrap.
TEST(GuideFilter, ConstantPlanes) {
  struct Size {
    std::int32_t rows, cols;
  };
  for (const Size s :
       {Size{160, 64}, Size{16, 16}, Size{13, 13}, Size{5, 7}, Size{1, 1}, Size{1, 30}}) {
    for (std::uint32_t v : {100u * kOne22, 255u * kOne22, 0u, 4294967295u}) {
      SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols << " value " << v);
      const std::size_t n = static_cast<std::size_t>(s.rows * s.cols);
      fv::Matrix<std::uint32_t> m(s.rows, s.cols);
      ASSERT_TRUE(m.ok());
      fv_test::fill(m, s.cols, std::vector<std::uint32_t>(n, v));
      GuideFilter(m.get(), s.rows, s.cols);
      EXPECT_EQ(fv_test::values(m, s.cols), std::vector<std::uint32_t>(n, v >> 6));
    }
  }
  EXPECT_EQ((100u * kOne22) >> 6, 6553600u);
}

// A 16 x 16 plane of 100 x 2^22 with one different element at [8][8].
struct PeakCase {
  const char *name;
  std::uint32_t peak;
  std::uint32_t at88, at89, at810, at00;
};

TEST(GuideFilter, PeakOnSixteenBySixteen) {
  const PeakCase cases[] = {
      {"bright 200", 200u * kOne22, 23332079u, 7176798u, 6793728u, 6466636u},
      {"dark 20 (negative boosted value)", 20u * kOne22, 4290134362u, 5882472u, 6274751u, 6623560u},
  };
  for (const PeakCase &c : cases) {
    SCOPED_TRACE(c.name);
    fv::Matrix<std::uint32_t> m(16, 16);
    ASSERT_TRUE(m.ok());
    fv_test::fill(m, 16, std::vector<std::uint32_t>(256, 100u * kOne22));
    m[8][8] = c.peak;
    GuideFilter(m.get(), 16, 16);
    EXPECT_EQ(m[8][8], c.at88);
    EXPECT_EQ(m[8][9], c.at89);
    EXPECT_EQ(m[8][10], c.at810);
    EXPECT_EQ(m[0][0], c.at00);
  }
  EXPECT_EQ(fv::as_s32(4290134362u), -4832934);
}

// The first pass alone (3 x 3 window, 2601 x 2^16, shift 26) on the bright
// plane, entered at grey x 2^20.
TEST(GuideFilter, FirstPassOfBrightPeak) {
  fv::Matrix<std::uint64_t> g(16, 16);
  ASSERT_TRUE(g.ok());
  for (std::int32_t i = 0; i < 16; ++i)
    for (std::int32_t j = 0; j < 16; ++j) g[i][j] = (100u * kOne22) >> 2;
  g[8][8] = (200u * kOne22) >> 2;
  ASSERT_TRUE(fv::guided_filter_pass(g.get(), g.get(), 16, 16, 1, 170459136u, 26));
  EXPECT_EQ(g[8][8], 10794500u);
  EXPECT_EQ(g[8][9], 6746325u);
  EXPECT_EQ(g[0][0], 6553600u);
}

}  // namespace
