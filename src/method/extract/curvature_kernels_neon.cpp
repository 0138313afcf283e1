// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// NEON twin of the fast curvature (curvature_kernels.cpp states the ranges
// where the double estimates with one integer step are exact; lanes outside
// them are flagged for the reference).
//
// ARMv7 has no double lanes and no instruction that converts a 64-bit
// integer to or from a double: a compiler turns each such conversion into a
// runtime library call.  The lanes therefore run on the VFP unit one at a
// time with 32-bit conversions only: a 64-bit value becomes its high word
// times 2^32 plus its low word (both exact, the sum rounded once, as the
// direct conversion rounds), and every estimate converted back lies below
// 2^32 (roots below 2^31 + 1, quotients at most 2^31 + 1).  The directional
// derivatives of a row, 32 x 32-bit products summed in 64 bits, run on NEON,
// two lanes a register.
#include <cmath>

#include "base/double_words.hpp"
#include "base/simd_intrinsics.hpp"
#include "method/extract/curvature_kernels.hpp"

#if FV_KERNELS_NEON

namespace fv {

namespace {

// One pair, the plain form's steps with 32-bit conversions (*slow as there).
// Each estimate is off by at most one, so at most one of its two
// corrections applies: the second is only tried when the first did not,
// and both are branches that the usual lane does not take.
inline std::int32_t lane(std::int64_t first, std::uint32_t s, bool *slow) {
  const std::uint64_t f = as_u64(first);
  const std::uint64_t x = f * f + kTwo32;
  const bool huge = x >= kExactRadicandLimit;
  const std::uint64_t xe = huge ? kTwo32 : x;
  // Below 2^62: the estimate lies below 2^31 + 1, and so does the root.
  std::uint32_t r = static_cast<std::uint32_t>(std::sqrt(u64_to_double(xe)));
  const std::uint32_t r1 = r + 1;
  if (__builtin_expect(std::uint64_t{r} * r > xe, 0)) {
    --r;
  } else if (__builtin_expect(std::uint64_t{r1} * r1 <= xe, 0)) {
    r = r1;
  }
  const std::uint64_t denominator = (xe >> 16) * r;
  const bool negative = denominator >> 63 != 0;
  const std::uint64_t d_magnitude = negative ? 0 - denominator : denominator;
  const bool small = d_magnitude < kTwo32;
  *slow = huge || small;
  const std::uint64_t d = small ? kTwo32 : d_magnitude;

  const bool s_negative = s >> 31 != 0;
  const std::uint32_t s_magnitude = s_negative ? 0u - s : s;  // at most 2^31
  const std::uint64_t n = std::uint64_t{s_magnitude} << 32;
  // At most 2^31 + 1: the estimate is within 2^-20 of n / d <= 2^31.
  std::uint32_t q = static_cast<std::uint32_t>(static_cast<double>(s_magnitude) * 4294967296.0 /
                                               u64_to_double(d));
  const std::uint64_t product = std::uint64_t{q} * d;
  if (__builtin_expect(product > n, 0)) {
    --q;
  } else if (__builtin_expect(n - product >= d, 0)) {
    ++q;
  }
  return as_s32(s_negative != negative ? 0u - q : q);
}

bool curvature_lanes_neon(const std::int64_t *first, const std::int64_t *second,
                          std::int32_t *kappa, std::uint8_t *slow, std::int32_t count) {
  bool any = false;
  for (std::int32_t i = 0; i < count; ++i) {
    bool s = false;
    kappa[i] = lane(first[i], static_cast<std::uint32_t>(as_u64(second[i])), &s);
    slow[i] = s ? 1 : 0;
    any = any || s;
  }
  return any;
}

// The first derivatives F (64-bit) and the low 32 bits of the second ones
// S of a batch of pixels, code by code: f[k][p] and s[k][p] along code k of
// pixel p.
constexpr std::int32_t kRowBatch = 16;
struct Derivatives {
  std::int64_t f[8][kRowBatch];
  std::uint32_t s[8][kRowBatch];
};

// (a ca + b cb) >> 16 of two pixels, as combine: the products summed in 64
// bits, shifted arithmetically; the same with c cc added (combine3).
inline int64x2_t sum2(int32x2_t a, std::int32_t ca, int32x2_t b, std::int32_t cb) {
  return vmlal_n_s32(vmull_n_s32(a, ca), b, cb);
}
inline int64x2_t sum3(int32x2_t a, std::int32_t ca, int32x2_t b, std::int32_t cb, int32x2_t c,
                      std::int32_t cc) {
  return vmlal_n_s32(sum2(a, ca, b, cb), c, cc);
}

// Pixels p and p + 1 of the batch from the low (h = 0) or high (h = 1)
// halves of the four-pixel differences.
inline void two_pixels(Derivatives *d, std::int32_t p, int32x2_t gx, int32x2_t gy, int32x2_t hxx,
                       int32x2_t hyy, int32x2_t hxy, int32x2_t gsum, int32x2_t gdiff,
                       int32x2_t hsum) {
  using namespace direction;
  const auto first = [&](int k, int64x2_t v) { vst1q_s64(d->f[k] + p, vshrq_n_s64(v, 16)); };
  const auto second = [&](int k, int64x2_t v) {
    vst1_u32(d->s[k] + p, vreinterpret_u32_s32(vshrn_n_s64(v, 16)));
  };
  vst1q_s64(d->f[0] + p, vmovl_s32(gx));
  vst1_u32(d->s[0] + p, vreinterpret_u32_s32(hxx));
  first(7, sum2(gy, kSin225, gx, kCos225));
  second(7, sum3(hyy, kSin2_225, hxx, kCos2_225, hxy, kCos45));
  first(6, vmull_n_s32(gsum, kCos45));
  second(6, sum2(hsum, 1 << 15, hxy, 1 << 16));
  first(5, sum2(gy, kCos225, gx, kSin225));
  second(5, sum3(hyy, kCos2_225, hxx, kSin2_225, hxy, kCos45));
  vst1q_s64(d->f[4] + p, vmovl_s32(gy));
  vst1_u32(d->s[4] + p, vreinterpret_u32_s32(hyy));
  first(3, sum2(gy, kCos225, gx, -kSin225));
  second(3, sum3(hyy, kCos2_225, hxx, kSin2_225, hxy, -kCos45));
  first(2, vmull_n_s32(gdiff, kCos45));
  second(2, sum2(hsum, 1 << 15, hxy, -(1 << 16)));
  first(1, sum2(gy, kSin225, gx, -kCos225));
  second(1, sum3(hyy, kSin2_225, hxx, kCos2_225, hxy, -kCos45));
}

// The derivatives of pixels (row, col + p), p < n, as derivatives(): four
// at a time on NEON, the rest one by one.
void batch_derivatives(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                       std::int32_t n, Derivatives *d) {
  const std::uint32_t *above = bordered[row - 1] + col;
  const std::uint32_t *here = bordered[row] + col;
  const std::uint32_t *below = bordered[row + 1] + col;
  std::int32_t p = 0;
  for (; p + 4 <= n; p += 4) {
    // Differences modulo 2^32, read as signed.
    const uint32x4_t c = vld1q_u32(here + p), r = vld1q_u32(here + p + 1);
    const uint32x4_t l = vld1q_u32(here + p - 1), dn = vld1q_u32(below + p);
    const uint32x4_t up = vld1q_u32(above + p), dr = vld1q_u32(below + p + 1);
    const uint32x4_t gx = vsubq_u32(r, c), gy = vsubq_u32(dn, c);
    const uint32x4_t hxx = vsubq_u32(gx, vsubq_u32(c, l));
    const uint32x4_t hyy = vaddq_u32(vsubq_u32(dn, vshlq_n_u32(c, 1)), up);
    const uint32x4_t hxy = vaddq_u32(vsubq_u32(vsubq_u32(dr, dn), r), c);
    const uint32x4_t gsum = vaddq_u32(gy, gx), gdiff = vsubq_u32(gy, gx);
    const uint32x4_t hsum = vaddq_u32(hxx, hyy);
    const auto low = [](uint32x4_t v) { return vreinterpret_s32_u32(vget_low_u32(v)); };
    const auto high = [](uint32x4_t v) { return vreinterpret_s32_u32(vget_high_u32(v)); };
    two_pixels(d, p, low(gx), low(gy), low(hxx), low(hyy), low(hxy), low(gsum), low(gdiff),
               low(hsum));
    two_pixels(d, p + 2, high(gx), high(gy), high(hxx), high(hyy), high(hxy), high(gsum),
               high(gdiff), high(hsum));
  }
  for (; p < n; ++p) {
    std::int64_t first[8], second[8];
    derivatives(bordered, row, col + p, first, second);
    for (int k = 0; k < 8; ++k) {
      d->f[k][p] = first[k];
      d->s[k][p] = static_cast<std::uint32_t>(as_u64(second[k]));
    }
  }
}

void curvatures_row_neon(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                         std::int32_t count, std::int32_t *kappa) {
  Derivatives d;
  for (std::int32_t done = 0; done < count; done += kRowBatch) {
    const std::int32_t n = count - done < kRowBatch ? count - done : kRowBatch;
    batch_derivatives(bordered, row, col + done, n, &d);
    std::int32_t *out = kappa + 8 * static_cast<std::size_t>(done);
    for (std::int32_t p = 0; p < n; ++p) {
      for (int k = 0; k < 8; ++k) {
        bool slow = false;
        const std::int32_t v = lane(d.f[k][p], d.s[k][p], &slow);
        // A flagged lane (rare: steep wrapped gradients) the plain way; the
        // reference reads only the low 32 bits of S.
        out[8 * p + k] =
            __builtin_expect(slow, 0) ? curvature_reference(d.f[k][p], as_s32(d.s[k][p])) : v;
      }
    }
  }
}

}  // namespace

CurvatureKernels curvature_kernels_neon() {
  return {simd::Isa::Neon, curvature_lanes_neon, curvatures_row_neon};
}

}  // namespace fv

#endif  // FV_KERNELS_NEON
