// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Kernels of the coarse SmallFeature score against a probe prepared once per
// identification: the probe's rows, moved by every column shift of the 264
// positions and masked to the columns compared there, laid out so that a
// candidate row (or two) meets each of them in one vector operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd.hpp"
#include "base/template_layout.hpp"
#include "method/compare/coarse_compare.hpp"
#include "method/compare/johnson_codes.hpp"

namespace fv {

constexpr std::int32_t kCoarseColShifts = 6;   // t = -5, -3, ..., 5
constexpr std::int32_t kCoarseRowShifts = 11;  // s = -10, -8, ..., 10
// Probe rows 0..39, then rows that the last two-row step of a shift reads
// past the plane (its upper half is masked out): all masked.
constexpr std::int32_t kCoarsePlaneRows = 42;

// The coarse score of a prepared probe against a candidate plane b, for a
// probe of codes 0..7 (probe.codes_valid): exactly compare_zero_reference(
// probe.small, b) for any b.  The kernels on the prepared planes sum
// 4 - code_diff over the compared pixels (the gap to the largest difference)
// and take the score from the largest gap sum of the four sub-positions:
// smallest difference sum = 4 x pixels - gap sum.  The NEON kernel sums the
// differences themselves on the Johnson-coded planes (nibbles) for
// candidates of codes 0..7, and uses the prepared planes for the others.
struct CoarseProbe;
using CoarseScoreFn = std::uint32_t (*)(const CoarseProbe &probe, const std::uint8_t *b);

// Prepared probe, about 8.7 KB (12.5 KB with the NEON planes), made once per
// identification.
//
// planes[kt][dj] serves the sub-positions with column offset t - dj (t =
// -5 + 2 kt, dj = 0 or 1): row r, column j holds 0x77 - a[r][j - t + dj] on
// the columns compared at t and 0xFF elsewhere and on the rows past the
// plane.  A candidate byte c added to it with unsigned saturation gives, for
// a probe code p (0..7), 0x70 + (c - p + 7) while c - p <= 8, and a value
// with bit 7 set when c - p >= 9 or the column is masked.  The low four bits
// then name 4 - code_diff(p, c) in kCoarseGapTable, and bit 7 stands for 0:
// code_diff is 4 there (or the pixel is not compared).  This holds for any
// candidate byte, so corrupt candidate planes need no other path.
struct CoarseProbe {
  alignas(32) std::uint8_t planes[kCoarseColShifts][2][kCoarsePlaneRows][kSmallCols];
#if FV_KERNELS_NEON
  // The same sub-positions for the NEON kernel, two columns a byte:
  // nibbles[kt][dj] row r, byte m holds in its low and its high nibble the
  // Johnson codes (kJohnsonCodes) of a[r][j - t + dj] for the candidate
  // columns j = 2m and 2m + 1 where j is compared at t, and 0 elsewhere.
  alignas(16) std::uint8_t nibbles[kCoarseColShifts][2][kSmallRows][kSmallCols / 2];
#endif
  // The probe plane as given, for the reference score.
  std::uint8_t small[kSmallFeatureSize];
  // Every probe byte is a code 0..7: only then do the kernels apply.
  bool codes_valid;
  // The kernel in use, coarse_kernels().score.
  CoarseScoreFn score;
};

// Fills *probe from the probe's 640-byte SmallFeature.  Allocates nothing.
void prepare_coarse_probe(const std::uint8_t *small, CoarseProbe *probe);

#if FV_KERNELS_NEON
// Fills probe->nibbles from the probe's SmallFeature of codes 0..7
// (coarse_kernels_neon.cpp); prepare_coarse_probe calls it.
void prepare_coarse_nibbles(const std::uint8_t *small, CoarseProbe *probe);
#endif

// True when every byte of a 640-byte SmallFeature is a code 0..7.
bool small_codes_valid(const std::uint8_t *small);

// Coarse score of the prepared probe against the candidate plane b: its
// kernel when the probe holds codes 0..7 only, whatever b holds (a corrupt
// template's bytes above 7 count as in code_diff), and
// compare_zero_reference otherwise.
std::uint32_t compare_zero_prepared(const CoarseProbe &probe, const std::uint8_t *b);

// The kernel of the coarse score in one instruction set.
struct CoarseKernels {
  simd::Isa isa;
  CoarseScoreFn score;
};

// The plain form (coarse_kernels.cpp) and the twins (coarse_kernels_x86.cpp,
// coarse_kernels_neon.cpp).
CoarseKernels coarse_kernels_scalar();
CoarseKernels coarse_kernels_sse2();
CoarseKernels coarse_kernels_sse41();
CoarseKernels coarse_kernels_avx2();
CoarseKernels coarse_kernels_neon();

// The forms this build compiles and this processor runs, widest first, the
// plain one last; coarse_kernels() is the first, the one in use.
simd::Forms<CoarseKernels> coarse_forms();
inline CoarseKernels coarse_kernels() { return coarse_forms().at(0); }

// Helpers of the kernel files.  Internal to each file that includes them, so
// that every instruction-set pass of a kernel file compiles its own copy.
namespace {

// Rows of b compared at the grid row shift s = -10 + 2 ks: [first, first +
// count), count = 39 - |s|, always odd.
struct CoarseRows {
  std::int32_t s;
  std::int32_t first;
  std::int32_t count;
};
constexpr CoarseRows coarse_rows(std::int32_t ks) {
  const std::int32_t s = -10 + 2 * ks;
  return {s, s > 0 ? s : 0, (kSmallRows - 1) - (s < 0 ? -s : s)};
}

// Number of pixels compared at grid shift (s, t) = (-10 + 2 ks, -5 + 2 kt).
constexpr std::uint32_t coarse_pixels(std::int32_t ks, std::int32_t kt) {
  const std::int32_t t = -5 + 2 * kt;
  return static_cast<std::uint32_t>(coarse_rows(ks).count * ((kSmallCols - 1) - (t < 0 ? -t : t)));
}

// 4 - code_diff(p, c) by the low four bits n = c - p + 7 of a saturated sum
// (see CoarseProbe): n = 0..15 stands for c - p = -7..8.
constexpr std::uint8_t kCoarseGapTable[16] = {3, 2, 1, 0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2, 3, 4};
// The saturated sums of valid and compared pixels lie in 0x70..0x7F.
constexpr std::uint8_t kCoarseSumBase = 0x70;

// The smallest weighted difference sum of the four sub-positions of grid
// shift (ks, kt) from the largest gap sum.
inline std::uint32_t coarse_product(std::int32_t ks, std::int32_t kt, std::uint32_t largest_gap) {
  const std::uint32_t least = 4u * coarse_pixels(ks, kt) - largest_gap;
  const std::int32_t k = kCoarseColShifts * ks + kt;
  // The table entry itself, not its operator[]: no code of the kernels is shared.
  return static_cast<std::uint32_t>(kSmallShiftWeights.w[k]) * least;
}

// The 66 grid shifts in their fixed order, row shift outer: largest_gap(ks,
// kt, rows) gives the largest gap sum of the four sub-positions of a shift,
// and the smallest weighted product over all shifts is the score.  Every
// kernel on the prepared planes is this loop with its own lane arithmetic
// inside.
template <typename LargestGap>
inline std::uint32_t coarse_best_shift(LargestGap largest_gap) {
  std::uint32_t best = 0xFFFFFFFFu;
  for (std::int32_t ks = 0; ks < kCoarseRowShifts; ++ks) {
    const CoarseRows rows = coarse_rows(ks);
    for (std::int32_t kt = 0; kt < kCoarseColShifts; ++kt) {
      const std::uint32_t product = coarse_product(ks, kt, largest_gap(ks, kt, rows));
      if (product < best) best = product;
    }
  }
  return best;
}

}  // namespace

}  // namespace fv
