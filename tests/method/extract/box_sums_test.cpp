// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Clipped box sums: the window counts, the row-pointer box filters against
// direct clipped sums (wrapping included), the contiguous sums against them,
// and every form of the row kernels against the plain arithmetic.
#include "method/extract/box_sums.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/arith.hpp"
#include "fingervein/fingervein.h"
#include "method/extract/box_sums_kernels.hpp"
#include "support/test_support.hpp"

namespace {

struct PlaneSize {
  std::int32_t rows, cols;
};

TEST(BoxFilter, WindowCounts) {
  struct Probe {
    std::int32_t rows, cols, radius, i, j, expected;
  };
  const Probe probes[] = {
      {5, 5, 1, 0, 0, 4},        {5, 5, 1, 4, 4, 4},      {5, 5, 1, 0, 2, 6},
      {5, 5, 1, 2, 4, 6},        {5, 5, 1, 2, 2, 9},      {160, 64, 6, 0, 0, 49},
      {160, 64, 6, 159, 63, 49}, {160, 64, 6, 0, 32, 91}, {160, 64, 6, 80, 32, 169},
      {160, 64, 6, 3, 3, 100},   {3, 2, 6, 1, 1, 6},      {4, 1, 1, 0, 0, 2},
  };
  for (const Probe &p : probes) {
    SCOPED_TRACE(testing::Message() << p.rows << "x" << p.cols << " r" << p.radius << " [" << p.i
                                    << "][" << p.j << "]");
    fv::Matrix<std::int32_t> ones(p.rows, p.cols);
    ASSERT_TRUE(ones.ok());
    fv_test::fill(ones, p.cols,
                  std::vector<std::int32_t>(static_cast<std::size_t>(p.rows * p.cols), 1));
    BoxFilterInt(ones.get(), p.rows, p.cols, p.radius);
    EXPECT_EQ(ones[p.i][p.j], p.expected);
  }
}

// Clipped window sum computed directly, modulo 2^bits of U.
template <typename U>
U clipped_sum(const std::vector<U> &v, std::int32_t rows, std::int32_t cols, std::int32_t radius,
              std::int32_t i, std::int32_t j) {
  U s = 0;
  for (std::int32_t a = i - radius; a <= i + radius; ++a)
    for (std::int32_t b = j - radius; b <= j + radius; ++b)
      if (a >= 0 && a < rows && b >= 0 && b < cols) s += v[static_cast<std::size_t>(a * cols + b)];
  return s;
}

// Both box sums equal the direct clipped sums for every size, including planes
// smaller than the window, a negative radius (empty window, sum 0) and values
// whose sums wrap at 32 and 64 bits.
TEST(BoxFilter, MatchesClippedWindowSums) {
  std::mt19937_64 rng(11);
  for (int it = 0; it < fv_test::repeat(200); ++it) {
    const std::int32_t rows = 1 + static_cast<std::int32_t>(rng() % 12);
    const std::int32_t cols = 1 + static_cast<std::int32_t>(rng() % 12);
    const std::int32_t radius = static_cast<std::int32_t>(rng() % 9) - 1;
    const bool small = (it % 3) == 0;
    SCOPED_TRACE(testing::Message() << rows << "x" << cols << " radius " << radius);
    const std::size_t n = static_cast<std::size_t>(rows * cols);
    std::vector<std::uint32_t> v32(n);
    std::vector<std::uint64_t> v64(n);
    for (std::size_t k = 0; k < n; ++k) {
      v64[k] = small ? rng() % 1000u : rng();
      v32[k] = static_cast<std::uint32_t>(v64[k]);
    }
    fv::Matrix<std::int32_t> p32(rows, cols);
    fv::Matrix<std::uint64_t> p64(rows, cols);
    ASSERT_TRUE(p32.ok() && p64.ok());
    for (std::size_t k = 0; k < n; ++k) {
      p32[static_cast<std::int32_t>(k) / cols][k % static_cast<std::size_t>(cols)] =
          fv::as_s32(v32[k]);
      p64[static_cast<std::int32_t>(k) / cols][k % static_cast<std::size_t>(cols)] = v64[k];
    }
    BoxFilterInt(p32.get(), rows, cols, radius);
    BoxFilterUlonglong(p64.get(), rows, cols, radius);
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) {
        ASSERT_EQ(p32[i][j], fv::as_s32(clipped_sum(v32, rows, cols, radius, i, j)))
            << i << "," << j;
        ASSERT_EQ(p64[i][j], clipped_sum(v64, rows, cols, radius, i, j)) << i << "," << j;
      }
  }
}

TEST(BoxFilter, EmptyPlaneTouchesNothing) {
  std::int32_t *none32[2] = {nullptr, nullptr};
  std::uint64_t *none64[2] = {nullptr, nullptr};
  BoxFilterInt(none32, 0, 5, 1);
  BoxFilterInt(none32, 2, 0, 1);
  BoxFilterUlonglong(none64, 0, 5, 1);
  BoxFilterUlonglong(none64, 2, 0, -1);
  std::uint32_t *none[2] = {nullptr, nullptr};
  GuideFilter(none, 0, 5);
  GuideFilter(none, 2, 0);
  SUCCEED();
}

// Every row kernel the build has against the plain step, on random words
// (sums that wrap), for every combination of entering and leaving rows and
// for lengths around the vector widths; out may be prev.
TEST(FastBoxSums, EveryRowKernelMatchesThePlainStep) {
  std::mt19937_64 rng(41);
  for (std::size_t n = 0; n < 38; ++n)
    for (int combo = 0; combo < 4; ++combo) {
      std::vector<std::uint64_t> prev(n), enter(n), leave(n), want(n);
      for (std::size_t j = 0; j < n; ++j) {
        prev[j] = rng();
        enter[j] = rng();
        leave[j] = rng();
      }
      const std::uint64_t *e = combo & 1 ? enter.data() : nullptr;
      const std::uint64_t *l = combo & 2 ? leave.data() : nullptr;
      for (std::size_t j = 0; j < n; ++j)
        want[j] = prev[j] + (e != nullptr ? e[j] : 0) - (l != nullptr ? l[j] : 0);
      for (const fv::BoxSumsKernels &k : fv_test::all_forms(fv::box_sums_forms())) {
        const char *name = fv::simd::isa_name(k.isa);
        std::vector<std::uint64_t> out(n, 7);
        k.window_step(prev.data(), e, l, out.data(), n);
        ASSERT_EQ(out, want) << name << " n " << n << " combo " << combo;
        std::vector<std::uint64_t> in_place = prev;
        k.window_step(in_place.data(), e, l, in_place.data(), n);
        ASSERT_EQ(in_place, want) << name << " in place, n " << n << " combo " << combo;
      }
    }
}

// The contiguous clipped box sums against the row-pointer reference, for
// radii smaller and larger than the plane, on random (wrapping) words.
TEST(FastBoxSums, ContiguousSumsMatchTheReference) {
  std::mt19937_64 rng(43);
  for (const PlaneSize sz :
       {PlaneSize{160, 64}, PlaneSize{5, 5}, PlaneSize{1, 9}, PlaneSize{13, 2}})
    for (const std::int32_t r : {0, 1, 6, 17}) {
      const std::size_t n = static_cast<std::size_t>(sz.rows) * sz.cols;
      std::vector<std::uint64_t> in(n), out(n), scratch(n);
      fv::Matrix<std::uint64_t> want(sz.rows, sz.cols);
      for (std::size_t k = 0; k < n; ++k) {
        in[k] = rng() >> (rng() % 2 ? 0 : 30);
        want[static_cast<std::int32_t>(k / sz.cols)][k % sz.cols] = in[k];
      }
      ASSERT_TRUE(fv::box_filter(want.get(), sz.rows, sz.cols, r));
      fv::box_sum_u64(in.data(), out.data(), scratch.data(), sz.rows, sz.cols, r);
      ASSERT_EQ(out, fv_test::values(want, sz.cols)) << sz.rows << "x" << sz.cols << " r " << r;
      fv::box_sum_u64(in.data(), in.data(), scratch.data(), sz.rows, sz.cols, r);
      ASSERT_EQ(in, out) << "in place";
    }
}

// Every row-sum form against the plain clipped window sums, on random words
// (sums that wrap), for radii below, around and above the row length and
// lengths around the vector widths.
TEST(BoxRowSums, EveryFormMatchesThePlainWindowSums) {
  std::mt19937_64 rng(97);
  for (std::size_t n = 0; n < 41; ++n)
    for (const std::int32_t r : {0, 1, 2, 3, 6, 9, 17, 40}) {
      std::vector<std::uint64_t> in(n), want(n);
      for (std::uint64_t &v : in) v = rng() >> (rng() % 2 ? 0 : 40);
      for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < n; ++k)
          if (k + static_cast<std::size_t>(r) >= j && k <= j + static_cast<std::size_t>(r))
            want[j] += in[k];
      for (const fv::BoxSumsKernels &k : fv_test::all_forms(fv::box_sums_forms())) {
        std::vector<std::uint64_t> out(n, 7);
        k.row_sums(in.data(), out.data(), n, r);
        ASSERT_EQ(out, want) << fv::simd::isa_name(k.isa) << " n " << n << " r " << r;
      }
    }
}

}  // namespace
