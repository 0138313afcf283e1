// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Bilinear resampling: the worked ramps, the border drop, the write-back of
// the caller's counts, constant planes, the second pipeline resampling's
// coordinates, and sources smaller than the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fingervein/fingervein.h"
#include "method/extract/resample.hpp"
#include "support/test_support.hpp"

namespace {

using Values = std::vector<std::uint32_t>;
using ByteResampler = void (*)(uint8_t **, uint32_t **, int32_t *, int32_t *, int32_t, int32_t,
                               int32_t);

constexpr std::uint32_t kOne22 = 4194304u;  // 2^22

// s[r][c] = 10 r + c.
void fill_ramp(const fv::Matrix<std::uint8_t> &m, std::int32_t cols) {
  for (std::int32_t r = 0; r < m.rows(); ++r)
    for (std::int32_t c = 0; c < cols; ++c) m[r][c] = static_cast<std::uint8_t>(10 * r + c);
}

// Runs an 8-bit resampler into a destination pre-filled with a marker.
Values run_bytes(ByteResampler f, std::uint8_t *const *src, std::int32_t src_rows,
                 std::int32_t src_cols, std::int32_t out_rows, std::int32_t out_cols) {
  fv::Matrix<std::uint32_t> dst(out_rows, out_cols);
  EXPECT_TRUE(dst.ok());
  fv_test::fill(dst, out_cols, Values(static_cast<std::size_t>(out_rows * out_cols), 0xAAAAAAAAu));
  std::int32_t r = src_rows, c = src_cols;
  f(const_cast<std::uint8_t **>(src), dst.get(), &r, &c, out_rows, out_cols, 0);
  EXPECT_EQ(r, src_rows);
  EXPECT_EQ(c, src_cols);
  return fv_test::values(dst, out_cols);
}

// The worked ramps s[r][c] = 10 r + c.  Their coordinates fall on multiples of
// 2^-11, so the 11-bit form agrees exactly with the 22-bit one.
TEST(BilinearInterpolation, WorkedRamps) {
  struct Case {
    const char *name;
    std::int32_t src, out;
    Values expected;
  };
  const std::vector<Case> cases = {
      {"4x4 to 2x2", 4, 2, {46137344u, 50331648u, 88080384u, 92274688u}},
      {"5x5 to 2x2", 5, 2, {69206016u, 74448896u, 121634816u, 126877696u}},
      {"5x5 to 3x3 drops the border",
       5,
       3,
       {11 * kOne22, 12 * kOne22, 13 * kOne22, 21 * kOne22, 22 * kOne22, 23 * kOne22, 31 * kOne22,
        32 * kOne22, 33 * kOne22}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const fv::Matrix<std::uint8_t> src(c.src, c.src);
    ASSERT_TRUE(src.ok());
    fill_ramp(src, c.src);
    EXPECT_EQ(run_bytes(BilinearInterpolation, src.get(), c.src, c.src, c.out, c.out), c.expected);
    EXPECT_EQ(run_bytes(Bilinear_Interpolation333, src.get(), c.src, c.src, c.out, c.out),
              c.expected);
  }
  // 16.5, 17.75, 29.0 and 30.25 in grey levels.
  EXPECT_EQ(69206016u, 33u * kOne22 / 2);
  EXPECT_EQ(74448896u, 71u * kOne22 / 4);
  EXPECT_EQ(121634816u, 29u * kOne22);
  EXPECT_EQ(126877696u, 121u * kOne22 / 4);
}

TEST(BilinearInterpolation2, BorderDropKeepsScale) {
  fv::Matrix<std::uint32_t> src(5, 5), dst(3, 3);
  ASSERT_TRUE(src.ok() && dst.ok());
  for (std::int32_t r = 0; r < 5; ++r)
    for (std::int32_t c = 0; c < 5; ++c)
      src[r][c] = 0xFFFFFF00u + static_cast<std::uint32_t>(10 * r + c);
  std::int32_t rows = 5, cols = 5;
  BilinearInterpolation2(src.get(), dst.get(), &rows, &cols, 3, 3, 0);
  for (std::int32_t r = 0; r < 3; ++r)
    for (std::int32_t c = 0; c < 3; ++c) EXPECT_EQ(dst[r][c], src[r + 1][c + 1]) << r << "," << c;
}

// Flag 0 keeps the caller's counts, any nonzero flag replaces them with the
// output size after the output is written, even for an empty output, which
// writes no element.
TEST(BilinearInterpolation, CountWriteBack) {
  struct Case {
    std::int32_t out_rows, out_cols, flag;
  };
  const fv::Matrix<std::uint8_t> src(4, 4);
  ASSERT_TRUE(src.ok());
  fill_ramp(src, 4);
  for (const Case c :
       {Case{2, 2, 1}, Case{2, 2, 0}, Case{2, 2, -3}, Case{0, 2, 1}, Case{2, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.out_rows << "x" << c.out_cols << " flag " << c.flag);
    fv::Matrix<std::uint32_t> dst(2, 2);
    ASSERT_TRUE(dst.ok());
    fv_test::fill(dst, 2, Values(4, 0xAAAAAAAAu));
    std::int32_t rows = 4, cols = 4;
    BilinearInterpolation(src.get(), dst.get(), &rows, &cols, c.out_rows, c.out_cols, c.flag);
    EXPECT_EQ(rows, c.flag != 0 ? c.out_rows : 4);
    EXPECT_EQ(cols, c.flag != 0 ? c.out_cols : 4);
    const Values expected = c.out_rows * c.out_cols == 0
                                ? Values(4, 0xAAAAAAAAu)
                                : Values{46137344u, 50331648u, 88080384u, 92274688u};
    EXPECT_EQ(fv_test::values(dst, 2), expected);
  }
}

// The weights of each pair sum to 2^F, so a constant plane stays constant at
// the output scale for every size ratio, also for sources smaller than the
// output (edge repeated) and for the largest 32-bit value.
TEST(Bilinear, ConstantPlanesStayConstant) {
  struct Size {
    std::int32_t src_rows, src_cols, out_rows, out_cols;
  };
  const Size sizes[] = {{160, 64, 40, 16}, {97, 43, 160, 64}, {7, 5, 3, 2},
                        {1, 1, 3, 3},      {2, 3, 6, 7},      {3, 1, 1, 4}};
  for (const Size s : sizes) {
    SCOPED_TRACE(testing::Message()
                 << s.src_rows << "x" << s.src_cols << " to " << s.out_rows << "x" << s.out_cols);
    const std::size_t n = static_cast<std::size_t>(s.out_rows * s.out_cols);
    for (std::uint8_t v : {0, 1, 137, 255}) {
      fv::Matrix<std::uint8_t> src(s.src_rows, s.src_cols);
      ASSERT_TRUE(src.ok());
      fv_test::fill(
          src, s.src_cols,
          std::vector<std::uint8_t>(static_cast<std::size_t>(s.src_rows * s.src_cols), v));
      const Values expected(n, v * kOne22);
      EXPECT_EQ(run_bytes(BilinearInterpolation, src.get(), s.src_rows, s.src_cols, s.out_rows,
                          s.out_cols),
                expected);
      EXPECT_EQ(run_bytes(Bilinear_Interpolation333, src.get(), s.src_rows, s.src_cols, s.out_rows,
                          s.out_cols),
                expected);
    }
    for (std::uint32_t v : {0u, 6553600u, 4290134362u, 4294967295u}) {
      fv::Matrix<std::uint32_t> src(s.src_rows, s.src_cols), dst(s.out_rows, s.out_cols);
      ASSERT_TRUE(src.ok() && dst.ok());
      fv_test::fill(src, s.src_cols, Values(static_cast<std::size_t>(s.src_rows * s.src_cols), v));
      std::int32_t rows = s.src_rows, cols = s.src_cols;
      BilinearInterpolation2(src.get(), dst.get(), &rows, &cols, s.out_rows, s.out_cols, 0);
      EXPECT_EQ(fv_test::values(dst, s.out_cols), Values(n, v)) << v;
    }
  }
}

// Second pipeline resampling, 160 x 64 to 40 x 16 with 16 fraction bits: the
// coordinates, and the same values read back through BilinearInterpolation2
// on ramps s = 65536 r (rows) and s = 65536 c (columns), whose output is
// (y - 1) 65536 + f.
TEST(BilinearInterpolation2, PipelineCoordinates) {
  struct Case {
    bool along_rows;
    std::int32_t index, lower, fraction;
  };
  const Case cases[] = {{true, 0, 6, 40569},
                        {true, 1, 10, 28086},
                        {true, 39, 155, 12483},
                        {false, 0, 6, 7281},
                        {false, 15, 59, 29127}};
  fv::Matrix<std::uint32_t> by_row(160, 64), by_col(160, 64), out_row(40, 16), out_col(40, 16);
  ASSERT_TRUE(by_row.ok() && by_col.ok() && out_row.ok() && out_col.ok());
  for (std::int32_t r = 0; r < 160; ++r)
    for (std::int32_t c = 0; c < 64; ++c) {
      by_row[r][c] = 65536u * static_cast<std::uint32_t>(r);
      by_col[r][c] = 65536u * static_cast<std::uint32_t>(c);
    }
  std::int32_t rows = 160, cols = 64;
  BilinearInterpolation2(by_row.get(), out_row.get(), &rows, &cols, 40, 16, 0);
  BilinearInterpolation2(by_col.get(), out_col.get(), &rows, &cols, 40, 16, 0);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << (c.along_rows ? "row " : "column ") << c.index);
    const std::uint64_t q = c.along_rows ? fv::resample_coordinate(160, c.index, 40, 16)
                                         : fv::resample_coordinate(64, c.index, 16, 16);
    EXPECT_EQ(q >> 16, static_cast<std::uint64_t>(c.lower + 1));
    EXPECT_EQ(q & 0xFFFFu, static_cast<std::uint64_t>(c.fraction));
    const std::uint32_t seen = c.along_rows ? out_row[c.index][5] : out_col[7][c.index];
    EXPECT_EQ(seen, 65536u * static_cast<std::uint32_t>(c.lower) +
                        static_cast<std::uint32_t>(c.fraction));
  }
}

// Sources smaller than half the output: the missing neighbour row or column
// -1 repeats the edge.  Two source rows (0, 100) into four output rows: rows
// 0 and 1 sample at or above source row 0 and take its value; an empty source
// writes nothing but still hands back the new counts.
TEST(BilinearInterpolation, SmallSources) {
  fv::Matrix<std::uint8_t> two(2, 1);
  ASSERT_TRUE(two.ok());
  two[1][0] = 100;
  const Values out = run_bytes(BilinearInterpolation, two.get(), 2, 1, 4, 1);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0u);
  // Then one third and two thirds of the way to row 1, with truncated weights.
  EXPECT_EQ(out[2], 100u * (2u * 4u * kOne22 / 6u - kOne22));
  EXPECT_EQ(out[3], 100u * (2u * 5u * kOne22 / 6u - kOne22));

  for (ByteResampler f : {BilinearInterpolation, Bilinear_Interpolation333}) {
    struct Size {
      std::int32_t rows, cols;
    };
    for (const Size s : {Size{0, 4}, Size{4, 0}, Size{-2, 3}}) {
      fv::Matrix<std::uint32_t> dst(2, 2);
      ASSERT_TRUE(dst.ok());
      std::int32_t rows = s.rows, cols = s.cols;
      std::uint8_t *none[4] = {nullptr, nullptr, nullptr, nullptr};
      f(none, dst.get(), &rows, &cols, 2, 2, 1);
      EXPECT_EQ(fv_test::values(dst, 2), Values(4, 0u));
      EXPECT_EQ(rows, 2);
      EXPECT_EQ(cols, 2);
    }
  }
}

// 1024 source columns into 1023 output columns: count 2^11 (l + 2) reaches
// 2^31 at the last column, past the exact range of the 11-bit form.  The
// coordinate wraps as 32-bit hardware forms it and the sample stays inside
// the source, so a constant row stays constant.
TEST(Bilinear_Interpolation333, CoordinateWrapStaysInside) {
  fv::Matrix<std::uint8_t> src(1, 1024);
  ASSERT_TRUE(src.ok());
  fv_test::fill(src, 1024, std::vector<std::uint8_t>(1024, 7));
  EXPECT_EQ(run_bytes(Bilinear_Interpolation333, src.get(), 1, 1024, 1, 1023),
            Values(1023, 7u * kOne22));
}

}  // namespace
