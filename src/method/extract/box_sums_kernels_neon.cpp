// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// NEON twins of the box-sum row kernels: two 64-bit lanes per q register.
// Lanes are independent words and every sum wraps modulo 2^64, so the twins
// give exactly the plain words.
#include "method/extract/box_sums_kernels.hpp"

#include "base/simd_intrinsics.hpp"

namespace fv {

#if FV_KERNELS_NEON

namespace {

struct Neon {
  using Vec = uint64x2_t;
  static constexpr std::size_t kLanes = 2;
  static Vec load(const std::uint64_t *p) { return vld1q_u64(p); }
  static void store(std::uint64_t *p, Vec v) { vst1q_u64(p, v); }
  static Vec add(Vec a, Vec b) { return vaddq_u64(a, b); }
  static Vec sub(Vec a, Vec b) { return vsubq_u64(a, b); }
  static Vec splat(std::uint64_t w) { return vdupq_n_u64(w); }
  static Vec scan(Vec d) { return add(d, vextq_u64(vdupq_n_u64(0), d, 1)); }
  static Vec last(Vec v) { return vdupq_lane_u64(vget_high_u64(v), 0); }
};

}  // namespace

BoxSumsKernels box_sums_kernels_neon() {
  return {simd::Isa::Neon, window_step_vec<Neon>, row_sums_vec<Neon>};
}

#endif  // FV_KERNELS_NEON

}  // namespace fv
