// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Template unpacking: nibble layout of both unpackers and the skeleton point
// lists.
#include "method/compare/unpack.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "support/test_support.hpp"

namespace {

using Plane = fv::Matrix<std::uint8_t>;

struct Planes {
  Plane a{160, 64}, b{160, 64}, c{160, 64}, d{160, 64};
  bool ok() const { return a.ok() && b.ok() && c.ok() && d.ok(); }
};

// Byte k of a packed plane lands in row k / 32, columns 2 (k % 32) and
// 2 (k % 32) + 1; both templates are unpacked in the same call.
struct ByteCase {
  int k;
  std::uint8_t byte;
  int row, col;
  std::uint8_t vein_hi, dir_hi, vein_lo, dir_lo;  // full unpacking (codes + 1)
};

TEST(Unpack, BytesLandInTheirPixels) {
  const ByteCase cases[] = {
      {0, 0xA5, 0, 0, 1, 3, 0, 6},      {5119, 0x7F, 159, 62, 0, 8, 1, 8},
      {33, 0x80, 1, 2, 1, 1, 0, 1},     {31, 0x08, 0, 62, 0, 1, 1, 1},
      {5088, 0xD3, 159, 0, 1, 6, 0, 4},
  };
  for (const ByteCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "k=" << c.k << " byte=" << int{c.byte});
    std::vector<std::uint8_t> p1(5120, 0), p2(5120, 0);
    p1[static_cast<std::size_t>(c.k)] = c.byte;
    p2[static_cast<std::size_t>(c.k)] = static_cast<std::uint8_t>(c.byte ^ 0xFF);
    Planes m;
    ASSERT_TRUE(m.ok());

    DecompressFeature(p1.data(), m.a.get(), m.b.get(), p2.data(), m.c.get(), m.d.get());
    EXPECT_EQ(m.a[c.row][c.col], c.vein_hi);
    EXPECT_EQ(m.b[c.row][c.col], c.dir_hi);
    EXPECT_EQ(m.a[c.row][c.col + 1], c.vein_lo);
    EXPECT_EQ(m.b[c.row][c.col + 1], c.dir_lo);
    // The second template holds the complement: vein bits and codes flip.
    EXPECT_EQ(m.c[c.row][c.col], 1 - c.vein_hi);
    EXPECT_EQ(m.d[c.row][c.col], 9 - c.dir_hi);
    EXPECT_EQ(m.c[c.row][c.col + 1], 1 - c.vein_lo);
    EXPECT_EQ(m.d[c.row][c.col + 1], 9 - c.dir_lo);

    decompressFeature_2DirectionFisrtSecond(p1.data(), m.a.get(), p2.data(), m.c.get());
    EXPECT_EQ(m.a[c.row][c.col], c.dir_hi - 1);
    EXPECT_EQ(m.a[c.row][c.col + 1], c.dir_lo - 1);
    EXPECT_EQ(m.c[c.row][c.col], 8 - c.dir_hi);
    EXPECT_EQ(m.c[c.row][c.col + 1], 8 - c.dir_lo);
  }
}

// Every pixel of the output planes is written from its own nibble: random
// packed bytes unpack to planes that repack to the same bytes.
TEST(Unpack, RandomBytesRepackExactly) {
  std::mt19937 rng(7);
  Planes m;
  Plane e(160, 64);
  ASSERT_TRUE(m.ok() && e.ok());
  for (int rep = 0; rep < fv_test::repeat(8); ++rep) {
    std::vector<std::uint8_t> p1(5120), p2(5120);
    for (auto &v : p1) v = static_cast<std::uint8_t>(rng());
    for (auto &v : p2) v = static_cast<std::uint8_t>(rng());
    for (int r = 0; r < 160; ++r) {
      std::memset(m.a[r], 0xEE, 64);
      std::memset(m.b[r], 0xEE, 64);
      std::memset(m.c[r], 0xEE, 64);
      std::memset(m.d[r], 0xEE, 64);
      std::memset(e[r], 0xEE, 64);
    }
    DecompressFeature(p1.data(), m.a.get(), m.b.get(), p2.data(), m.c.get(), m.d.get());
    for (int k = 0; k < 5120; ++k) {
      const int r = k / 32, c = 2 * (k % 32);
      const int full1 =
          m.a[r][c] << 7 | (m.b[r][c] - 1) << 4 | m.a[r][c + 1] << 3 | (m.b[r][c + 1] - 1);
      const int full2 =
          m.c[r][c] << 7 | (m.d[r][c] - 1) << 4 | m.c[r][c + 1] << 3 | (m.d[r][c + 1] - 1);
      ASSERT_EQ(full1, p1[static_cast<std::size_t>(k)]) << "k=" << k;
      ASSERT_EQ(full2, p2[static_cast<std::size_t>(k)]) << "k=" << k;
    }
    // The direction-only form drops the vein bits and keeps the codes 0..7.
    decompressFeature_2DirectionFisrtSecond(p1.data(), e.get(), p2.data(), m.a.get());
    for (int r = 0; r < 160; ++r)
      for (int c = 0; c < 64; ++c) {
        ASSERT_EQ(e[r][c], m.b[r][c] - 1) << r << "," << c;
        ASSERT_EQ(m.a[r][c], m.d[r][c] - 1) << r << "," << c;
      }
  }
}

struct PointLists {
  std::vector<std::uint8_t> l1 = std::vector<std::uint8_t>(4096, 0xCC);
  std::vector<std::uint8_t> l2 = std::vector<std::uint8_t>(4096, 0xCC);
  std::int32_t count(const std::vector<std::uint8_t> &l) const {
    std::int32_t n = -7;
    Get_Num_Thin_Points(l.data(), &n);
    return n;
  }
};

TEST(FindDataNew4k, ListsMatchingPixelsInScanOrder) {
  Plane m1(160, 64), m2(160, 64);
  ASSERT_TRUE(m1.ok() && m2.ok());
  // m1: three points out of scan order of insertion; m2: none equal to 1
  // (other values must not count).
  m1[5][3] = 1;
  m1[0][63] = 1;
  m1[159][0] = 1;
  m1[7][7] = 2;
  m2[3][3] = 2;
  PointLists p;
  FindDataNew4k(p.l1.data(), m1.get(), p.l2.data(), m2.get(), 160, 64, 1);
  EXPECT_EQ(p.count(p.l1), 3);
  EXPECT_EQ(p.count(p.l2), 0);
  const std::uint8_t rows[] = {0, 5, 159}, cols[] = {63, 3, 0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(p.l1[static_cast<std::size_t>(k)], rows[k]) << k;
    EXPECT_EQ(p.l1[static_cast<std::size_t>(2000 + k)], cols[k]) << k;
  }
  EXPECT_EQ(p.l1[3], 0xCC);     // nothing beyond the listed points
  EXPECT_EQ(p.l1[4000], 0xCC);  // bytes 4000..4091 stay as they were
  EXPECT_EQ(p.l2[0], 0xCC);

  // The value selects the pixels: 2 gives [7][7] and [3][3].
  FindDataNew4k(p.l1.data(), m1.get(), p.l2.data(), m2.get(), 160, 64, 2);
  EXPECT_EQ(p.count(p.l1), 1);
  EXPECT_EQ(p.count(p.l2), 1);
  EXPECT_EQ(p.l2[0], 3);
  EXPECT_EQ(p.l2[2000], 3);
}

TEST(FindDataNew4k, KeepsTheFirst2000Points) {
  Plane m1(160, 64), m2(160, 64);
  ASSERT_TRUE(m1.ok() && m2.ok());
  // 2001 set pixels in m1 (rows 0..30 full = 1984, then 17 of row 31);
  // exactly 2000 in m2.
  int n = 0;
  for (int r = 0; r < 160 && n < 2001; ++r)
    for (int c = 0; c < 64 && n < 2001; ++c, ++n) m1[r][c] = 1;
  for (int r = 0; r < 31; ++r)
    for (int c = 0; c < 64; ++c) m2[r][c] = 1;
  for (int c = 0; c < 16; ++c) m2[31][c] = 1;
  PointLists p;
  FindDataNew4k(p.l1.data(), m1.get(), p.l2.data(), m2.get(), 160, 64, 1);
  EXPECT_EQ(p.count(p.l1), 2000);
  EXPECT_EQ(p.count(p.l2), 2000);
  // Point 1999 is [31][15]; the 2001st pixel [31][16] is left out.
  EXPECT_EQ(p.l1[1999], 31);
  EXPECT_EQ(p.l1[2000 + 1999], 15);
  EXPECT_EQ(p.l1[4000], 0xCC);
}

TEST(FindDataNew4k, NoRowsGivesEmptyLists) {
  Plane m1(160, 64), m2(160, 64);
  ASSERT_TRUE(m1.ok() && m2.ok());
  m1[0][0] = 1;
  for (const int rows : {0, -5}) {
    PointLists p;
    FindDataNew4k(p.l1.data(), m1.get(), p.l2.data(), m2.get(), rows, 64, 1);
    EXPECT_EQ(p.count(p.l1), 0) << rows;
    EXPECT_EQ(p.count(p.l2), 0) << rows;
    EXPECT_EQ(p.l1[0], 0xCC) << rows;
  }
}

TEST(HasVeinPixel, LooksOnlyAtTheVeinBitsOfThePackedPlanes) {
  struct Row {
    const char *name;
    std::size_t offset;
    std::uint8_t value;
    bool vein;
  };
  const Row rows[] = {
      {"direction codes only", 100, 0x77, false},
      {"even pixel of byte 8", 8, 0x80, true},
      {"odd pixel of byte 5127", 5127, 0x08, true},
      {"small feature", 5128, 0xFF, false},
      {"head", 7, 0xFF, false},
  };
  for (const Row &r : rows) {
    std::vector<std::uint8_t> t(FV_TEMPLATE_SIZE, 0);
    for (std::size_t k = 8; k < 5128; ++k) t[k] = 0x77;
    t[r.offset] = r.value;
    EXPECT_EQ(fv::has_vein_pixel(t.data()), r.vein) << r.name;
  }
}

}  // namespace
