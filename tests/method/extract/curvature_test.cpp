// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Integer square roots, the 16.16 direction constants, the eight-direction
// curvature estimate (against a reference with explicit modular arithmetic)
// and the direction code rule.
#include "method/extract/curvature.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fingervein/fingervein.h"
#include "support/plane_values.hpp"
#include "support/test_support.hpp"

namespace {

constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;

// ---------------------------------------------------------------- roots

TEST(IntegerRoots, ExhaustiveBelow2To20) {
  std::uint64_t k = 0;
  for (std::uint64_t x = 0; x < (1u << 20); ++x) {
    if ((k + 1) * (k + 1) <= x) ++k;
    ASSERT_EQ(SqrtULL(x), k) << x;
    ASSERT_EQ(SqrtLL(static_cast<std::int64_t>(x)), static_cast<std::int64_t>(k)) << x;
  }
}

// k^2 - 1, k^2 and k^2 + 1 for the edges and many random k.
TEST(IntegerRoots, AroundPerfectSquares) {
  std::mt19937 rng(7);
  std::vector<std::uint64_t> ks = {1,
                                   2,
                                   3,
                                   65535,
                                   65536,
                                   65537,
                                   (1u << 31) - 1,
                                   1u << 31,
                                   (1u << 31) + 1,
                                   3037000499u,
                                   0xFFFFFFFEu,
                                   0xFFFFFFFFu};
  for (int n = 0; n < fv_test::repeat(20000); ++n) ks.push_back(rng() | 1u);
  for (int n = 0; n < fv_test::repeat(2000); ++n) ks.push_back(rng() >> (rng() % 32));
  for (const std::uint64_t k : ks) {
    if (k == 0) continue;
    const std::uint64_t sq = k * k;
    EXPECT_EQ(SqrtULL(sq - 1), k - 1) << k;
    EXPECT_EQ(SqrtULL(sq), k) << k;
    EXPECT_EQ(SqrtULL(sq + 1), k) << k;
    if (k < (1u << 31)) {  // the signed root is exact below 2^62
      const auto s = static_cast<std::int64_t>(sq);
      EXPECT_EQ(SqrtLL(s - 1), static_cast<std::int64_t>(k - 1)) << k;
      EXPECT_EQ(SqrtLL(s), static_cast<std::int64_t>(k)) << k;
      EXPECT_EQ(SqrtLL(s + 1), static_cast<std::int64_t>(k)) << k;
    }
  }
}

TEST(IntegerRoots, NamedValues) {
  struct Row {
    std::int64_t x;
    std::int64_t root;
  };
  const Row signed_rows[] = {
      {-1, -1},
      {INT64_MIN, -1},
      {0, 0},
      {std::int64_t{1} << 32, 65536},
      {(std::int64_t{1} << 62) - 1, (std::int64_t{1} << 31) - 1},
      // From 2^62 on every trial square from bit 30 on wraps past 2^63 and
      // reads as negative: the root saturates at 2^32 - 1.
      {std::int64_t{1} << 62, 0xFFFFFFFF},
      {INT64_MAX, 0xFFFFFFFF},
  };
  for (const Row &r : signed_rows) EXPECT_EQ(SqrtLL(r.x), r.root) << "SqrtLL(" << r.x << ")";

  EXPECT_EQ(SqrtULL(0), 0u);
  EXPECT_EQ(SqrtULL(kTwo32), 65536u);
  EXPECT_EQ(SqrtULL(UINT64_MAX), 0xFFFFFFFFu);
  EXPECT_EQ(SqrtULL(std::uint64_t{1} << 62), std::uint64_t{1} << 31);
}

// ---------------------------------------------------------------- constants

TEST(DirectionConstants, MatchTrigonometryAndPrintedValues) {
  using namespace fv::direction;
  const double pi = std::acos(-1.0);
  const double c225 = std::cos(pi / 8);
  const double s225 = std::sin(pi / 8);
  struct Row {
    const char *name;
    std::int32_t value;
    double real;
    std::int32_t printed;
  };
  const Row rows[] = {
      {"cos 22.5", kCos225, c225, 60547},           {"sin 22.5", kSin225, s225, 25080},
      {"cos 45", kCos45, std::cos(pi / 4), 46341},  {"cos^2 22.5", kCos2_225, c225 * c225, 55938},
      {"sin^2 22.5", kSin2_225, s225 * s225, 9598},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(r.value, r.printed) << r.name;
    EXPECT_EQ(r.value, std::lround(r.real * 65536.0)) << r.name;
  }
}

// ---------------------------------------------------------------- reference

std::int64_t ref_s32(std::uint32_t u) {
  return u >= 0x80000000u ? std::int64_t{u} - static_cast<std::int64_t>(kTwo32) : std::int64_t{u};
}

// The signed value of a 64-bit pattern.
std::int64_t ref_s64(std::uint64_t u) {
  return u >= (std::uint64_t{1} << 63) ? -static_cast<std::int64_t>(~u) - 1
                                       : static_cast<std::int64_t>(u);
}

// floor(v / 2^16).
std::int64_t ref_shift16(std::int64_t v) {
  std::int64_t q = v / 65536;
  if (v % 65536 < 0) --q;
  return q;
}

// kappa from F and S: denominator and numerator modulo 2^64, quotient by
// magnitudes, truncated towards zero, low 32 bits; a zero denominator gives 0.
std::int32_t ref_kappa(std::int64_t f, std::int64_t s) {
  const std::uint64_t x = static_cast<std::uint64_t>(f) * static_cast<std::uint64_t>(f) + kTwo32;
  const std::int64_t xs = ref_s64(x);
  const std::uint64_t den =
      static_cast<std::uint64_t>(ref_shift16(xs)) * static_cast<std::uint64_t>(SqrtLL(xs));
  if (den == 0) return 0;
  const std::int64_t low = ref_s32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(s)));
  const bool neg_den = den >= (std::uint64_t{1} << 63);
  const bool neg_num = low < 0;
  const std::uint64_t mag_den = neg_den ? 0 - den : den;
  const std::uint64_t mag_num = static_cast<std::uint64_t>(neg_num ? -low : low) << 32;
  std::uint64_t q = mag_num / mag_den;
  if (neg_den != neg_num) q = 0 - q;
  return static_cast<std::int32_t>(ref_s32(static_cast<std::uint32_t>(q)));
}

// The eight curvatures of the centre of a 3 x 3 plane, straight from the
// directional derivative formulas with the printed constants.
void ref_curvatures(const fv::Matrix<std::uint32_t> &p, std::int32_t kappa[8]) {
  const std::uint32_t c = p[1][1], r = p[1][2], l = p[1][0], d = p[2][1], u = p[0][1], dr = p[2][2];
  const std::int64_t gx = ref_s32(r - c), gy = ref_s32(d - c);
  const std::int64_t hxx = ref_s32(r - 2 * c + l), hyy = ref_s32(d - 2 * c + u);
  const std::int64_t hxy = ref_s32(dr - d - r + c);
  const auto wrap = [](std::int64_t v) {
    return ref_s32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
  };
  const std::int64_t gsum = wrap(gy + gx), gdiff = wrap(gy - gx), hsum = wrap(hxx + hyy);
  const std::int64_t f[8] = {gx,
                             ref_shift16(25080 * gy - 60547 * gx),
                             ref_shift16(46341 * gdiff),
                             ref_shift16(60547 * gy - 25080 * gx),
                             gy,
                             ref_shift16(60547 * gy + 25080 * gx),
                             ref_shift16(46341 * gsum),
                             ref_shift16(25080 * gy + 60547 * gx)};
  const std::int64_t s[8] = {hxx,
                             ref_shift16(9598 * hyy + 55938 * hxx - 46341 * hxy),
                             ref_shift16(32768 * hsum - 65536 * hxy),
                             ref_shift16(55938 * hyy + 9598 * hxx - 46341 * hxy),
                             hyy,
                             ref_shift16(55938 * hyy + 9598 * hxx + 46341 * hxy),
                             ref_shift16(32768 * hsum + 65536 * hxy),
                             ref_shift16(9598 * hyy + 55938 * hxx + 46341 * hxy)};
  for (int k = 0; k < 8; ++k) kappa[k] = ref_kappa(f[k], s[k]);
}

// ---------------------------------------------------------------- curvature

TEST(Curvature, QuotientTruncatesAndKeepsLow32Bits) {
  struct Row {
    std::int64_t num, den;
    std::int32_t kappa;
  };
  const std::int64_t two32 = std::int64_t{1} << 32;
  const Row rows[] = {
      {7 * two32, two32, 7},
      {-7 * two32, 2 * two32, -3},  // -3.5 truncates towards zero
      {7 * two32, -2 * two32, -3},
      {5 * two32, 2, INT32_MIN},  // 5 * 2^31 keeps its low 32 bits
      {123 * two32, 0, 0},        // vanished denominator
      {INT64_MIN, -1, 0},         // 2^63 has low 32 bits 0
      {-5 * two32, -1, 0},
      {INT64_MIN, 1, 0},
      {-(std::int64_t{1} << 40), 3, -1431655765},  // low 32 bits of -366503875925
  };
  for (const Row &r : rows)
    EXPECT_EQ(fv::curvature_quotient(r.num, r.den), r.kappa) << r.num << " / " << r.den;
}

TEST(Curvature, DirectionalCases) {
  struct Row {
    const char *what;
    std::int64_t f, s;
    std::int32_t kappa;
  };
  const std::int64_t one = 65536;
  const Row rows[] = {
      {"flat", 0, 0, 0},
      {"parabola at its vertex", 0, one, one},
      {"unit slope: 2 / 2^1.5", one, 2 * one, 46341},
      {"S keeps only its low 32 bits", 0, (std::int64_t{1} << 32) + 5, 5},
      {"2^27 - 16: denominator 2^65", (1 << 27) - 16, one, 0},
      {"-(2^28 - 8)", -((1 << 28) - 8), -one, 0},
      {"2^29 - 4", (1 << 29) - 4, 12345 * one, 0},
      {"2^30 - 2", (1 << 30) - 2, INT32_MIN, 0},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(fv::curvature(r.f, r.s), r.kappa) << r.what;
    EXPECT_EQ(ref_kappa(r.f, r.s), r.kappa) << r.what << " (reference)";
  }
  // Beside the vanishing points the wrapped denominator is used as it is.
  const std::int64_t near[] = {(1 << 27) - 15, (1 << 28) - 9, (1 << 30) - 1, INT32_MIN};
  for (const std::int64_t f : near)
    EXPECT_EQ(fv::curvature(f, 99 * one), ref_kappa(f, 99 * one)) << f;
}

TEST(Curvature, ConstantNeighbourhoodIsFlatAndCodesFour) {
  for (const std::uint32_t v : {0u, 1u, 100u << 16, 0x80000000u, 0xFFFFFFFFu}) {
    fv::Matrix<std::uint32_t> p(3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) p[i][j] = v;
    std::int32_t kappa[8];
    fv::curvatures(p.get(), 1, 1, kappa);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(kappa[k], 0) << v << " code " << k;
    EXPECT_EQ(fv::direction_code(kappa), 4) << v;
  }
}

// Random neighbourhoods from grey-level ranges, from mixtures of small values
// and negative patterns (as the guided filter leaves them), and from the whole
// 32-bit range, where differences and denominators wrap.
TEST(Curvature, MatchesReferenceOnRandomNeighbourhoods) {
  std::mt19937 rng(11);
  fv::Matrix<std::uint32_t> p(3, 3);
  for (int n = 0; n < fv_test::repeat(40000); ++n) {
    const int kind = n % 4;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) p[i][j] = fv_test::draw_plane_value(rng, kind);
    std::int32_t got[8], want[8];
    fv::curvatures(p.get(), 1, 1, got);
    ref_curvatures(p, want);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(got[k], want[k]) << "kind " << kind << " code " << k << " C=" << p[1][1]
                                 << " L=" << p[1][0] << " R=" << p[1][2] << " U=" << p[0][1]
                                 << " D=" << p[2][1] << " DR=" << p[2][2];
    }
  }
}

// ---------------------------------------------------------------- code rule

TEST(DirectionCode, PairAndMemberRule) {
  struct Row {
    const char *what;
    std::int32_t kappa[8];  // by code
    std::uint8_t code;
  };
  const std::int32_t one = 65536;
  const Row rows[] = {
      {"all flat: pair 0, member tie", {0, 0, 0, 0, 0, 0, 0, 0}, 4},
      {"k0 = 1", {1, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"k0 = 2^17 - 1", {2 * one - 1, 0, 0, 0, 0, 0, 0, 0}, 0},
      {"k0 = 2^17: member tie", {2 * one, 0, 0, 0, 0, 0, 0, 0}, 4},
      {"k0 = 2^17 + 1", {2 * one + 1, 0, 0, 0, 0, 0, 0, 0}, 4},
      {"equal pair differences keep pair 1", {0, 100, 0, 0, 0, 0, 100, 0}, 1},
      {"later pair wins only when larger", {0, 0, 0, 0, 50, 0, 0, one}, 7},
      {"nearer to 1.0, not larger", {0, 0, 70000, 0, 0, 0, -100000, 0}, 2},
      {"second member nearer", {0, 0, 200000, 0, 0, 0, 60000, 0}, 6},
      {"negative curvatures", {0, -5000, 0, 0, 0, -90000, 0, 0}, 1},
      {"pair difference wraps to INT32_MIN", {INT32_MAX, 1, 0, 0, -1, 0, 0, 0}, 1},
  };
  for (const Row &r : rows) EXPECT_EQ(fv::direction_code(r.kappa), r.code) << r.what;
}

}  // namespace
