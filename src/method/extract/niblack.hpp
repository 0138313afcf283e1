// SPDX-License-Identifier: Apache-2.0
// Copyright 2026-2027 The fingervein authors
// Curvature directions and Niblack binarisation of the 160 x 64 plane: the
// DirectionMap, the curvature-enhanced plane and the binary VeinMap.
#pragma once

#include <cstdint>

namespace fv {

// Rows 20 to 149 form the middle band, where the largest of all eight
// curvatures enhances a pixel; elsewhere only codes 0, 7 and 1 count.
constexpr std::int32_t kMiddleBandFirst = 20;
constexpr std::int32_t kMiddleBandEnd = 150;
// Half-width of the 35 x 35 binarisation window.
constexpr std::int32_t kNiblackRadius = 17;

// QULVNiblack: blurs the plane in place (3 x 3 then 5 x 5 box pass), writes
// the direction code of every pixel to direction_map, replaces every pixel by
// pixel * (its largest positive curvature) >> 16 (0 when none is positive)
// and binarises the result into vein_map with a 35 x 35 Niblack window.
// Every working plane is made before anything is written: on false (memory
// ran out) plane, vein_map and direction_map are unchanged.
// qulv_niblack uses the fast curvatures and root, qulv_niblack_reference the
// plain ones; the results are the same.
bool qulv_niblack(std::uint32_t *const *plane, std::uint8_t *const *vein_map,
                  std::uint8_t *const *direction_map, std::int32_t rows, std::int32_t cols);
bool qulv_niblack_reference(std::uint32_t *const *plane, std::uint8_t *const *vein_map,
                            std::uint8_t *const *direction_map, std::int32_t rows,
                            std::int32_t cols);

// Niblack: out[i][j] = 1 when plane[i][j] is non-zero and at least the local
// threshold mean - 0.1 sigma of its (2 radius + 1)^2 window (cells beyond the
// plane count as zeros, the divisor is always the full cell count), else 0.
// A negative radius describes no window: nothing is written.  Returns false,
// with out unchanged, when memory runs out.
// niblack takes the root of the fast form, niblack_reference the plain one.
bool niblack(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
             std::int32_t cols, std::int32_t radius);
bool niblack_reference(std::uint32_t *const *plane, std::uint8_t *const *out, std::int32_t rows,
                       std::int32_t cols, std::int32_t radius);

// NiblackSum: window sums (modulo 2^64) of src into dst[i][j] for
// radius <= i < rows - radius, radius <= j < cols - radius; row radius of dst
// is accumulated onto, the rest of dst is left alone.  Writes nothing when
// rows <= 2 radius, cols <= 2 radius or radius < 0.  Returns false, with dst
// unchanged, when memory runs out.
bool niblack_sum(const std::uint64_t *const *src, std::uint64_t *const *dst, std::int32_t rows,
                 std::int32_t cols, std::int32_t radius);

}  // namespace fv
