// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Coarse comparison of two 40 x 16 SmallFeature planes of direction codes:
// the smallest mean circular code difference over 264 relative shifts.
#pragma once

#include <cstdint>

#include "base/template_layout.hpp"
#include "method/compare/shift_weights.hpp"

namespace fv {

// Weights 2^20 / ((39 - |s|)(15 - |t|)) for s = -10, -8, ..., 10 (rows of the
// table) and t = -5, -3, ..., 5 (columns).  39 and 15 because every position
// also reads the next row and column of the probe.
inline constexpr ShiftWeights<66> kSmallShiftWeights =
    make_shift_weights<11, 6>(20, 39, 15, -10, 2, -5, 2);

// Smallest of the code-difference sums at shifts (s, t), (s - 1, t),
// (s, t - 1) and (s - 1, t - 1), all over the same pixels of b; 0 when the
// overlap is empty.  Allocates nothing.
std::uint32_t small_direction_shift_diff(const std::uint8_t *a, const std::uint8_t *b,
                                         std::int32_t s, std::int32_t t);

// The same, written out plainly: the four sums over the compared pixels,
// each difference by code_diff.
std::uint32_t small_direction_shift_diff_reference(const std::uint8_t *a, const std::uint8_t *b,
                                                   std::int32_t s, std::int32_t t);

// Coarse score (mean circular code difference x 2^20 at the best shift) of
// the probe plane a against the candidate plane b.  Prepares the probe for
// the vector kernels (coarse_kernels.hpp), which score any b exactly while
// the probe holds codes 0..7 only; a probe with other bytes is scored by
// the reference.  Allocates nothing.
std::uint32_t compare_zero(const std::uint8_t *a, const std::uint8_t *b);

// The same, written out plainly: the 66 weighted minima of
// small_direction_shift_diff_reference, sorted with sort_uint, the first.
std::uint32_t compare_zero_reference(const std::uint8_t *a, const std::uint8_t *b);

// Ascending sort of array[left..right], both inclusive.  Allocates nothing.
void sort_uint(std::uint32_t *array, std::int32_t left, std::int32_t right);

}  // namespace fv
