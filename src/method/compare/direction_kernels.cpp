// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Shift-sum kernels of the direction stages: the padded plane-pair layout,
// the straightforward sums, the plain form (eight pixels per word, any
// target) and the list of forms.
#include "method/compare/direction_kernels.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/arith.hpp"
#include "method/compare/johnson_codes.hpp"

namespace fv {

DirectionPairBuffer::DirectionPairBuffer()
    : block_(std::malloc(sizeof(DirectionPair) + 63)), pair_(nullptr) {
  if (block_ == nullptr) return;
  const auto at = reinterpret_cast<std::uintptr_t>(block_);
  const std::uintptr_t aligned = (at + 63u) & ~std::uintptr_t{63};
  pair_ = new (static_cast<std::uint8_t *>(block_) + (aligned - at)) DirectionPair;
}

DirectionPairBuffer::~DirectionPairBuffer() { std::free(block_); }

namespace {

// Guard bytes at both ends of every probe row.
void fill_guards(DirectionPair *pair) {
  for (auto &row : pair->probe) {
    std::memset(row, kGuardByte, kProbeGuard);
    std::memset(row + kProbeGuard + kPlaneCols, kGuardByte,
                kProbeStride - kProbeGuard - kPlaneCols);
  }
}

}  // namespace

void unpack_pair_reference(const std::uint8_t *packed_probe, const std::uint8_t *packed_candidate,
                           DirectionPair *pair) {
  fill_guards(pair);
  for (std::int32_t k = 0; k < kPackedSize; ++k) {
    const std::int32_t r = k / kPackedRowBytes;
    const std::int32_t c = 2 * (k % kPackedRowBytes);
    const std::uint32_t a = packed_probe[k];
    const std::uint32_t b = packed_candidate[k];
    std::uint8_t *probe = pair->probe[r] + kProbeGuard;
    probe[c] = static_cast<std::uint8_t>(((a >> 4) & 7u) + kProbeCodeOffset);
    probe[c + 1] = static_cast<std::uint8_t>((a & 7u) + kProbeCodeOffset);
    pair->candidate[r][c] = static_cast<std::uint8_t>((b >> 4) & 7u);
    pair->candidate[r][c + 1] = static_cast<std::uint8_t>(b & 7u);
  }
#if FV_KERNELS_NEON
  fill_nibble_rows(pair);
#endif
}

#if FV_KERNELS_NEON
void fill_nibble_rows(DirectionPair *pair) {
  std::uint8_t *phase0 = pair->probe_nibbles[0];
  std::uint8_t *phase1 = pair->probe_nibbles[1];
  std::memset(phase0, 0, kNibblePlane);
  for (std::int32_t r = 0; r < kPlaneRows; ++r) {
    const std::uint8_t *probe = pair->probe[r] + kProbeGuard;
    const std::uint8_t *cand = pair->candidate[r];
    for (std::int32_t m = 0; m < kNibbleRowBytes; ++m) {
      const auto two = [](std::uint32_t low, std::uint32_t high) {
        return static_cast<std::uint8_t>(kJohnsonCodes[low] | kJohnsonCodes[high] << 4);
      };
      phase0[kNibblePad + r * kNibbleRowBytes + m] =
          two(probe[2 * m] - kProbeCodeOffset, probe[2 * m + 1] - kProbeCodeOffset);
      pair->candidate_nibbles[r][m] = two(cand[2 * m], cand[2 * m + 1]);
    }
  }
  // One nibble later: the high nibble of the byte before, below the low
  // nibble of the byte.
  phase1[0] = static_cast<std::uint8_t>(phase0[0] << 4);
  for (std::int32_t x = 1; x < kNibblePlane; ++x)
    phase1[x] = static_cast<std::uint8_t>(phase0[x - 1] >> 4 | phase0[x] << 4);
}
#endif

void shift_sums_reference(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                          std::int32_t n, std::uint32_t *sums) {
  const std::int32_t first = s > 0 ? s : 0;
  const std::int32_t last = s < 0 ? kPlaneRows + s : kPlaneRows;
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t tk = t[k];
    const std::int32_t cfirst = tk > 0 ? tk : 0;
    const std::int32_t clast = tk < 0 ? kPlaneCols + tk : kPlaneCols;
    std::uint32_t sum = 0;
    for (std::int32_t i = first; i < last; ++i) {
      const std::uint8_t *probe = pair.probe[i - s] + kProbeGuard;
      for (std::int32_t j = cfirst; j < clast; ++j)
        sum += code_diff(probe[j - tk] - std::uint32_t{kProbeCodeOffset}, pair.candidate[i][j]);
    }
    sums[k] = sum;
  }
}

bool load_pair(const std::uint8_t *const *probe, const std::uint8_t *const *candidate,
               DirectionPair *pair) {
  fill_guards(pair);
  std::uint32_t seen = 0;
  for (std::int32_t r = 0; r < kPlaneRows; ++r) {
    std::uint8_t *p = pair->probe[r] + kProbeGuard;
    for (std::int32_t c = 0; c < kPlaneCols; ++c) {
      const std::uint32_t x = probe[r][c];
      const std::uint32_t y = candidate[r][c];
      seen |= x | y;
      p[c] = static_cast<std::uint8_t>(x + kProbeCodeOffset);
      pair->candidate[r][c] = static_cast<std::uint8_t>(y);
    }
  }
  if (seen > 7u) return false;
#if FV_KERNELS_NEON
  fill_nibble_rows(pair);
#endif
  return true;
}

namespace {

constexpr std::uint64_t kLanes = 0x0101010101010101u;
constexpr std::uint64_t kHalves = 0x00FF00FF00FF00FFu;

std::uint64_t load64(const std::uint8_t *p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Circular differences of the eight byte lanes of u = probe bytes -
// candidate codes (see the layout): with m = u mod 8, min(m, 8 - m) is m
// below 4 and (7 - m) + 1 from 4 on; guard lanes (bit 7 set) give 0.  No
// lane carries into the next.
std::uint64_t lane_diffs(std::uint64_t u) {
  const std::uint64_t m = u & (7u * kLanes);
  const std::uint64_t upper = (u >> 2) & kLanes;
  const std::uint64_t guard = ((u >> 7) & kLanes) * 0xFFu;
  return ((m ^ (upper * 7u)) + upper) & ~guard;
}

constexpr std::int32_t kScalarGroup = 12;

// Eight pixels per 64-bit word.
void shift_sums_scalar(const DirectionPair &pair, std::int32_t s, const std::int32_t *t,
                       std::int32_t n, std::uint32_t *sums) {
  const std::int32_t first = s > 0 ? s : 0;
  const std::int32_t last = s < 0 ? kPlaneRows + s : kPlaneRows;
  for (std::int32_t k0 = 0; k0 < n; k0 += kScalarGroup) {
    const std::int32_t g = n - k0 < kScalarGroup ? n - k0 : kScalarGroup;
    // Four 16-bit lanes per shift; a row adds at most 64 to a lane.
    std::uint64_t acc[kScalarGroup] = {};
    for (std::int32_t i = first; i < last; ++i) {
      const std::uint8_t *probe = pair.probe[i - s] + kProbeGuard;
      std::uint64_t b[8];
      for (std::int32_t w = 0; w < 8; ++w) b[w] = load64(pair.candidate[i] + 8 * w);
      for (std::int32_t k = 0; k < g; ++k) {
        const std::uint8_t *q = probe - t[k0 + k];
        std::uint64_t row = 0;  // at most 32 per byte lane
        for (std::int32_t w = 0; w < 8; ++w) row += lane_diffs(load64(q + 8 * w) - b[w]);
        acc[k] += (row & kHalves) + ((row >> 8) & kHalves);
      }
    }
    for (std::int32_t k = 0; k < g; ++k) {
      const std::uint64_t a = acc[k];
      sums[k0 + k] = static_cast<std::uint32_t>((a & 0xFFFFu) + ((a >> 16) & 0xFFFFu) +
                                                ((a >> 32) & 0xFFFFu) + (a >> 48));
    }
  }
}

}  // namespace

DirectionKernels direction_kernels_scalar() {
  return {simd::Isa::Scalar, unpack_pair_reference, shift_sums_scalar};
}

simd::Forms<DirectionKernels> direction_forms() {
  return simd::Forms<DirectionKernels>(direction_kernels_scalar)
      .with_avx2(FV_FORM_AVX2(direction_kernels_avx2))
      .with_sse41(FV_FORM_SSE41(direction_kernels_sse41))
      .with_sse2(FV_FORM_SSE2(direction_kernels_sse2))
      .with_neon(FV_FORM_NEON(direction_kernels_neon));
}

}  // namespace fv
