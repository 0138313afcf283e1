// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Kernels of the fast curvature: many (F, S) pairs at a time.  Every form
// computes exactly curvature_reference wherever it does not flag a lane;
// flagged lanes (radicands of 2^62 and above, denominators below 2^32 in
// magnitude) are left to the reference by the caller.
#pragma once

#include <cstdint>

#include "base/arith.hpp"
#include "base/simd.hpp"
#include "method/extract/curvature.hpp"

namespace fv {

// kappa[i] from first[i] and second[i] for i < count; slow[i] becomes 1 when
// lane i must be recomputed by curvature_reference (its kappa is then
// meaningless), else 0.  Returns whether any lane is slow.
using CurvatureLanesFn = bool (*)(const std::int64_t *first, const std::int64_t *second,
                                  std::int32_t *kappa, std::uint8_t *slow, std::int32_t count);

// The eight curvatures of `count` pixels of one row, as curvatures_row:
// kappa[8 p + k] along code k of pixel (row, col + p).
using CurvatureRowFn = void (*)(const std::uint32_t *const *bordered, std::int32_t row,
                                std::int32_t col, std::int32_t count, std::int32_t *kappa);

// The kernels of the curvature in one instruction set: the lanes, and the
// rows (the directional derivatives of each pixel, then the lanes).
struct CurvatureKernels {
  simd::Isa isa;
  CurvatureLanesFn lanes;
  CurvatureRowFn row;
};

// The plain form (curvature_kernels.cpp), the AVX2 twin
// (curvature_kernels_x86.cpp) and the NEON twin (curvature_kernels_neon.cpp:
// NEON has no double lanes, so its lanes run on the VFP unit, with 32-bit
// conversions only).
CurvatureKernels curvature_kernels_scalar();
CurvatureKernels curvature_kernels_avx2();
CurvatureKernels curvature_kernels_neon();

// The forms this build compiles and this processor runs, widest first, the
// plain one last; curvature_kernels() is the first, the one in use.
simd::Forms<CurvatureKernels> curvature_forms();
inline CurvatureKernels curvature_kernels() { return curvature_forms().at(0); }

// One pair, without branches on the data; *slow is set when the reference
// must compute it (the value is then meaningless).
std::int32_t curvature_lane(std::int64_t first, std::int64_t second, bool *slow);

// The plain lanes; the twin finishes its runs with them.
bool curvature_lanes_scalar(const std::int64_t *first, const std::int64_t *second,
                            std::int32_t *kappa, std::uint8_t *slow, std::int32_t count);

// 2^32, the 1 of X = F^2 + 2^32 and the smallest denominator the kernels
// divide by; radicands from kExactRadicandLimit on are left to the
// reference.
constexpr std::uint64_t kTwo32 = std::uint64_t{1} << 32;
constexpr std::uint64_t kExactRadicandLimit = std::uint64_t{1} << 62;

// Helpers of the kernel files.  Internal to each file that includes them, so
// that every instruction-set pass of a kernel file compiles its own copy.
namespace {

// (a * ca + b * cb) >> 16: signed 32 x 32 -> 64-bit products, summed in 64
// bits, arithmetic shift.  Every product stays below 2^47 in magnitude.
inline std::int64_t combine(std::int32_t a, std::int32_t ca, std::int32_t b, std::int32_t cb) {
  return asr64(std::int64_t{a} * ca + std::int64_t{b} * cb, 16);
}

inline std::int64_t combine3(std::int32_t a, std::int32_t ca, std::int32_t b, std::int32_t cb,
                             std::int32_t c, std::int32_t cc) {
  return asr64(std::int64_t{a} * ca + std::int64_t{b} * cb + std::int64_t{c} * cc, 16);
}

// The first and second directional derivatives F and S of the pixel at
// (row, col), per direction code.
inline void derivatives(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                        std::int64_t first[8], std::int64_t second[8]) {
  using namespace direction;
  const std::uint32_t *above = bordered[row - 1];
  const std::uint32_t *here = bordered[row];
  const std::uint32_t *below = bordered[row + 1];
  const std::uint32_t c = here[col];
  const std::uint32_t r = here[col + 1];
  const std::uint32_t l = here[col - 1];
  const std::uint32_t d = below[col];
  const std::uint32_t up = above[col];
  const std::uint32_t dr = below[col + 1];

  // Forward differences and second differences, modulo 2^32, read as signed.
  const std::int32_t gx = as_s32(r - c);
  const std::int32_t gy = as_s32(d - c);
  const std::int32_t hxx = as_s32((r - c) - (c - l));
  const std::int32_t hyy = as_s32(d - 2u * c + up);
  const std::int32_t hxy = as_s32(dr - d - r + c);
  const std::int32_t gsum = add_wrap32(gy, gx);
  const std::int32_t gdiff = sub_wrap32(gy, gx);
  const std::int32_t hsum = add_wrap32(hxx, hyy);

  // Directional derivatives cos t gx + sin t gy and
  // cos^2 t hxx + 2 sin t cos t hxy + sin^2 t hyy, per direction code.
  first[0] = gx;
  second[0] = hxx;
  first[7] = combine(gy, kSin225, gx, kCos225);
  second[7] = combine3(hyy, kSin2_225, hxx, kCos2_225, hxy, kCos45);
  first[6] = combine(gsum, kCos45, 0, 0);
  second[6] = combine(hsum, 1 << 15, hxy, 1 << 16);
  first[5] = combine(gy, kCos225, gx, kSin225);
  second[5] = combine3(hyy, kCos2_225, hxx, kSin2_225, hxy, kCos45);
  first[4] = gy;
  second[4] = hyy;
  first[3] = combine(gy, kCos225, gx, -kSin225);
  second[3] = combine3(hyy, kCos2_225, hxx, kSin2_225, hxy, -kCos45);
  first[2] = combine(gdiff, kCos45, 0, 0);
  second[2] = combine(hsum, 1 << 15, hxy, -(1 << 16));
  first[1] = combine(gy, kSin225, gx, -kCos225);
  second[1] = combine3(hyy, kSin2_225, hxx, kCos2_225, hxy, -kCos45);
}

// Pixels per batch of the row form: 16 pixels, 128 lanes.
constexpr std::int32_t kBatch = 16;

// The derivatives of a batch of pixels go through the kernel together, so
// that the lanes' long chains of root and division overlap; the lanes the
// kernel flags (rare: steep wrapped gradients) are recomputed the plain way.
template <CurvatureLanesFn Lanes>
void curvatures_row_with(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                         std::int32_t count, std::int32_t *kappa) {
  std::int64_t first[kBatch * 8];
  std::int64_t second[kBatch * 8];
  std::uint8_t slow[kBatch * 8];
  for (std::int32_t done = 0; done < count; done += kBatch) {
    const std::int32_t n = count - done < kBatch ? count - done : kBatch;
    for (std::int32_t p = 0; p < n; ++p)
      derivatives(bordered, row, col + done + p, first + 8 * p, second + 8 * p);
    std::int32_t *out = kappa + 8 * static_cast<std::size_t>(done);
    if (Lanes(first, second, out, slow, 8 * n)) {
      for (std::int32_t k = 0; k < 8 * n; ++k)
        if (slow[k] != 0) out[k] = curvature_reference(first[k], second[k]);
    }
  }
}

}  // namespace

}  // namespace fv
