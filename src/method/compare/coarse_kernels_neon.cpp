// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// NEON twin of the coarse SmallFeature kernel.
//
// Candidates of codes 0..7 (every template the extraction writes): both
// planes as 4-bit Johnson codes, two columns a byte, so that one q register
// holds two rows of 16 codes.  A code difference is then a bit count: per
// sixteen bytes of a sub-position, one XOR, one vcnt.8 and one add give 32
// code differences.  The candidate is encoded once per record, masked to the
// compared columns of each of the six column shifts; the probe once per
// identification (CoarseProbe::nibbles, zero on the columns not compared),
// so masked columns XOR to 0 and count nothing.  The compared row count of a
// shift is odd: the last row goes alone through d registers.
//
// Candidates with a byte above 7 (only a corrupt template has one) take the
// other kernel, exact for any byte: one 16-column row per q register, each
// lane the saturating sum of a candidate byte and a prepared probe byte
// (CoarseProbe::planes), whose low four bits index the 16-entry gap table
// (vtbl), which gives 0 for the sums with bit 7 set.
//
// 8-bit lane sums are reduced once per shift: at most 8 x 19 in the Johnson
// kernel (two differences of at most 4 per byte and row pair), 4 x 39 in the
// other.
#include "method/compare/coarse_kernels.hpp"

#include "base/simd_intrinsics.hpp"

#if FV_KERNELS_NEON

namespace fv {

// Column j of the candidate meets probe column j - t + dj (see CoarseProbe).
void prepare_coarse_nibbles(const std::uint8_t *small, CoarseProbe *probe) {
  // The probe rows as Johnson codes with 8 zero codes on either side, so
  // that a 16-byte load at 8 + v gives a row moved by v columns.
  alignas(16) std::uint8_t moved[kSmallRows][8 + kSmallCols + 8] = {};
  const uint8x8_t johnson = vld1_u8(kJohnsonCodes);
  for (std::int32_t r = 0; r < kSmallRows; ++r) {
    const uint8x16_t codes = vld1q_u8(small + r * kSmallCols);
    vst1q_u8(moved[r] + 8, vcombine_u8(vtbl1_u8(johnson, vget_low_u8(codes)),
                                       vtbl1_u8(johnson, vget_high_u8(codes))));
  }
  for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
    const std::int32_t t = -5 + 2 * kt;
    const std::int32_t c0 = t > 0 ? t : 0;
    const std::int32_t c1 = t < 0 ? (kSmallCols - 1) + t : kSmallCols - 1;
    alignas(16) std::uint8_t columns[kSmallCols];
    for (std::int32_t j = 0; j < kSmallCols; ++j) columns[j] = j >= c0 && j < c1 ? 0xFF : 0x00;
    const uint8x16_t mask = vld1q_u8(columns);
    for (std::int32_t dj = 0; dj < 2; ++dj) {
      for (std::int32_t r = 0; r < kSmallRows; ++r) {
        const uint8x16_t row = vandq_u8(vld1q_u8(moved[r] + 8 - t + dj), mask);
        const uint8x8x2_t pairs = vuzp_u8(vget_low_u8(row), vget_high_u8(row));
        vst1_u8(probe->nibbles[kt][dj][r], vsli_n_u8(pairs.val[0], pairs.val[1], 4));
      }
    }
  }
}

namespace {

inline std::uint32_t lane_total(uint8x16_t a) {
  const uint64x2_t wide = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(a)));
  return static_cast<std::uint32_t>(vgetq_lane_u64(wide, 0) + vgetq_lane_u64(wide, 1));
}

// Exact for any candidate byte.
std::uint32_t coarse_score_any_neon(const CoarseProbe &probe, const std::uint8_t *b) {
  uint8x8x2_t table;
  table.val[0] = vld1_u8(kCoarseGapTable);
  table.val[1] = vld1_u8(kCoarseGapTable + 8);
  const uint8x16_t base = vdupq_n_u8(kCoarseSumBase);
  auto gap = [&](uint8x16_t c, const std::uint8_t *p) {
    const uint8x16_t n = vsubq_u8(vqaddq_u8(c, vld1q_u8(p)), base);
    return vcombine_u8(vtbl2_u8(table, vget_low_u8(n)), vtbl2_u8(table, vget_high_u8(n)));
  };
  return coarse_best_shift([&](std::int32_t, std::int32_t kt, const CoarseRows &rows) {
    const std::uint8_t *q0 = probe.planes[kt][0][0];
    const std::uint8_t *q1 = probe.planes[kt][1][0];
    uint8x16_t a00 = vdupq_n_u8(0), a10 = a00, a01 = a00, a11 = a00;
    for (std::int32_t i = rows.first; i < rows.first + rows.count; ++i) {
      const uint8x16_t c = vld1q_u8(b + i * kSmallCols);
      const std::int32_t r = (i - rows.s) * kSmallCols;
      a00 = vaddq_u8(a00, gap(c, q0 + r));
      a10 = vaddq_u8(a10, gap(c, q0 + r + kSmallCols));
      a01 = vaddq_u8(a01, gap(c, q1 + r));
      a11 = vaddq_u8(a11, gap(c, q1 + r + kSmallCols));
    }
    std::uint32_t largest = lane_total(a00);
    const uint8x16_t others[3] = {a10, a01, a11};
    for (const uint8x16_t &a : others) {
      const std::uint32_t v = lane_total(a);
      if (v > largest) largest = v;
    }
    return largest;
  });
}

constexpr std::int32_t kNibbleRow = kSmallCols / 2;  // bytes of a row, two columns a byte

// The compared columns of each column shift as a nibble mask of a row:
// nibble j is column j, so the low nibbles hold the even columns.
constexpr std::uint64_t nibble_mask(std::int32_t kt) {
  const std::int32_t t = -5 + 2 * kt;
  const std::int32_t c0 = t > 0 ? t : 0;
  const std::int32_t c1 = t < 0 ? (kSmallCols - 1) + t : kSmallCols - 1;
  std::uint64_t m = 0;
  for (std::int32_t j = c0; j < c1; ++j) m |= std::uint64_t{0xF} << (4 * j);
  return m;
}
constexpr std::uint64_t kNibbleMasks[kCoarseColShifts] = {
    nibble_mask(0), nibble_mask(1), nibble_mask(2), nibble_mask(3), nibble_mask(4), nibble_mask(5)};

// The candidate rows as Johnson codes, two columns a byte, once for each
// column shift, masked to its compared columns.  False, with rows partly
// written, when b holds a byte above 7.
bool encode_candidate(const std::uint8_t *b, std::uint8_t (*rows)[kSmallRows][kNibbleRow]) {
  const uint8x8_t johnson = vld1_u8(kJohnsonCodes);
  uint8x16_t mask[kCoarseColShifts];
  for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
    const uint8x8_t half = vcreate_u8(kNibbleMasks[kt]);
    mask[kt] = vcombine_u8(half, half);
  }
  uint8x16_t seen = vdupq_n_u8(0);
  for (std::int32_t i = 0; i < kSmallRows; i += 2) {
    // Rows i and i + 1: their even columns, then their odd columns.
    const uint8x16x2_t x = vld2q_u8(b + i * kSmallCols);
    seen = vorrq_u8(seen, vorrq_u8(x.val[0], x.val[1]));
    const uint8x16_t even = vcombine_u8(vtbl1_u8(johnson, vget_low_u8(x.val[0])),
                                        vtbl1_u8(johnson, vget_high_u8(x.val[0])));
    const uint8x16_t odd = vcombine_u8(vtbl1_u8(johnson, vget_low_u8(x.val[1])),
                                       vtbl1_u8(johnson, vget_high_u8(x.val[1])));
    const uint8x16_t packed = vsliq_n_u8(even, odd, 4);
    for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt)
      vst1q_u8(rows[kt][i], vandq_u8(packed, mask[kt]));
  }
  const uint8x8_t folded = vorr_u8(vget_low_u8(seen), vget_high_u8(seen));
  return (vget_lane_u64(vreinterpret_u64_u8(folded), 0) & 0xF8F8F8F8F8F8F8F8u) == 0;
}

// The smallest of the four sub-position sums [S00, S10, S01, S11], each
// from the 8-bit lane sums of its row pairs (a) and of its last row (t).
inline std::uint32_t least_of_four(uint8x16_t a00, uint8x16_t a10, uint8x16_t a01, uint8x16_t a11,
                                   uint8x8_t t00, uint8x8_t t10, uint8x8_t t01, uint8x8_t t11) {
  auto half_sums = [](uint8x16_t a, uint8x8_t t) {
    const uint16x8_t p = vpaddlq_u8(a);
    return vpadal_u8(vadd_u16(vget_low_u16(p), vget_high_u16(p)), t);
  };
  const uint16x4_t h0 = vpadd_u16(half_sums(a00, t00), half_sums(a10, t10));
  const uint16x4_t h1 = vpadd_u16(half_sums(a01, t01), half_sums(a11, t11));
  const uint16x4_t sums = vpadd_u16(h0, h1);
  const uint16x4_t m = vpmin_u16(sums, sums);
  return vget_lane_u16(vpmin_u16(m, m), 0);
}

// Where the rows of each grid row shift begin, in bytes of the nibble
// planes: the first compared candidate row, the probe row it meets at
// sub-position (s, t), and the number of compared row pairs (the compared
// row count less one, halved: the last row goes alone).
struct NibbleRows {
  std::int32_t candidate;
  std::int32_t probe;
  std::int32_t pairs;
};
constexpr NibbleRows nibble_rows(std::int32_t ks) {
  const CoarseRows r = coarse_rows(ks);
  return {kNibbleRow * r.first, kNibbleRow * (r.first - r.s), r.count / 2};
}
constexpr NibbleRows kNibbleRowTable[kCoarseRowShifts] = {
    nibble_rows(0), nibble_rows(1), nibble_rows(2), nibble_rows(3), nibble_rows(4), nibble_rows(5),
    nibble_rows(6), nibble_rows(7), nibble_rows(8), nibble_rows(9), nibble_rows(10)};

std::uint32_t coarse_score_neon(const CoarseProbe &probe, const std::uint8_t *b) {
  alignas(16) std::uint8_t rows[kCoarseColShifts][kSmallRows][kNibbleRow];
  if (!encode_candidate(b, rows)) return coarse_score_any_neon(probe, b);
  std::uint32_t best = 0xFFFFFFFFu;
  for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
    for (std::int32_t ks = 0; ks < kCoarseRowShifts; ++ks) {
      const NibbleRows &at = kNibbleRowTable[ks];
      const std::uint8_t *c = rows[kt][0] + at.candidate;
      // Sub-positions (s, t), (s - 1, t), (s, t - 1), (s - 1, t - 1): probe
      // row i - s or i - s + 1 of nibble plane dj = 0 or 1.
      const std::uint8_t *p00 = probe.nibbles[kt][0][0] + at.probe;
      const std::uint8_t *p01 = probe.nibbles[kt][1][0] + at.probe;
      const std::uint8_t *p10 = p00 + kNibbleRow;
      const std::uint8_t *p11 = p01 + kNibbleRow;
      // Four pointers of their own, each stepped by its load: hidden from the
      // compiler, which would otherwise form the second pair from the first
      // with an addition per load.
      __asm__("" : "+r"(p10), "+r"(p11));
      uint8x16_t a00 = vdupq_n_u8(0), a10 = a00, a01 = a00, a11 = a00;
#pragma GCC unroll 2
      for (std::int32_t n = at.pairs; n > 0; --n) {
        const uint8x16_t cb = vld1q_u8(c);
        const uint8x16_t x00 = veorq_u8(cb, vld1q_u8(p00));
        const uint8x16_t x10 = veorq_u8(cb, vld1q_u8(p10));
        const uint8x16_t x01 = veorq_u8(cb, vld1q_u8(p01));
        const uint8x16_t x11 = veorq_u8(cb, vld1q_u8(p11));
        c += 2 * kNibbleRow;
        p00 += 2 * kNibbleRow;
        p10 += 2 * kNibbleRow;
        p01 += 2 * kNibbleRow;
        p11 += 2 * kNibbleRow;
        a00 = vaddq_u8(a00, vcntq_u8(x00));
        a10 = vaddq_u8(a10, vcntq_u8(x10));
        a01 = vaddq_u8(a01, vcntq_u8(x01));
        a11 = vaddq_u8(a11, vcntq_u8(x11));
      }
      // The last compared row alone (the count is odd); the probe rows it
      // meets are at most row 39.
      const uint8x8_t cd = vld1_u8(c);
      const uint8x8_t t00 = vcnt_u8(veor_u8(cd, vld1_u8(p00)));
      const uint8x8_t t10 = vcnt_u8(veor_u8(cd, vld1_u8(p10)));
      const uint8x8_t t01 = vcnt_u8(veor_u8(cd, vld1_u8(p01)));
      const uint8x8_t t11 = vcnt_u8(veor_u8(cd, vld1_u8(p11)));
      const std::int32_t k = kCoarseColShifts * ks + kt;
      const std::uint32_t product = static_cast<std::uint32_t>(kSmallShiftWeights.w[k]) *
                                    least_of_four(a00, a10, a01, a11, t00, t10, t01, t11);
      if (product < best) best = product;
    }
  }
  return best;
}

}  // namespace

CoarseKernels coarse_kernels_neon() { return {simd::Isa::Neon, coarse_score_neon}; }

}  // namespace fv

#endif  // FV_KERNELS_NEON
