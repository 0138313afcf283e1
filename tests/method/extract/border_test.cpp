// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Border extension: the framed copy in both fill modes, the untouched frame of
// other modes, widening of the 64-bit member and empty sources.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/arith.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/border.hpp"
#include "support/test_support.hpp"

namespace {

using fv_test::fill;
using fv_test::values;

struct EnlargeCase {
  const char *name;
  std::int32_t rows, cols, margin, mode;
  std::vector<std::uint32_t> src;
  std::uint32_t prefill;  // value the destination holds before the call
  std::vector<std::uint32_t> expected;
};

TEST(EnlargeMatrix, WorkedFrames) {
  const std::vector<EnlargeCase> cases = {
      {"2x3 edge repeat", 2, 3, 1, 1, {1, 2, 3, 4, 5, 6}, 0, {1, 1, 2, 3, 3, 1, 1, 2, 3, 3,
                                                              4, 4, 5, 6, 6, 4, 4, 5, 6, 6}},
      {"2x3 zeros over a filled destination", 2, 3, 1, 0, {1, 2, 3, 4, 5, 6}, 7, {0, 0, 0, 0, 0,
                                                                                  0, 1, 2, 3, 0,
                                                                                  0, 4, 5, 6, 0,
                                                                                  0, 0, 0, 0, 0}},
      {"mode 2 keeps the frame", 2, 3, 1, 2, {1, 2, 3, 4, 5, 6}, 7, {7, 7, 7, 7, 7, 7, 1, 2, 3, 7,
                                                                     7, 4, 5, 6, 7, 7, 7, 7, 7, 7}},
      {"mode -1 keeps a zero frame", 1, 2, 1, -1, {5, 6}, 0, {0, 0, 0, 0, 0, 5, 6, 0, 0, 0, 0, 0}},
      {"margin 0 is a copy", 2, 2, 0, 1, {1, 2, 3, 4}, 9, {1, 2, 3, 4}},
      {"1x1 edge repeat", 1, 1, 1, 1, {42}, 0, {42, 42, 42, 42, 42, 42, 42, 42, 42}},
      {"margin 3 around 2x2", 2, 2, 3, 1, {1, 2, 3, 4}, 0, {1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2,
                                                            2, 2, 2, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1,
                                                            1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4,
                                                            4, 3, 3, 3, 3, 4, 4, 4, 4, 3, 3, 3, 3,
                                                            4, 4, 4, 4, 3, 3, 3, 3, 4, 4, 4, 4}},
      {"margin wider than the plane", 1, 2, 3, 1, {8, 9}, 0, {8, 8, 8, 8, 9, 9, 9, 9, 8, 8, 8, 8,
                                                              9, 9, 9, 9, 8, 8, 8, 8, 9, 9, 9, 9,
                                                              8, 8, 8, 8, 9, 9, 9, 9, 8, 8, 8, 8,
                                                              9, 9, 9, 9, 8, 8, 8, 8, 9, 9, 9, 9,
                                                              8, 8, 8, 8, 9, 9, 9, 9}},
  };
  for (const EnlargeCase &c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t dr = c.rows + 2 * c.margin, dc = c.cols + 2 * c.margin;
    fv::Matrix<std::uint32_t> src(c.rows, c.cols), dst(dr, dc);
    ASSERT_TRUE(src.ok() && dst.ok());
    fill(src, c.cols, c.src);
    fill(dst, dc, std::vector<std::uint32_t>(static_cast<std::size_t>(dr * dc), c.prefill));
    EnlargeMatrixUint(src.get(), dst.get(), c.rows, c.cols, c.margin, c.mode);
    EXPECT_EQ(values(dst, dc), c.expected);
    // The source is read only.
    EXPECT_EQ(values(src, c.cols), c.src);
  }
}

// Every member runs the same template: the 8-bit, signed and widening forms
// agree with the unsigned 32-bit form on the same patterns, and widening is
// zero extension.
TEST(EnlargeMatrix, MembersAgreeBitForBit) {
  const std::int32_t rows = 3, cols = 4, margin = 2, dr = 7, dc = 8;
  const std::vector<std::uint32_t> pattern = {0u,   1u,          0x7FFFFFFFu, 0x80000000u,
                                              255u, 4294967295u, 12345u,      0xFFFF0000u,
                                              3u,   0xDEADBEEFu, 128u,        0x80u};
  for (std::int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    fv::Matrix<std::uint32_t> su(rows, cols), du(dr, dc);
    fv::Matrix<std::int32_t> si(rows, cols), di(dr, dc);
    fv::Matrix<std::uint64_t> dl(dr, dc);
    fv::Matrix<std::uint8_t> s8(rows, cols), d8(dr, dc);
    ASSERT_TRUE(su.ok() && du.ok() && si.ok() && di.ok() && dl.ok() && s8.ok() && d8.ok());
    for (std::int32_t k = 0; k < rows * cols; ++k) {
      const std::uint32_t v = pattern[static_cast<std::size_t>(k)];
      su[k / cols][k % cols] = v;
      si[k / cols][k % cols] = fv::as_s32(v);
      s8[k / cols][k % cols] = static_cast<std::uint8_t>(v & 0xFFu);
    }
    EnlargeMatrixUint(su.get(), du.get(), rows, cols, margin, mode);
    EnlargeMatrixInt2(si.get(), di.get(), rows, cols, margin, mode);
    EnlargeMatrixUintlong(su.get(), dl.get(), rows, cols, margin, mode);
    EnlargeMatrixUint8(s8.get(), d8.get(), rows, cols, margin, mode);
    for (std::int32_t r = 0; r < dr; ++r)
      for (std::int32_t c = 0; c < dc; ++c) {
        SCOPED_TRACE(testing::Message() << "[" << r << "][" << c << "]");
        EXPECT_EQ(static_cast<std::uint32_t>(di[r][c]), du[r][c]);
        EXPECT_EQ(dl[r][c], std::uint64_t{du[r][c]});
        EXPECT_EQ(d8[r][c], du[r][c] & 0xFFu);
      }
  }
  fv::Matrix<std::uint32_t> one(1, 1);
  fv::Matrix<std::uint64_t> wide(1, 1);
  ASSERT_TRUE(one.ok() && wide.ok());
  one[0][0] = 4294967295u;
  EnlargeMatrixUintlong(one.get(), wide.get(), 1, 1, 0, 0);
  EXPECT_EQ(wide[0][0], 4294967295ull);
}

// An empty source (0 rows or 0 columns) has no pixel to read.  Edge repeat
// has nothing to repeat and leaves the destination alone; the zero frame
// needs no pixel and is written all the same, so the destination, all frame,
// becomes zero.  The source row pointers are null, so any read would fault.
TEST(EnlargeMatrix, EmptySource) {
  struct Size {
    std::int32_t rows, cols;
  };
  for (const Size s : {Size{0, 3}, Size{2, 0}, Size{0, 0}}) {
    for (std::int32_t mode : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << s.rows << "x" << s.cols << " mode " << mode);
      const std::int32_t dr = s.rows + 2, dc = s.cols + 2;
      fv::Matrix<std::uint8_t> dst(dr, dc);
      ASSERT_TRUE(dst.ok());
      fill(dst, dc, std::vector<std::uint8_t>(static_cast<std::size_t>(dr * dc), 5));
      std::uint8_t *null_rows[3] = {nullptr, nullptr, nullptr};
      EnlargeMatrixUint8(null_rows, dst.get(), s.rows, s.cols, 1, mode);
      EXPECT_EQ(values(dst, dc),
                std::vector<std::uint8_t>(static_cast<std::size_t>(dr * dc), mode == 0 ? 0 : 5));
    }
  }
}

}  // namespace
