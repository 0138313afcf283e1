// Kernels of the coarse SmallFeature score against a probe prepared once per
// identification: the probe's rows, moved by every column shift of the 264
// positions and masked to the columns compared there, laid out so that a
// candidate row (or two) meets each of them in one vector operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/simd.hpp"
#include "method/coarse_compare.hpp"

namespace fv {

constexpr std::int32_t kSmallBytes = kSmallRows * kSmallCols;  // 640
constexpr std::int32_t kCoarseColShifts = 6;                   // t = -5, -3, ..., 5
constexpr std::int32_t kCoarseRowShifts = 11;                  // s = -10, -8, ..., 10
// Probe rows 0..39, then rows that the last two-row step of a shift reads
// past the plane (its upper half is masked out): all masked.
constexpr std::int32_t kCoarsePlaneRows = 42;

// Prepared probe, about 8.7 KB, made once per identification.
//
// planes[kt][dj] serves the sub-positions with column offset t - dj (t =
// -5 + 2 kt, dj = 0 or 1): row r, column j holds 8 - a[r][j - t + dj]
// (modulo 256) on the columns compared at t and 0x80 elsewhere and on the
// rows past the plane.  A candidate code c added to it gives 8 + c - code,
// 1..15 for two valid codes, whose low three bits are the code difference
// modulo 8, and a value with bit 7 set on the masked columns.
struct CoarseProbe {
  alignas(32) std::uint8_t planes[kCoarseColShifts][2][kCoarsePlaneRows][kSmallCols];
  // 0xFF on the columns compared at t = -5 + 2 kt, 0 elsewhere.
  alignas(16) std::uint8_t columnMask[kCoarseColShifts][kSmallCols];
  // The probe plane as given, for the reference score.
  std::uint8_t small[kSmallBytes];
  // Every probe byte is a code 0..7: only then do the kernels apply.
  bool codesValid;
};

// Fills *probe from the probe's 640-byte SmallFeature.  Allocates nothing.
void prepare_coarse_probe(const std::uint8_t *small, CoarseProbe *probe);

// True when every byte of a 640-byte SmallFeature is a code 0..7.
bool small_codes_valid(const std::uint8_t *small);

// The kernels compiled into this build.  Each gives exactly
// compare_zero_reference(probe.small, b) when the probe and b both hold
// codes 0..7 only (probe.codesValid and small_codes_valid(b)); nothing is
// promised otherwise.
enum class CoarseKernel : std::uint8_t { Scalar, Sse2, Sse41, Avx2, Neon };

// Every kernel that this build's instruction set allows, the plain one
// first and the one in use last; *n receives their number.
const CoarseKernel *coarse_kernels(std::size_t *n);
const char *coarse_kernel_name(CoarseKernel kernel);

// The score by the given kernel, which must be one of coarse_kernels().
std::uint32_t coarse_score_kernel(CoarseKernel kernel, const CoarseProbe &probe,
                                  const std::uint8_t *b);

// The score by the widest kernel of the build (valid codes only).
std::uint32_t coarse_score_fast(const CoarseProbe &probe, const std::uint8_t *b);

// The kernels themselves (valid codes only).
std::uint32_t coarse_score_scalar(const CoarseProbe &probe, const std::uint8_t *b);
#if FV_HAVE_SSE2
std::uint32_t coarse_score_sse2(const CoarseProbe &probe, const std::uint8_t *b);
#endif
#if FV_HAVE_SSE41
std::uint32_t coarse_score_sse41(const CoarseProbe &probe, const std::uint8_t *b);
#endif
#if FV_HAVE_AVX2
std::uint32_t coarse_score_avx2(const CoarseProbe &probe, const std::uint8_t *b);
#endif
#if FV_HAVE_NEON
std::uint32_t coarse_score_neon(const CoarseProbe &probe, const std::uint8_t *b);
#endif

// Coarse score of the prepared probe against the candidate plane b:
// coarse_score_fast when both hold codes 0..7 only, compare_zero_reference
// otherwise (a corrupt template's bytes above 7 count as in code_diff).
std::uint32_t compare_zero_prepared(const CoarseProbe &probe, const std::uint8_t *b);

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

// Circular code difference of the sum x = 8 + c - code (modulo 256) of a
// prepared probe byte and a candidate code: entry x & 15, 0 when bit 7 of x
// is set (the shuffle instructions give 0 there by themselves).
inline constexpr std::uint8_t kCoarseDiffTable[16] = {0, 1, 2, 3, 4, 3, 2, 1,
                                                      0, 1, 2, 3, 4, 3, 2, 1};

}  // namespace fv
