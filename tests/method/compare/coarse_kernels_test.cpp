// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// The coarse score's fast forms against the plain ones: every kernel this
// build compiles, the dispatching compare_zero (corrupt bytes included) and
// the exported sub-position sum, on random and tie-rich SmallFeature planes.
#include "method/compare/coarse_kernels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/arith.hpp"
#include "method/compare/coarse_compare.hpp"
#include "support/test_support.hpp"

namespace {

using Small = std::vector<std::uint8_t>;  // 40 x 16, row-major
using Rng = std::mt19937;

// Plane generators, each a row of the table the tests walk.
struct Kind {
  const char *name;
  Small (*make)(Rng &);
};

Small codes_uniform(Rng &rng) {
  Small p(640);
  for (auto &v : p) v = static_cast<std::uint8_t>(rng() % 8);
  return p;
}
Small codes_constant(Rng &rng) { return Small(640, static_cast<std::uint8_t>(rng() % 8)); }
Small codes_two_valued(Rng &rng) {
  const auto x = static_cast<std::uint8_t>(rng() % 8), y = static_cast<std::uint8_t>(rng() % 8);
  Small p(640);
  for (auto &v : p) v = rng() % 2 != 0 ? x : y;
  return p;
}
// Runs of one code along rows, like a smooth direction field.
Small codes_banded(Rng &rng) {
  Small p(640);
  auto code = static_cast<std::uint8_t>(rng() % 8);
  for (auto &v : p) {
    if (rng() % 7 == 0) code = static_cast<std::uint8_t>((code + 1 + rng() % 2) % 8);
    v = code;
  }
  return p;
}
// Only the extremes of the circle: codes 0 and 4 (difference 4) and 7.
Small codes_extreme(Rng &rng) {
  static const std::uint8_t pick[3] = {0, 4, 7};
  Small p(640);
  for (auto &v : p) v = pick[rng() % 3];
  return p;
}

// Corrupt candidate planes: any byte, and bytes around the places where the
// code difference stops being circular (c - p = 8, 9) or the prepared sums
// saturate.
Small bytes_any(Rng &rng) {
  Small p(640);
  for (auto &v : p) v = static_cast<std::uint8_t>(rng());
  return p;
}
Small bytes_boundary(Rng &rng) {
  static const std::uint8_t pick[] = {0,  3,  7,    8,    9,    11,   12,   14,  15,
                                      16, 17, 0x78, 0x7F, 0x80, 0x88, 0xF8, 0xFF};
  Small p(640);
  for (auto &v : p)
    v = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng() % 8) : pick[rng() % sizeof pick];
  return p;
}

const Kind kCorruptKinds[] = {{"any byte", bytes_any}, {"boundary bytes", bytes_boundary}};

const Kind kKinds[] = {{"uniform", codes_uniform},
                       {"constant", codes_constant},
                       {"two-valued", codes_two_valued},
                       {"banded", codes_banded},
                       {"extreme", codes_extreme}};

// b is a moved by (s, t) where it overlaps, with a fraction of its codes
// replaced: near ties between neighbouring positions.
Small moved_copy(Rng &rng, const Small &a, int s, int t, unsigned noisePerMille) {
  Small b = codes_uniform(rng);
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 16; ++j) {
      const int ai = i - s, aj = j - t;
      if (ai >= 0 && ai < 40 && aj >= 0 && aj < 16 && rng() % 1000 >= noisePerMille)
        b[static_cast<std::size_t>(16 * i + j)] = a[static_cast<std::size_t>(16 * ai + aj)];
    }
  return b;
}

std::vector<fv::CoarseKernels> kernels() { return fv_test::all_forms(fv::coarse_forms()); }

const char *form_name(const fv::CoarseKernels &k) { return fv::simd::isa_name(k.isa); }

TEST(CoarseKernels, TheKernelInUseIsListedFirst) {
  const std::vector<fv::CoarseKernels> all = kernels();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().isa, fv::simd::Isa::Scalar);
  EXPECT_EQ(all.front().isa, fv::coarse_kernels().isa);
  // The widest set the build compiles and the processor runs.
  for (const fv::simd::Isa widest : {fv::simd::Isa::Avx2, fv::simd::Isa::Neon}) {
    if ((fv::simd::usable_sets() & fv::simd::bit(widest)) != 0) {
      EXPECT_EQ(all.front().isa, widest);
    }
  }
}

// Every compiled kernel on every pair of plane kinds, one prepared probe
// against many candidates: moved copies of the probe, and corrupt candidates,
// which the kernels score as the reference does.
TEST(CoarseKernels, MatchTheReferenceOnRandomAndTieRichPlanes) {
  Rng rng(9001);
  const std::vector<fv::CoarseKernels> all = kernels();
  for (int rep = 0; rep < fv_test::repeat(40); ++rep) {
    for (const Kind &pk : kKinds) {
      const Small a = pk.make(rng);
      fv::CoarseProbe probe;
      fv::prepare_coarse_probe(a.data(), &probe);
      ASSERT_TRUE(probe.codes_valid);
      std::vector<std::pair<std::string, Small>> candidates;
      for (const Kind &bk : kKinds) candidates.emplace_back(bk.name, bk.make(rng));
      for (const Kind &bk : kCorruptKinds) candidates.emplace_back(bk.name, bk.make(rng));
      Small sprinkled = pk.make(rng);
      for (int h = 0; h < 5; ++h)
        sprinkled[rng() % 640] = static_cast<std::uint8_t>(8 + rng() % 248);
      candidates.emplace_back("a few corrupt bytes", sprinkled);
      candidates.emplace_back("probe itself", a);
      const int s = static_cast<int>(rng() % 25) - 12, t = static_cast<int>(rng() % 15) - 7;
      candidates.emplace_back("moved copy", moved_copy(rng, a, s, t, rng() % 400));
      for (const auto &[name, b] : candidates) {
        const std::uint32_t want = fv::compare_zero_reference(a.data(), b.data());
        for (const fv::CoarseKernels &k : all)
          ASSERT_EQ(k.score(probe, b.data()), want)
              << form_name(k) << ": probe " << pk.name << " vs " << name;
        ASSERT_EQ(fv::compare_zero(a.data(), b.data()), want) << pk.name << " vs " << name;
      }
    }
  }
}

// The NEON kernel counts code differences as differing bits of Johnson
// codes: for every pair of codes, the bit count of the XOR is the circular
// difference, and so is that of two codes packed in the nibbles of a byte.
TEST(CoarseKernels, JohnsonCodesDifferInAsManyBitsAsTheirCodes) {
  for (std::uint32_t x = 0; x < 8; ++x) {
    for (std::uint32_t y = 0; y < 8; ++y) {
      const auto bits = [](std::uint32_t v) {
        return static_cast<std::uint32_t>(__builtin_popcount(v));
      };
      EXPECT_EQ(bits(fv::kJohnsonCodes[x] ^ fv::kJohnsonCodes[y]), fv::code_diff(x, y))
          << x << " vs " << y;
      const std::uint32_t packed_x = fv::kJohnsonCodes[x] | fv::kJohnsonCodes[7 - x] << 4;
      const std::uint32_t packed_y = fv::kJohnsonCodes[y] | fv::kJohnsonCodes[(y + 3) % 8] << 4;
      EXPECT_EQ(bits(packed_x ^ packed_y), fv::code_diff(x, y) + fv::code_diff(7 - x, (y + 3) % 8));
    }
  }
}

TEST(CoarseKernels, WorkedScores) {
  struct Case {
    std::uint8_t x, y;
    std::uint32_t score;
  };
  // Uniform planes: 1920 x d x 546 at shift (0, 1).
  const Case cases[] = {
      {0, 0, 0}, {0, 4, 4193280}, {0, 1, 1048320}, {7, 0, 1048320}, {1, 6, 3144960}};
  for (const Case &c : cases) {
    const Small a(640, c.x), b(640, c.y);
    fv::CoarseProbe probe;
    fv::prepare_coarse_probe(a.data(), &probe);
    for (const fv::CoarseKernels &k : kernels())
      EXPECT_EQ(k.score(probe, b.data()), c.score)
          << form_name(k) << ": " << int{c.x} << " vs " << int{c.y};
  }
}

// Bytes above 7 count as code_diff says (differences beyond 8 count 4),
// whether they lie in the candidate (the kernels) or in the probe (the
// reference path).
TEST(CompareZero, CorruptBytesInProbeOrCandidateScoreAsTheReference) {
  Rng rng(77);
  const std::uint8_t bad[] = {8, 9, 12, 0x7F, 0x80, 0xF9, 0xFF};
  for (int rep = 0; rep < fv_test::repeat(40); ++rep) {
    const Kind &kind = kKinds[rep % 5];
    Small a = kind.make(rng), b = moved_copy(rng, a, static_cast<int>(rng() % 9) - 4,
                                             static_cast<int>(rng() % 5) - 2, 100);
    Small &hit = rep % 3 == 0 ? a : b;
    const int hits = rep % 4 == 0 ? 640 : 1 + static_cast<int>(rng() % 5);
    for (int h = 0; h < hits; ++h)
      hit[rng() % 640] = rep % 4 == 0 ? static_cast<std::uint8_t>(rng()) : bad[rng() % 7];
    if (rep % 6 == 5) b[rng() % 640] = bad[rng() % 7];  // both planes
    const std::uint32_t want = fv::compare_zero_reference(a.data(), b.data());
    EXPECT_EQ(fv::compare_zero(a.data(), b.data()), want) << "case " << rep;
    fv::CoarseProbe probe;
    fv::prepare_coarse_probe(a.data(), &probe);
    EXPECT_EQ(probe.codes_valid, fv::small_codes_valid(a.data())) << "case " << rep;
    EXPECT_EQ(fv::compare_zero_prepared(probe, b.data()), want) << "case " << rep;
  }
}

TEST(SmallCodesValid, OnlyCodesZeroToSeven) {
  struct Case {
    std::size_t at;
    std::uint8_t value;
    bool valid;
  };
  const Case cases[] = {
      {0, 7, true}, {639, 7, true}, {0, 8, false}, {639, 8, false}, {300, 0x80, false}};
  for (const Case &c : cases) {
    Small p(640, 3);
    p[c.at] = c.value;
    EXPECT_EQ(fv::small_codes_valid(p.data()), c.valid) << c.at << "=" << int{c.value};
  }
}

// The exported sub-position sum against its plain form, over shifts inside,
// at the edge of and beyond the planes, on valid and corrupt planes.
TEST(SmallDirectionShiftDiff, MatchesTheReference) {
  Rng rng(4242);
  for (int rep = 0; rep < fv_test::repeat(60); ++rep) {
    Small a = kKinds[rep % 5].make(rng), b = kKinds[(rep / 5) % 5].make(rng);
    if (rep % 4 == 3) {
      for (int h = 0; h < 20; ++h)
        (rng() % 2 != 0 ? a : b)[rng() % 640] = static_cast<std::uint8_t>(rng());
    }
    for (int k = 0; k < 20; ++k) {
      const std::int32_t s = static_cast<std::int32_t>(rng() % 83) - 41;
      const std::int32_t t = static_cast<std::int32_t>(rng() % 35) - 17;
      ASSERT_EQ(fv::small_direction_shift_diff(a.data(), b.data(), s, t),
                fv::small_direction_shift_diff_reference(a.data(), b.data(), s, t))
          << "case " << rep << " s=" << s << " t=" << t;
    }
  }
}

}  // namespace
