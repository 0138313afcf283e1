// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// First and second comparison stages on 160 x 64 DirectionMap planes: a
// coarse grid of shifts, then a one-pixel refinement around a given shift.
#pragma once

#include <cstdint>

#include "fingervein/fingervein.h"
#include "method/compare/direction_kernels.hpp"
#include "method/compare/shift_weights.hpp"

namespace fv {

// Weights 2^24 / ((160 - |s|)(64 - |t|)) of the first-stage grid:
// s = -42, -38, ..., 42 (22 rows) by t = -22, -18, ..., 22 (12 columns).
inline constexpr ShiftWeights<264> kFirstShiftWeights =
    make_shift_weights<22, 12>(24, kPlaneRows, kPlaneCols, -42, 4, -22, 4);

// Weights 2^27 / ((156 - |s|)(60 - |t|)) of the variant grid:
// s = -40, -32, ..., 40 (11 rows) by t = -20, -12, ..., 20 (6 columns).
inline constexpr ShiftWeights<66> kFirstShiftWeights2 =
    make_shift_weights<11, 6>(27, 156, 60, -40, 8, -20, 8);

// Mean code difference x 2^24 reported for a shift without overlap: the
// largest mean there is, so that such a shift never looks like a match.
constexpr std::uint64_t kEmptyOverlapScore = std::uint64_t{4} << 24;

// Sum of circular code differences between a[i - s][j - t] and b[i][j] over
// the overlap of alignment (s, t); 0 when the overlap is empty.
std::uint32_t direction_shift_diff_first(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                         std::int64_t s, std::int64_t t);

// That sum x 2^24 / overlap pixels, truncated; kEmptyOverlapScore when the
// overlap is empty.
std::uint64_t direction_shift_diff_second(const std::uint8_t *const *a,
                                          const std::uint8_t *const *b, std::int64_t s,
                                          std::int64_t t);

// Variant sub-grid: four sums at (s, t), (s, t - 4), (s - 4, t), (s - 4, t - 4)
// over the pixels of b in rows [max(s,0), min(156+s,156)) and columns
// [max(t,0), min(60+t,60)); the smallest, with its shift.  An empty range
// gives the sum 0 at (s, t).
void direction_shift_diff_first2(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                 std::int32_t s, std::int32_t t, std::uint32_t *minimum,
                                 std::int32_t *row_shift, std::int32_t *column_shift);

// Smallest of n values, examined in the order 0, 1, n-1, 2, n-2, ...; the
// first met wins a tie.  n < 1: minimum 0xFFFFFFFF and index -1.
void array_min_location(const std::uint32_t *array, std::int32_t n, std::uint32_t *minimum,
                        std::int32_t *index);

// Searches on unpacked planes (codes 0..7).  The first and second copy the
// planes into the kernels' layout (one heap block); a plane holding a value
// above 7, or a block that cannot be made, takes the reference loops, which
// give the same result and allocate nothing.
void vein_direction_diff_first(const std::uint8_t *const *a, const std::uint8_t *const *b,
                               Alignment *alignment, std::uint32_t *score);
void vein_direction_diff_first2(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                Alignment *alignment, std::uint32_t *score);
void vein_direction_diff_second(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                Alignment *alignment, std::uint32_t *score);

// The same searches shift by shift with direction_shift_diff_first/second.
void vein_direction_diff_first_reference(const std::uint8_t *const *a, const std::uint8_t *const *b,
                                         Alignment *alignment, std::uint32_t *score);
void vein_direction_diff_second_reference(const std::uint8_t *const *a,
                                          const std::uint8_t *const *b, Alignment *alignment,
                                          std::uint32_t *score);

// The searches on a plane pair in the kernels' layout, with a given kernel
// set (the stages use direction_kernels(); the tests run every set).
void first_stage_search(const DirectionPair &pair, const DirectionKernels &kernels,
                        Alignment *alignment, std::uint32_t *score);
void second_stage_search(const DirectionPair &pair, const DirectionKernels &kernels,
                         Alignment *alignment, std::uint32_t *score);

// The stages on two unscrambled templates (probe first).  Return false, with
// alignment and score untouched, when the working planes cannot be made.
bool compare_first(const std::uint8_t *template_a, const std::uint8_t *template_b,
                   Alignment *alignment, std::uint32_t *score);
bool compare_second(const std::uint8_t *template_a, const std::uint8_t *template_b,
                    Alignment *alignment, std::uint32_t *score);

// The same with a given kernel set.
bool compare_first_with(const DirectionKernels &kernels, const std::uint8_t *template_a,
                        const std::uint8_t *template_b, Alignment *alignment, std::uint32_t *score);
bool compare_second_with(const DirectionKernels &kernels, const std::uint8_t *template_a,
                         const std::uint8_t *template_b, Alignment *alignment,
                         std::uint32_t *score);

// The stages as defined: two row-pointer planes, the byte-by-byte unpacking
// and the reference searches.
bool compare_first_reference(const std::uint8_t *template_a, const std::uint8_t *template_b,
                             Alignment *alignment, std::uint32_t *score);
bool compare_second_reference(const std::uint8_t *template_a, const std::uint8_t *template_b,
                              Alignment *alignment, std::uint32_t *score);

}  // namespace fv
