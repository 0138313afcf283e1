// NEON twin of the coarse SmallFeature kernel: one 16-column row per
// q register.  The difference is min(d, 8 - d) of d = sum & 7; the masked
// columns add garbage of at most 4 per row to their 8-bit lane sums, which
// are cleared once per shift before the reduction.
#include "method/coarse_kernels.hpp"

#if FV_HAVE_NEON
#include <arm_neon.h>

namespace fv {

namespace {

inline std::uint32_t lane_total(uint8x16_t a, uint8x16_t mask) {
  const uint64x2_t wide = vpaddlq_u32(vpaddlq_u16(vpaddlq_u8(vandq_u8(a, mask))));
  return static_cast<std::uint32_t>(vgetq_lane_u64(wide, 0) + vgetq_lane_u64(wide, 1));
}

}  // namespace

std::uint32_t coarse_score_neon(const CoarseProbe &probe, const std::uint8_t *b) {
  const uint8x16_t seven = vdupq_n_u8(7);
  const uint8x16_t eight = vdupq_n_u8(8);
  auto diff = [&](uint8x16_t c, const std::uint8_t *p) {
    const uint8x16_t d = vandq_u8(vaddq_u8(c, vld1q_u8(p)), seven);
    return vminq_u8(d, vsubq_u8(eight, d));
  };
  std::uint32_t best = 0xFFFFFFFFu;
  for (std::int32_t ks = 0; ks < kCoarseRowShifts; ++ks) {
    const CoarseRows rows = coarse_rows(ks);
    for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
      const std::uint8_t *q0 = probe.planes[kt][0][0];
      const std::uint8_t *q1 = probe.planes[kt][1][0];
      uint8x16_t a00 = vdupq_n_u8(0), a10 = a00, a01 = a00, a11 = a00;
      for (std::int32_t i = rows.first; i < rows.first + rows.count; ++i) {
        const uint8x16_t c = vld1q_u8(b + i * kSmallCols);
        const std::int32_t r = (i - rows.s) * kSmallCols;
        a00 = vaddq_u8(a00, diff(c, q0 + r));
        a10 = vaddq_u8(a10, diff(c, q0 + r + kSmallCols));
        a01 = vaddq_u8(a01, diff(c, q1 + r));
        a11 = vaddq_u8(a11, diff(c, q1 + r + kSmallCols));
      }
      const uint8x16_t mask = vld1q_u8(probe.columnMask[kt]);
      std::uint32_t least = lane_total(a00, mask);
      const uint8x16_t others[3] = {a10, a01, a11};
      for (const uint8x16_t &a : others) {
        const std::uint32_t v = lane_total(a, mask);
        if (v < least) least = v;
      }
      const std::uint32_t product =
          static_cast<std::uint32_t>(
              kSmallShiftWeights[static_cast<std::size_t>(kCoarseColShifts * ks + kt)]) *
          least;
      if (product < best) best = product;
    }
  }
  return best;
}

}  // namespace fv

#endif  // FV_HAVE_NEON
