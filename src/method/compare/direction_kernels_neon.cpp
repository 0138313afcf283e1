// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// NEON twins of the direction shift-sum kernel and of the unpacking into the
// plane-pair layout.  The sums run on the Johnson-coded rows of the pair
// (see DirectionPair): two columns a byte, so that a 64-column row is two q
// registers and one XOR and one vcnt.8 per register give 32 code
// differences.  The probe bytes that a shifted row takes from a
// neighbouring row or the padding meet candidate columns outside the
// overlap; only one half of the candidate row can hold such columns (the
// lower half for t >= 0, the upper one for t < 0), and a mask per shift
// clears them in that half.  Byte sums are kept for 15 rows at a time and
// then added pairwise into 16-bit accumulators, which a whole plane cannot
// overflow.
#include "method/compare/direction_kernels.hpp"

#include "base/simd_intrinsics.hpp"
#include "method/compare/johnson_codes.hpp"

namespace fv {

#if FV_KERNELS_NEON

namespace {

using kernel_detail::first_row;
using kernel_detail::last_row;

// Shifts per pass: the accumulator and the mask of each stay in registers.
constexpr std::int32_t kPassShifts = 4;

// The compared columns of the half row that columns outside the overlap can
// fall in, as a mask of nibbles: for t >= 0 the columns j >= t of the lower
// half (columns 0..31), for t < 0 the columns j < 64 + t of the upper half
// (columns 32..63).  Nibble 2m of the half is the low nibble of byte m.
inline uint8x16_t half_mask(std::int32_t t) {
  static const std::uint8_t kEven[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
  const uint8x16_t even = vld1q_u8(kEven);
  const uint8x16_t odd = vaddq_u8(even, vdupq_n_u8(1));
  uint8x16_t low, high;
  if (t >= 0) {
    const uint8x16_t from = vdupq_n_u8(static_cast<std::uint8_t>(t));
    low = vcgeq_u8(even, from);
    high = vcgeq_u8(odd, from);
  } else {
    const uint8x16_t below = vdupq_n_u8(static_cast<std::uint8_t>(kPlaneCols / 2 + t));
    low = vcltq_u8(even, below);
    high = vcltq_u8(odd, below);
  }
  return vbslq_u8(vdupq_n_u8(0x0F), low, high);
}

// Rows between widenings of the 8-bit accumulators: a row adds at most
// 2 x 2 x 4 to a lane.
constexpr std::int32_t kWidenRows = 15;

// One pass over the rows for G shifts whose columns outside the overlap lie
// in the lower half of the candidate row (t >= 0, Lower) or in the upper one
// (t < 0).
template <int G, bool Lower>
void nibble_pass(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                 std::uint32_t *sums) {
  const std::int32_t first = first_row(s);
  const std::int32_t last = last_row(s);
  uint16x8_t wide[G];
  uint8x16_t mask[G];
  const std::uint8_t *probe[G];
  for (int k = 0; k < G; ++k) {
    wide[k] = vdupq_n_u16(0);
    mask[k] = half_mask(t[k]);
    // t = 2u + phase: phase's row bytes from -u on.
    const auto phase = static_cast<std::int32_t>(static_cast<std::uint32_t>(t[k]) & 1u);
    probe[k] =
        pair.probe_nibbles[phase] + kNibblePad + (first - s) * kNibbleRowBytes - (t[k] - phase) / 2;
  }
  const std::uint8_t *cand = pair.candidate_nibbles[first];
  for (std::int32_t i = first; i < last;) {
    const std::int32_t end = last - i < kWidenRows ? last : i + kWidenRows;
    uint8x16_t acc[G];
    for (int k = 0; k < G; ++k) acc[k] = vdupq_n_u8(0);
    for (; i < end; ++i) {
      const uint8x16_t c0 = vld1q_u8(cand);
      const uint8x16_t c1 = vld1q_u8(cand + 16);
      cand += kNibbleRowBytes;
      for (int k = 0; k < G; ++k) {
        uint8x16_t x0 = veorq_u8(c0, vld1q_u8(probe[k]));
        probe[k] += 16;
        // The pointer as stepped, hidden from the compiler: the second load
        // then steps it too, rather than being addressed from a copy.
        __asm__("" : "+r"(probe[k]));
        uint8x16_t x1 = veorq_u8(c1, vld1q_u8(probe[k]));
        probe[k] += 16;
        if (Lower) {
          x0 = vandq_u8(x0, mask[k]);
        } else {
          x1 = vandq_u8(x1, mask[k]);
        }
        acc[k] = vaddq_u8(acc[k], vaddq_u8(vcntq_u8(x0), vcntq_u8(x1)));
      }
    }
    for (int k = 0; k < G; ++k) wide[k] = vpadalq_u8(wide[k], acc[k]);
  }
  for (int k = 0; k < G; ++k) {
    const uint64x2_t total = vpaddlq_u32(vpaddlq_u16(wide[k]));
    sums[k] = static_cast<std::uint32_t>(vgetq_lane_u64(total, 0) + vgetq_lane_u64(total, 1));
  }
}

// Passes of at most kPassShifts over shifts of one side.
template <bool Lower>
void nibble_passes(const DirectionPair &pair, std::int32_t s, const std::int32_t *t, std::int32_t n,
                   std::uint32_t *sums) {
  for (; n >= kPassShifts; n -= kPassShifts, t += kPassShifts, sums += kPassShifts)
    nibble_pass<kPassShifts, Lower>(pair, s, t, sums);
  switch (n) {
    case 3:
      nibble_pass<3, Lower>(pair, s, t, sums);
      break;
    case 2:
      nibble_pass<2, Lower>(pair, s, t, sums);
      break;
    case 1:
      nibble_pass<1, Lower>(pair, s, t, sums);
      break;
    default:
      break;
  }
}

void shift_sums_neon(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                     std::int32_t n, std::uint32_t *sums) {
  // The shifts of each side together, in groups of at most 16.
  constexpr std::int32_t kGroup = 16;
  for (std::int32_t done = 0; done < n; done += kGroup) {
    const std::int32_t g = n - done < kGroup ? n - done : kGroup;
    std::int32_t side_t[2][kGroup], slot[2][kGroup], count[2] = {0, 0};
    for (std::int32_t k = 0; k < g; ++k) {
      const std::int32_t side = t[done + k] >= 0 ? 0 : 1;
      side_t[side][count[side]] = t[done + k];
      slot[side][count[side]++] = done + k;
    }
    std::uint32_t side_sums[2][kGroup];
    nibble_passes<true>(pair, s, side_t[0], count[0], side_sums[0]);
    nibble_passes<false>(pair, s, side_t[1], count[1], side_sums[1]);
    for (std::int32_t side = 0; side < 2; ++side)
      for (std::int32_t k = 0; k < count[side]; ++k) sums[slot[side][k]] = side_sums[side][k];
  }
}

// The Johnson-coded rows of one packed row (32 bytes: column 2k in the high
// nibble of byte k, 2k + 1 in its low nibble, the vein bit on top of the
// code): two columns a byte, column 2k in the low nibble.
inline uint8x16_t johnson_pairs(uint8x8x2_t table, uint8x16_t packed) {
  const uint8x16_t high = vshrq_n_u8(packed, 4), low = vandq_u8(packed, vdupq_n_u8(0x0F));
  const uint8x16_t even =
      vcombine_u8(vtbl2_u8(table, vget_low_u8(high)), vtbl2_u8(table, vget_high_u8(high)));
  const uint8x16_t odd =
      vcombine_u8(vtbl2_u8(table, vget_low_u8(low)), vtbl2_u8(table, vget_high_u8(low)));
  return vsliq_n_u8(even, odd, 4);
}

void unpack_pair_neon(const std::uint8_t *packed_probe, const std::uint8_t *packed_candidate,
                      DirectionPair *pair) {
  const uint8x16_t low3 = vdupq_n_u8(7);
  const uint8x16_t offset = vdupq_n_u8(kProbeCodeOffset);
  const uint8x16_t guard = vdupq_n_u8(kGuardByte);
  const uint8x16_t zero = vdupq_n_u8(0);
  // The Johnson code of a packed nibble (vein bit and code).
  std::uint8_t johnson[16];
  for (std::int32_t n = 0; n < 16; ++n) johnson[n] = kJohnsonCodes[n & 7];
  uint8x8x2_t table;
  table.val[0] = vld1_u8(johnson);
  table.val[1] = vld1_u8(johnson + 8);
  // The padding of both phases; phase 1's last 16 bytes start with the
  // high nibble of the last row's last byte.
  uint8x16_t before = zero;
  vst1q_u8(pair->probe_nibbles[0], zero);
  vst1q_u8(pair->probe_nibbles[1], zero);
  vst1q_u8(pair->probe_nibbles[0] + kNibblePlane - kNibblePad, zero);
  for (std::int32_t r = 0; r < kPlaneRows; ++r) {
    std::uint8_t *probe = pair->probe[r];
    std::uint8_t *cand = pair->candidate[r];
    for (std::int32_t g = 0; g < kProbeGuard; g += 16) {
      vst1q_u8(probe + g, guard);
      vst1q_u8(probe + kProbeGuard + kPlaneCols + g, guard);
    }
    // A packed row is 32 bytes: column 2k in the high nibble of byte k,
    // column 2k + 1 in its low nibble.
    uint8x16_t a[2];
    for (std::int32_t h = 0; h < 2; ++h) {
      const std::int32_t k = 32 * r + 16 * h;
      a[h] = vld1q_u8(packed_probe + k);
      const uint8x16_t b = vld1q_u8(packed_candidate + k);
      const uint8x16x2_t pa = vzipq_u8(vandq_u8(vshrq_n_u8(a[h], 4), low3), vandq_u8(a[h], low3));
      const uint8x16x2_t pb = vzipq_u8(vandq_u8(vshrq_n_u8(b, 4), low3), vandq_u8(b, low3));
      std::uint8_t *p = probe + kProbeGuard + 32 * h;
      vst1q_u8(p, vorrq_u8(pa.val[0], offset));
      vst1q_u8(p + 16, vorrq_u8(pa.val[1], offset));
      vst1q_u8(cand + 32 * h, pb.val[0]);
      vst1q_u8(cand + 32 * h + 16, pb.val[1]);
      vst1q_u8(pair->candidate_nibbles[r] + 16 * h, johnson_pairs(table, b));
    }
    // Phase 0, and phase 1 one nibble later: the high nibble of the byte
    // before (the last of the row before, or the padding), below the low
    // nibble of the byte.
    const uint8x16_t p0 = johnson_pairs(table, a[0]), p1 = johnson_pairs(table, a[1]);
    std::uint8_t *phase0 = pair->probe_nibbles[0] + kNibblePad + r * kNibbleRowBytes;
    std::uint8_t *phase1 = pair->probe_nibbles[1] + kNibblePad + r * kNibbleRowBytes;
    vst1q_u8(phase0, p0);
    vst1q_u8(phase0 + 16, p1);
    vst1q_u8(phase1, vsliq_n_u8(vshrq_n_u8(vextq_u8(before, p0, 15), 4), p0, 4));
    vst1q_u8(phase1 + 16, vsliq_n_u8(vshrq_n_u8(vextq_u8(p0, p1, 15), 4), p1, 4));
    before = p1;
  }
  vst1q_u8(pair->probe_nibbles[1] + kNibblePlane - kNibblePad,
           vshrq_n_u8(vextq_u8(before, zero, 15), 4));
}

}  // namespace

DirectionKernels direction_kernels_neon() {
  return {simd::Isa::Neon, unpack_pair_neon, shift_sums_neon};
}

#endif  // FV_KERNELS_NEON

}  // namespace fv
