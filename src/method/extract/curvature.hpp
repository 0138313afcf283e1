// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Eight-direction curvature of a grey-level profile in 16.16 fixed point and
// the rule that turns the eight curvatures into a direction code.
#pragma once

#include <cstdint>

#include "base/arith.hpp"

namespace fv {

namespace direction {

// round(sqrt(x)): the floor root k, plus one when x lies beyond (k + 1/2)^2,
// i.e. x > k^2 + k (x is an integer, (k + 1/2)^2 is not).
constexpr std::int32_t round_sqrt(std::uint64_t x) {
  const std::uint64_t k = sqrt_ull(x);
  return static_cast<std::int32_t>(x - k * k > k ? k + 1 : k);
}

// 16.16 constants of the directional derivatives, from the half-angle
// identities around cos 45 deg = 1 / sqrt 2:
//   cos 45     * 2^16 = sqrt(2^31)
//   cos^2 22.5 * 2^16 = 2^15 (1 + cos 45) = 2^15 + sqrt(2^29)
//   sin^2 22.5 * 2^16 = 2^15 (1 - cos 45) = 2^15 - sqrt(2^29)
//   cos 22.5   * 2^16 = sqrt(2^16 * cos^2 22.5 * 2^16) = sqrt(2^31 + sqrt(2^61))
//   sin 22.5   * 2^16 = sqrt(2^31 - sqrt(2^61))
// The inner root of 2^61 is floored; its fraction is far too small to move
// the rounding of the outer root.
constexpr std::int32_t kCos45 = round_sqrt(std::uint64_t{1} << 31);
constexpr std::int32_t kCos2_225 = (1 << 15) + round_sqrt(std::uint64_t{1} << 29);
constexpr std::int32_t kSin2_225 = (1 << 15) - round_sqrt(std::uint64_t{1} << 29);
constexpr std::int32_t kCos225 =
    round_sqrt((std::uint64_t{1} << 31) + sqrt_ull(std::uint64_t{1} << 61));
constexpr std::int32_t kSin225 =
    round_sqrt((std::uint64_t{1} << 31) - sqrt_ull(std::uint64_t{1} << 61));

}  // namespace direction

// 16.16 curvature S / (1 + F^2)^(3/2) from the first derivative F and the
// second derivative S along one direction, with the wrap-around of the
// template format: X = F^2 + 2^32 modulo 2^64, denominator = the low 64 bits
// of (X >> 16) * sqrt_ll(X), numerator = low 32 bits of S times 2^32, the
// quotient truncated and cut to its low 32 bits.
//
// curvature is the fast form: where the radicand is below 2^62 and the
// (wrapped) denominator at least 2^32 in magnitude, the root and the quotient
// come from double precision estimates corrected by one integer step;
// elsewhere it is curvature_reference, the plain 64-bit form.  Both give the
// same value for every F and S.
std::int32_t curvature(std::int64_t first, std::int64_t second);
std::int32_t curvature_reference(std::int64_t first, std::int64_t second);

// The low 32 bits, read as signed, of numerator / denominator truncated
// towards zero.  Two quotients have no 64-bit result: a denominator whose low
// 64 bits are all zero (it happens at |F| = 2^27 - 16, 2^28 - 8, 2^29 - 4 and
// 2^30 - 2, where the true denominator is a multiple of 2^64 and so the true
// curvature rounds to 0 in 16.16) gives 0; a denominator of -1 gives the low
// 32 bits of -numerator, which are those of the true quotient (also for
// -2^63 / -1, whose quotient 2^63 has low 32 bits 0).
std::int32_t curvature_quotient(std::int64_t numerator, std::int64_t denominator);

// The eight curvatures, kappa[k] along direction code k, of the pixel at
// (row, col) of a plane with at least a one-pixel border around it (so that
// row - 1 .. row + 1 and col - 1 .. col + 1 are all readable).  Differences
// are 32-bit wrap-around differences read as signed.
// curvatures uses the fast curvature, curvatures_reference the plain one.
void curvatures(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                std::int32_t kappa[8]);
void curvatures_reference(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                          std::int32_t kappa[8]);

// The curvatures of `count` pixels of one row, (row, col) to
// (row, col + count - 1): kappa[8 p + k] along code k of pixel p; the same
// values as curvatures, pixel by pixel.
void curvatures_row(const std::uint32_t *const *bordered, std::int32_t row, std::int32_t col,
                    std::int32_t count, std::int32_t *kappa);
void curvatures_row_reference(const std::uint32_t *const *bordered, std::int32_t row,
                              std::int32_t col, std::int32_t count, std::int32_t *kappa);

// floor(sqrt(x)) for every unsigned 64-bit x from a double precision root
// corrected by one integer step either way; equal to sqrt_ull(x).
std::uint64_t sqrt_ull_fast(std::uint64_t x);

// Direction code 0..7 from the eight curvatures: the perpendicular pair
// (k, k + 4) with the largest |kappa[k] - kappa[k + 4]| (the lowest pair on
// a tie), then the member whose curvature lies nearer to 1.0 (65536), the
// second member on a tie.
std::uint8_t direction_code(const std::int32_t kappa[8]);

}  // namespace fv
