// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Shift-sum kernels of the first and second direction stages: the two
// DirectionMaps of a comparison in a padded layout, and the sums of circular
// code differences over the overlap of many shifts per pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd.hpp"
#include "base/template_layout.hpp"

namespace fv {

// Layout of a plane pair.  A probe row is 128 bytes: 32 guard bytes, the 64
// codes plus 8 (8..15), 32 guard bytes.  A candidate row is its 64 codes
// (0..7).  At column shift t (|t| <= 32) probe byte 32 - t + j lies over
// candidate column j for every j = 0..63, and u = probe byte - candidate code
// (no borrow) is
//   1..15 for a compared pixel pair: its circular difference is that of the
//         code difference u mod 8, 0..4;
//   0xB9..0xC0 for a guard byte: outside the overlap, it counts 0.
// A whole 64-byte row is thus compared at any such shift without masks.
constexpr std::int32_t kProbeStride = 128;
constexpr std::int32_t kProbeGuard = 32;
constexpr std::int32_t kKernelMaxColumnShift = 32;
constexpr std::uint8_t kGuardByte = 0xC0;
constexpr std::uint8_t kProbeCodeOffset = 8;

// The NEON kernel reads the pair as Johnson codes (kJohnsonCodes), two
// columns a byte, column 2m in the low nibble of byte m, row after row (32
// bytes a row).  The probe's rows come in two phases, each with 16 bytes of
// 0 before and after: phase 0 holds the rows so, phase 1 the same nibbles
// one nibble later (byte m of a row: columns 2m - 1 and 2m, where column -1
// is column 63 of the row before).  At column shift t = 2u + p (|t| <= 32,
// p = 0 or 1) the 32 bytes from row byte -u of phase p lie over the
// candidate row; the columns they hold from a neighbouring row, or from the
// padding, meet candidate columns outside the overlap, which the kernel
// masks.
constexpr std::int32_t kNibbleRowBytes = kPlaneCols / 2;
constexpr std::int32_t kNibblePad = 16;
constexpr std::int32_t kNibblePlane = kNibblePad + kPlaneRows * kNibbleRowBytes + kNibblePad;

struct DirectionPair {
  std::uint8_t probe[kPlaneRows][kProbeStride];
  std::uint8_t candidate[kPlaneRows][kPlaneCols];
#if FV_KERNELS_NEON
  std::uint8_t probe_nibbles[2][kNibblePlane];
  std::uint8_t candidate_nibbles[kPlaneRows][kNibbleRowBytes];
#endif
};

// One heap block holding a DirectionPair on a 64-byte boundary.  Test ok()
// before use.
class DirectionPairBuffer {
 public:
  DirectionPairBuffer();
  ~DirectionPairBuffer();
  DirectionPairBuffer(const DirectionPairBuffer &) = delete;
  DirectionPairBuffer &operator=(const DirectionPairBuffer &) = delete;
  bool ok() const { return pair_ != nullptr; }
  DirectionPair *get() const { return pair_; }

 private:
  void *block_;
  DirectionPair *pair_;
};

// The direction codes of two packed planes (kPackedSize bytes each, from
// kPackedOffset of an unscrambled template: probe first) into the layout,
// guard bytes included.  Every byte of the pair is written.
using UnpackPairFn = void (*)(const std::uint8_t *packed_probe,
                              const std::uint8_t *packed_candidate, DirectionPair *pair);

// sums[k] = sum of circular code differences between probe[i - s][j - t[k]]
// and candidate[i][j] over the overlap of alignment (s, t[k]), for k < n.
// Needs |s| < 160 and |t[k]| <= 32; the t[k] may come in any order and repeat.
using ShiftSumsFn = void (*)(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                             std::int32_t n, std::uint32_t *sums);

// Straightforward forms: byte by byte, and pixel by pixel over the overlap
// spans.  shift_sums_reference also takes any |t| < 64 (it never reads the
// guard bytes), which the stages use for the rare shifts beyond 32 columns.
void unpack_pair_reference(const std::uint8_t *packed_probe, const std::uint8_t *packed_candidate,
                           DirectionPair *pair);
void shift_sums_reference(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                          std::int32_t n, std::uint32_t *sums);

// Two 160 x 64 planes of a caller into the layout.  False, with the pair
// partly written, when either holds a value above 7: the kernels are exact
// for codes 0..7 only.  Where the build has NEON, the Johnson-coded rows too
// (fill_nibble_rows).
bool load_pair(const std::uint8_t *const *probe, const std::uint8_t *const *candidate,
               DirectionPair *pair);

#if FV_KERNELS_NEON
// The Johnson-coded rows of a pair from its byte rows (codes 0..7): every
// unpacker writes them, the plain ones through this.
void fill_nibble_rows(DirectionPair *pair);
#endif

// The kernels of the stages in one instruction set.
struct DirectionKernels {
  simd::Isa isa;
  UnpackPairFn unpack;
  ShiftSumsFn shift_sums;
};

// The plain form, eight pixels per 64-bit word with the byte-by-byte
// unpacking (direction_kernels.cpp), and the twins: x86 in
// direction_kernels_x86.cpp (the three sets share the SSE2 unpacking), NEON
// in direction_kernels_neon.cpp.
DirectionKernels direction_kernels_scalar();
DirectionKernels direction_kernels_sse2();
DirectionKernels direction_kernels_sse41();
DirectionKernels direction_kernels_avx2();
DirectionKernels direction_kernels_neon();
void unpack_pair_sse2(const std::uint8_t *packed_probe, const std::uint8_t *packed_candidate,
                      DirectionPair *pair);

// The forms this build compiles and this processor runs, widest first, the
// plain one last; direction_kernels() is the first, the one the stages use.
simd::Forms<DirectionKernels> direction_forms();
inline DirectionKernels direction_kernels() { return direction_forms().at(0); }

// Helpers of the kernel files.  Internal to each file that includes them, so
// that every instruction-set pass of a kernel file compiles its own copy.
namespace kernel_detail {
namespace {

// Splits the shifts of one call into passes of at most 6 (the accumulators of
// a pass stay in registers) and runs Kernel::pass<G> on each.
template <typename Kernel>
void in_passes(const DirectionPair &pair, std::int32_t s, const std::int32_t *t, std::int32_t n,
               std::uint32_t *sums) {
  for (; n >= 6; n -= 6, t += 6, sums += 6) Kernel::template pass<6>(pair, s, t, sums);
  switch (n) {
    case 5:
      Kernel::template pass<5>(pair, s, t, sums);
      break;
    case 4:
      Kernel::template pass<4>(pair, s, t, sums);
      break;
    case 3:
      Kernel::template pass<3>(pair, s, t, sums);
      break;
    case 2:
      Kernel::template pass<2>(pair, s, t, sums);
      break;
    case 1:
      Kernel::template pass<1>(pair, s, t, sums);
      break;
    default:
      break;
  }
}

// Compared candidate rows [first, last) at row shift s.
constexpr std::int32_t first_row(std::int32_t s) { return s > 0 ? s : 0; }
constexpr std::int32_t last_row(std::int32_t s) { return s < 0 ? kPlaneRows + s : kPlaneRows; }

}  // namespace
}  // namespace kernel_detail

}  // namespace fv
