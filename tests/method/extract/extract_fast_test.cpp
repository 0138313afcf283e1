// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The fast forms of the extraction stages against their plain reference
// forms: the curvature and the roots on named and random operands (wrapped
// denominators, vanishing ones, saturated roots), and whole stages on random
// planes, including planes whose negative patterns (as the guided filter's
// detail boost leaves them) drive the curvature into wrap-around.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "api/extract.hpp"
#include "base/matrix.hpp"
#include "method/extract/area_filter.hpp"
#include "method/extract/curvature.hpp"
#include "method/extract/curvature_kernels.hpp"
#include "method/extract/gauss_blur.hpp"
#include "method/extract/guided_filter.hpp"
#include "method/extract/morphology.hpp"
#include "method/extract/niblack.hpp"
#include "method/extract/small_feature.hpp"
#include "method/extract/thinning.hpp"
#include "support/plane_values.hpp"
#include "support/test_support.hpp"

namespace {

// ---------------------------------------------------------------- roots

TEST(FastRoot, MatchesTheBitByBitRoot) {
  std::mt19937_64 rng(5);
  std::vector<std::uint64_t> xs = {0,
                                   1,
                                   2,
                                   3,
                                   4,
                                   UINT64_MAX,
                                   UINT64_MAX - 1,
                                   std::uint64_t{1} << 62,
                                   (std::uint64_t{1} << 63) - 1,
                                   std::uint64_t{1} << 63};
  // Around perfect squares, where a rounded double root lands on the wrong
  // side of an integer; k up to 2^32 - 1, the largest root.
  std::vector<std::uint64_t> ks = {
      1,           2,           65535,          65536,    3037000499u,   3037000500u,
      0xFFFFFFFEu, 0xFFFFFFFFu, (1u << 26) - 1, 1u << 26, (1u << 31) - 1};
  for (int n = 0; n < fv_test::repeat(20000); ++n) ks.push_back((rng() >> 32) >> (rng() % 32) | 1u);
  for (const std::uint64_t k : ks) {
    const std::uint64_t sq = k * k;
    xs.push_back(sq - 1);
    xs.push_back(sq);
    xs.push_back(sq + 1);
    xs.push_back(sq + 2 * k);  // (k + 1)^2 - 1
  }
  for (int n = 0; n < fv_test::repeat(20000); ++n) xs.push_back(rng() >> (rng() % 64));
  for (const std::uint64_t x : xs) ASSERT_EQ(fv::sqrt_ull_fast(x), fv::sqrt_ull(x)) << x;
}

// ---------------------------------------------------------------- curvature

// F values that reach every branch of the fast form: small, the vanishing
// denominators (2^27 - 16, 2^28 - 8, 2^29 - 4, 2^30 - 2) and their
// neighbours, the start of the wrapped denominator (about 2^26.3), radicands
// from 2^62 on (|F| >= 2^31 - 1), and F beyond 2^32, whose square wraps.
std::vector<std::int64_t> named_firsts() {
  std::vector<std::int64_t> f = {0,       1,     -1,    65536,    -65536,   (1 << 25) - 1,
                                 1 << 25, 92681, 92682, 85000000, 85100000, 90000000};
  for (const std::int64_t v :
       {(std::int64_t{1} << 27) - 16, (std::int64_t{1} << 28) - 8, (std::int64_t{1} << 29) - 4,
        (std::int64_t{1} << 30) - 2, (std::int64_t{1} << 31) - 1, std::int64_t{1} << 31,
        std::int64_t{1} << 32, (std::int64_t{1} << 32) + 1, std::int64_t{5} << 32})
    for (const std::int64_t d : {-2, -1, 0, 1, 2}) {
      f.push_back(v + d);
      f.push_back(-(v + d));
    }
  return f;
}

TEST(FastCurvature, MatchesReferenceOnNamedAndRandomOperands) {
  std::mt19937_64 rng(9);
  const std::vector<std::int64_t> firsts = named_firsts();
  const std::int64_t seconds[] = {0,
                                  1,
                                  -1,
                                  65536,
                                  -65536,
                                  INT32_MAX,
                                  INT32_MIN,
                                  1 << 30,
                                  -(1 << 30),
                                  std::int64_t{1} << 32,
                                  (std::int64_t{1} << 32) + 77,
                                  -(std::int64_t{3} << 33) - 5};
  for (const std::int64_t f : firsts)
    for (const std::int64_t s : seconds)
      ASSERT_EQ(fv::curvature(f, s), fv::curvature_reference(f, s)) << f << " " << s;
  for (int n = 0; n < fv_test::repeat(200000); ++n) {
    const unsigned bits = static_cast<unsigned>(rng() % 36);
    const std::int64_t f =
        static_cast<std::int64_t>(rng() >> (63 - bits)) - (std::int64_t{1} << bits);
    const std::int64_t s =
        static_cast<std::int64_t>(rng() >> (rng() % 64)) - (std::int64_t{1} << 40);
    ASSERT_EQ(fv::curvature(f, s), fv::curvature_reference(f, s)) << f << " " << s;
  }
}

// Every kernel the build has, over runs of lanes of several lengths (the
// vector forms finish odd lengths the plain way): an unflagged lane must hold
// the reference value, and a flagged one must be one the reference form is
// needed for (radicand of 2^62 or more, or a denominator below 2^32).
TEST(FastCurvature, EveryKernelMatchesReference) {
  const std::vector<fv::CurvatureKernels> kernels = fv_test::all_forms(fv::curvature_forms());
  std::mt19937_64 rng(37);
  const std::vector<std::int64_t> firsts = named_firsts();
  std::size_t named = 0;
  constexpr std::int32_t kMaxLanes = 19;
  for (int n = 0; n < fv_test::repeat(40000); ++n) {
    const std::int32_t count = 1 + n % kMaxLanes;
    std::int64_t f[kMaxLanes], s[kMaxLanes];
    for (std::int32_t k = 0; k < count; ++k) {
      const unsigned bits = static_cast<unsigned>(rng() % 36);
      f[k] = n % 2 == 0
                 ? firsts[named++ % firsts.size()]
                 : static_cast<std::int64_t>(rng() >> (63 - bits)) - (std::int64_t{1} << bits);
      s[k] = k == 0 ? INT32_MIN
                    : static_cast<std::int64_t>(rng() >> (rng() % 64)) - (std::int64_t{1} << 40);
    }
    for (const fv::CurvatureKernels &kn : kernels) {
      const char *name = fv::simd::isa_name(kn.isa);
      std::int32_t kappa[kMaxLanes];
      std::uint8_t slow[kMaxLanes];
      bool any = false;
      const bool flagged = kn.lanes(f, s, kappa, slow, count);
      for (std::int32_t k = 0; k < count; ++k) {
        any = any || slow[k] != 0;
        if (slow[k] == 0) {
          ASSERT_EQ(kappa[k], fv::curvature_reference(f[k], s[k]))
              << name << " F=" << f[k] << " S=" << s[k];
          continue;
        }
        // A flagged lane: the radicand is at least 2^62, or the reference
        // denominator is below 2^32 in magnitude (0 and -1 included).
        const std::uint64_t uf = static_cast<std::uint64_t>(f[k]);
        const std::uint64_t x = uf * uf + (std::uint64_t{1} << 32);
        if (x >= std::uint64_t{1} << 62) continue;
        const std::uint64_t den = (x >> 16) * fv::sqrt_ull(x);
        const std::uint64_t mag = den >> 63 ? 0 - den : den;
        ASSERT_LT(mag, std::uint64_t{1} << 32) << name << " needlessly flagged F=" << f[k];
      }
      ASSERT_EQ(flagged, any) << name;
    }
  }
}

// Quotients |S| 2^32 / |den| just below an integer, found by search: there
// the rounded denominator makes the double estimate reach the integer, and
// the integer step must take it back.
TEST(FastCurvature, EstimatesThatOvershootAreCorrected) {
  struct Pair {
    std::int64_t f, s;
  } const pairs[] = {{47434146, 1895853224},  {11831443, 1777052535},   {671083402, 1708647153},
                     {511971335, 1257222637}, {1680129912, 2062272842}, {1532987823, 1450596469}};
  for (const Pair &p : pairs)
    for (const std::int64_t sign : {1, -1}) {
      const std::int64_t f = p.f * sign, sv = p.s * sign;
      const std::int64_t fs[4] = {f, -f, f, -f}, ss[4] = {sv, sv, -sv, -sv};
      for (const fv::CurvatureKernels &kn : fv_test::all_forms(fv::curvature_forms())) {
        std::int32_t kappa[4];
        std::uint8_t slow[4];
        kn.lanes(fs, ss, kappa, slow, 4);
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(kappa[k], fv::curvature_reference(fs[k], ss[k]))
              << fv::simd::isa_name(kn.isa) << " " << fs[k] << " " << ss[k];
      }
    }
}

// Every kernel's row form over runs of pixels of every length around its
// batches (four pixels at a time and the rest one by one in the NEON form,
// sixteen per batch), on grey, mixed and wrapping planes.
TEST(FastCurvature, EveryRowFormMatchesTheReferenceRow) {
  std::mt19937 rng(41);
  constexpr std::int32_t kCols = 40;
  fv::Matrix<std::uint32_t> p(3, kCols + 2);
  for (int n = 0; n < fv_test::repeat(400); ++n) {
    const int kind = n % 4;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < kCols + 2; ++j) p[i][j] = fv_test::draw_plane_value(rng, kind);
    const std::int32_t count = 1 + n % kCols;
    std::vector<std::int32_t> want(8 * static_cast<std::size_t>(count));
    fv::curvatures_row_reference(p.get(), 1, 1, count, want.data());
    for (const fv::CurvatureKernels &kn : fv_test::all_forms(fv::curvature_forms())) {
      std::vector<std::int32_t> got(want.size(), 0x5A5A5A5A);
      kn.row(p.get(), 1, 1, count, got.data());
      ASSERT_EQ(got, want) << fv::simd::isa_name(kn.isa) << " kind " << kind << " count " << count;
    }
  }
}

TEST(FastCurvature, EightCurvaturesMatchReference) {
  std::mt19937 rng(13);
  fv::Matrix<std::uint32_t> p(3, 3);
  for (int n = 0; n < fv_test::repeat(40000); ++n) {
    const int kind = n % 4;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) p[i][j] = fv_test::draw_plane_value(rng, kind);
    std::int32_t got[8], want[8];
    fv::curvatures(p.get(), 1, 1, got);
    fv::curvatures_reference(p.get(), 1, 1, want);
    for (int k = 0; k < 8; ++k) ASSERT_EQ(got[k], want[k]) << "kind " << kind << " code " << k;
  }
}

// ---------------------------------------------------------------- stages

// A rows x cols plane of one kind of values; kind 4 is a smooth grey ramp
// with a block of negative patterns, as a dark finger edge leaves it.
void random_plane(std::mt19937 &rng, const fv::Matrix<std::uint32_t> &m, std::int32_t rows,
                  std::int32_t cols, int kind) {
  for (std::int32_t i = 0; i < rows; ++i)
    for (std::int32_t j = 0; j < cols; ++j) {
      if (kind < 4) {
        m[i][j] = fv_test::draw_plane_value(rng, kind);
      } else {
        const bool dark = i > rows / 3 && i < rows / 2 && j < cols / 4;
        m[i][j] = dark ? 0u - (rng() % (30u << 16))
                       : static_cast<std::uint32_t>((60 + i + j) << 16) + rng() % 4096;
      }
    }
}

// A rows x cols copy of m.
template <typename T>
struct Copy : fv::Matrix<T> {
  Copy(const fv::Matrix<T> &m, std::int32_t rows, std::int32_t cols) : fv::Matrix<T>(rows, cols) {
    for (std::int32_t i = 0; i < rows; ++i)
      for (std::int32_t j = 0; j < cols; ++j) (*this)[i][j] = m[i][j];
  }
};

struct PlaneSize {
  std::int32_t rows, cols;
};
constexpr PlaneSize kSizes[] = {{160, 64}, {40, 16}, {21, 7}, {3, 3}};

TEST(FastStages, SmallFeatureAndNiblackMatchReference) {
  std::mt19937 rng(17);
  for (const PlaneSize sz : kSizes)
    for (int kind = 0; kind < 5; ++kind)
      for (int n = 0; n < fv_test::repeat(3); ++n) {
        const fv::Matrix<std::uint32_t> input(sz.rows, sz.cols);
        random_plane(rng, input, sz.rows, sz.cols, kind);
        const Copy<std::uint32_t> a(input, sz.rows, sz.cols);
        const Copy<std::uint32_t> b(input, sz.rows, sz.cols);
        fv::Matrix<std::uint8_t> code_a(sz.rows, sz.cols), code_b(sz.rows, sz.cols);
        ASSERT_TRUE(fv::qulv_small(a.get(), code_a.get(), sz.rows, sz.cols));
        ASSERT_TRUE(fv::qulv_small_reference(b.get(), code_b.get(), sz.rows, sz.cols));
        ASSERT_EQ(fv_test::values(code_a, sz.cols), fv_test::values(code_b, sz.cols))
            << sz.rows << "x" << sz.cols << " kind " << kind;

        const Copy<std::uint32_t> c(input, sz.rows, sz.cols);
        const Copy<std::uint32_t> d(input, sz.rows, sz.cols);
        fv::Matrix<std::uint8_t> vein_c(sz.rows, sz.cols), vein_d(sz.rows, sz.cols);
        fv::Matrix<std::uint8_t> dir_c(sz.rows, sz.cols), dir_d(sz.rows, sz.cols);
        ASSERT_TRUE(fv::qulv_niblack(c.get(), vein_c.get(), dir_c.get(), sz.rows, sz.cols));
        ASSERT_TRUE(
            fv::qulv_niblack_reference(d.get(), vein_d.get(), dir_d.get(), sz.rows, sz.cols));
        ASSERT_EQ(fv_test::values(c, sz.cols), fv_test::values(d, sz.cols));
        ASSERT_EQ(fv_test::values(vein_c, sz.cols), fv_test::values(vein_d, sz.cols));
        ASSERT_EQ(fv_test::values(dir_c, sz.cols), fv_test::values(dir_d, sz.cols));

        // Niblack alone on the raw plane, whose sums of squares wrap.
        fv::Matrix<std::uint8_t> out_e(sz.rows, sz.cols), out_f(sz.rows, sz.cols);
        ASSERT_TRUE(fv::niblack(input.get(), out_e.get(), sz.rows, sz.cols, 17));
        ASSERT_TRUE(fv::niblack_reference(input.get(), out_f.get(), sz.rows, sz.cols, 17));
        ASSERT_EQ(fv_test::values(out_e, sz.cols), fv_test::values(out_f, sz.cols));
      }
}

// Both blur modes on planes of every value kind (negative patterns make the
// running sums wrap), at the smallest sizes the fast form takes and below.
TEST(FastStages, GaussBlurMatchesReference) {
  std::mt19937 rng(61);
  for (const PlaneSize sz : {PlaneSize{160, 64}, PlaneSize{40, 16}, PlaneSize{5, 5},
                             PlaneSize{3, 3}, PlaneSize{4, 9}, PlaneSize{1, 7}})
    for (int kind = 0; kind < 5; ++kind)
      for (const std::int32_t mode : {1, 2}) {
        const fv::Matrix<std::uint32_t> a(sz.rows, sz.cols);
        random_plane(rng, a, sz.rows, sz.cols, kind);
        const Copy<std::uint32_t> b(a, sz.rows, sz.cols);
        ASSERT_TRUE(fv::gauss_blur(a.get(), sz.cols, sz.rows, mode));
        ASSERT_TRUE(fv::gauss_blur_reference(b.get(), sz.cols, sz.rows, mode));
        ASSERT_EQ(fv_test::values(a, sz.cols), fv_test::values(b, sz.cols))
            << sz.rows << "x" << sz.cols << " kind " << kind << " mode " << mode;
      }
}

// The guided filter's exact divisions on quotients right next to integers:
// remainders 0, 1 and n - 1 for the window counts, and coefficient
// numerators xs 2^22 just below a multiple k den of the denominator (den is
// chosen so that k den - j is a multiple of 2^22), where a rounded estimate
// reaches k.
TEST(FastDivisions, MatchPlainDivision) {
  using fv::guided_detail::divide_by_count;
  using fv::guided_detail::divide_coefficient;
  std::mt19937_64 rng(71);
  for (std::uint32_t n = 1; n <= 169; ++n) {
    const double inv = 1.0 / static_cast<double>(n);
    for (int t = 0; t < fv_test::repeat(300); ++t) {
      const std::uint64_t q = rng() >> (rng() % 64);
      for (const std::uint64_t rem : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{n - 1}}) {
        const std::uint64_t p = q * n + rem;  // may wrap: any word is a valid p
        ASSERT_EQ(divide_by_count(p, n, inv), p / n) << p << " / " << n;
      }
    }
    ASSERT_EQ(divide_by_count(UINT64_MAX, n, inv), UINT64_MAX / n);
  }
  for (int t = 0; t < fv_test::repeat(100000); ++t) {
    const std::uint64_t k = (rng() % (std::uint64_t{1} << 22)) | 1u;  // odd: invertible mod 2^22
    const std::uint64_t j = 1 + rng() % 1024;
    // k^-1 modulo 2^22 by Newton steps.
    std::uint64_t inv = k;
    for (int s = 0; s < 5; ++s) inv *= 2 - k * inv;
    const std::uint64_t low = (j * inv) & ((std::uint64_t{1} << 22) - 1);
    // den < 2^40, so k den < 2^62 does not wrap and xs < 2^40.
    const std::uint64_t den = (rng() % (std::uint64_t{1} << 18)) << 22 | low;
    if (den <= j) continue;
    const std::uint64_t num = k * den - j;  // a multiple of 2^22
    const std::uint64_t xs = num >> 22;
    ASSERT_EQ(divide_coefficient(xs, den), num / den) << xs << " " << den;
    ASSERT_EQ(divide_coefficient(xs, den + 1), num / (den + 1));
  }
}

// Grey x 2^22 planes as the first resampling writes them: random grey
// levels, a smooth ramp, large steps between black and white, and a constant.
TEST(FastStages, GuideFilterMatchesReference) {
  std::mt19937 rng(19);
  for (const PlaneSize sz : {PlaneSize{160, 64}, PlaneSize{13, 13}, PlaneSize{40, 30}})
    for (int kind = 0; kind < 4; ++kind)
      for (int n = 0; n < fv_test::repeat(4); ++n) {
        fv::Matrix<std::uint32_t> a(sz.rows, sz.cols);
        for (std::int32_t i = 0; i < sz.rows; ++i)
          for (std::int32_t j = 0; j < sz.cols; ++j) {
            std::uint32_t grey = 0;
            if (kind == 0) grey = static_cast<std::uint32_t>(rng() % 256) << 22;
            if (kind == 1)
              grey = static_cast<std::uint32_t>((i + 2 * j) % 256) << 22 | rng() % 4096;
            if (kind == 2) grey = rng() % 3 == 0 ? 255u << 22 : rng() % 5;
            if (kind == 3) grey = 100u << 22;
            a[i][j] = grey;
          }
        const Copy<std::uint32_t> b(a, sz.rows, sz.cols);
        ASSERT_TRUE(fv::guide_filter(a.get(), sz.rows, sz.cols));
        ASSERT_TRUE(fv::guide_filter_reference(b.get(), sz.rows, sz.cols));
        ASSERT_EQ(fv_test::values(a, sz.cols), fv_test::values(b, sz.cols))
            << sz.rows << "x" << sz.cols << " kind " << kind;
      }
}

// Random 0/1 maps of several densities, and solid blocks touching the edges.
TEST(FastStages, ThinningMatchesReference) {
  std::mt19937 rng(23);
  for (const PlaneSize sz : {PlaneSize{160, 64}, PlaneSize{7, 9}, PlaneSize{50, 63},
                             PlaneSize{1, 1}, PlaneSize{2, 64}, PlaneSize{33, 70}})
    for (const unsigned density : {5u, 30u, 50u, 70u, 95u, 100u}) {
      fv::Matrix<std::uint8_t> a(sz.rows, sz.cols);
      for (std::int32_t i = 0; i < sz.rows; ++i)
        for (std::int32_t j = 0; j < sz.cols; ++j) a[i][j] = rng() % 100 < density ? 1 : 0;
      const Copy<std::uint8_t> b(a, sz.rows, sz.cols);
      ASSERT_TRUE(fv::thin(a.get(), sz.rows, sz.cols));
      ASSERT_TRUE(fv::thin_reference(b.get(), sz.rows, sz.cols));
      ASSERT_EQ(fv_test::values(a, sz.cols), fv_test::values(b, sz.cols))
          << sz.rows << "x" << sz.cols << " density " << density;
    }
}

// Random maps of several densities (many components, holes, diagonal
// contacts), stray values other than 0 and 1, and area limits around the
// component sizes, with and without the complement.
TEST(FastStages, AreaFilterMatchesReference) {
  std::mt19937 rng(47);
  for (const PlaneSize sz :
       {PlaneSize{160, 64}, PlaneSize{1, 1}, PlaneSize{1, 40}, PlaneSize{9, 3}})
    for (const unsigned density : {10u, 35u, 50u, 60u, 90u})
      for (const std::int32_t min_area : {-1, 1, 2, 5, 50, 100, 100000})
        for (const std::int32_t complement : {0, 1}) {
          fv::Matrix<std::uint8_t> a(sz.rows, sz.cols);
          for (std::int32_t i = 0; i < sz.rows; ++i)
            for (std::int32_t j = 0; j < sz.cols; ++j)
              a[i][j] = rng() % 100 < density ? (rng() % 50 == 0 ? 3 : 1) : 0;
          const Copy<std::uint8_t> b(a, sz.rows, sz.cols);
          ASSERT_TRUE(fv::bwlabel_arear_filter(a.get(), sz.rows, sz.cols, min_area, complement));
          ASSERT_TRUE(
              fv::bwlabel_arear_filter_reference(b.get(), sz.rows, sz.cols, min_area, complement));
          ASSERT_EQ(fv_test::values(a, sz.cols), fv_test::values(b, sz.cols))
              << sz.rows << "x" << sz.cols << " density " << density << " min " << min_area;
        }
}

// Dilation and the complemented median on random maps of several densities
// and sizes (the narrowest with an interior, 64 columns, wider ones that go
// the plain way), and maps with stray values other than 0 and 1.
TEST(FastStages, DilationAndMedianMatchReference) {
  std::mt19937 rng(53);
  for (const PlaneSize sz : {PlaneSize{160, 64}, PlaneSize{3, 3}, PlaneSize{2, 10},
                             PlaneSize{17, 33}, PlaneSize{12, 70}})
    for (const unsigned density : {5u, 30u, 50u, 80u, 100u})
      for (const bool stray : {false, true}) {
        fv::Matrix<std::uint8_t> a(sz.rows, sz.cols);
        for (std::int32_t i = 0; i < sz.rows; ++i)
          for (std::int32_t j = 0; j < sz.cols; ++j)
            a[i][j] = rng() % 100 < density ? (stray && rng() % 20 == 0 ? 2 : 1) : 0;
        const Copy<std::uint8_t> b(a, sz.rows, sz.cols);
        ASSERT_TRUE(fv::img_dilation(a.get(), sz.rows, sz.cols));
        ASSERT_TRUE(fv::img_dilation_reference(b.get(), sz.rows, sz.cols));
        ASSERT_EQ(fv_test::values(a, sz.cols), fv_test::values(b, sz.cols))
            << "dilation " << sz.rows << "x" << sz.cols << " density " << density;
        ASSERT_TRUE(fv::median_filter(a.get(), sz.rows, sz.cols));
        ASSERT_TRUE(fv::median_filter_reference(b.get(), sz.rows, sz.cols));
        ASSERT_EQ(fv_test::values(a, sz.cols), fv_test::values(b, sz.cols))
            << "median " << sz.rows << "x" << sz.cols << " density " << density;
      }
}

TEST(FastStages, RotationMatchesReference) {
  std::mt19937 rng(29);
  for (const PlaneSize sz : {PlaneSize{1, 1}, PlaneSize{3, 2}, PlaneSize{31, 33}, PlaneSize{64, 32},
                             PlaneSize{672, 380}, PlaneSize{97, 65}}) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(sz.rows) * sz.cols);
    for (std::uint8_t &v : image) v = static_cast<std::uint8_t>(rng());
    // The image is sz.rows wide and sz.cols high.
    fv::Matrix<std::uint8_t> a(sz.rows, sz.cols), b(sz.rows, sz.cols);
    fv::rotate_image(image.data(), sz.rows, sz.cols, a.get());
    fv::rotate_image_reference(image.data(), sz.rows, sz.cols, b.get());
    ASSERT_EQ(fv_test::values(a, sz.cols), fv_test::values(b, sz.cols))
        << sz.rows << "x" << sz.cols;
  }
}

}  // namespace
