// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Row-pointer matrices: zeroed on creation for every element type, and the
// degenerate sizes that callers may pass.
#include <gtest/gtest.h>

#include "base/matrix.hpp"
#include "fingervein/fingervein.h"

namespace {

template <typename T>
struct Api;
template <>
struct Api<uint8_t> {
  static uint8_t **make(int32_t r, uint32_t c) { return Make2DArrayUInt8(r, c); }
  static void free(uint8_t **m, int32_t r) { Free2DArrayUInt8(m, r); }
};
template <>
struct Api<int32_t> {
  static int32_t **make(int32_t r, uint32_t c) { return Make2DArrayInt(r, c); }
  static void free(int32_t **m, int32_t r) { Free2DArrayInt(m, r); }
};
template <>
struct Api<uint32_t> {
  static uint32_t **make(int32_t r, uint32_t c) { return Make2DArrayUInt(r, c); }
  static void free(uint32_t **m, int32_t r) { Free2DArrayUInt(m, r); }
};
template <>
struct Api<uint64_t> {
  static uint64_t **make(int32_t r, uint32_t c) { return Make2DArrayUlonglong(r, c); }
  static void free(uint64_t **m, int32_t r) { Free2DArrayUlonglong(m, r); }
};

template <typename T>
class MatrixTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<uint8_t, int32_t, uint32_t, uint64_t>;
TYPED_TEST_SUITE(MatrixTest, ElementTypes);

TYPED_TEST(MatrixTest, FreshMatrixIsZeroAndRowsAreSeparate) {
  TypeParam **m = Api<TypeParam>::make(160, 64);
  ASSERT_NE(m, nullptr);
  for (int r = 0; r < 160; ++r) {
    ASSERT_NE(m[r], nullptr);
    for (int c = 0; c < 64; ++c) ASSERT_EQ(m[r][c], TypeParam{0}) << r << "," << c;
  }
  m[0][63] = static_cast<TypeParam>(~TypeParam{0});  // writing a row end touches no other row
  EXPECT_EQ(m[1][0], TypeParam{0});
  Api<TypeParam>::free(m, 160);
}

TYPED_TEST(MatrixTest, DegenerateSizes) {
  for (int32_t rows : {0, -3}) {
    TypeParam **m = Api<TypeParam>::make(rows, 8);
    ASSERT_NE(m, nullptr);
    Api<TypeParam>::free(m, rows);
  }
  TypeParam **one = Api<TypeParam>::make(1, 0);
  ASSERT_NE(one, nullptr);
  Api<TypeParam>::free(one, 1);
  Api<TypeParam>::free(nullptr, 4);  // ignored
}

}  // namespace
